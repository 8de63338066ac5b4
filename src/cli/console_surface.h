// The conversion run's reports on a console: the status line and the messages go to the error
// stream, and reading progress is shown on terminals.
//   ConsoleSurface surface(std::cerr, {.quiet = false, .showProgress = true, .textBytes = n});
//   playground.OnGenerate(surface);
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>

#include "conversion/run_surface.h"

namespace tonwrit::cli {

struct ConsoleOptions {
  bool quiet = false;           // only messages (errors) are written
  bool showProgress = false;    // the error stream is a terminal that can take "\r"
  std::uint64_t textBytes = 0;  // size of the text file, for the percentage
};

class ConsoleSurface : public RunSurface {
 public:
  ConsoleSurface(std::ostream& err, ConsoleOptions options) : err(err), options(options) {}

  // The text without its leading spaces, as one line; a text of spaces only writes nothing.
  void SetStatusText(std::string_view text) override;
  // "tonwrit-cli: " and the message, as one line, also when quiet.
  void ShowMessage(std::string_view text) override;
  void BeginWaitCursor() override {}
  void EndWaitCursor() override;

  // Rewrites one progress line with the percentage read, only when the percentage changed.
  void ReadProgress(std::uint64_t bytesRead) override;
  void WriteProgress(std::uint64_t bytesWritten, std::uint64_t totalBytes) override;

 private:
  // Clears a progress line so that the next line starts at the left.
  void EndProgressLine();
  // "\r  N% read": only when the percentage or what it counts changed.
  void ShowProgress(std::uint64_t done, std::uint64_t total, std::string_view what);

  std::ostream& err;
  ConsoleOptions options;
  int shownPercent = -1;
  std::string_view shownWhat;
  bool progressLineOpen = false;
};

}  // namespace tonwrit::cli
