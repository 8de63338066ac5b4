// What the conversion run reports while it works: a status line, modal messages, a wait cursor
// and reading progress. The desktop program shows them in its main dialog, the command-line tool
// on the console, the tests in a recorder.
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

  // Called now and then while the text is read; bytesRead counts from the start of the file.
  virtual void ReadProgress(std::uint64_t /*bytesRead*/) {}
  // Called now and then while the file is written: bytes written of the file's total size.
  virtual void WriteProgress(std::uint64_t /*bytesWritten*/, std::uint64_t /*totalBytes*/) {}
  // Asked now and then from the thread that started the run: true ends it as soon as it can,
  // with nothing written and the instruments reset (RunOutcome::kCancelled).
  [[nodiscard]] virtual bool StopRequested() { return false; }
};

}  // namespace tonwrit
