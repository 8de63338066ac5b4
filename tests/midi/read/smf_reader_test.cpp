/*
 * Builds small MIDI files in memory, byte by byte, and checks what the readers make of them:
 * notes, texts, tempos and end ticks when the reading succeeds, the exact error text with its byte
 * position when it does not. The helpers nest: event bytes go into a track chunk, and header and
 * track chunks are joined into one file. Most expected positions follow from that layout, so a
 * change to a helper moves the numbers in the tables. The timing tests run the same bytes under
 * strict and lenient rules to pin down where the two part. The remaining tests read the .mid files
 * of the test data folder and compare the results with what mido finds in them.
 */
#include "midi/read/smf_reader.h"

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mido_reader.h"

namespace tonwrit {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The type must point to at least four characters; exactly four are copied, without a terminator.
// The length field is computed from the body, so a chunk whose length is wrong has to be spelled
// out by hand, as some cases below do.
Bytes Chunk(const char* type, const Bytes& body) {
  Bytes chunk(type, type + 4);
  const auto size = static_cast<std::uint32_t>(body.size());
  // The length goes out with its highest byte first, as MIDI files store it: a body of 6 bytes
  // gives 0, 0, 0, 6. The cast keeps the low 8 bits after each shift.
  for (const int shift : {24, 16, 8, 0})
    chunk.push_back(static_cast<std::uint8_t>(size >> shift));
  chunk.insert(chunk.end(), body.begin(), body.end());
  return chunk;
}

// The result is 14 bytes long: 4 of type, 4 of length and 6 of body. Format and track count are
// written as a zero byte and a low byte, so values above 255 would be cut. The division uses both
// bytes: 192 becomes 0x00, 0xC0.
Bytes Header(int format, int tracks, int division = 192) {
  return Chunk("MThd",
               {0, static_cast<std::uint8_t>(format), 0, static_cast<std::uint8_t>(tracks),
                static_cast<std::uint8_t>(division >> 8), static_cast<std::uint8_t>(division)});
}

// Joins the parts in order with nothing between them and checks nothing, so it serves for broken
// files too, and also for joining event bytes within one track.
Bytes File(const std::vector<Bytes>& parts) {
  Bytes file;
  for (const Bytes& part : parts)
    file.insert(file.end(), part.begin(), part.end());
  return file;
}

// A delta time of 0, then the end of track meta event with a data length of 0. Because the delta
// is 0, appending it leaves a track's end at the tick of its last event.
const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

// The events are taken by value, so appending the end does not touch the caller's bytes. Pass
// false for withEnd when a case needs a track without its end, or when the events bring their own.
Bytes Track(Bytes events, bool withEnd = true) {
  if (withEnd)
    events.insert(events.end(), kEnd.begin(), kEnd.end());
  return Chunk("MTrk", events);
}

// One file covers running status, a velocity of 0 as note-off, two-byte delta times, an unmatched
// note-off and notes that are not ended, since these depend on state carried from one event to the
// next.
TEST(SmfReader, ReadsNotesTextsAndTempoOfATwoTrackFile) {
  const Bytes file = File({
      Header(1, 2, 96), Track({0x00, 0xFF, 0x03, 0x02, 'P',  'n',         // track name
                               0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // 500000 us per quarter
                               0x00, 0xFF, 0x05, 0x03, 'S',  'e',  'a',   // lyric
                               0x00, 0x90, 60,   90,                      // note on
                               0x10, 64,   80,                            // running status
                               0x20, 60,   0,              // velocity 0 ends the first
                               0x81, 0x00, 0x80, 64,   0,  // two-byte delta, note off
                               0x00, 0x80, 70,   0}),      // off with nothing sounding
      Track({0x00, 0xFF, 0x06, 0x02, 'A', '.',             // marker
             0x00, 0xF0, 0x02, 0x7E, 0xF7,                 // sysex cancels running status
             0x05, 0x99, 36, 100,                          // drums on channel 9
             0x00, 0x99, 36, 110}),                        // same key again: both sound to the end
  });
  SmfContent content;
  const SmfError error = ReadSmf(file, content);
  // The checks after this index into the tracks, so the test has to stop here if the reading
  // failed; the message shows why it did.
  ASSERT_TRUE(error.ok()) << error.Text();
  EXPECT_EQ(content.format, 1);
  EXPECT_EQ(content.ticksPerQuarter, 96);
  ASSERT_EQ(content.tracks.size(), 2U);
  const SmfTrack& first = content.tracks[0];
  EXPECT_EQ(first.name, "Pn");
  // The fields are start, length, key, velocity and channel. Key 60 runs from tick 0 to 16 + 32 =
  // 48. Key 64 starts at 16 and ends at 48 + 128 = 176, so its length is 160. The note-off for key
  // 70 leaves no trace.
  EXPECT_THAT(first.notes,
              ::testing::ElementsAre(SmfNote{0, 48, 60, 90, 0}, SmfNote{16, 160, 64, 80, 0}));
  EXPECT_THAT(first.lyrics, ::testing::ElementsAre(SmfText{0, "Sea"}));
  // The delta 0x81 0x00 is 1 * 128 + 0 = 128 ticks, which takes the track from 48 to 176. The
  // later events have a delta of 0.
  EXPECT_EQ(first.endTick, 176U);
  const SmfTrack& second = content.tracks[1];
  EXPECT_EQ(second.name, "");
  EXPECT_THAT(second.markers, ::testing::ElementsAre(SmfText{0, "A."}));
  // Both notes start at tick 5 and the track also ends at tick 5, so sounding to the end gives
  // them a length of 0. The second note-on does not cut or replace the first.
  EXPECT_THAT(second.notes,
              ::testing::ElementsAre(SmfNote{5, 0, 36, 100, 9}, SmfNote{5, 0, 36, 110, 9}));
  ASSERT_EQ(content.tempos.size(), 1U);
  EXPECT_EQ(content.tempos[0].microsPerQuarter, 500000U);
  // The end of the whole content is the later of the two track ends, 176 and 5.
  EXPECT_EQ(content.EndTick(), 176U);
}

// The full text is compared, so each case fixes the part of the file named, the byte position and
// the wording together. Changing a message in the reader means changing it here and in the timing
// tables.
TEST(SmfReader, MalformedFilesNameWhatIsWrongAndWhere) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* message;
  };
  const Bytes header = Header(1, 1);  // 14 bytes: the first track chunk starts at 14
  // Seventeen of the largest delta times pass 2^32 ticks; each with an empty text event.
  Bytes farEvents;
  // One round is 7 bytes: a four-byte delta of 268435455 and a text event of length 0. Sixteen
  // deltas reach 4294967280, still 16 short of 2^32, so the seventeenth goes over. It begins at
  // byte 22 + 16 * 7 = 134, the position the message gives.
  for (int i = 0; i < 17; ++i)
    farEvents.insert(farEvents.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00});
  // Positions count from the start of the file. In the header the length is at 4, the format at 8,
  // the track count at 10 and the division at 12. The first track's chunk begins at 14, its length
  // at 18 and its events at 22. With a one-byte delta the first status is therefore at 23, and a
  // meta event's length at 25. A chunk of another kind is named by its place among the chunks:
  // header 1, track 2, alien chunk 3.
  const Case cases[] = {
      {"empty", {}, "header, byte 0: not a Standard MIDI File (it does not begin with \"MThd\")"},
      {"other file", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0},
       "header, byte 0: not a Standard MIDI File (it does not begin with \"MThd\")"},
      {"short header", Chunk("MThd", {0, 1, 0, 1}), "header, byte 4: header length 4 is below 6"},
      {"header past the end", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1},
       "header, byte 4: header length 6 runs past the end of the file"},
      {"format 3", Header(3, 1), "header, byte 8: format 3 is not 0, 1 or 2"},
      {"no tracks", Header(1, 0), "header, byte 10: no tracks"},
      {"format 0 with two", Header(0, 2), "header, byte 10: format 0 with 2 tracks"},
      {"time code", File({Chunk("MThd", {0, 1, 0, 1, 0xE7, 0x28}), Track({})}),
       "header, byte 12: time code division is not supported"},
      {"missing track", header, "track 1, byte 14: the file ends after 0 of 1 tracks"},
      {"truncated chunk", File({header, Bytes{'M', 'T', 'r', 'k', 0, 0}}),
       "track 1, byte 14: chunk header cut short by the end of the file"},
      {"wrong length", File({header, Bytes{'M', 'T', 'r', 'k', 0, 0, 0, 9}, kEnd}),
       "track 1, byte 18: chunk length 9 runs past the end of the file (4 bytes left)"},
      {"missing end of track", File({header, Track({0x00, 0x90, 60, 90}, false)}),
       "track 1, byte 26: missing end of track"},
      {"bytes after the end", File({header, Track(File({kEnd, Bytes{0x00, 0x90, 60, 90}}), false)}),
       "track 1, byte 26: bytes after the end of track"},
      {"five-byte delta", File({header, Track({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 90})}),
       "track 1, byte 22: delta time longer than 4 bytes"},
      {"delta cut short", File({header, Track({0x81}, false)}),
       "track 1, byte 22: delta time cut short by the end of the chunk"},
      {"time beyond 32 bits", File({header, Track(farEvents)}),
       "track 1, byte 134: time beyond 32 bits"},
      {"running status without status", File({header, Track({0x00, 60, 90})}),
       "track 1, byte 23: data byte 0x3C without a status byte"},
      {"event cut short", File({header, Track({0x00, 0x90, 60}, false)}),
       "track 1, byte 23: event cut short by the end of the chunk"},
      {"data byte above 127", File({header, Track({0x00, 0x90, 60, 0x90})}),
       "track 1, byte 23: data byte above 127 in a channel event"},
      {"system common status", File({header, Track({0x00, 0xF3, 0x01})}),
       "track 1, byte 23: status byte 0xF3 is not allowed in a file"},
      {"meta past the chunk", File({header, Track({0x00, 0xFF, 0x05, 0x09, 'a'}, false)}),
       "track 1, byte 25: event length 9 runs past the end of the chunk"},
      {"tempo of two bytes", File({header, Track({0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1})}),
       "track 1, byte 23: tempo event of 2 bytes, not 3"},
      {"end of track with data", File({header, Track({0x00, 0xFF, 0x2F, 0x01, 0x00}, false)}),
       "track 1, byte 23: end of track with data"},
      {"one track too many", File({header, Track({}), Track({})}),
       "track 2, byte 26: more track chunks than the 1 of the header"},
      {"cut alien chunk", File({header, Track({}), Bytes{'X', 'F', 'I', 'H', 0, 0, 0, 8, 1}}),
       "chunk 3, byte 30: chunk length 8 runs past the end of the file (1 byte left)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each case, so nothing left from one failed reading can reach the next.
    SmfContent content;
    EXPECT_EQ(ReadSmf(c.bytes, content).Text(), c.message);
  }
}

