// The add path every note takes: written straight into the open end of the table's last slot,
// with the end held in registers by a NoteAppender while an instrument adds a sentence's notes.
// Included by event_table.h; not used on its own.
#pragma once

#include <bit>
#include <cstring>

#include "midi/event_table.h"
#include "midi/slot_list.h"
#include "midi/vlq.h"

namespace tonwrit {

// Almost every note goes into the last slot or a new one after it: written at the open end
// without a call. False when the open end cannot take it; nothing is written then.
inline bool EventTable::PutNote(OpenEnd& end, std::uint32_t kind, std::uint8_t channel,
                                std::uint8_t data1, std::uint8_t data2,
                                AbsoluteTicks time) noexcept {
  std::uint8_t* p = end.bodyPos;
  if ((kind | 0x10u) != kNoteOn || channel > 0x0F || end.eventsLeft == 0 || p > end.bodyLimit)
    return false;
  const DeltaTicks delta = time - end.lastTime;
  if (delta == 0) {
    *p++ = 0x00;
  } else if (time > end.lastTime && delta <= kVlqMax && end.listPos <= end.listLimit) {
    CloseSlot(end, p, time);
    p += VlqPut(p, delta);
  } else {
    return false;
  }
  p[0] = static_cast<std::uint8_t>(kind + channel);
  p[1] = data1;
  p[2] = data2;
  end.bodyPos = p + 3;
  --end.eventsLeft;
  end.noteOns += kind == kNoteOn ? 1 : 0;
  return true;
}

inline int EventTable::AddChannelEvent(std::uint32_t kind, std::uint8_t channel, std::uint8_t data1,
                                       std::uint8_t data2, AbsoluteTicks time) {
  if (PutNote(openEnd, kind, channel, data1, data2, time))
    return kOk;
  return AddChannelEventSlowly(kind, channel, data1, data2, time);
}

inline int EventTable::NoteAppender::Add(std::uint32_t kind, std::uint8_t channel,
                                         std::uint8_t data1, std::uint8_t data2,
                                         AbsoluteTicks time) {
  if (PutNote(end, kind, channel, data1, data2, time))
    return kOk;
  table.openEnd = end;
  const int result = table.AddChannelEventSlowly(kind, channel, data1, data2, time);
  end = table.openEnd;
  return result;
}

// A chord: the first note decides the slot, the rest join it four bytes each, written in runs
// as long as the open end has room.
inline int EventTable::NoteAppender::AddGroup(std::uint32_t kind, std::uint8_t channel,
                                              const std::uint8_t* notes, std::size_t count,
                                              std::uint8_t velocity, AbsoluteTicks time) {
  if (count == 0)
    return kOk;
  if (Add(kind, channel, notes[0], velocity, time) != kOk)
    return kFailed;
  const auto status = static_cast<std::uint8_t>(kind + channel);
  const std::uint32_t onCount = kind == kNoteOn ? 1 : 0;
  std::size_t next = 1;
  while (next < count) {
    std::uint8_t* p = end.bodyPos;
    std::size_t room = 0;
    if (p != nullptr && end.lastTime == time && (kind | 0x10u) == kNoteOn && channel <= 0x0F) {
      room = static_cast<std::size_t>(end.bodyLimit + kOpenSlotBytes - p) / 4;
      room = std::min<std::size_t>({room, count - next, end.eventsLeft});
    }
    if (room == 0) {
      // The open end is closed or full: one note through the table makes room again.
      if (Add(kind, channel, notes[next], velocity, time) != kOk)
        return kFailed;
      ++next;
      continue;
    }
    const std::uint8_t* source = notes + next;
    if constexpr (std::endian::native == std::endian::little) {
      // One store per event: 0x00, status, note, velocity.
      const std::uint32_t fixed = (std::uint32_t{status} << 8) | (std::uint32_t{velocity} << 24);
      for (std::size_t i = 0; i < room; ++i) {
        const std::uint32_t event = fixed | (std::uint32_t{source[i]} << 16);
        std::memcpy(p + 4 * i, &event, 4);
      }
    } else {
      for (std::size_t i = 0; i < room; ++i) {
        p[4 * i] = 0x00;
        p[4 * i + 1] = status;
        p[4 * i + 2] = source[i];
        p[4 * i + 3] = velocity;
      }
    }
    end.bodyPos = p + 4 * room;
    end.eventsLeft -= static_cast<std::uint32_t>(room);
    end.noteOns += onCount * static_cast<std::uint32_t>(room);
    next += room;
  }
  return kOk;
}

inline void EventTable::CloseSlot(OpenEnd& end, std::uint8_t* p, AbsoluteTicks time) noexcept {
  // A regular slot's entry: its byte length * 2.
  end.listPos += detail::PutVarint(end.listPos, static_cast<std::uint64_t>(p - end.slotStart) << 1);
  end.slotStart = p;
  end.lastTime = time;
  ++end.newSlots;
}

// Both halves of the chord are laid out first, then every note is written once into each as a
// four-byte event (0x00, status, note, velocity); a half that opens a slot then gets its delta
// time, whose last byte takes the place of its first event's 0x00.
template <typename NoteAt>
inline bool EventTable::NoteAppender::TryAddChord(std::uint8_t channel, std::size_t count,
                                                  NoteAt noteAt, std::uint8_t velocity,
                                                  AbsoluteTicks on, AbsoluteTicks off) {
  std::uint8_t* p = end.bodyPos;
  if constexpr (std::endian::native != std::endian::little) {
    return false;
  }
  if (count == 0 || p == nullptr || channel > 0x0F || on < end.lastTime || off < on ||
      on - end.lastTime >= 0x4000 || off - on >= 0x4000 || count > end.eventsLeft / 2 ||
      end.listPos > end.listLimit ||
      static_cast<std::size_t>(end.bodyLimit + kOpenSlotBytes - p) / 8 <= count)
    return false;
  const DeltaTicks onDelta = on - end.lastTime;
  const DeltaTicks offDelta = off - on;
  const std::size_t onDeltaBytes = onDelta == 0 ? 0 : (onDelta < 0x80 ? 1 : 2);
  const std::size_t offDeltaBytes = offDelta == 0 ? 0 : (offDelta < 0x80 ? 1 : 2);

  if (onDelta != 0)
    CloseSlot(end, p, on);
  std::uint8_t* const onEvents = p + onDeltaBytes - (onDelta != 0 ? 1 : 0);
  std::uint8_t* const offStart = onEvents + 4 * count;
  if (offDelta != 0)
    CloseSlot(end, offStart, off);
  std::uint8_t* const offEvents = offStart + offDeltaBytes - (offDelta != 0 ? 1 : 0);

  const std::uint32_t fixedOn = (std::uint32_t{static_cast<std::uint8_t>(kNoteOn + channel)} << 8) |
                                (std::uint32_t{velocity} << 24);
  const std::uint32_t fixedOff =
      (std::uint32_t{static_cast<std::uint8_t>(kNoteOff + channel)} << 8) |
      (std::uint32_t{velocity} << 24);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t note = std::uint32_t{noteAt(i)} << 16;
    const std::uint32_t onEvent = fixedOn | note;
    const std::uint32_t offEvent = fixedOff | note;
    std::memcpy(onEvents + 4 * i, &onEvent, 4);
    std::memcpy(offEvents + 4 * i, &offEvent, 4);
  }

  if (onDelta != 0)
    VlqPut(p, onDelta);
  if (offDelta != 0)
    VlqPut(offStart, offDelta);
  end.bodyPos = offEvents + 4 * count;
  end.eventsLeft -= static_cast<std::uint32_t>(2 * count);
  end.noteOns += static_cast<std::uint32_t>(count);
  return true;
}

inline int EventTable::NoteAppender::AddChord(std::uint8_t channel, const std::uint8_t* notes,
                                              std::size_t count, std::uint8_t velocity,
                                              AbsoluteTicks on, AbsoluteTicks off) {
  if (TryAddChord(
          channel, count, [notes](std::size_t i) { return notes[i]; }, velocity, on, off))
    return kOk;
  if (AddGroup(kNoteOn, channel, notes, count, velocity, on) != kOk)
    return kFailed;
  return AddGroup(kNoteOff, channel, notes, count, velocity, off);
}

}  // namespace tonwrit
