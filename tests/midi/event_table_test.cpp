/*
 * Fills event tables with MIDI events at absolute ticks, writes them out as track chunks and
 * compares the bytes with bytes spelled out by hand, with PlainModel or with a second table filled
 * another way. Writing starts with BeginTrack, which puts the table's single cursor at the first
 * slot; WriteNextSlot and WriteRemainingSlots then move that cursor on. TrackBySlots and
 * TrackAtOnce take these two ways and start the track afresh at each call, so one table can be
 * written repeatedly, but a track begun earlier cannot be continued afterwards. The random tests
 * use fixed seeds, so a failing round comes back on the next run.
 */
#include "midi/event_table.h"
#include "midi/setup_events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/result.h"
#include "midi/vlq.h"
#include "mido_reader.h"
#include "temp_dir.h"

namespace tonwrit {
namespace {

using ::testing::ElementsAreArray;
using Bytes = std::vector<std::uint8_t>;

// A delta time has at most four bytes of seven value bits each, 28 bits together. This is the
// largest such value, written FF FF FF 7F; a longer gap has to be split.
constexpr std::uint32_t kMaxDelta = 0x0FFFFFFF;

// Channel 0 and velocity 0x60 are fixed, so the event is 90, note, 60 in hex and the note number
// alone tells which event stands where in the expected bytes.
MidiEvent Note(std::uint8_t note) {
  return MidiEvent::ChannelEvent(kNoteOn, 0, note, 0x60);
}

// The track as BeginTrack and WriteNextSlot until 0 append it; counts the slots written.
Bytes TrackBySlots(EventTable& table, int* slotsWritten = nullptr) {
  MidiFileImage image;
  EXPECT_EQ(table.BeginTrack(&image), kOk);
  int slots = 0;
  // The loop ends at the first result that is not kOk, which is also what the call after the last
  // slot gives. A write that failed halfway would therefore show up as missing bytes or a low slot
  // count, not as an error of its own.
  while (table.WriteNextSlot(&image) == kOk) {
    ++slots;
  }
  if (slotsWritten != nullptr) {
    *slotsWritten = slots;
  }
  return image.ToBytes();
}

// The second way to write a track. It has to give the same bytes as TrackBySlots, which is why
// several tests compare both with one expected track.
Bytes TrackAtOnce(EventTable& table) {
  MidiFileImage image;
  EXPECT_EQ(table.BeginTrack(&image), kOk);
  EXPECT_TRUE(table.WriteRemainingSlots(&image).has_value());
  return image.ToBytes();
}

// "MTrk", the length, then body.
Bytes Track(const Bytes& body) {
  // The chunk length is four bytes with the highest first and counts the body without the 8-byte
  // header: a body of 300 bytes gives 00 00 01 2C.
  const auto n = static_cast<std::uint32_t>(body.size());
  Bytes track{0x4D,
              0x54,
              0x72,
              0x6B,
              static_cast<std::uint8_t>(n >> 24),
              static_cast<std::uint8_t>(n >> 16),
              static_cast<std::uint8_t>(n >> 8),
              static_cast<std::uint8_t>(n)};
  track.insert(track.end(), body.begin(), body.end());
  return track;
}

// The track body after the 8-byte chunk header.
Bytes BodyOf(const Bytes& track) {
  // The track must hold at least the header. BeginTrack writes it even for an empty table, so
  // tracks from the two helpers above meet this and give an empty body at worst.
  return Bytes(track.begin() + 8, track.end());
}

TEST(EventTable, OrdersSlotsByTimeAndEventsOfOneTimeByArrival) {
  struct Case {
    const char* name;
    std::vector<AbsoluteTicks> times;  // event i is a note on of note i
    Bytes body;
  };
  // Adding between two slots also changes the delta of the slot behind. In the last case 300 comes
  // between 0 and 20000: its delta is 300 = 2 * 128 + 44, written 82 2C, and the slot at 20000 now
  // follows after 19700 ticks, written 81 99 74.
  const Case cases[] = {
      {"later, then between",
       {0, 192, 96},
       {0x00, 0x90, 0, 0x60, 0x60, 0x90, 2, 0x60,  //
        0x60, 0x90, 1, 0x60}},
      {"equal times share a slot",
       {0, 0, 192},
       {0x00, 0x90, 0, 0x60, 0x00, 0x90, 1, 0x60,  //
        0x81, 0x40, 0x90, 2, 0x60}},
      {"earlier than every slot", {192, 96}, {0x60, 0x90, 1, 0x60, 0x60, 0x90, 0, 0x60}},
      {"joins an earlier slot behind its events",
       {0, 192, 0},
       {0x00, 0x90, 0, 0x60, 0x00, 0x90, 2, 0x60, 0x81, 0x40, 0x90, 1, 0x60}},
      {"between two slots far apart",
       {0, 20000, 300},
       {0x00, 0x90, 0, 0x60, 0x82, 0x2C, 0x90, 2, 0x60, 0x81, 0x99, 0x74, 0x90, 1, 0x60}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EventTable table;
    for (std::size_t i = 0; i < c.times.size(); ++i) {
      // The note number is the place in the order of arrival, so the expected bytes show both
      // where an event was sorted to and whether events of one time kept their order.
      ASSERT_EQ(table.Add(Note(static_cast<std::uint8_t>(i)), c.times[i]), kOk);
    }
    EXPECT_EQ(table.GetEventCount(), static_cast<std::int32_t>(c.times.size()));
    EXPECT_THAT(TrackBySlots(table), ElementsAreArray(Track(c.body)));
    EXPECT_THAT(TrackAtOnce(table), ElementsAreArray(Track(c.body)));
  }
}

TEST(EventTable, DescribesItsSlots) {
  EventTable table;
  EXPECT_EQ(table.Add(Note(1), 192), kOk);
  EXPECT_EQ(table.Add(Note(0), 0), kOk);
  EXPECT_EQ(table.Add(MidiEvent::ChannelEvent(kNoteOff, 0, 60, 96), 192), kOk);
  EXPECT_EQ(table.Add(MidiEvent::EndOfTrack(), 192), kOk);

  const auto slots = table.GetSlots();
  ASSERT_EQ(slots.size(), 2u);
  EXPECT_EQ(slots[0].time, 0u);
  EXPECT_EQ(slots[0].delta, 0u);
  EXPECT_EQ(slots[1].time, 192u);
  EXPECT_EQ(slots[1].delta, 192u);
  EXPECT_EQ(slots[1].eventCount, 3);
  EXPECT_EQ(slots[1].byteTotal, 9);
  // The delta of 192 takes two bytes (81 40), the note on, the note off and the end of track three
  // bytes each, and the second and third event a zero delta of one byte each: 13 in total. The
  // byteTotal of 9 leaves the delta times out.
  EXPECT_EQ(EventTable::SlotByteLength(&slots[1]), 2 + 9 + 2);
  EXPECT_EQ(EventTable::SlotByteLength(nullptr), 0);

  // A note off and the end of track one quarter after the slot before: 9 bytes.
  const TimeSlot nineBytes{192, 192, 2, 6};
  // Worked from the slot's fields alone, without a table: two bytes for the delta of 192, six for
  // the events and one for the zero delta between them.
  EXPECT_EQ(EventTable::SlotByteLength(&nineBytes), 9);
}

// The name events are kept apart from the timed slots. They stand at the front of the body with
// zero deltas, take no part in the event count and stay when Clear empties the slots.
TEST(EventTable, WritesHeaderEventsFirstAndKeepsThemOverClear) {
  EventTable table;
  EXPECT_THAT(TrackBySlots(table), ElementsAreArray({0x4D, 0x54, 0x72, 0x6B, 0, 0, 0, 0}));

  table.SetInstrumentNameEvent(
      std::make_unique<MidiEvent>(MidiEvent::TextEvent(kInstrumentNameType, "")));
  table.SetTrackNameEvent(std::make_unique<MidiEvent>(MidiEvent::TextEvent(kTrackNameType, "T")));
  EXPECT_EQ(table.Add(Note(5), 10), kOk);
  const Bytes headerEvents{0x00, 0xFF, 0x04, 0x00, 0x00, 0xFF, 0x03, 0x01, 'T'};
  Bytes body = headerEvents;
  // The delta of 10 counts from the start of the track, because the two name events before it take
  // no time.
  body.insert(body.end(), {0x0A, 0x90, 5, 0x60});
  EXPECT_THAT(TrackBySlots(table), ElementsAreArray(Track(body)));

  table.Clear();
  EXPECT_EQ(table.GetEventCount(), 0);
  EXPECT_TRUE(table.GetSlots().empty());
  EXPECT_THAT(TrackBySlots(table), ElementsAreArray(Track(headerEvents)));

  EXPECT_EQ(table.Add(Note(7), 3), kOk);
  body = headerEvents;
  body.insert(body.end(), {0x03, 0x90, 7, 0x60});
  EXPECT_THAT(TrackBySlots(table), ElementsAreArray(Track(body)));

  // A null event takes the track name out again. The instrument name stays, and its empty text is
  // still a full event: 00 FF 04 00.
  table.SetTrackNameEvent(nullptr);
  EXPECT_THAT(TrackBySlots(table),
              ElementsAreArray(Track({0x00, 0xFF, 0x04, 0x00, 0x03, 0x90, 7, 0x60})));
}

TEST(EventTable, WritesLeadEventsAfterTheNamesAndBeforeTheFirstSlot) {
  EventTable table;
  table.SetTrackNameEvent(std::make_unique<MidiEvent>(MidiEvent::TextEvent(kTrackNameType, "T")));
  // Lead events are handed over as finished bytes that carry their own zero deltas, and they
  // appear in the track unchanged. The tempo of 500000 is 0x07A120, its three data bytes here.
  Bytes lead = ProgramChangeBytes(3, 40);
  AppendBytes(lead, ControlChangeBytes(3, kPanController, 127));
  AppendBytes(lead, SetTempoBytes(500000));
  EXPECT_EQ(lead,
            (Bytes{0x00, 0xC3, 40, 0x00, 0xB3, 10, 127, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}));
  table.SetLeadEvents(lead);
  EXPECT_EQ(table.Add(MidiEvent::ChannelEvent(kNoteOn, 3, 60, 0x60), 0), kOk);

  Bytes body{0x00, 0xFF, 0x03, 0x01, 'T'};
  body.insert(body.end(), lead.begin(), lead.end());
  body.insert(body.end(), {0x00, 0x93, 60, 0x60});
  EXPECT_THAT(TrackBySlots(table), ElementsAreArray(Track(body)));
  EXPECT_THAT(TrackAtOnce(table), ElementsAreArray(Track(body)));
  EXPECT_EQ(table.GetTrackLength(), body.size());
  EXPECT_EQ(table.GetEventCount(), 1) << "lead events are not timed events";

  table.Clear();
  // The last four bytes of the body are the note (00 93 3C 60). Clear drops just those; the lead
  // bytes stay until they are replaced by an empty list below.
  EXPECT_THAT(TrackBySlots(table), ElementsAreArray(Track(Bytes(body.begin(), body.end() - 4))));
  table.SetLeadEvents({});
  EXPECT_THAT(TrackBySlots(table), ElementsAreArray(Track({0x00, 0xFF, 0x03, 0x01, 'T'})));
}

// Two ways of cutting show here. Channels and data bytes lose their high bits, so 0x1F becomes
// channel 0x0F and 0x8A becomes 0x0A. The tempo stops at its largest value instead: 3000000 fits
// into three bytes, while 0x12345678 becomes FF FF FF and not 34 56 78.
TEST(SetupEvents, CutValuesToWhatTheirBytesHold) {
  EXPECT_EQ(ProgramChangeBytes(0x1F, 0xFF), (Bytes{0x00, 0xCF, 0x7F}));
  EXPECT_EQ(ControlChangeBytes(0, 0x8A, 0x80), (Bytes{0x00, 0xB0, 0x0A, 0x00}));
  EXPECT_EQ(SetTempoBytes(3000000), (Bytes{0x00, 0xFF, 0x51, 0x03, 0x2D, 0xC6, 0xC0}));
  EXPECT_EQ(SetTempoBytes(0x12345678), (Bytes{0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF}));
}

// The lower number of the meter is a power of two, so (6, 3) is 6/8 and (32, 5) is 32/32. The key
// counts sharps upwards and flats downwards in one signed byte: -7 is written F9. The last key
// byte is 1 for minor and 0 for major.
TEST(SetupEvents, SignaturesOfMeterAndKey) {
  EXPECT_EQ(TimeSignatureBytes(6, 3), (Bytes{0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08}));
  EXPECT_EQ(TimeSignatureBytes(32, 5), (Bytes{0x00, 0xFF, 0x58, 0x04, 0x20, 0x05, 0x18, 0x08}));
  EXPECT_EQ(KeySignatureBytes(3, true), (Bytes{0x00, 0xFF, 0x59, 0x02, 0x03, 0x01}));
  EXPECT_EQ(KeySignatureBytes(-7, false), (Bytes{0x00, 0xFF, 0x59, 0x02, 0xF9, 0x00}));
}

TEST(EventTable, WriteNextSlotNeedsBeginTrackAndStopsAfterTheLastSlot) {
  EventTable table;
  EXPECT_EQ(table.Add(Note(1), 0), kOk);
  EXPECT_EQ(table.Add(Note(2), 100), kOk);
  MidiFileImage image;
  EXPECT_EQ(table.WriteNextSlot(&image), kFailed) << "before BeginTrack";
  EXPECT_EQ(table.BeginTrack(nullptr), kFailed);
  ASSERT_EQ(table.BeginTrack(&image), kOk);
  // A null image is refused before the cursor moves. Were a slot lost here, one of the two writes
  // below would fail.
  EXPECT_EQ(table.WriteNextSlot(nullptr), kFailed);
  EXPECT_EQ(table.WriteNextSlot(&image), kOk);
  EXPECT_EQ(table.WriteNextSlot(&image), kOk);
  // Past the last slot the two writers answer differently: WriteNextSlot reports kFailed, whereas
  // WriteRemainingSlots succeeds with a count of 0. A caller must not take that 0 for an error.
  EXPECT_EQ(table.WriteNextSlot(&image), kFailed);
  EXPECT_EQ(table.WriteRemainingSlots(&image), 0);

  // The slots stay: a second BeginTrack builds the same track again.
  int slots = 0;
  const Bytes again = TrackBySlots(table, &slots);
  EXPECT_EQ(slots, 2);
  EXPECT_THAT(BodyOf(again), ElementsAreArray(BodyOf(Bytes(image.ToBytes()))));

  MidiFileImage rest;
  ASSERT_EQ(table.BeginTrack(&rest), kOk);
  ASSERT_EQ(table.WriteNextSlot(&rest), kOk);
  EXPECT_EQ(table.WriteRemainingSlots(&rest), 1);
  EXPECT_THAT(rest.ToBytes(), ElementsAreArray(again));
}

// The cursor stays on its slot when an earlier add rebuilds the bytes around it.
TEST(EventTable, CursorKeepsItsSlotWhenAnEarlierAddRebuildsTheTable) {
  EventTable table;
  EXPECT_EQ(table.Add(Note(0), 0), kOk);
  EXPECT_EQ(table.Add(Note(1), 100), kOk);
  EXPECT_EQ(table.Add(Note(2), 200), kOk);
  MidiFileImage image;
  ASSERT_EQ(table.BeginTrack(&image), kOk);
  ASSERT_EQ(table.WriteNextSlot(&image), kOk);
  // The size after the first slot, so that the comparison at the end looks at nothing but the
  // bytes appended after the two adds.
  const std::size_t before = image.ToBytes().size();

  EXPECT_EQ(table.Add(Note(3), 0), kOk);   // joins the slot already written
  EXPECT_EQ(table.Add(Note(4), 50), kOk);  // a new slot before the cursor's
  // The cursor stood on the slot at 100, so the slots at 100 and 200 are left. The notes added at
  // 0 and 50 lie before the cursor and do not reach this image, yet the delta of slot 100 is now
  // 50 (0x32), counted from the new slot.
  EXPECT_EQ(table.WriteRemainingSlots(&image), 2);
  const Bytes all = image.ToBytes();
  EXPECT_THAT(Bytes(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
              ElementsAreArray({0x32, 0x90, 1, 0x60, 0x64, 0x90, 2, 0x60}));
}

TEST(EventTable, TrackLengthCountsExactlyTheBytesAppendedAfterTheChunkHeader) {
  EventTable table;
  table.SetTrackNameEvent(std::make_unique<MidiEvent>(MidiEvent::TextEvent(3, "Melody")));
  // A note lasts 140 ticks and the next one starts after 70, so the note off of note i shares its
  // time with the note on of note i + 2. The note on of i + 1 comes earlier than the note off just
  // added, so the loop keeps adding before the last slot and not just at the end.
  for (std::uint32_t i = 0; i < 300; ++i) {
    EXPECT_EQ(table.Add(MidiEvent::ChannelEvent(kNoteOn, 2, static_cast<std::uint8_t>(i % 128), 90),
                        i * 70),
              kOk);
    EXPECT_EQ(
        table.Add(MidiEvent::ChannelEvent(kNoteOff, 2, static_cast<std::uint8_t>(i % 128), 90),
                  i * 70 + 140),
        kOk);
  }
  EXPECT_EQ(table.Add(MidiEvent::EndOfTrack(), 300 * 70 + 140), kOk);

  const Bytes track = TrackBySlots(table);
  const std::uint32_t length = (std::uint32_t{track[4]} << 24) | (std::uint32_t{track[5]} << 16) |
                               (std::uint32_t{track[6]} << 8) | track[7];
  EXPECT_EQ(length, track.size() - 8);
  EXPECT_EQ(table.GetTrackLength(), length);
  std::int64_t slotBytes = 0;
  for (const auto& slot : table.GetSlots()) {
    slotBytes += EventTable::SlotByteLength(&slot);
  }
  // The slots leave out what precedes them: one zero delta and the 9 bytes of the name event, FF
  // 03 06 and the six letters of "Melody".
  EXPECT_EQ(slotBytes + 1 + 9, static_cast<std::int64_t>(length));
}

// Empty events write nothing, and a channel whose sum with the kind leaves the channel status
// range gives a status byte that is not one: both must still be placed and counted.
TEST(EventTable, PlacesEventsWhoseBytesDoNotShowTheirEnd) {
  EventTable table;
  const MidiEvent empty = MidiEvent::ChannelEvent(0, 0, 1, 2);
  EXPECT_EQ(table.Add(empty, 0), kOk);
  EXPECT_EQ(table.Add(Note(1), 0x90), kOk);
  // The sum 0x80 + 0x7F gives 0xFF, so this note off has the bytes FF 01 00, the same as an empty
  // text event. Its length and its place cannot be told from the status byte as for an ordinary
  // note.
  EXPECT_EQ(table.AddChannelEvent(kNoteOff, 0x7F, 1, 0, 0x90), kOk);  // status 0xFF
  EXPECT_EQ(table.Add(empty, 0x90), kOk);
  // This falls halfway before the slot at 0x90 and splits its delta into 0x48 and 0x48. The event
  // has no bytes, so its slot consists of the delta time alone.
  EXPECT_EQ(table.Add(empty, 0x48), kOk);
  EXPECT_EQ(table.GetEventCount(), 5);
  EXPECT_THAT(BodyOf(TrackBySlots(table)),
              ElementsAreArray({0x00, 0x48, 0x48, 0x90, 1, 0x60, 0x00, 0xFF, 1, 0, 0x00}));

  const auto slots = table.GetSlots();
  ASSERT_EQ(slots.size(), 3u);
  const std::int32_t counts[] = {1, 1, 3};
  const std::int64_t totals[] = {0, 0, 6};
  const AbsoluteTicks times[] = {0, 0x48, 0x90};
  for (std::size_t i = 0; i < slots.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(slots[i].time, times[i]);
    EXPECT_EQ(slots[i].eventCount, counts[i]);
    EXPECT_EQ(slots[i].byteTotal, totals[i]);
  }
}

TEST(EventTable, AddChannelEventGivesTheBytesOfAdd) {
  // The pairs go beyond ordinary notes: 0x90 + 0x70 is 0x100, which no longer fits into a status
  // byte. The test names no expected bytes for such input; it asks that both ways of adding agree
  // on them.
  const struct {
    std::uint32_t kind;
    std::uint8_t channel;
  } cases[] = {{kNoteOn, 0}, {kNoteOff, 15}, {kNoteOn, 0x70}, {kNoteOff, 0x7F}, {0xB0, 1}, {3, 0}};
  EventTable viaAdd;
  EventTable viaFastPath;
  AbsoluteTicks time = 0;
  for (const auto& c : cases) {
    // The first add of a time opens a new slot and the second joins it, so both paths are compared
    // for each pair.
    for (int repeat = 0; repeat < 2; ++repeat) {
      EXPECT_EQ(viaAdd.Add(MidiEvent::ChannelEvent(c.kind, c.channel, 60, 96), time), kOk);
      EXPECT_EQ(viaFastPath.AddChannelEvent(c.kind, c.channel, 60, 96, time), kOk);
    }
    time += 50;
  }
  EXPECT_EQ(viaFastPath.GetEventCount(), viaAdd.GetEventCount());
  EXPECT_THAT(TrackBySlots(viaFastPath), ElementsAreArray(TrackBySlots(viaAdd)));
}

// Slots more than kMaxDelta ticks apart are bridged by empty text events, each at most
// kMaxDelta ticks after the one before, so every event keeps its exact time.
TEST(EventTable, BridgesLongGapsWithEmptyTextEvents) {
  // One filler is seven bytes: the largest delta, then FF 01 00, a text event of type 1 with no
  // text.
  const Bytes filler{0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00};
  auto fillers = [&](int n) {
    Bytes bytes;
    for (int i = 0; i < n; ++i) {
      bytes.insert(bytes.end(), filler.begin(), filler.end());
    }
    return bytes;
  };
  auto concat = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) {
      all.insert(all.end(), part.begin(), part.end());
    }
    return all;
  };
  const Bytes note0{0x90, 0, 0x60};
  const Bytes note1{0x90, 1, 0x60};
  struct Case {
    const char* name;
    AbsoluteTicks first;
    AbsoluteTicks second;
    Bytes body;
  };
  // A gap is bridged until the rest fits into one delta, and a rest of exactly kMaxDelta needs no
  // further filler. Twice kMaxDelta thus takes one filler, not two. The last case works out as
  // 0xFFFFFFFF = 16 * kMaxDelta + 15: sixteen fillers and a delta of 0F.
  const Case cases[] = {
      {"largest delta needs no filler", 0, kMaxDelta,
       concat({{0x00}, note0, {0xFF, 0xFF, 0xFF, 0x7F}, note1})},
      {"one tick more", 0, kMaxDelta + 1, concat({{0x00}, note0, fillers(1), {0x01}, note1})},
      {"twice the largest", 5, 5 + 2 * kMaxDelta,
       concat({{0x05}, note0, fillers(1), {0xFF, 0xFF, 0xFF, 0x7F}, note1})},
      {"first slot far from the start", 3 * kMaxDelta + 5, 3 * kMaxDelta + 5 + 192,
       concat({fillers(3), {0x05}, note0, {0x81, 0x40}, note1})},
      {"to the last tick", 0, 0xFFFFFFFF, concat({{0x00}, note0, fillers(16), {0x0F}, note1})},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EventTable table;
    // The later note goes in first. Adding the earlier one then changes a gap that may already
    // hold fillers, and their number has to be worked out anew.
    EXPECT_EQ(table.Add(Note(1), c.second), kOk);
    EXPECT_EQ(table.Add(Note(0), c.first), kOk);
    const Bytes track = TrackBySlots(table);
    EXPECT_THAT(BodyOf(track), ElementsAreArray(c.body));
    EXPECT_EQ(table.GetTrackLength(), c.body.size());

    const auto slots = table.GetSlots();
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[0].time, c.first);
    EXPECT_EQ(slots[1].time, c.second);
    EXPECT_EQ(slots[1].eventCount, 1) << "fillers are not events";
    // Fillers count towards the byte length of the slot they lead to, although not towards its
    // events. Otherwise the slot lengths would not add up to the length in the chunk header.
    EXPECT_EQ(EventTable::SlotByteLength(&slots[0]) + EventTable::SlotByteLength(&slots[1]),
              static_cast<std::int64_t>(c.body.size()));

    // Reading the file back with a separate reader shows that the fillers add up to the exact
    // times, which a comparison of bytes cannot show by itself.
    MidiFileImage image;
    MidiFileHeader header;
    header.SetTrackCount(1);
    EXPECT_EQ(header.AddTo(&image), kOk);
    EXPECT_EQ(image.AppendCopy(track), kOk);
    const std::string path = dir.File("gap.mid");
    ASSERT_EQ(image.WriteFile(path), kOk);
    const auto midi = test::ReadWithMido(path);
    ASSERT_FALSE(midi.contains("error")) << midi.dump();
    const auto notes = test::NotesOf(midi["tracks"][0]);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].time, c.first);
    EXPECT_EQ(notes[1].time, c.second);
  }
}

