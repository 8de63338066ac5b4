// What the conversion run reports while it works: a status line, modal messages, a wait cursor
// and the progress of reading and writing. The desktop program shows them in its main dialog, the
// command-line tool on the console, the tests in a recorder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/message_sink.h"

namespace tonwrit {

// How many spaces blank the status line before a text comes, at the run's moments and at the
// desktop's own: every width has this one home.
inline constexpr std::size_t kBlankAtRunStart = 31;     // a run starts; a cancelled one ends
inline constexpr std::size_t kBlankBeforeReading = 21;  // before "Read text file..."
inline constexpr std::size_t kBlankBeforeTracks = 25;   // before "Translate Midi signals..."
inline constexpr std::size_t kBlankAfterWriting = 33;   // before "Ready writing Midi file."
inline constexpr std::size_t kBlankAfterText = 21;      // a text was chosen; an export failed
inline constexpr std::size_t kBlankAtAdd = 25;          // "&Add ..."

class RunSurface : public MessageSink {
 public:
  // Replaces the text of the status line.
  virtual void SetStatusText(std::string_view text) = 0;
  // ShowMessage (from MessageSink): a modal message with an OK button, caption "Tonwrit".
  virtual void BeginWaitCursor() = 0;
  virtual void EndWaitCursor() = 0;

  // Progress under the status text of the moment, one kind of it under each: done of total
  // never falls and never passes total, so that a shown percentage only rises.
  // While the text is read: its bytes read, all readings under the status text counted as one
  // (a run that reads it twice reports twice its size as the total); total 0 when the size
  // can't be known (a pipe).
  virtual void ReadProgress(std::uint64_t /*done*/, std::uint64_t /*total*/) {}
  // While the file is written: bytes written of the file's total size.
  virtual void WriteProgress(std::uint64_t /*bytesWritten*/, std::uint64_t /*totalBytes*/) {}
  // Asked now and then from the thread that started the run: true ends it as soon as it can,
  // with nothing written and the instruments reset (RunOutcome::kCancelled).
  [[nodiscard]] virtual bool StopRequested() { return false; }
};

}  // namespace tonwrit
