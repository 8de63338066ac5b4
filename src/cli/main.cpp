#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>

#include "cli/cli_app.h"
#include "common/display_text.h"

int main(int argc, char** argv) {
  // Progress lines rewrite themselves with "\r", which only a terminal shows as meant.
  const char* term = std::getenv("TERM");
  const bool progress =
      ::isatty(STDERR_FILENO) == 1 && term != nullptr && std::strcmp(term, "dumb") != 0;
  try {
    return tonwrit::cli::RunCli(argc, argv, std::cout, std::cerr, progress);
  } catch (const std::exception& e) {
    std::cerr << "tonwrit-cli: " << tonwrit::EscapeForDisplay(e.what()) << '\n';
    return tonwrit::cli::kExitRunFailed;
  }
}