// A real empty text event right at the largest delta looks like a filler; it must stay an
// event of its own slot.
TEST(EventTable, KeepsAnEmptyTextEventThatLooksLikeAFiller) {
  EventTable table;
  EXPECT_EQ(table.Add(Note(0), 0), kOk);
  // At this distance from the note at 0 the slot is written FF FF FF 7F FF 01 00, byte for byte
  // what a filler looks like.
  EXPECT_EQ(table.Add(MidiEvent::TextEvent(1, ""), kMaxDelta), kOk);
  EXPECT_EQ(table.Add(Note(1), kMaxDelta + 3), kOk);
  EXPECT_EQ(table.Add(MidiEvent::TextEvent(1, ""), 2 * kMaxDelta + 3), kOk);
  EXPECT_EQ(table.Add(Note(2), 2 * kMaxDelta + 3), kOk);
  // The add lands between two slots, one tick after the text event. If that event were taken for a
  // filler now, its slot would vanish and four slots would be left instead of five.
  EXPECT_EQ(table.Add(Note(3), kMaxDelta + 1), kOk);  // rebuilds the table from its bytes

  const auto slots = table.GetSlots();
  ASSERT_EQ(slots.size(), 5u);
  const AbsoluteTicks times[] = {0, kMaxDelta, kMaxDelta + 1, kMaxDelta + 3, 2 * kMaxDelta + 3};
  const std::int32_t counts[] = {1, 1, 1, 1, 2};
  for (std::size_t i = 0; i < slots.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(slots[i].time, times[i]);
    EXPECT_EQ(slots[i].eventCount, counts[i]);
  }
}

