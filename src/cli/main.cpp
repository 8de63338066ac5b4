/*
 * Finds out what the terminal and the machine offer, hands that to RunCli and returns its exit
 * status. A standard exception that escapes RunCli ends here as one line on the error stream and
 * the status of a failed run.
 */
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <thread>

#include "cli/cli_app.h"
#include "common/display_text.h"
#include "common/out_of_memory.h"

int main(int argc, char** argv) {
  // Progress lines rewrite themselves with "\r", which only a terminal shows as meant.
  const char* term = std::getenv("TERM");
  const bool progress =
      ::isatty(STDERR_FILENO) == 1 && term != nullptr && std::strcmp(term, "dumb") != 0;
  const bool outIsTerminal = ::isatty(STDOUT_FILENO) == 1;
  // The standard lets hardware_concurrency return 0 when the number is unknown; the call below
  // then passes 1, so cores is at least one.
  const unsigned cores = std::thread::hardware_concurrency();
  try {
    return tonwrit::cli::RunCli(argc, argv, std::cout, std::cerr,
                                {.errIsTerminal = progress,
                                 .outIsTerminal = outIsTerminal,
                                 // Anyone may turn colour off by setting NO_COLOR, to any value.
                                 .colour = outIsTerminal && std::getenv("NO_COLOR") == nullptr,
                                 .cores = cores == 0 ? 1 : cores});
  } catch (const std::exception& e) {
    std::cerr << "tonwrit-cli: "
              << (tonwrit::IsOutOfMemory(e) ? std::string(tonwrit::kMsgNoMemory)
                                            : tonwrit::EscapeForDisplay(e.what()))
              << '\n';
    return tonwrit::cli::kExitRunFailed;
  }
}
