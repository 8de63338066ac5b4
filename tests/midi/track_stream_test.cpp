/*
 * Drives TrackStream, TrackCount and EventTable with the same adds and holds them against each
 * other: the table's slots are the reference for the stream's bytes, and the count must match
 * their size. KeepingSink collects what the stream hands on, and its limit on room brings about
 * the failure case. Script supplies random runs, while the other tests use short fixed ones. Front
 * inserts reach the stream and the count as they come, but the table only at the end, all
 * together. A stream must be finished before its sink is compared, because it hands bytes on in
 * blocks.
 */
#include "midi/track_stream.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "common/result.h"
#include "midi/event_table.h"
#include "midi/midi_file_image.h"
#include "midi/track_count.h"

namespace tonwrit {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Keeps what it is given; refuses after a number of bytes when asked to.
class KeepingSink : public TrackSink {
 public:
  // All or nothing: a block larger than the room left is refused whole, and neither kept nor room
  // changes.
  bool Put(std::span<const std::uint8_t> bytes) override {
    if (bytes.size() > room)
      return false;
    room -= bytes.size();
    kept.insert(kept.end(), bytes.begin(), bytes.end());
    ++puts;
    return true;
  }
  Bytes kept;
  std::size_t room = SIZE_MAX;
  // Counts accepted blocks only, so a test can tell a stream that hands on as it goes from one
  // that saves everything for the end.
  int puts = 0;
};

// The slots of a table, without the track's chunk header.
Bytes TableBytes(EventTable& table) {
  MidiFileImage image;
  // EXPECT rather than ASSERT, since ASSERT can't be used in a function that returns a value. The
  // 8 bytes dropped below are the chunk's four-letter type and its 32-bit length.
  EXPECT_EQ(table.BeginTrack(&image), kOk);
  EXPECT_TRUE(table.WriteRemainingSlots(&image).has_value());
  Bytes bytes = image.ToBytes();
  return {bytes.begin() + 8, bytes.end()};
}

Bytes Meta(std::uint8_t type, const std::string& text) {
  const MetaTextBytes event(type, text);
  return {event.data(), event.data() + event.size()};
}

// Random adds in time order, as an instrument makes them: notes, chords, lyrics, repeated
// times, and gaps long enough for fillers; with front inserts, markers now and then, which the
// table takes after the fact, as a run gives them to it.
class Script {
 public:
  // The seed fixes the whole script, so a failing combination can be run again. With markers off
  // no number is drawn for them, so the same seed then gives different events too.
  Script(unsigned seed, bool markers) : random(seed), markers(markers) {}

  // Drives all three the same way: false when one refused an add.
  bool Run(EventTable& table, TrackStream& stream, TrackCount& count, int steps) {
    // Markers are kept here until the end of the run, when the table takes them in one call.
    std::vector<Bytes> markerBytes;
    std::vector<AbsoluteTicks> markerTimes;
    AbsoluteTicks time = 0;
    for (int i = 0; i < steps; ++i) {
      time = NextTime(time);
      if (markers && Pick(5) == 0) {
        markerBytes.push_back(Meta(kMarkerType, "m" + std::to_string(i)));
        markerTimes.push_back(time);
        // A refusal ends the run at once and leaves the three out of step, so the caller must not
        // compare them after a false.
        if (stream.InsertAtFront(markerBytes.back(), time) != kOk ||
            count.InsertAtFront(markerBytes.back(), time) != kOk)
          return false;
      }
      // Appenders last for one step, so the next step's marker and the closing end of track are
      // added when none is open.
      EventTable::NoteAppender tableNotes(table);
      TrackStream::Appender streamNotes(stream);
      TrackCount::Appender countNotes(count);
      switch (Pick(6)) {
        case 0: {
          const Bytes lyric = Meta(kLyricType, "w" + std::to_string(i));
          if (tableNotes.AddMeta(lyric, time) != kOk || streamNotes.AddMeta(lyric, time) != kOk ||
              countNotes.AddMeta(lyric, time) != kOk)
            return false;
          break;
        }
        case 1: {
          std::vector<std::uint8_t> chord(1 + Pick(40));
          for (auto& note : chord)
            note = static_cast<std::uint8_t>(Pick(128));
          // The chord lasts 0, 150 or 300 ticks; at 0 its notes start and end at one time.
          const AbsoluteTicks off = time + Pick(3) * 150;
          if (tableNotes.AddChord(3, chord.data(), chord.size(), 90, time, off) != kOk ||
              streamNotes.AddChord(3, chord.data(), chord.size(), 90, time, off) != kOk ||
              countNotes.AddChord(3, chord.data(), chord.size(), 90, time, off) != kOk)
            return false;
          // Later adds must not lie before the chord's end, as times that go back are refused.
          time = off;
          break;
        }
        // Four picks in six land here. Ons and offs are drawn without pairing, since only the
        // bytes are compared.
        default: {
          const auto note = static_cast<std::uint8_t>(Pick(128));
          const auto kind = Pick(2) == 0 ? kNoteOn : kNoteOff;
          if (tableNotes.Add(kind, 3, note, 96, time) != kOk ||
              streamNotes.Add(kind, 3, note, 96, time) != kOk ||
              countNotes.Add(kind, 3, note, 96, time) != kOk)
            return false;
        }
      }
    }
    const std::array<std::uint8_t, 3> endOfTrack{0xFF, 0x2F, 0x00};
    if (table.AddMetaBytes(endOfTrack, time) != kOk || stream.AddMeta(endOfTrack, time) != kOk ||
        count.AddMeta(endOfTrack, time) != kOk)
      return false;
    // In the order they were given to the stream, which decides how markers of one time follow
    // each other.
    std::vector<TimedMetaEvent> inserts;
    for (std::size_t i = 0; i < markerBytes.size(); ++i)
      inserts.push_back({markerTimes[i], markerBytes[i]});
    return table.InsertAtSlotFronts(inserts) == kOk;
  }