TEST(EventTable, ChangesAfterTheImageTookItsBytesLeaveTheImageAsItWas) {
  EventTable table;
  EXPECT_EQ(table.Add(Note(1), 0), kOk);
  EXPECT_EQ(table.Add(Note(2), 100), kOk);
  MidiFileImage first;
  ASSERT_EQ(table.BeginTrack(&first), kOk);
  ASSERT_EQ(table.WriteRemainingSlots(&first), 2);
  const Bytes taken = first.ToBytes();

  EXPECT_EQ(table.Add(Note(3), 100), kOk);  // into the last slot
  EXPECT_EQ(table.Add(Note(4), 200), kOk);  // a new slot
  // These adds put about 8000 bytes behind what the image took, so the check below also covers the
  // table's storage growing while the image still exists.
  for (int i = 0; i < 2000; ++i) {
    EXPECT_EQ(table.Add(Note(5), 300 + static_cast<AbsoluteTicks>(i)), kOk);
  }
  EXPECT_THAT(first.ToBytes(), ElementsAreArray(taken));

  MidiFileImage second;
  ASSERT_EQ(table.BeginTrack(&second), kOk);
  ASSERT_EQ(table.WriteNextSlot(&second), kOk);
  const Bytes secondTaken = second.ToBytes();
  // The second image holds just the first slot. An add before the last slot, then Clear, then a
  // new first slot change the table from its start, and neither image may follow.
  EXPECT_EQ(table.Add(Note(6), 50), kOk);  // rebuilds
  table.Clear();
  EXPECT_EQ(table.Add(Note(7), 0), kOk);
  EXPECT_THAT(first.ToBytes(), ElementsAreArray(taken));
  EXPECT_THAT(second.ToBytes(), ElementsAreArray(secondTaken));
  EXPECT_THAT(BodyOf(TrackBySlots(table)), ElementsAreArray({0x00, 0x90, 7, 0x60}));
}

