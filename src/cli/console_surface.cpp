/*
 * Keeps ordinary lines and one rewritable progress line from mixing on the error stream. Status
 * texts, messages and the end of the wait clear an open progress line first, and both progress
 * calls feed one method that remembers the last percentage and label.
 */
#include "cli/console_surface.h"

#include "common/display_text.h"

namespace tonwrit::cli {

void ConsoleSurface::SetStatusText(std::string_view text) {
  // Forgotten even for a blank or quiet status, so the next progress may start again from 0.
  shownPercent = -1;
  shownWhat = {};
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos || options.quiet)
    return;
  EndProgressLine();
  err << EscapeForDisplay(text.substr(start)) << '\n';
}

void ConsoleSurface::ShowMessage(std::string_view text) {
  EndProgressLine();
  err << "tonwrit-cli: " << EscapeForDisplay(text) << '\n';
}

void ConsoleSurface::EndWaitCursor() {
  EndProgressLine();
  err.flush();
}

void ConsoleSurface::ReadProgress(std::uint64_t done, std::uint64_t total) {
  ShowProgress(done, total, "read");
}

void ConsoleSurface::WriteProgress(std::uint64_t bytesWritten, std::uint64_t totalBytes) {
  ShowProgress(bytesWritten, totalBytes, "written");
}

void ConsoleSurface::ShowProgress(std::uint64_t done, std::uint64_t total, std::string_view what) {
  if (!options.showProgress || options.quiet || total == 0)
    return;
  const int percent =
      done >= total ? 100 : static_cast<int>(static_cast<double>(done) / total * 100);
  // After "40% read", 40 or 39 read is dropped, while "0% written" gets through.
  if (percent <= shownPercent && what == shownWhat)
    return;
  shownPercent = percent;
  shownWhat = what;
  err << "\r  " << percent << "% " << what << std::flush;
  progressLineOpen = true;
}

void ConsoleSurface::EndProgressLine() {
  if (!progressLineOpen)
    return;
  // Carriage return, then erase to the end of the line.
  err << "\r\x1b[K";
  progressLineOpen = false;
}

}  // namespace tonwrit::cli