 private:
  // Two picks in eight repeat the time, so that events share a slot. 0x0FFFFFFF is the largest
  // delta a variable-length quantity holds, and the 0 to 4 ticks added to it or its double fall on
  // that limit or just past it. The bound of 0xD0000000 keeps a jump within 32 bits: the highest
  // it can reach is 0xF0000001.
  AbsoluteTicks NextTime(AbsoluteTicks time) {
    switch (Pick(8)) {
      case 0:
      case 1:
        return time;
      case 2:
        // Past one or two fillers now and then.
        if (time < 0xD0000000u && Pick(4) == 0)
          return time + 0x0FFFFFFFu * (1 + Pick(2)) + Pick(5);
        return time + Pick(20000);
      default:
        return time + Pick(3) * 100;
    }
  }
  // Gives 0 to n - 1. n must be at least 1, because 0 - 1 wraps to the largest 32-bit value.
  std::uint32_t Pick(std::uint32_t n) {
    return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random);
  }

  std::mt19937 random;
  bool markers;
};

// The stream gives the table's bytes, and the count tells how many without making them.
TEST(TrackStreamTest, GivesTheBytesOfATableForTheSameAdds) {
  for (const bool markers : {false, true}) {
    // With 0 steps the track holds the end of track alone; 20000 steps make enough bytes for more
    // than one block.
    for (const int steps : {0, 1, 50, 20000}) {
      for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("markers " + std::to_string(markers) + ", steps " + std::to_string(steps) +
                     ", seed " + std::to_string(seed));
        EventTable table;
        KeepingSink sink;
        TrackStream stream(sink, markers);
        TrackCount count;
        ASSERT_TRUE(Script(seed, markers).Run(table, stream, count, steps));
        ASSERT_TRUE(stream.Finish());
        EXPECT_EQ(sink.kept, TableBytes(table));
        EXPECT_EQ(stream.GetBytesHanded(), sink.kept.size());
        EXPECT_EQ(stream.GetEventCount(), table.GetEventCount());
        EXPECT_EQ(stream.GetNoteOnCount(), table.GetNoteOnCount());
        EXPECT_EQ(count.GetBytes(), sink.kept.size());
        EXPECT_EQ(count.GetEventCount(), table.GetEventCount());
        EXPECT_EQ(count.GetNoteOnCount(), table.GetNoteOnCount());
        if (steps == 20000) {
          EXPECT_GT(sink.puts, 1) << "handed on in blocks";
        }
      }
    }
  }
}