// The table against a plain model (a map from time to the events' bytes) over random adds:
// in order, into the last slot, earlier, long gaps, events of every kind, through Add and
// AddChannelEvent, with every reader, views, partial writes and Clear in between.
class PlainModel {
 public:
  void Add(AbsoluteTicks time, const MidiEvent& event) {
    Bytes bytes(static_cast<std::size_t>(event.GetLength()));
    EXPECT_EQ(event.Serialize(bytes.data()), event.GetLength());
    // An event without bytes is stored as an empty entry. It still makes a slot, counts as an
    // event and gets its delta time in Body, as in the table.
    events[time].push_back(bytes);
    ++eventCount;
    // Goes by the kind the event was made with and not by its status byte, since an odd channel
    // can turn the status into something else.
    noteOns += event.GetKind() == kNoteOn ? 1 : 0;
  }
  void Clear() { *this = PlainModel(); }
  // A meta event at the front of its time's slot, behind the place events put there before.
  void AddAtFront(AbsoluteTicks time, const Bytes& bytes, std::size_t place) {
    // The caller counts how many events it has already put at the front of this time and passes
    // that as `place`: the first gets 0, the next 1. The batch so keeps its own order ahead of the
    // notes. The place must not exceed the number of events in the slot.
    auto& slot = events[time];
    slot.insert(slot.begin() + static_cast<std::ptrdiff_t>(place), bytes);
    ++eventCount;
  }

