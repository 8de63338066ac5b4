#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "cli/cli_app.h"
#include "common/display_text.h"
#include "common/out_of_memory.h"
#include "common/thread_budget.h"

int main(int argc, char** argv) {
  // Before any thread starts: how the process ends should one that a library starts find no
  // memory, and how many may run.
  tonwrit::EndOutOfMemoryWith("tonwrit-cli: " + std::string(tonwrit::kMsgNoMemory),
                              tonwrit::cli::kExitRunFailed);
  const tonwrit::ThreadBudget budget;
  // Progress lines rewrite themselves with "\r", which only a terminal shows as meant.
  const char* term = std::getenv("TERM");
  const bool progress =
      ::isatty(STDERR_FILENO) == 1 && term != nullptr && std::strcmp(term, "dumb") != 0;
  const bool outIsTerminal = ::isatty(STDOUT_FILENO) == 1;
  try {
    return tonwrit::cli::RunCli(argc, argv, std::cout, std::cerr,
                                {.errIsTerminal = progress,
                                 .outIsTerminal = outIsTerminal,
                                 // Anyone may turn colour off by setting NO_COLOR, to any value.
                                 .colour = outIsTerminal && std::getenv("NO_COLOR") == nullptr,
                                 .cores = budget.Workers()});
  } catch (const std::exception& e) {
    std::cerr << "tonwrit-cli: "
              << (tonwrit::IsOutOfMemory(e) ? std::string(tonwrit::kMsgNoMemory)
                                            : tonwrit::EscapeForDisplay(e.what()))
              << '\n';
    return tonwrit::cli::kExitRunFailed;
  }
}
