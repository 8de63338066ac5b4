// One instrument's events at absolute times, which become one "MTrk" track.
//   EventTable t; t.Add(MidiEvent::ChannelEvent(kNoteOn, 0, 60, 96), 0);
//   if (t.BeginTrack(&image) == kOk) { while (t.WriteNextSlot(&image) == kOk) {} }
// Events of one time form a slot, in arrival order; slots are in ascending time. Two header
// events (instrument name, track name) lead the track at delta 0 and survive Clear, followed by
// any lead events (a program change, a tempo).
// Adding at a time equal to or later than the last slot's is constant time; an earlier time
// rebuilds the table's bytes, which costs time in proportion to its size. One thread at a
// time: even the const readers fold in the notes added last.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/result.h"
#include "midi/midi_event.h"
#include "midi/midi_file_image.h"
#include "midi/note_encoder.h"
#include "midi/ticks.h"
#include "midi/vlq.h"

namespace tonwrit {

// A picture of one slot: its time, its delta from the slot before (its own time for the first
// slot), and what it holds.
struct TimeSlot {
  AbsoluteTicks time = 0;
  DeltaTicks delta = 0;
  std::int32_t eventCount = 0;
  std::int64_t byteTotal = 0;  // sum of the lengths of its events
};

// A meta event as its track bytes (0xFF, type, VLQ length, data) at an absolute time.
struct TimedMetaEvent {
  AbsoluteTicks time = 0;
  std::span<const std::uint8_t> bytes;
};

class EventTable {
 public:
  EventTable();
  ~EventTable();
  EventTable(const EventTable&) = delete;
  EventTable& operator=(const EventTable&) = delete;

  // Places a copy of the event at the absolute time: kOk; a null event or no memory: kFailed.
  [[nodiscard]] int Add(const MidiEvent* event, AbsoluteTicks time);
  [[nodiscard]] int Add(const MidiEvent& event, AbsoluteTicks time);
  // As Add(MidiEvent::ChannelEvent(kind, channel, data1, data2), time), with the same bytes,
  // without making the event first.
  [[nodiscard]] inline int AddChannelEvent(std::uint32_t kind, std::uint8_t channel,
                                           std::uint8_t data1, std::uint8_t data2,
                                           AbsoluteTicks time);
  // Adds notes as AddChannelEvent and AddNoteGroup do, with the table's open end held in the
  // appender (so in registers) for as long as it lives: for loops that add many notes. The
  // table takes them in when the appender is gone; nothing else may use the table meanwhile.
  //   { EventTable::NoteAppender notes(table); notes.Add(kNoteOn, 0, 60, 96, 0); ... }
  class NoteAppender;
  // Places a meta event given as its track bytes (0xFF, type, VLQ length, data) at the time,
  // as Add does: kOk; bytes that are no meta event, or no memory: kFailed.
  [[nodiscard]] int AddMetaBytes(std::span<const std::uint8_t> bytes, AbsoluteTicks time);
  // Puts each meta event at the front of the slot of its time, or into a new slot of its own
  // when none has that time; events of one time keep their order. The events must be in
  // ascending time order. One pass over the table, however many events: for a batch known only
  // after the table was filled. Before BeginTrack: kOk; otherwise, for events out of order or
  // not meta events, or without memory: kFailed, and the table is as it was.
  [[nodiscard]] int InsertAtSlotFronts(std::span<const TimedMetaEvent> events);

  // Drops every timed event; the header events stay.
  void Clear();

  void SetInstrumentNameEvent(std::unique_ptr<MidiEvent> event);
  void SetTrackNameEvent(std::unique_ptr<MidiEvent> event);
  [[nodiscard]] MidiEvent* GetInstrumentNameEvent() noexcept;
  [[nodiscard]] MidiEvent* GetTrackNameEvent() noexcept;
  // Track bytes that follow the name events at the start of the track (see setup_events.h:
  // every event with its delta time 0); they survive Clear like the name events. Empty: none.
  void SetLeadEvents(std::vector<std::uint8_t> trackBytes);

  // Timed events held (header events not counted).
  [[nodiscard]] std::int32_t GetEventCount() const noexcept;
  // Note-on events among them.
  [[nodiscard]] std::int64_t GetNoteOnCount() const noexcept;
  // Whether an add failed for want of memory since the table was made or cleared.
  [[nodiscard]] bool OutOfMemory() const noexcept;

  // Appends "MTrk", the track length and the header events to the image and puts the cursor
  // on the first slot: kOk; a null image, or a track too long for its length field: kFailed.
  [[nodiscard]] int BeginTrack(MidiFileImage* image);
  // Appends the slot at the cursor (delta time and events) and moves on: kOk; kFailed when
  // none is left, before BeginTrack, or for a null image.
  [[nodiscard]] int WriteNextSlot(MidiFileImage* image);
  // Appends every slot from the cursor on, as WriteNextSlot until kFailed would: the number of
  // slots appended (0 when none is left or before BeginTrack); none for a null image or when
  // the image cannot take them.
  [[nodiscard]] std::optional<std::int64_t> WriteRemainingSlots(MidiFileImage* image);