  // The counts only, which the table tells without settling what it added last.
  void CheckCounts(const EventTable& table) const {
    EXPECT_EQ(table.GetEventCount(), eventCount);
    EXPECT_EQ(table.GetNoteOnCount(), noteOns);
  }

  // The track body the table should write, and its slots.
  [[nodiscard]] Bytes Body(std::vector<TimeSlot>* slotsOut = nullptr) const {
    Bytes body;
    std::vector<TimeSlot> expectedSlots;
    AbsoluteTicks previous = 0;
    for (const auto& [time, slotEvents] : events) {
      std::uint32_t delta = time - previous;
      // The slot records the whole delta, before the loop below takes the fillers off it.
      expectedSlots.push_back({time, delta, static_cast<std::int32_t>(slotEvents.size()), 0});
      // Strictly greater, so a delta of exactly kMaxDelta is written as it is. What remains fits
      // into 28 bits and therefore into the four bytes of `vlq`.
      while (delta > kMaxDelta) {
        body.insert(body.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00});
        delta -= kMaxDelta;
      }
      std::uint8_t vlq[4];
      body.insert(body.end(), vlq, vlq + VlqWrite(vlq, delta));
      for (std::size_t i = 0; i < slotEvents.size(); ++i) {
        if (i > 0) {
          body.push_back(0x00);
        }
        body.insert(body.end(), slotEvents[i].begin(), slotEvents[i].end());
        expectedSlots.back().byteTotal += static_cast<std::int64_t>(slotEvents[i].size());
      }
      previous = time;
    }
    if (slotsOut != nullptr) {
      *slotsOut = std::move(expectedSlots);
    }
    return body;
  }

  // Compares everything the table tells with the model.
  void Check(EventTable& table) const {
    // Check writes the table twice and so moves its cursor; a track begun before must be dropped
    // by the caller. A failed ASSERT leaves just this method, and the calling test runs on.
    std::vector<TimeSlot> expectedSlots;
    const Bytes body = Body(&expectedSlots);
    EXPECT_EQ(table.GetEventCount(), eventCount);
    EXPECT_EQ(table.GetNoteOnCount(), noteOns);
    EXPECT_EQ(table.GetTrackLength(), body.size());
    const auto slots = table.GetSlots();
    ASSERT_EQ(slots.size(), expectedSlots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(slots[i].time, expectedSlots[i].time);
      EXPECT_EQ(slots[i].delta, expectedSlots[i].delta);
      EXPECT_EQ(slots[i].eventCount, expectedSlots[i].eventCount);
      EXPECT_EQ(slots[i].byteTotal, expectedSlots[i].byteTotal);
    }
    const Bytes track = TrackBySlots(table);
    ASSERT_THAT(BodyOf(track), ElementsAreArray(body));
    EXPECT_THAT(TrackAtOnce(table), ElementsAreArray(track));
  }

  [[nodiscard]] bool Empty() const { return events.empty(); }
  [[nodiscard]] AbsoluteTicks AnyTime(std::uint32_t pick) const {
    auto it = events.begin();
    // The model must not be empty, or this would divide by zero. Callers ask Empty first.
    std::advance(it, pick % events.size());
    return it->first;
  }

 private:
  std::map<AbsoluteTicks, std::vector<Bytes>> events;
  std::int32_t eventCount = 0;
  std::int64_t noteOns = 0;
};

