// One instrument's events at absolute times, which become one "MTrk" track.
//   EventTable t; t.Add(MidiEvent::ChannelEvent(kNoteOn, 0, 60, 96), 0);
//   t.BeginTrack(&image); while (t.WriteNextSlot(&image) == kOk) {}
// Events of one time form a slot, in arrival order; slots are in ascending time. Two header
// events (instrument name, track name) lead the track at delta 0 and survive Clear.
// Adding at a time equal to or later than the last slot's is constant time; an earlier time
// rebuilds the table's bytes, which costs time in proportion to its size.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "midi/midi_event.h"
#include "midi/midi_file_image.h"
#include "midi/ticks.h"

namespace tonwrit {

// A picture of one slot: its time, its delta from the slot before (its own time for the first
// slot), and what it holds.
struct TimeSlot {
  AbsoluteTicks time = 0;
  DeltaTicks delta = 0;
  std::int32_t eventCount = 0;
  std::int64_t byteTotal = 0;  // sum of the lengths of its events
};

class EventTable {
 public:
  EventTable();
  ~EventTable();
  EventTable(const EventTable&) = delete;
  EventTable& operator=(const EventTable&) = delete;

  // Places a copy of the event at the absolute time: 1; a null event or no memory: 0.
  int Add(const MidiEvent* event, AbsoluteTicks time);
  int Add(const MidiEvent& event, AbsoluteTicks time);
  // As Add(MidiEvent::ChannelEvent(kind, channel, data1, data2), time), with the same bytes,
  // without making the event first.
  int AddChannelEvent(std::uint32_t kind, std::uint8_t channel, std::uint8_t data1,
                      std::uint8_t data2, AbsoluteTicks time);
  // Drops every timed event; the header events stay.
  void Clear();

  void SetInstrumentNameEvent(std::unique_ptr<MidiEvent> event);
  void SetTrackNameEvent(std::unique_ptr<MidiEvent> event);
  [[nodiscard]] MidiEvent* GetInstrumentNameEvent() noexcept;
  [[nodiscard]] MidiEvent* GetTrackNameEvent() noexcept;

  // Timed events held (header events not counted).
  [[nodiscard]] std::int32_t GetEventCount() const noexcept;
  // Note-on events among them.
  [[nodiscard]] std::int64_t GetNoteOnCount() const noexcept;

  // Appends "MTrk", the track length and the header events to the image and puts the cursor
  // on the first slot: 1; a null image, or a track too long for its length field: 0.
  int BeginTrack(MidiFileImage* image);
  // Appends the slot at the cursor (delta time and events) and moves on: 1; 0 when none is
  // left, before BeginTrack, or for a null image.
  int WriteNextSlot(MidiFileImage* image);
  // Appends every slot from the cursor on, as WriteNextSlot until 0 would; returns the number
  // of slots appended.
  std::int64_t WriteRemainingSlots(MidiFileImage* image);

  // Track bytes a slot takes: its delta time (gaps above the largest delta time are bridged
  // by empty text events), its events and a zero byte before each event after the first.
  [[nodiscard]] static std::int64_t SlotByteLength(const TimeSlot* slot) noexcept;

  // The slots in time order (for tests and tools; costs a walk over the table).
  [[nodiscard]] std::vector<TimeSlot> GetSlots() const;
  // The number of bytes after the 8-byte chunk header of the track.
  [[nodiscard]] std::uint64_t GetTrackLength() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

}  // namespace tonwrit
