// The conversion run's reports on a console: the status line and the messages go to the error
// stream, and the progress of reading and writing is shown on terminals.
//   ConsoleSurface surface(std::cerr, {.quiet = false, .showProgress = true});
//   playground.OnGenerate(surface);
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>

#include "conversion/run_surface.h"

namespace tonwrit::cli {

struct ConsoleOptions {
  bool quiet = false;         // only messages (errors) are written
  bool showProgress = false;  // the error stream is a terminal that can take "\r"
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

  // Rewrites one progress line with the percentage read or written, only when it rose.
  void ReadProgress(std::uint64_t done, std::uint64_t total) override;
  void WriteProgress(std::uint64_t bytesWritten, std::uint64_t totalBytes) override;

 private:
  // Clears a progress line so that the next line starts at the left.
  void EndProgressLine();
  // "\r  N% read": only when the percentage rose or what it counts changed; never a smaller
  // one of the same under one status text.
  void ShowProgress(std::uint64_t done, std::uint64_t total, std::string_view what);

  std::ostream& err;
  ConsoleOptions options;
  int shownPercent = -1;
  std::string_view shownWhat;
  bool progressLineOpen = false;
};

}  // namespace tonwrit::cli