TEST(EventTable, MatchesAPlainModelOverRandomAdds) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    EventTable table;
    PlainModel model;
    AbsoluteTicks last = 0;
    // Images taken along the way, each with its bytes when taken: they must never change.
    std::vector<std::pair<std::unique_ptr<MidiFileImage>, Bytes>> kept;
    // A track begun some adds ago, to be finished with WriteRemainingSlots.
    std::unique_ptr<MidiFileImage> begun;
    for (int step = 0; step < 600; ++step) {
      // Three of ten steps keep the latest time and join the last slot. The others go a little or
      // far ahead, go back before the latest time, or hit a slot that exists.
      AbsoluteTicks time = last;
      switch (random() % 10) {
        case 0:
        case 1:
        case 2:
          break;
        case 3:
        case 4:
          time = last + 1 + random() % 100;
          break;
        case 5:
          time = last + 1 + random() % 20000;
          break;
        case 6:
          time = last == 0 ? 0 : random() % last;
          break;
        case 7:
          if (!model.Empty()) {
            time = model.AnyTime(random());
          }
          break;
        case 8:
          if (last < 0xC0000000u) {
            // The step is below 2.5 * kMaxDelta, enough for up to two fillers. With `last` under
            // 0xC0000000 the sum stays within 32 bits.
            time = last + random() % (kMaxDelta / 2) * 5;
          }
          break;
        default:
          // Now and then the last ticks there are, so that later times wrap around.
          time = random() % 200 == 0 ? 0xFFFFFFFFu - random() % 3 : last + 1 + random() % 300;
      }
      // Stays the latest time so far even after an earlier add, so the next steps are measured
      // from the end of the table.
      last = std::max(last, time);

      MidiEvent event;
      const auto pick = random() % 16;
      const auto note = static_cast<std::uint8_t>(random() % 128);
      auto channel = static_cast<std::uint8_t>(random() % 16);
      if (pick < 10) {
        event = MidiEvent::ChannelEvent(pick % 2 ? kNoteOn : kNoteOff, channel, note, 96);
      } else if (pick == 10) {
        event = MidiEvent::TextEvent(1 + random() % 5, std::string(random() % 100, 'a'));
      } else if (pick == 11) {
        event = MidiEvent::TextEvent(1, "");
      } else if (pick == 12) {
        event = MidiEvent::EndOfTrack();
      } else if (pick == 13) {
        event = MidiEvent::ChannelEvent(random() % 3, 0, note, 96);  // empty
      } else {
        channel = static_cast<std::uint8_t>(random() % 256);
        event = MidiEvent::ChannelEvent(pick == 14 ? kNoteOff : kNoteOn, channel, note, 96);
      }
      model.Add(time, event);
      // Texts and the end of track (picks 10 to 12) have no channel form and go through Add. Of
      // the others about three in four take AddChannelEvent, so both ways mix within one table.
      const bool channelEvent = (pick < 10 || pick >= 13) && random() % 4 != 0;
      ASSERT_EQ(channelEvent ? table.AddChannelEvent(event.GetKind(), channel, note, 96, time)
                             : table.Add(event, time),
                kOk);

      switch (random() % 40) {
        case 0:
          begun.reset();  // the table has one cursor
          model.Check(table);
          break;
        case 1: {
          begun.reset();
          // A view of part of the track, then more adds.
          auto image = std::make_unique<MidiFileImage>();
          ASSERT_EQ(table.BeginTrack(image.get()), kOk);
          // Past the last slot it appends nothing.
          for (std::uint32_t n = random() % 4; n > 0; --n) {
            static_cast<void>(table.WriteNextSlot(image.get()));
          }
          Bytes bytes = image->ToBytes();
          kept.emplace_back(std::move(image), std::move(bytes));
          break;
        }
        case 2:
        case 3:
          model.CheckCounts(table);
          break;
        case 4:
          if (random() % 3 == 0) {
            table.Clear();
            model.Clear();
            // Clear removes the slots that the begun track was to continue with. The new start
            // time below 1000 gives the next first slot a delta that is mostly not zero.
            begun.reset();
            last = random() % 1000;
          }
          break;
        case 5:
          // The track stays begun over the following steps, so adds of many kinds happen while the
          // cursor rests on a slot. A track already begun is left alone, since a second BeginTrack
          // would move that cursor.
          if (!begun) {
            begun = std::make_unique<MidiFileImage>();
            ASSERT_EQ(table.BeginTrack(begun.get()), kOk);
          }
          break;
        case 6:
          if (begun) {
            // From the cursor's slot to the end; slots placed before it count as written.
            if (random() % 2 == 0) {
              EXPECT_TRUE(table.WriteRemainingSlots(begun.get()).has_value());
            } else {
              while (table.WriteNextSlot(begun.get()) == kOk) {
              }
            }
            Bytes bytes = begun->ToBytes();
            const Bytes written = BodyOf(bytes);
            const Bytes body = model.Body();
            // Slots added before the cursor are missing from the image, so it need only match the
            // end of the model's body. With slots at 10 and 100 when the track was begun, a later
            // add at 5 is left out, and the image starts with slot 10 and its new delta of 5.
            ASSERT_LE(written.size(), body.size());
            EXPECT_TRUE(std::equal(written.begin(), written.end(),
                                   body.end() - static_cast<std::ptrdiff_t>(written.size())));
            // The move leaves `begun` null, which lets a later step begin another track. The
            // finished image joins the ones that must stay unchanged.
            kept.emplace_back(std::move(begun), std::move(bytes));
          }
          break;
        default:
          break;
      }
    }
    model.Check(table);
    for (const auto& [image, bytes] : kept) {
      EXPECT_THAT(image->ToBytes(), ElementsAreArray(bytes));
    }
  }
}

