#include "cli/console_surface.h"

#include "common/display_text.h"

namespace tonwrit::cli {

void ConsoleSurface::SetStatusText(std::string_view text) {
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

void ConsoleSurface::ReadProgress(std::uint64_t bytesRead) {
  if (!options.showProgress || options.quiet || options.textBytes == 0)
    return;
  const int percent =
      bytesRead >= options.textBytes
          ? 100
          : static_cast<int>(static_cast<double>(bytesRead) / options.textBytes * 100);
  if (percent == shownPercent)
    return;
  shownPercent = percent;
  err << "\r  " << percent << "% read" << std::flush;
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