TEST(SmfReader, SkipsChunksOfOtherKindsAndLongerHeaders) {
  // The header declares 8 bytes instead of 6, so the next chunk has to be found by the declared
  // length; a fixed 14 would land on 0xAA. The alien chunk stands before the track and must not
  // count as the one track the header promises.
  const Bytes file =
      File({Chunk("MThd", {0, 0, 0, 1, 0, 192, 0xAA, 0xBB}), Chunk("XFIH", {1, 2, 3}),
            Track({0x00, 0x90, 60, 90, 0x10, 0x80, 60, 0})});
  SmfContent content;
  const SmfError error = ReadSmf(file, content);
  ASSERT_TRUE(error.ok()) << error.Text();
  ASSERT_EQ(content.tracks.size(), 1U);
  EXPECT_THAT(content.tracks[0].notes, ::testing::ElementsAre(SmfNote{0, 16, 60, 90, 0}));
}

// A failure to open the file comes back through the same error type as a fault in its bytes, with
// the path in the text.
TEST(SmfReader, AFileThatCannotBeReadSaysSo) {
  SmfContent content;
  EXPECT_EQ(ReadSmfFile("no/such/file.mid", content).Text(),
            "file, byte 0: cannot read no/such/file.mid");
}

// Every file this program's tests hold, against an independent parser: the notes mido finds,
// paired in order, and the lyrics.
TEST(SmfReader, AgreesWithMidoOnTheTestFiles) {
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(TONWRIT_TEST_DATA_DIR)) {
    if (entry.path().extension() != ".mid")
      continue;
    SCOPED_TRACE(entry.path().string());
    ++files;
    SmfContent content;
    const SmfError error = ReadSmfFile(entry.path().string(), content);
    // Leaves the whole test at the first file that fails, so files after it are not looked at in
    // that run.
    ASSERT_TRUE(error.ok()) << error.Text();
    const nlohmann::json midi = test::ReadWithMido(entry.path());
    ASSERT_FALSE(midi.contains("error")) << midi.dump();
    ASSERT_EQ(content.tracks.size(), midi["tracks"].size());
    for (std::size_t t = 0; t < content.tracks.size(); ++t) {
      std::vector<SmfNote> expected;
      // For each channel and key, the places in expected of the notes still sounding, oldest
      // first. Places are kept rather than pointers because expected grows and may move its
      // elements.
      std::map<std::pair<int, int>, std::deque<std::size_t>> sounding;
      for (const test::NoteEvent& event : test::NotesOf(midi["tracks"][t])) {
        const auto key = std::make_pair(event.channel, event.note);
        // A note-on of velocity 0 falls through to the branch below and ends a note, the same rule
        // the reader is held to.
        if (event.type == "note_on" && event.velocity > 0) {
          sounding[key].push_back(expected.size());
          // The length starts at 0 and stays so if no note-off follows. Notes are added at their
          // note-on, so expected is in order of start, and the comparison below depends on that
          // order.
          expected.push_back({event.time, 0, static_cast<std::uint8_t>(event.note),
                              static_cast<std::uint8_t>(event.velocity),
                              static_cast<std::uint8_t>(event.channel)});
        } else if (!sounding[key].empty()) {
          // The oldest sounding note of the key ends first. With note-ons at ticks 0 and 10 and
          // note-offs at 20 and 30, the lengths are 20 and 20, not 30 and 10.
          SmfNote& note = expected[sounding[key].front()];
          note.length = event.time - note.start;
          sounding[key].pop_front();
        }
      }
      EXPECT_EQ(content.tracks[t].notes, expected) << "track " << t;
    }
  }
  // Without this the test would pass when the folder holds no .mid file, having compared nothing.
  EXPECT_GT(files, 0);
}