  // Track bytes a slot takes: its delta time (gaps above the largest delta time are bridged
  // by empty text events), its events and a zero byte before each event after the first.
  [[nodiscard]] static std::int64_t SlotByteLength(const TimeSlot* slot) noexcept;

  // The slots in time order (for tests and tools; costs a walk over the table).
  [[nodiscard]] std::vector<TimeSlot> GetSlots() const;
  // The start of a track whose slots take slotBytes (written elsewhere, as a stream): "MTrk",
  // the track length and the header events. None when the track is too long for its length
  // field, as BeginTrack would fail.
  [[nodiscard]] std::optional<std::vector<std::uint8_t>> TrackStart(std::uint64_t slotBytes) const;
  // The number of bytes after the 8-byte chunk header of the track.
  [[nodiscard]] std::uint64_t GetTrackLength() const;

 private:
  struct Impl;

  // The end of the last slot, written in place by AddChannelEvent while the table owns its
  // bytes alone and has room; what it adds is counted here and settled into the table before
  // anything else looks at the table. Closed (eventsLeft 0) otherwise.
  struct OpenEnd {
    std::uint8_t* bodyPos = nullptr;    // null when closed
    std::uint8_t* bodyLimit = nullptr;  // the last place a new slot's bytes still fit
    std::uint8_t* listPos = nullptr;    // where the last slot's entry goes in the slot list
    std::uint8_t* listLimit = nullptr;  // the last place two more entries still fit
    std::uint8_t* slotStart = nullptr;  // the last slot's first byte
    AbsoluteTicks lastTime = 0;
    std::uint32_t eventsLeft = 0;  // before the event count would pass its limit
    std::uint32_t noteOns = 0;
    std::uint32_t newSlots = 0;
  };
  // Bytes a new slot of one note event may take: its delta time and the event.
  static constexpr std::size_t kOpenSlotBytes = 4 + 3;

  [[nodiscard]] int AddChannelEventSlowly(std::uint32_t kind, std::uint8_t channel,
                                          std::uint8_t data1, std::uint8_t data2,
                                          AbsoluteTicks time);
  [[nodiscard]] static bool PutNote(OpenEnd& end, std::uint32_t kind, std::uint8_t channel,
                                    std::uint8_t data1, std::uint8_t data2,
                                    AbsoluteTicks time) noexcept;
  // Ends the last slot at p, where a new one at time begins: the last slot's entry goes into
  // the slot list (a regular slot's byte length * 2).
  static void CloseSlot(OpenEnd& end, std::uint8_t* p, AbsoluteTicks time) noexcept;
  // Folds what was added through the open end into the table and closes it.
  void Settle() const noexcept;
  // Opens the end when the table allows it.
  void Open() noexcept;

  std::unique_ptr<Impl> impl;
  mutable OpenEnd openEnd;
};

class EventTable::NoteAppender {
 public:
  explicit NoteAppender(EventTable& table) noexcept : table(table), end(table.openEnd) {}
  ~NoteAppender() { table.openEnd = end; }
  NoteAppender(const NoteAppender&) = delete;
  NoteAppender& operator=(const NoteAppender&) = delete;

  [[nodiscard]] inline int Add(std::uint32_t kind, std::uint8_t channel, std::uint8_t data1,
                               std::uint8_t data2, AbsoluteTicks time);
  // As Add for each of the notes in turn, all at one time and with one velocity.
  [[nodiscard]] inline int AddGroup(std::uint32_t kind, std::uint8_t channel,
                                    const std::uint8_t* notes, std::size_t count,
                                    std::uint8_t velocity, AbsoluteTicks time);
  // As AddChord for the notes noteAt(0) .. noteAt(count - 1), when the open end can take them
  // all with short delta times; otherwise false, and nothing is added.
  template <typename NoteAt>
  [[nodiscard, gnu::always_inline]] inline bool TryAddChord(std::uint8_t channel, std::size_t count,
                                                            NoteAt noteAt, std::uint8_t velocity,
                                                            AbsoluteTicks on, AbsoluteTicks off);
  // AddGroup(kNoteOn, ..., on) and then AddGroup(kNoteOff, ..., off), in one go.
  [[nodiscard]] inline int AddChord(std::uint8_t channel, const std::uint8_t* notes,
                                    std::size_t count, std::uint8_t velocity, AbsoluteTicks on,
                                    AbsoluteTicks off);
  // As EventTable::AddMetaBytes: hands the open end back to the table for it and takes it again.
  [[nodiscard]] int AddMeta(std::span<const std::uint8_t> bytes, AbsoluteTicks time) {
    table.openEnd = end;
    const int result = table.AddMetaBytes(bytes, time);
    end = table.openEnd;
    return result;
  }

 private:
  EventTable& table;
  OpenEnd end;
};

}  // namespace tonwrit

// The inline add path: AddChannelEvent and NoteAppender.
#include "midi/note_appender.h"

namespace tonwrit {
static_assert(NoteEncoder<EventTable::NoteAppender>);
}  // namespace tonwrit