// Each length a delta time can take between two notes, and the times where it cannot be
// taken from the last slot's time at all.
TEST(EventTable, AddChannelEventGivesEachDeltaTimeItsLength) {
  // The pairs sit on both sides of the limits where a delta gains a byte: 0x7F and 0x80, 0x3FFF
  // (from 1 to 0x4000) and 0x4000. From 0xFFFFFFFF to 0 the 32-bit difference is 1, which looks
  // like one tick later although the time is earlier.
  const struct {
    const char* name;
    AbsoluteTicks first;
    AbsoluteTicks second;
  } cases[] = {
      {"same time", 7, 7},
      {"one byte", 0, 0x7F},
      {"two bytes", 0, 0x80},
      {"two bytes, largest", 1, 0x4000},
      {"three bytes", 0, 0x4000},
      {"four bytes", 0, 0x200000},
      {"largest delta", 0, kMaxDelta},
      {"one tick past the largest", 0, kMaxDelta + 1},
      {"earlier, one tick round from the last", 0xFFFFFFFF, 0},
      {"earlier", 500, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EventTable table;
    PlainModel model;
    // The four adds open the table, cross the gap under test, join the slot just reached and go
    // one tick beyond it. A wrong delta or slot time after the gap would also spoil what follows.
    const std::pair<std::uint32_t, AbsoluteTicks> adds[] = {
        {kNoteOn, c.first}, {kNoteOff, c.second}, {kNoteOn, c.second}, {kNoteOff, c.second + 1}};
    for (const auto& [kind, time] : adds) {
      ASSERT_EQ(table.AddChannelEvent(kind, 3, 60, 96, time), kOk);
      model.Add(time, MidiEvent::ChannelEvent(kind, 3, 60, 96));
    }
    model.Check(table);
  }
}

// Chords and groups through the appender give exactly the bytes of their notes added one by
// one, whatever the delta times, the room left, the channel, or an image holding the bytes.
TEST(EventTable, ChordsAndGroupsGiveTheBytesOfTheirNotesOneByOne) {
  std::mt19937 random(20261215);
  // Limits of the delta lengths, and one gap that needs a filler. Zero is listed twice, so chords
  // often share a time. Over 150 steps the sums can pass 32 bits and wrap; such a chord then
  // counts as one that comes earlier.
  const AbsoluteTicks gaps[] = {0, 0, 1, 0x7F, 0x80, 0x3FFF, 0x4000, 20000, kMaxDelta + 5};
  struct Note {
    AbsoluteTicks time;
    std::uint32_t kind;
    std::uint8_t channel;
    std::uint8_t note;
    std::uint8_t velocity;
  };
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    EventTable table;
    // The notes one by one, added to the reference in time order at the end: a note joins its
    // time behind the ones added before it (MatchesAPlainModelOverRandomAdds), so a stable sort
    // by time gives the same bytes as adding each where it came, without rebuilding the table
    // for every note that comes earlier than the last.
    std::vector<Note> oneByOne;
    std::vector<std::unique_ptr<MidiFileImage>> images;
    AbsoluteTicks time = 0;
    for (int step = 0; step < 150; ++step) {
      // Mostly short chords, now and then one long enough to outgrow the table's room.
      const std::size_t count = random() % 10 == 0 ? 1 + random() % 3000 : random() % 8;
      std::vector<std::uint8_t> notes(count);
      for (auto& note : notes) {
        note = static_cast<std::uint8_t>(random() % 128);
      }
      // Channel 16 is one past the last: a note off becomes 0x80 + 16 = 0x90, the status of a note
      // on for channel 0. The count of note ons must still come out as in the reference.
      const auto channel = static_cast<std::uint8_t>(random() % 20 == 0 ? 16 : random() % 16);
      const auto velocity = static_cast<std::uint8_t>(random() % 128);
      AbsoluteTicks on = time + gaps[random() % std::size(gaps)];
      AbsoluteTicks off = on + gaps[random() % std::size(gaps)];
      if (random() % 15 == 0 && time > 0) {
        on = random() % time;  // earlier than the last slot
      }
      if (random() % 15 == 0) {
        std::swap(on, off);  // stops before it starts
      }
      const int way = static_cast<int>(random() % 3);
      {
        EventTable::NoteAppender appender(table);
        if (way == 0) {
          // TryAddChord may refuse, and the whole chord then goes through AddChord. A refusal must
          // therefore leave the table untouched, or notes would appear twice and the counts below
          // would differ.
          if (!appender.TryAddChord(
                  channel, count, [&](std::size_t i) { return notes[i]; }, velocity, on, off)) {
            ASSERT_EQ(appender.AddChord(channel, notes.data(), count, velocity, on, off), kOk);
          }
        } else if (way == 1) {
          ASSERT_EQ(appender.AddChord(channel, notes.data(), count, velocity, on, off), kOk);
        } else {
          ASSERT_EQ(appender.AddGroup(kNoteOn, channel, notes.data(), count, velocity, on), kOk);
          ASSERT_EQ(appender.AddGroup(kNoteOff, channel, notes.data(), count, velocity, off), kOk);
        }
      }
      // A chord puts its note ons before its note offs. This order matters when both fall on the
      // same tick, because the stable sort keeps it and the bytes must match.
      for (const std::uint32_t kind : {kNoteOn, kNoteOff}) {
        for (const std::uint8_t note : notes)
          oneByOne.push_back({kind == kNoteOn ? on : off, kind, channel, note, velocity});
      }
      time = std::max({time, on, off});
      if (random() % 25 == 0) {
        // An image that shares the table's bytes closes its open end until it is gone.
        images.push_back(std::make_unique<MidiFileImage>());
        ASSERT_EQ(table.BeginTrack(images.back().get()), kOk);
        if (random() % 2 == 0) {
          images.clear();
        }
      }
    }
    std::stable_sort(oneByOne.begin(), oneByOne.end(),
                     [](const Note& a, const Note& b) { return a.time < b.time; });
    EventTable reference;
    for (const Note& n : oneByOne) {
      ASSERT_EQ(
          reference.Add(MidiEvent::ChannelEvent(n.kind, n.channel, n.note, n.velocity), n.time),
          kOk);
    }
    EXPECT_EQ(table.GetEventCount(), reference.GetEventCount());
    EXPECT_EQ(table.GetNoteOnCount(), reference.GetNoteOnCount());
    EXPECT_TRUE(TrackAtOnce(table) == TrackAtOnce(reference));
  }
}

TEST(EventTable, RefusesANullEvent) {
  EventTable table;
  EXPECT_EQ(table.Add(nullptr, 0), kFailed);
  EXPECT_EQ(table.GetEventCount(), 0);
}

// Gives the bare event without a delta time: "a" becomes FF 06 01 61. The table puts the delta in
// front when it places the event.
Bytes MarkerBytes(const std::string& text) {
  const MetaTextBytes event(kMarkerType, text);
  return Bytes(event.data(), event.data() + event.size());
}

TEST(EventTable, InsertsABatchAtTheFrontsOfItsSlots) {
  EventTable table;
  EXPECT_EQ(table.Add(Note(1), 0), kOk);
  EXPECT_EQ(table.Add(Note(2), 10), kOk);
  EXPECT_EQ(table.Add(Note(3), 10), kOk);
  EXPECT_EQ(table.Add(Note(4), 30), kOk);
  const Bytes a = MarkerBytes("a");
  const Bytes b = MarkerBytes("b");
  const Bytes c = MarkerBytes("c");
  const Bytes d = MarkerBytes("d");
  // Times may repeat but must not go back. The batch covers a slot at the start, two events for
  // one slot, a new slot between two others and a new one at the end. The slot at 30 had a delta
  // of 20 and gets 10, as 20 now lies before it.
  const TimedMetaEvent batch[] = {{0, a}, {10, b}, {10, c}, {20, d}, {40, a}, {40, b}};
  ASSERT_EQ(table.InsertAtSlotFronts(batch), kOk);
  EXPECT_EQ(table.GetEventCount(), 10);
  EXPECT_EQ(table.GetNoteOnCount(), 4);
  EXPECT_THAT(
      BodyOf(TrackBySlots(table)),
      ElementsAreArray(Bytes{0x00, 0xFF, 0x06, 0x01, 'a',  0x00, 0x90, 1,    0x60,       // 0
                             0x0A, 0xFF, 0x06, 0x01, 'b',  0x00, 0xFF, 0x06, 0x01, 'c',  // 10
                             0x00, 0x90, 2,    0x60, 0x00, 0x90, 3,    0x60,             //
                             0x0A, 0xFF, 0x06, 0x01, 'd',                                // 20
                             0x0A, 0x90, 4,    0x60,                                     // 30
                             0x0A, 0xFF, 0x06, 0x01, 'a',  0x00, 0xFF, 0x06, 0x01, 'b'}));
  // The end stays open for more notes after the batch.
  EXPECT_EQ(table.AddChannelEvent(kNoteOff, 0, 4, 0x60, 40), kOk);
  // The note off joins the slot that the batch made at 40, behind its two markers. This shows that
  // the batch left the last slot's time right for later adds.
  EXPECT_EQ(table.GetSlots().back().eventCount, 3);
}

