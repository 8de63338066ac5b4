// What a TrackStream would hand on for the same adds, counted without making the bytes: a
// chord of any size costs one step. A run counts every track this way first, to know the
// order of the tracks and where each starts in the file before it writes any.
//   TrackCount count;
//   { TrackCount::Appender notes(count); notes.Add(kNoteOn, 0, 60, 96, 0); ... }
//   count.GetBytes() ...
// Every add fails exactly where the stream's would for want of order or room in the event
// count (never for memory).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "common/result.h"
#include "midi/midi_event.h"
#include "midi/note_encoder.h"
#include "midi/ticks.h"
#include "midi/track_bytes.h"

namespace tonwrit {

class TrackCount {
 public:
  TrackCount() = default;

  // As TrackStream::AddMeta and TrackStream::InsertAtFront.
  [[nodiscard]] int AddMeta(std::span<const std::uint8_t> bytes, AbsoluteTicks time);
  [[nodiscard]] int InsertAtFront(std::span<const std::uint8_t> bytes, AbsoluteTicks time);

  // The track's bytes after its header events, as the stream hands them on.
  [[nodiscard]] std::uint64_t GetBytes() const noexcept { return bytes; }
  [[nodiscard]] std::int32_t GetEventCount() const noexcept {
    return static_cast<std::int32_t>(kMaxEvents - eventsLeft);
  }
  [[nodiscard]] std::int64_t GetNoteOnCount() const noexcept { return noteOns; }

  // Counts adds as TrackStream::Appender makes them.
  class Appender;

 private:
  static constexpr std::uint32_t kMaxEvents = std::numeric_limits<std::int32_t>::max();

  // Counts the delta time or the 0x00 before an event at time: false when the event cannot
  // come (earlier than the last, or no events left).
  [[nodiscard]] bool Begin(AbsoluteTicks time) noexcept {
    if (eventsLeft == 0)
      return false;
    if (hasSlot && time == lastTime) {
      bytes += 1;
    } else if (hasSlot && time < lastTime) {
      return false;
    } else {
      bytes += static_cast<std::uint64_t>(detail::DeltaPartLength(time - lastTime));
      lastTime = time;
      hasSlot = true;
    }
    --eventsLeft;
    return true;
  }

  std::uint64_t bytes = 0;
  AbsoluteTicks lastTime = 0;
  bool hasSlot = false;
  std::uint32_t eventsLeft = kMaxEvents;
  std::int64_t noteOns = 0;
};

class TrackCount::Appender {
 public:
  explicit Appender(TrackCount& count) noexcept : count(count) {}

  [[nodiscard]] int Add(std::uint32_t kind, std::uint8_t channel, std::uint8_t /*data1*/,
                        std::uint8_t /*data2*/, AbsoluteTicks time) {
    if ((kind | 0x10u) != kNoteOn || channel > 0x0F || !count.Begin(time))
      return kFailed;
    count.bytes += 3;
    count.noteOns += kind == kNoteOn ? 1 : 0;
    return kOk;
  }
  template <typename NoteAt>
  [[nodiscard]] bool TryAddChord(std::uint8_t channel, std::size_t notes, NoteAt /*noteAt*/,
                                 std::uint8_t /*velocity*/, AbsoluteTicks on, AbsoluteTicks off) {
    if (notes == 0 || notes > count.eventsLeft / 2 || channel > 0x0F || off < on ||
        (count.hasSlot && on < count.lastTime))
      return false;
    // Each half: its first event after a delta time or a 0x00, the others four bytes each.
    for (const AbsoluteTicks time : {on, off}) {
      static_cast<void>(count.Begin(time));
      count.bytes += 3 + 4 * static_cast<std::uint64_t>(notes - 1);
    }
    count.eventsLeft -= static_cast<std::uint32_t>(2 * notes - 2);
    count.noteOns += static_cast<std::int64_t>(notes);
    return true;
  }
  [[nodiscard]] int AddChord(std::uint8_t channel, const std::uint8_t* notes, std::size_t size,
                             std::uint8_t velocity, AbsoluteTicks on, AbsoluteTicks off) {
    if (size == 0 || TryAddChord(channel, size, notes, velocity, on, off))
      return kOk;
    return kFailed;
  }
  [[nodiscard]] int AddMeta(std::span<const std::uint8_t> bytes, AbsoluteTicks time) {
    return count.AddMeta(bytes, time);
  }

 private:
  TrackCount& count;
};

static_assert(NoteEncoder<TrackCount::Appender>);

}  // namespace tonwrit
