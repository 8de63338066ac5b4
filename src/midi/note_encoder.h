// What an instrument needs of the place its notes go: an event table, a stream written as it
// grows, a count of what a stream would get, or several streams at once. Each meets this
// contract, and a new output (a score) joins a run by meeting it too.
//   static_assert(NoteEncoder<TrackStream::Appender>);
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>

#include "midi/ticks.h"

namespace tonwrit {

namespace detail {
// Stands for the note lookup an instrument hands TryAddChord: note bytes by position.
struct NoteAtArchetype {
  std::uint8_t operator()(std::size_t /*index*/) const noexcept { return 0; }
};
}  // namespace detail

// Add: one note-on or note-off (kind, channel, note, velocity, time): kOk or kFailed.
// TryAddChord: the notes noteAt(0) .. noteAt(count - 1) on at on and off at off, when the
//   encoder can take them in one go; otherwise false and nothing added.
// AddChord: the same for a gathered array, falling back to one note at a time: kOk or kFailed.
// AddMeta: a meta event given as its track bytes, at a time: kOk or kFailed.
// Times never go back for a stream or a count; a table also takes earlier ones.
template <typename T>
concept NoteEncoder = requires(T& notes, std::uint32_t kind, std::uint8_t byte, std::size_t count,
                               const std::uint8_t* gathered, AbsoluteTicks time,
                               std::span<const std::uint8_t> meta, detail::NoteAtArchetype noteAt) {
  { notes.Add(kind, byte, byte, byte, time) } -> std::same_as<int>;
  { notes.TryAddChord(byte, count, noteAt, byte, time, time) } -> std::same_as<bool>;
  { notes.AddChord(byte, gathered, count, byte, time, time) } -> std::same_as<int>;
  { notes.AddMeta(meta, time) } -> std::same_as<int>;
};

}  // namespace tonwrit