TEST(EventTable, RefusesABatchOutOfOrderOrOfOtherEventsOrAfterBeginTrack) {
  const Bytes marker = MarkerBytes("m");
  const Bytes note{0x90, 60, 96};
  const Bytes shortMeta{0xFF, 0x06, 0x05, 'a'};  // its length says more bytes than it has
  const struct {
    const char* name;
    std::vector<TimedMetaEvent> batch;
    bool begun;
  } cases[] = {
      {"out of order", {{20, marker}, {10, marker}}, false},
      {"a note", {{10, note}}, false},
      {"a meta event cut short", {{10, shortMeta}}, false},
      {"after BeginTrack", {{10, marker}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EventTable table;
    EXPECT_EQ(table.Add(Note(1), 10), kOk);
    MidiFileImage image;
    if (c.begun) {
      ASSERT_EQ(table.BeginTrack(&image), kOk);
    }
    // A batch is refused as a whole. In the first case the marker at 20 would be fine on its own,
    // yet it is not added either: the one note and its slot stay as they were.
    EXPECT_EQ(table.InsertAtSlotFronts(c.batch), kFailed);
    EXPECT_EQ(table.GetEventCount(), 1);
    EXPECT_EQ(table.GetSlots().size(), 1u);
  }
}

// Batches of every kind of placement (before the first slot, into slots, between them, after
// the last, across gaps that need fillers, into irregular slots) against the plain model.
TEST(EventTable, InsertAtSlotFrontsMatchesAPlainModel) {
  std::mt19937 random(20261216);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    EventTable table;
    PlainModel model;
    AbsoluteTicks last = 0;
    const int adds = static_cast<int>(random() % 60);
    for (int i = 0; i < adds; ++i) {
      const auto pick = random() % 8;
      // Times do not go back here, so the table is built at its end, and out-of-order placement is
      // left to the batch alone.
      AbsoluteTicks time = last + random() % 50;
      if (pick == 0 && last < 0xC0000000u) {
        time = last + random() % (kMaxDelta / 2) * 5;
      }
      last = time;
      MidiEvent event = MidiEvent::ChannelEvent(kNoteOn, 0, static_cast<std::uint8_t>(i), 96);
      if (pick == 1) {
        event = MidiEvent::ChannelEvent(0, 0, 1, 2);  // empty: its slot becomes irregular
      } else if (pick == 2) {
        event = MidiEvent::TextEvent(1, "");  // looks like a filler
      }
      model.Add(time, event);
      ASSERT_EQ(table.Add(event, time), kOk);
    }
    // Now and then the table's bytes are shared with an image when the batch comes.
    std::unique_ptr<MidiFileImage> image;
    Bytes imageBytes;
    // In every third round an image holds the table's bytes while the batch moves them, and the
    // image must read the same afterwards.
    if (round % 3 == 0) {
      image = std::make_unique<MidiFileImage>();
      ASSERT_EQ(table.BeginTrack(image.get()), kOk);
      EXPECT_TRUE(table.WriteRemainingSlots(image.get()).has_value());
      imageBytes = image->ToBytes();
    }

    std::vector<AbsoluteTicks> times;
    for (auto n = random() % 30; n > 0; --n) {
      const auto pick = random() % 4;
      if (pick == 0 && !model.Empty()) {
        times.push_back(model.AnyTime(random()));
      } else if (pick == 1) {
        times.push_back(0xFFFFFFFFu - random() % 3);
      } else {
        times.push_back(last == 0 ? 0 : random() % (last + 100));
      }
    }
    // InsertAtSlotFronts refuses times that go back. The sort also brings equal times together, in
    // the order in which `placed` numbers them below.
    std::sort(times.begin(), times.end());
    std::vector<Bytes> texts;
    for (std::size_t i = 0; i < times.size(); ++i) {
      texts.push_back(MarkerBytes(std::string(random() % 100, 'x')));
    }
    std::vector<TimedMetaEvent> batch;
    std::map<AbsoluteTicks, std::size_t> placed;
    for (std::size_t i = 0; i < times.size(); ++i) {
      batch.push_back({times[i], texts[i]});
      model.AddAtFront(times[i], texts[i], placed[times[i]]++);
    }
    ASSERT_EQ(table.InsertAtSlotFronts(batch), kOk);
    model.Check(table);
    if (image) {
      EXPECT_THAT(image->ToBytes(), ElementsAreArray(imageBytes));
    }
    // Notes added afterwards land where they belong.
    const AbsoluteTicks end = std::max(last, times.empty() ? 0 : times.back());
    model.Add(end, Note(7));
    ASSERT_EQ(table.AddChannelEvent(kNoteOn, 0, 7, 0x60, end), kOk);
    model.Check(table);
  }
}

TEST(EventTable, MetaEventsThroughTheAppenderGiveTheBytesOfAdd) {
  const Bytes lyric = [] {
    const MetaTextBytes event(kLyricType, "word");
    return Bytes(event.data(), event.data() + event.size());
  }();
  EventTable viaAppender;
  {
    EventTable::NoteAppender notes(viaAppender);
    ASSERT_EQ(notes.AddMeta(lyric, 0), kOk);
    ASSERT_EQ(notes.Add(kNoteOn, 0, 60, 96, 0), kOk);
    ASSERT_EQ(notes.Add(kNoteOff, 0, 60, 96, 24), kOk);
    ASSERT_EQ(notes.AddMeta(lyric, 24), kOk);
    const std::uint8_t chord[] = {61, 62};
    ASSERT_EQ(notes.AddChord(0, chord, 2, 96, 24, 48), kOk);
    // Bytes that are no meta event are refused. Nothing may be left behind, since the model
    // checked at the end knows of no event from this call.
    EXPECT_EQ(notes.AddMeta(Bytes{0x90, 60, 96}, 48), kFailed);
  }
  EventTable viaAdd;
  PlainModel model;
  auto addMeta = [&](AbsoluteTicks time) {
    ASSERT_EQ(viaAdd.AddMetaBytes(lyric, time), kOk);
    // The model has no plain add for raw bytes, so the place stands in for the order of arrival:
    // at 0 the lyric comes first, at 24 it goes behind the note off already there. This holds for
    // the calls below and not for other times.
    model.AddAtFront(time, lyric, time == 0 ? 0 : 1);
  };
  auto addNote = [&](std::uint32_t kind, std::uint8_t note, AbsoluteTicks time) {
    const MidiEvent event = MidiEvent::ChannelEvent(kind, 0, note, 96);
    ASSERT_EQ(viaAdd.Add(event, time), kOk);
    model.Add(time, event);
  };
  // The same events in the same order as through the appender above, with the chord spelled out as
  // two note ons and two note offs. Both tables are then held against one model.
  addMeta(0);
  addNote(kNoteOn, 60, 0);
  addNote(kNoteOff, 60, 24);
  addMeta(24);
  addNote(kNoteOn, 61, 24);
  addNote(kNoteOn, 62, 24);
  addNote(kNoteOff, 61, 48);
  addNote(kNoteOff, 62, 48);
  model.Check(viaAdd);
  model.Check(viaAppender);
}

}  // namespace
}  // namespace tonwrit