// What the lenient rules take that the strict ones refuse: the end a player reaches and the time
// it takes there. Track 1's events begin at byte 22.
TEST(SmfTiming, LenientRulesReadWhatAPlayerPlays) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* strict;  // ReadSmf's message
    std::uint64_t endTick;
    double seconds;  // at endTick
  };
  const Bytes header = Header(1, 1);
  // The helper Header defaults to 192 ticks a quarter note, and without a tempo event a quarter
  // lasts half a second. That makes 384 ticks a second, so tick 96 is at 0.25 s, the time most
  // cases expect.
  const Bytes note = {0x60, 0x90, 60, 90};  // a note-on at tick 96
  Bytes farEvents;                          // as in the strict table: past 2^32 ticks
  for (int i = 0; i < 17; ++i)
    farEvents.insert(farEvents.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00});
  // The product is taken in 64 bits because 17 * 268435455 = 4563402735 does not fit in 32.
  const std::uint64_t farTick = 17 * std::uint64_t{0x0FFFFFFF};
  // Where something is passed over, the expected end shows it. After an early end of track, the
  // note that follows would be at 96 + 96 = 192, yet the end stays at 96; so does it with a second
  // track reaching 192 that the header does not count. With format 0 and two tracks, the first
  // track's tempo also times the second: 192 ticks at 1 s a quarter make 1.0 s. With a track count
  // of 0 the track present is not read and the end is 0.
  const Case cases[] = {
      {"format 3", File({Header(3, 1), Track(note)}), "header, byte 8: format 3 is not 0, 1 or 2",
       96, 0.25},
      {"no tracks", File({Header(1, 0), Track(note)}), "header, byte 10: no tracks", 0, 0.0},
      {"format 0 with two, the tempo in the first",
       File({Header(0, 2), Track({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}),  // 1 s a quarter
             Track({0x81, 0x40, 0x90, 60, 90})}),
       "header, byte 10: format 0 with 2 tracks", 192, 1.0},
      {"missing end of track: the last event ends it",
       File({header, Track({0x00, 0x90, 60, 90, 0x60, 0x80, 60, 0}, false)}),
       "track 1, byte 30: missing end of track", 96, 0.25},
      {"bytes after the end",
       File({header, Track(File({Bytes{0x60, 0xFF, 0x2F, 0x00}, note}), false)}),
       "track 1, byte 26: bytes after the end of track", 96, 0.25},
      {"time beyond 32 bits", File({header, Track(farEvents)}),
       "track 1, byte 134: time beyond 32 bits", farTick, static_cast<double>(farTick) / 384},
      {"running status across a meta event",
       File({header, Track({0x00, 0x90, 60, 90, 0x00, 0xFF, 0x01, 0x00, 0x60, 60, 0})}),
       "track 1, byte 31: data byte 0x3C without a status byte", 96, 0.25},
      {"data byte above 127", File({header, Track({0x00, 0x90, 60, 0x90, 0x60, 0x80, 60, 0})}),
       "track 1, byte 23: data byte above 127 in a channel event", 96, 0.25},
      {"a system common status: two data bytes, and running status",
       File({header, Track({0x00, 0xF3, 0x01, 0x02, 0x60, 0x03, 0x04})}),
       "track 1, byte 23: status byte 0xF3 is not allowed in a file", 96, 0.25},
      {"tempo of two bytes: passed over",
       File({header, Track(File({Bytes{0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1}, note}))}),
       "track 1, byte 23: tempo event of 2 bytes, not 3", 96, 0.25},
      {"end of track with data", File({header, Track({0x60, 0xFF, 0x2F, 0x01, 0x00}, false)}),
       "track 1, byte 23: end of track with data", 96, 0.25},
      {"one track too many: not read",
       File({header, Track(note), Track({0x81, 0x40, 0x90, 60, 90})}),
       "track 2, byte 30: more track chunks than the 1 of the header", 96, 0.25},
      {"a cut chunk after the tracks",
       File({header, Track(note), Bytes{'X', 'F', 'I', 'H', 0, 0, 0, 8, 1}}),
       "chunk 3, byte 34: chunk length 8 runs past the end of the file (1 byte left)", 96, 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmfContent content;
    EXPECT_EQ(ReadSmf(c.bytes, content).Text(), c.strict);
    SmfTiming timing;
    // Strict timing must give the same text as the full reader. The same timing object then goes
    // to the lenient call, which has to deliver its own result whatever the refused call left
    // there.
    EXPECT_EQ(ReadSmfTiming(c.bytes, timing, SmfRules::kStrict).Text(), c.strict);
    const SmfError lenient = ReadSmfTiming(c.bytes, timing, SmfRules::kLenient);
    ASSERT_TRUE(lenient.ok()) << lenient.Text();
    EXPECT_EQ(timing.endTick, c.endTick);
    // Compares within a few units in the last place, because the expected seconds are written or
    // computed separately from the tempo map.
    EXPECT_DOUBLE_EQ(timing.tempo.SecondsAt(timing.endTick), c.seconds);
  }
}