// Markers where a slot already holds events, several at one time, and a slot made of markers
// alone: each lands in front of the events of its time, in the order given.
TEST(TrackStreamTest, FrontInsertsKeepTheirOrderAtTheFrontOfTheirSlot) {
  EventTable table;
  KeepingSink sink;
  TrackStream stream(sink, true);
  const Bytes m1 = Meta(kMarkerType, "one");
  const Bytes m2 = Meta(kMarkerType, "two");
  const Bytes m3 = Meta(kMarkerType, "three");
  // An ASSERT in here leaves only the lambda, not the test.
  auto both = [&](std::uint32_t kind, std::uint8_t note, AbsoluteTicks time) {
    ASSERT_EQ(table.AddChannelEvent(kind, 0, note, 64, time), kOk);
    TrackStream::Appender notes(stream);
    ASSERT_EQ(notes.Add(kind, 0, note, 64, time), kOk);
  };
  both(kNoteOn, 60, 0);
  both(kNoteOff, 60, 100);
  // The slot at 100 already holds the note-off and gets a note-on afterwards; the expected order
  // is "one", "two", off, on.
  ASSERT_EQ(stream.InsertAtFront(m1, 100), kOk);
  ASSERT_EQ(stream.InsertAtFront(m2, 100), kOk);
  both(kNoteOn, 62, 100);
  // No event has this time yet, so the marker opens the slot, and the end of track then joins it
  // from behind. The gap from 100 is above 0x0FFFFFFF and needs a filler.
  ASSERT_EQ(stream.InsertAtFront(m3, 0x20000000), kOk);
  const std::array<std::uint8_t, 3> endOfTrack{0xFF, 0x2F, 0x00};
  ASSERT_EQ(table.AddMetaBytes(endOfTrack, 0x20000000), kOk);
  ASSERT_EQ(stream.AddMeta(endOfTrack, 0x20000000), kOk);
  const std::vector<TimedMetaEvent> inserts{{100, m1}, {100, m2}, {0x20000000, m3}};
  ASSERT_EQ(table.InsertAtSlotFronts(inserts), kOk);
  ASSERT_TRUE(stream.Finish());
  EXPECT_EQ(sink.kept, TableBytes(table));
}

TEST(TrackStreamTest, RefusesWhatWouldChangeBytesAlreadyMade) {
  KeepingSink sink;
  TrackStream plain(sink);
  {
    TrackStream::Appender notes(plain);
    ASSERT_EQ(notes.Add(kNoteOn, 0, 60, 64, 100), kOk);
    EXPECT_EQ(notes.Add(kNoteOff, 0, 60, 64, 99), kFailed) << "earlier than the last";
    EXPECT_EQ(notes.Add(kNoteOn, 16, 60, 64, 100), kFailed) << "no channel";
    EXPECT_EQ(notes.Add(0xB0, 0, 7, 64, 100), kFailed) << "no note event";
  }
  EXPECT_EQ(plain.InsertAtFront(Meta(kMarkerType, "m"), 100), kFailed) << "made without them";
  EXPECT_EQ(plain.AddMeta(Bytes{0x90, 60, 64}, 100), kFailed) << "no meta event";
  // Only the first note counts: a refused add leaves no trace in the number of events.
  EXPECT_EQ(plain.GetEventCount(), 1);
  ASSERT_TRUE(plain.Finish());
  EXPECT_EQ(plain.AddMeta(Meta(kLyricType, "late"), 200), kFailed) << "after the end";

  TrackStream marked(sink, true);
  ASSERT_EQ(marked.AddMeta(Meta(kLyricType, "a"), 50), kOk);
  EXPECT_EQ(marked.InsertAtFront(Meta(kMarkerType, "m"), 49), kFailed);

  // The count refuses what the stream refuses, so a run's readings fail alike.
  TrackCount count;
  TrackCount::Appender notes(count);
  ASSERT_EQ(notes.Add(kNoteOn, 0, 60, 64, 100), kOk);
  EXPECT_EQ(notes.Add(kNoteOff, 0, 60, 64, 99), kFailed);
  EXPECT_EQ(notes.Add(kNoteOn, 16, 60, 64, 100), kFailed);
  EXPECT_EQ(notes.Add(0xB0, 0, 7, 64, 100), kFailed);
  EXPECT_EQ(notes.AddMeta(Bytes{0x90, 60, 64}, 100), kFailed);
  EXPECT_EQ(count.InsertAtFront(Meta(kMarkerType, "m"), 99), kFailed);
  EXPECT_EQ(count.GetEventCount(), 1);
  // One byte for the delta of 100, which is below 128, and three for the note-on; the refused adds
  // bring no bytes.
  EXPECT_EQ(count.GetBytes(), 4u);
}

TEST(TrackStreamTest, ASinkThatRefusesFailsTheStream) {
  for (const bool markers : {false, true}) {
    KeepingSink sink;
    sink.room = 1000;
    TrackStream stream(sink, markers);
    int result = kOk;
    // The refusal shows only once the stream hands a block on, not at the note that passes 1000
    // bytes. The loop therefore allows 200000 notes, and its bound keeps a stream that never fails
    // from running on.
    for (AbsoluteTicks t = 0; result == kOk && t < 2'000'000; t += 10) {
      TrackStream::Appender notes(stream);
      result = notes.Add(kNoteOn, 0, 60, 64, t);
    }
    EXPECT_EQ(result, kFailed) << markers;
    EXPECT_TRUE(stream.SinkFailed());
    // The failure lasts: finishing afterwards can't succeed.
    EXPECT_FALSE(stream.Finish());
  }
}
}  // namespace
}  // namespace tonwrit
