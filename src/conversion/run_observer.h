// What follows a conversion run besides its MIDI file (a score, a player, the next output):
// the music as the run makes it, through a list of observers (RunSettings::observers) that all
// get the same calls. An observer never changes the run: a run with any list writes, byte for
// byte, what one without writes, and ends the same way unless Plan refuses.
//   class Sheet : public RunObserver { ... };
//   Sheet sheet(...);  playground.SetObservers({&sheet, &player});  ... run ...;
//   if written: sheet.Write();
//
// Order, for each observer: Begin once, first; Plan once; EndPart last of a part's calls, once
// for each part. A part's notes and words, and its markers, come in time order before its end.
// A run that holds its tracks in memory reads the text before it knows the file's order, so
// its notes, words and markers come before Plan; a streamed one makes them after Plan. Each
// call goes to every observer in list order; a run that fails or is stopped may end after any
// call, and its observers then hold no output to keep.
// Threads: Begin, Plan and Part come on the thread that runs the run. A part's notes, words,
// markers and end come one after another, but a streamed run makes its tracks side by side on
// oneTBB's threads: calls for different parts may come at the same time, so an observer keeps
// its parts apart (or guards what they share).
// An observer may not call back into the run or its playground, nor wait for the thread that
// started the run; it should not take long, as the reading waits for it. Its own failures are
// its own, kept to report after the run: it throws nothing but std::bad_alloc (memory running
// out ends the run as it does anywhere).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "instruments/filter_instrument.h"
#include "midi/note_observer.h"
#include "midi/ticks.h"

namespace tonwrit {

class RunObserver {
 public:
  virtual ~RunObserver() = default;

  // Before the text is read: the instruments in list order; a part's number below is its
  // instrument's place here, whatever place its track takes in the file.
  virtual void Begin(std::span<const std::unique_ptr<tnw_I_Filter>> instruments) = 0;
  // Once the tracks are counted and ordered, before the MIDI file is written: fileOrder[i] is
  // the part whose track comes i-th, events[i] what that track holds. Empty to go on, or why
  // the output is refused: the run then ends failed with that message, writing nothing, and
  // the observers after this one are not asked.
  [[nodiscard]] virtual std::string_view Plan(std::span<const std::uint32_t> fileOrder,
                                              std::span<const std::int64_t> events) = 0;
  // Where the notes and words of a part go. Asked before the part's first note, perhaps more
  // than once: the same observer each time, alive until the run ends.
  [[nodiscard]] virtual NoteObserver& Part(std::uint32_t part) = 0;
  // A sentence's marker at the part's start of the sentence. A streamed run knows the first
  // track when it writes, and gives the markers to its part alone; a run that holds its tracks
  // in memory reads before it knows the order, and gives them to every part: the markers are
  // those of the part that Plan put first.
  virtual void Marker(std::uint32_t part, std::string_view text, AbsoluteTicks time) = 0;
  // The part's track ends at end.
  virtual void EndPart(std::uint32_t part, AbsoluteTicks end) = 0;
};

// A score is one of the run's observers, under the name its writers know.
using ScoreTarget = RunObserver;

}  // namespace tonwrit