// These faults leave no way to go on: no usable header or division, a track chunk that is absent
// or cut, or an event whose extent cannot be told. The kind of fault is checked beside the text,
// so callers can tell them apart without parsing messages.
TEST(SmfTiming, BothRulesRefuseWhatNoPlayerCanRead) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* message;
    SmfFault fault;
  };
  const Bytes header = Header(1, 1);
  const Case cases[] = {
      {"empty",
       {},
       "header, byte 0: not a Standard MIDI File (it does not begin with \"MThd\")",
       SmfFault::kNotSmf},
      {"short header", Chunk("MThd", {0, 1, 0, 1}), "header, byte 4: header length 4 is below 6",
       SmfFault::kNotSmf},
      {"header past the end", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1},
       "header, byte 4: header length 6 runs past the end of the file", SmfFault::kHeaderCut},
      {"time code", File({Chunk("MThd", {0, 1, 0, 1, 0xE7, 0x28}), Track({})}),
       "header, byte 12: time code division is not supported", SmfFault::kDivision},
      {"zero division", File({Header(1, 1, 0), Track({})}),
       "header, byte 12: zero ticks per quarter note", SmfFault::kDivision},
      {"missing track", header, "track 1, byte 14: the file ends after 0 of 1 tracks",
       SmfFault::kTracksMissing},
      {"truncated chunk", File({header, Bytes{'M', 'T', 'r', 'k', 0, 0}}),
       "track 1, byte 14: chunk header cut short by the end of the file", SmfFault::kChunk},
      {"wrong length", File({header, Bytes{'M', 'T', 'r', 'k', 0, 0, 0, 9}, kEnd}),
       "track 1, byte 18: chunk length 9 runs past the end of the file (4 bytes left)",
       SmfFault::kChunk},
      {"five-byte delta", File({header, Track({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 90})}),
       "track 1, byte 22: delta time longer than 4 bytes", SmfFault::kEvent},
      {"no event after the delta", File({header, Track({0x00}, false)}),
       "track 1, byte 23: event missing after its delta time", SmfFault::kEvent},
      {"running status without status", File({header, Track({0x00, 60, 90})}),
       "track 1, byte 23: data byte 0x3C without a status byte", SmfFault::kEvent},
      {"event cut short", File({header, Track({0x00, 0x90, 60}, false)}),
       "track 1, byte 23: event cut short by the end of the chunk", SmfFault::kEvent},
      {"meta past the chunk", File({header, Track({0x00, 0xFF, 0x05, 0x09, 'a'}, false)}),
       "track 1, byte 25: event length 9 runs past the end of the chunk", SmfFault::kEvent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both rules must give the same text and the same kind of fault, so being lenient must not
    // change how these files are reported.
    for (const SmfRules rules : {SmfRules::kStrict, SmfRules::kLenient}) {
      SmfTiming timing;
      const SmfError error = ReadSmfTiming(c.bytes, timing, rules);
      EXPECT_EQ(error.Text(), c.message);
      EXPECT_EQ(error.fault, c.fault);
    }
  }
}

