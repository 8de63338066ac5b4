// A second reader of an instrument's notes besides the track being made: a score. It sees each
// note's start and stop and each word of the text where the instrument starts it, in time
// order, as the track gets them; its own failures are its own and never stop the track.
//   Observed<EventTable::NoteAppender> notes(appender, scorePart);
//   instrument.TranslatePart(notes, sentence, 1, last, true);
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "midi/midi_event.h"
#include "midi/note_encoder.h"
#include "midi/ticks.h"

namespace tonwrit {

class NoteObserver {
 public:
  virtual ~NoteObserver() = default;
  // A note-on (on) or note-off of the track's channel.
  virtual void Note(bool on, std::uint8_t note, AbsoluteTicks time) = 0;
  // A word of the text (its bytes as written), at the tick the instrument starts it; a word
  // that does not sound gets one too.
  virtual void Word(std::string_view text, AbsoluteTicks time) = 0;
  // With dynamics, the velocity of the notes struck at time, given before them; nothing else
  // tells a velocity.
  virtual void Velocity(std::uint8_t /*velocity*/, AbsoluteTicks /*time*/) {}
};

// Notes that go to a track (any NoteEncoder) and to an observer alike.
template <NoteEncoder Notes>
class Observed {
 public:
  Observed(Notes& notes, NoteObserver& observer) noexcept : notes(notes), observer(observer) {}

  int Add(std::uint32_t kind, std::uint8_t channel, std::uint8_t note, std::uint8_t velocity,
          AbsoluteTicks time) {
    const int result = notes.Add(kind, channel, note, velocity, time);
    if (kind == kNoteOn || kind == kNoteOff)
      observer.Note(kind == kNoteOn, note, time);
    return result;
  }
  template <typename NoteAt>
  bool TryAddChord(std::uint8_t channel, std::size_t count, const NoteAt& noteAt,
                   std::uint8_t velocity, AbsoluteTicks on, AbsoluteTicks off) {
    if (!notes.TryAddChord(channel, count, noteAt, velocity, on, off))
      return false;
    Chord(count, noteAt, on, off);
    return true;
  }
  int AddChord(std::uint8_t channel, const std::uint8_t* notesOn, std::size_t count,
               std::uint8_t velocity, AbsoluteTicks on, AbsoluteTicks off) {
    const int result = notes.AddChord(channel, notesOn, count, velocity, on, off);
    Chord(
        count, [notesOn](std::size_t j) { return notesOn[j]; }, on, off);
    return result;
  }
  int AddMeta(std::span<const std::uint8_t> meta, AbsoluteTicks time) {
    return notes.AddMeta(meta, time);
  }
  void Word(std::string_view text, AbsoluteTicks time) { observer.Word(text, time); }
  // Told on only when it changes, within the part at hand.
  void Velocity(std::uint8_t velocity, AbsoluteTicks time) {
    if (told && velocity == lastTold)
      return;
    told = true;
    lastTold = velocity;
    observer.Velocity(velocity, time);
  }

 private:
  // All of a chord's notes start together, then all stop, in the order the track holds them.
  template <typename NoteAt>
  void Chord(std::size_t count, const NoteAt& noteAt, AbsoluteTicks on, AbsoluteTicks off) {
    for (std::size_t j = 0; j < count; ++j)
      observer.Note(true, noteAt(j), on);
    for (std::size_t j = 0; j < count; ++j)
      observer.Note(false, noteAt(j), off);
  }

  Notes& notes;
  NoteObserver& observer;
  bool told = false;
  std::uint8_t lastTold = 0;
};

}  // namespace tonwrit
