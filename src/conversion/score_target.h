// What a run hands a score made of the same music as its MIDI file: the instruments before the
// first reading, a say on the size once the tracks are counted, and, while the file is written,
// every note and word of each track, the markers above the first, and each track's end. The
// score writes its own file after the run; a run without one (RunSettings::score null) is as
// before, byte for byte.
//   class Sheet : public ScoreTarget { ... };
//   Sheet sheet(...);  settings.score = &sheet;  ... run ...;  if written: sheet.WriteFile();
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "instruments/filter_instrument.h"
#include "midi/note_observer.h"
#include "midi/ticks.h"

namespace tonwrit {

class ScoreTarget {
 public:
  virtual ~ScoreTarget() = default;

  // Before the text is read: the instruments in list order; a part's number below is its
  // instrument's place here, whatever place its track takes in the file.
  virtual void Begin(std::span<const std::unique_ptr<tnw_I_Filter>> instruments) = 0;
  // Once the tracks are counted and ordered, before the MIDI file is written: fileOrder[i] is
  // the part whose track comes i-th, events[i] what that track holds. Empty to go on, or why
  // the score is refused (the run then ends failed with that message, writing nothing).
  [[nodiscard]] virtual std::string_view Plan(std::span<const std::uint32_t> fileOrder,
                                              std::span<const std::int64_t> events) = 0;
  // Where the notes and words of a part go while the file is written.
  [[nodiscard]] virtual NoteObserver& Part(std::uint32_t part) = 0;
  // A sentence's marker at the part's start of the sentence. A streamed run knows the first
  // track when it writes, and gives the markers to its part alone; a run that holds its tracks
  // in memory reads before it knows the order, and gives them to every part: the score shows
  // those of the part that Plan put first.
  virtual void Marker(std::uint32_t part, std::string_view text, AbsoluteTicks time) = 0;
  // The part's track ends at end.
  virtual void EndPart(std::uint32_t part, AbsoluteTicks end) = 0;
};

}  // namespace tonwrit