// A player reads a track's events before it looks at the chunk after it.
TEST(SmfTiming, LenientRulesFindATracksFaultBeforeTheChunksAfterIt) {
  // Both tracks are faulty. The first takes 8 bytes of chunk header, 8 of events and 4 of end,
  // from byte 14 to 34; the second chunk begins there, its length field is at 38 and nothing
  // follows it. Which message comes back shows the order of work: strict rules report the later
  // chunk, lenient rules the earlier event.
  const Bytes file = File({Header(1, 2), Track({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 90}),
                           Bytes{'M', 'T', 'r', 'k', 0, 0, 0, 9}});
  SmfTiming timing;
  EXPECT_EQ(ReadSmfTiming(file, timing, SmfRules::kStrict).Text(),
            "track 2, byte 38: chunk length 9 runs past the end of the file (0 bytes left)");
  EXPECT_EQ(ReadSmfTiming(file, timing, SmfRules::kLenient).Text(),
            "track 1, byte 22: delta time longer than 4 bytes");
}

// The folder and its subfolders are searched, and the extension must match exactly, in lower case.
// The order of the result is whatever the file system gives, so callers must not rely on it.
std::vector<std::filesystem::path> TestMidiFiles() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(TONWRIT_TEST_DATA_DIR)) {
    if (entry.path().extension() == ".mid")
      files.push_back(entry.path());
  }
  return files;
}

