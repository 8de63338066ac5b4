// Notes made tidy on their way to a track: no note-off for a pitch that is not sounding, and no
// second strike of a pitch that is (its one note-off goes with its one note-on). An instrument
// puts it in front of whatever its notes go to, so that a table, a count, a stream and an
// observer all get the same notes.
//   SoundingPitches sounding;
//   TidyNotes<TrackStream::Appender> notes(appender, sounding);
//   notes.Add(kNoteOff, 0, 60, 96, 0);   // nothing sounds: left out
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/result.h"
#include "midi/midi_event.h"
#include "midi/note_encoder.h"
#include "midi/ticks.h"

namespace tonwrit {

// The pitches of one track that sound at the moment.
class SoundingPitches {
 public:
  // Whether the pitch was silent; it sounds from now on.
  bool Strike(std::uint8_t note) noexcept {
    if (pitches.test(note))
      return false;
    pitches.set(note);
    return true;
  }
  // Whether the pitch was sounding; it is silent from now on.
  bool Release(std::uint8_t note) noexcept {
    if (!pitches.test(note))
      return false;
    pitches.reset(note);
    return true;
  }
  [[nodiscard]] bool Sounds(std::uint8_t note) const noexcept { return pitches.test(note); }
  [[nodiscard]] bool Any() const noexcept { return pitches.any(); }
  void Clear() noexcept { pitches.reset(); }

 private:
  friend class ChordPitches;
  std::bitset<256> pitches;
};

// The pitches a chord has struck so far, on top of those sounding before it.
class ChordPitches {
 public:
  explicit ChordPitches(const SoundingPitches& sounding) noexcept : pitches(sounding.pitches) {}
  // Whether the pitch is new to the chord and was not sounding.
  bool Strike(std::uint8_t note) noexcept {
    if (pitches.test(note))
      return false;
    pitches.set(note);
    return true;
  }

 private:
  std::bitset<256> pitches;
};

template <NoteEncoder Notes>
class TidyNotes {
 public:
  TidyNotes(Notes& notes, SoundingPitches& sounding) noexcept : notes(notes), sounding(sounding) {}

  [[nodiscard]] int Add(std::uint32_t kind, std::uint8_t channel, std::uint8_t note,
                        std::uint8_t velocity, AbsoluteTicks time) {
    if ((kind == kNoteOn && !sounding.Strike(note)) ||
        (kind == kNoteOff && !sounding.Release(note)))
      return kOk;
    return notes.Add(kind, channel, note, velocity, time);
  }
  // A chord of different pitches, none of them sounding, goes on in one go; any other is left
  // to AddChord (false), which leaves its repeats out. A whole chord leaves nothing sounding.
  template <typename NoteAt>
  [[nodiscard]] bool TryAddChord(std::uint8_t channel, std::size_t count, const NoteAt& noteAt,
                                 std::uint8_t velocity, AbsoluteTicks on, AbsoluteTicks off) {
    ChordPitches struck(sounding);
    for (std::size_t i = 0; i < count; ++i) {
      if (!struck.Strike(noteAt(i)))
        return false;
    }
    return notes.TryAddChord(channel, count, noteAt, velocity, on, off);
  }
  // Each pitch once, in the order first given; a pitch sounding before keeps its own note-off.
  [[nodiscard]] int AddChord(std::uint8_t channel, const std::uint8_t* gathered, std::size_t count,
                             std::uint8_t velocity, AbsoluteTicks on, AbsoluteTicks off) {
    ChordPitches struck(sounding);
    std::array<std::uint8_t, 256> kept{};
    std::size_t keptCount = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (struck.Strike(gathered[i]))
        kept[keptCount++] = gathered[i];
    }
    if (keptCount == 0)
      return kOk;
    return notes.AddChord(channel, kept.data(), keptCount, velocity, on, off);
  }
  [[nodiscard]] int AddMeta(std::span<const std::uint8_t> meta, AbsoluteTicks time) {
    return notes.AddMeta(meta, time);
  }
  void Word(std::string_view text, AbsoluteTicks time) requires
      requires(Notes& n, std::string_view t, AbsoluteTicks a) {
    n.Word(t, a);
  }
  { notes.Word(text, time); }
  void Velocity(std::uint8_t velocity, AbsoluteTicks time) requires
      requires(Notes& n, std::uint8_t v, AbsoluteTicks a) {
    n.Velocity(v, a);
  }
  { notes.Velocity(velocity, time); }

 private:
  Notes& notes;
  SoundingPitches& sounding;
};

}  // namespace tonwrit
