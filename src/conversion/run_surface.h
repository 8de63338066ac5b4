// What the conversion run needs of a window system: a status line, modal messages, a wait
// cursor and the instrument list box. The desktop program implements it with its widgets, the
// command-line tool on the console, the tests with a recorder.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/message_sink.h"

namespace tonwrit {

class RunSurface : public MessageSink {
 public:
  // Replaces the text of the status line.
  virtual void SetStatusText(std::string_view text) = 0;
  // ShowMessage (from MessageSink): a modal message with an OK button, caption "Tonwrit".
  virtual void BeginWaitCursor() = 0;
  virtual void EndWaitCursor() = 0;

  // The instrument list box.
  virtual void ListResetContent() = 0;
  virtual void ListInsertString(int index, std::string_view text) = 0;
  virtual void ListSetFocus() = 0;
  // The selected entry's index, negative when none is selected.
  virtual int ListGetCurSel() const = 0;
  virtual void ListSetCurSel(int index) = 0;

  // Called now and then while the text is read; bytesRead counts from the start of the file.
  virtual void ReadProgress(std::uint64_t /*bytesRead*/) {}
};

}  // namespace tonwrit