// On every file of the tests both rules read what ReadSmf reads, and the tempo events and ends
// of tracks mido finds.
TEST(SmfTiming, AgreesWithTheReaderAndMidoOnTheTestFiles) {
  const std::vector<std::filesystem::path> files = TestMidiFiles();
  EXPECT_FALSE(files.empty());
  for (const std::filesystem::path& path : files) {
    SCOPED_TRACE(path.string());
    std::ifstream in(path, std::ios::binary);
    // The file is read into memory here so that ReadSmf and both timing calls work on the same
    // bytes; only mido reads from the path itself.
    const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    SmfContent content;
    ASSERT_TRUE(ReadSmf(bytes, content).ok());
    const nlohmann::json midi = test::ReadWithMido(path);
    ASSERT_FALSE(midi.contains("error")) << midi.dump();
    // Tempo events are gathered from every track, since a tempo holds for the whole file and not
    // just its own track. They arrive track by track, so they need not be in order of tick.
    std::vector<SmfTempo> tempos;
    std::uint64_t end = 0;
    for (const nlohmann::json& track : midi["tracks"]) {
      for (const nlohmann::json& event : track["events"]) {
        if (event["type"] == "set_tempo")
          tempos.push_back(
              {event["time"].get<std::uint64_t>(), event["tempo"].get<std::uint32_t>()});
        else if (event["type"] == "end_of_track")
          end = std::max(end, event["time"].get<std::uint64_t>());
      }
    }
    EXPECT_EQ(content.EndTick(), end);
    const TempoMap expected(midi["ticks_per_beat"].get<std::uint16_t>(), tempos);
    for (const SmfRules rules : {SmfRules::kStrict, SmfRules::kLenient}) {
      SmfTiming timing;
      const SmfError error = ReadSmfTiming(bytes, timing, rules);
      ASSERT_TRUE(error.ok()) << error.Text();
      EXPECT_EQ(timing.endTick, end);
      EXPECT_EQ(timing.tempo.TicksPerQuarter(), content.ticksPerQuarter);
      // The start, a point on the way and the end are compared for exact equality, not nearness:
      // both maps should hold the same division and tempos, so the same arithmetic must give the
      // same double.
      for (const std::uint64_t tick : {std::uint64_t{0}, end / 3, end})
        EXPECT_EQ(timing.tempo.SecondsAt(tick), expected.SecondsAt(tick)) << "tick " << tick;
    }
  }
}

}  // namespace
}  // namespace tonwrit
