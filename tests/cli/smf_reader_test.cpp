/*
 * Checks the reader of Standard MIDI Files and the summary text printed from its result. Inputs
 * are byte vectors built in memory, either assembled from small helpers or made by changing bytes
 * of one known good file, so each case differs from a valid file in a known place. The reader
 * answers with a parsed file and an error text that is empty on success; the tests compare that
 * text exactly, byte offsets included. The last tests go through the disk and then format a
 * hand-filled file structure without reading anything.
 */
#include "cli/smf_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "cli_test_files.h"

namespace tonwrit::cli {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Fields are big-endian and the header length is fixed at 6. Nothing checks that the track count
// matches the chunks that follow, so cases can announce a wrong number on purpose.
Bytes Header(std::uint16_t format, std::uint16_t tracks, std::uint16_t division = 192) {
  return {'M',
          'T',
          'h',
          'd',
          0,
          0,
          0,
          6,
          static_cast<std::uint8_t>(format >> 8),
          static_cast<std::uint8_t>(format),
          static_cast<std::uint8_t>(tracks >> 8),
          static_cast<std::uint8_t>(tracks),
          static_cast<std::uint8_t>(division >> 8),
          static_cast<std::uint8_t>(division)};
}

// The length field is taken from the body, so a chunk built here always has the right length. A
// case that needs a wrong length has to patch finished bytes instead.
Bytes Chunk(const char* id, const Bytes& body) {
  const auto n = static_cast<std::uint32_t>(body.size());
  Bytes chunk = {static_cast<std::uint8_t>(id[0]),   static_cast<std::uint8_t>(id[1]),
                 static_cast<std::uint8_t>(id[2]),   static_cast<std::uint8_t>(id[3]),
                 static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                 static_cast<std::uint8_t>(n >> 8),  static_cast<std::uint8_t>(n)};
  chunk.insert(chunk.end(), body.begin(), body.end());
  return chunk;
}

// Starts with its own delta time of 0, so appending it to a track body ends the track at the tick
// of the last event before it.
const Bytes kEndOfTrack = {0x00, 0xFF, 0x2F, 0x00};

// The one-track file the writer makes for Instr_1/Track_1 with one note of a quarter.
const Bytes kGolden = {0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x01, 0x00,
                       0x01, 0x00, 0xC0,                                                 //
                       0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x23,                   //
                       0x00, 0xFF, 0x04, 0x07, 'I',  'n',  's',  't',  'r',  '_',  '1',  //
                       0x00, 0xFF, 0x03, 0x07, 'T',  'r',  'a',  'c',  'k',  '_',  '1',  //
                       0x00, 0x90, 0x3C, 0x60,                                           //
                       0x81, 0x40, 0x80, 0x3C, 0x60, 0x00, 0xFF, 0x2F, 0x00};

// The delta 0x81 0x40 is 1 * 128 + 64 = 192 ticks, one quarter at division 192. The file holds no
// tempo event, so the default 120 bpm applies and the quarter lasts 0.5 seconds. The five events
// are the two names, the note on, the note off and the end of track.
TEST(SmfReaderTest, SumsUpAWrittenFile) {
  const SmfReadResult read = ReadSmf(kGolden);
  ASSERT_EQ(read.error, "");
  EXPECT_EQ(read.file.format, 1);
  EXPECT_EQ(read.file.division, 192);
  ASSERT_EQ(read.file.tracks.size(), 1u);
  const SmfTrack& track = read.file.tracks[0];
  EXPECT_EQ(track.trackName, "Track_1");
  EXPECT_EQ(track.instrumentName, "Instr_1");
  EXPECT_EQ(track.channel, 0);
  EXPECT_EQ(track.noteOns, 1u);
  EXPECT_EQ(track.events, 5u);
  EXPECT_EQ(track.endTick, 192u);
  EXPECT_EQ(read.file.LengthTicks(), 192u);
  EXPECT_DOUBLE_EQ(read.file.LengthSeconds(), 0.5);
}

TEST(SmfReaderTest, AcceptsWhatTheFormatAllows) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::uint64_t noteOns;
    std::uint64_t length;
  };
  // In the running status case one status byte, 0x93, serves three events, and the third counts as
  // a note on although its velocity is 0; the two deltas of 0x10 add up to 0x20. The longest delta
  // has four bytes of 7 bits each, hence 28 bits. In the last case 0x83 0x00 is 3 * 128 = 384
  // ticks, which beats the other track's 192.
  const std::vector<Case> cases = {
      {"running status",
       Concat({Header(0, 1), Chunk("MTrk", Concat({{0x00, 0x93, 60, 96, 0x10, 62, 96, 0x10, 60, 0},
                                                   kEndOfTrack}))}),
       3, 0x20},
      {"foreign chunks are skipped",
       Concat({Header(1, 1), Chunk("XYZW", {1, 2, 3}), Chunk("MTrk", kEndOfTrack)}), 0, 0},
      {"system exclusive and one-byte channel events",
       Concat({Header(1, 1),
               Chunk("MTrk", Concat({{0x00, 0xF0, 0x02, 0x7E, 0xF7, 0x00, 0xC1, 5, 0x00, 0xD1, 9},
                                     kEndOfTrack}))}),
       0, 0},
      {"the longest delta time",
       Concat({Header(1, 1), Chunk("MTrk", {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x2F, 0x00})}), 0,
       0x0FFFFFFF},
      {"the latest end of track gives the length",
       Concat({Header(1, 2), Chunk("MTrk", {0x81, 0x40, 0xFF, 0x2F, 0x00}),
               Chunk("MTrk", {0x83, 0x00, 0xFF, 0x2F, 0x00})}),
       0, 384},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SmfReadResult read = ReadSmf(c.bytes);
    EXPECT_EQ(read.error, "");
    std::uint64_t noteOns = 0;
    for (const SmfTrack& track : read.file.tracks)
      noteOns += track.noteOns;
    EXPECT_EQ(noteOns, c.noteOns);
    EXPECT_EQ(read.file.LengthTicks(), c.length);
  }
}

TEST(SmfReaderTest, RefusesMalformedFilesSayingWhereAndWhat) {
  // Byte 7 is the low byte of the header length; the error names byte 4, where that field starts.
  Bytes longHeader = kGolden;
  longHeader[7] = 7;
  // 0xBC is the note 0x3C with its top bit set. The expected offset is 45, the event's status
  // byte, not the changed byte 46.
  Bytes dataAbove127 = kGolden;
  dataAbove127[46] = 0xBC;  // the note of the note on
  // Byte 21 is the low byte of the track length. It now claims 36 bytes where 35 follow, and the
  // error points to the chunk's start at byte 14.
  Bytes overlongTrack = kGolden;
  overlongTrack[21] = 0x24;

  struct Case {
    const char* name;
    Bytes bytes;
    std::string error;
  };
  // To check an offset, count 14 bytes of header and 8 of chunk header: the first track's body
  // starts at byte 22. After a leading delta of one byte, the first event's status is therefore at
  // byte 23.
  const std::vector<Case> cases = {
      {"no bytes", {}, "no \"MThd\" header at byte 0"},
      {"a header length of 7", longHeader, "header length is not 6 at byte 4"},
      {"a header cut short", Bytes(kGolden.begin(), kGolden.begin() + 13),
       "truncated header at byte 12"},
      {"format 3", Concat({Header(3, 1), Chunk("MTrk", kEndOfTrack)}),
       "unknown format 3 at byte 8"},
      {"format 0 with two tracks", Header(0, 2), "format 0 with 2 tracks at byte 10"},
      {"time-code division", Concat({Header(1, 1, 0xE728), Chunk("MTrk", kEndOfTrack)}),
       "time-code division is not supported at byte 12"},
      {"division 0", Concat({Header(1, 1, 0), Chunk("MTrk", kEndOfTrack)}),
       "division 0 at byte 12"},
      {"fewer tracks than announced", Concat({Header(1, 2), Chunk("MTrk", kEndOfTrack)}),
       "the header announces 2 tracks, the file has 1"},
      {"more tracks than announced",
       Concat({Header(1, 1), Chunk("MTrk", kEndOfTrack), Chunk("MTrk", kEndOfTrack)}),
       "more tracks than the header's 1 at byte 26"},
      {"a chunk longer than the file", overlongTrack, "chunk longer than the file at byte 14"},
      {"a chunk header cut short", Concat({kGolden, {'M', 'T'}}),
       "truncated chunk header at byte 57"},
      {"a data byte above 127", dataAbove127, "track 1: data byte above 127 at byte 45"},
      {"no end of track", Concat({Header(1, 1), Chunk("MTrk", {0x00, 0x90, 60, 96})}),
       "track 1: missing end of track at byte 26"},
      {"bytes after the end of track",
       Concat({Header(1, 1), Chunk("MTrk", Concat({kEndOfTrack, {0x00}}))}),
       "track 1: bytes after the end of track at byte 26"},
      {"an end of track with data",
       Concat({Header(1, 1), Chunk("MTrk", {0x00, 0xFF, 0x2F, 0x01, 0x00})}),
       "track 1: end of track with data at byte 23"},
      {"running status after a meta event",
       Concat({Header(1, 1),
               Chunk("MTrk", Concat({{0x00, 0xFF, 0x01, 0x00, 0x00, 60, 96}, kEndOfTrack}))}),
       "track 1: data byte without a running status at byte 27"},
      {"a delta time of five bytes",
       Concat({Header(1, 1), Chunk("MTrk", {0x81, 0x81, 0x81, 0x81, 0x01, 0xFF, 0x2F, 0x00})}),
       "track 1: bad delta time at byte 22"},
      {"a system common byte",
       Concat({Header(1, 1), Chunk("MTrk", Concat({{0x00, 0xF2, 1, 2}, kEndOfTrack}))}),
       "track 1: status byte not allowed in a file at byte 23"},
      {"a meta event cut short",
       Concat({Header(1, 1), Chunk("MTrk", {0x00, 0xFF, 0x03, 0x05, 'a'})}),
       "track 1: truncated meta event at byte 23"},
      {"a meta type above 127",
       Concat({Header(1, 1), Chunk("MTrk", Concat({{0x00, 0xFF, 0x83, 0x00}, kEndOfTrack}))}),
       "track 1: meta type above 127 at byte 23"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SmfReadResult read = ReadSmf(c.bytes);
    EXPECT_EQ(read.error, c.error);
    // A refused file gives back no tracks, even where a complete track came before the fault, as
    // with the cut chunk header after the whole good file.
    EXPECT_TRUE(read.file.tracks.empty());
  }
}

// Every prefix and every single-byte change of a valid file is judged without reading outside
// the bytes (the sanitizer build checks that); a file judged valid agrees with its header.
TEST(SmfReaderTest, JudgesEveryPrefixAndEveryByteChangeOfAValidFile) {
  // Stops one short of the full size, as the whole file is valid. The prefix of 14 bytes is a
  // complete header, but it announces a track that isn't there.
  for (std::size_t n = 0; n < kGolden.size(); ++n) {
    const Bytes prefix(kGolden.begin(), kGolden.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(ReadSmf(prefix).ok()) << n << " bytes";
  }
  std::size_t accepted = 0;
  for (std::size_t at = 0; at < kGolden.size(); ++at) {
    for (int value = 0; value < 256; ++value) {
      Bytes changed = kGolden;
      changed[at] = static_cast<std::uint8_t>(value);
      const SmfReadResult read = ReadSmf(changed);
      if (read.ok()) {
        ++accepted;
        // Compared with the changed bytes, not the original, because the change may have hit the
        // track count itself.
        EXPECT_EQ(read.file.tracks.size(),
                  static_cast<std::size_t>((changed[10] << 8) | changed[11]));
      }
    }
  }
  // Each position is also tried with its own original value, so 57 files pass without any real
  // change. Only a count above that shows that some real changes were accepted.
  EXPECT_GT(accepted, kGolden.size());  // changes of note numbers and names stay valid
}

TEST(SmfReaderTest, ReadsFromDisk) {
  test::CliTempDir dir;
  const std::string path = dir.File("one.mid");
  // Built from an iterator range because the file contains zero bytes, at which a C string would
  // end.
  test::WriteText(path, std::string(kGolden.begin(), kGolden.end()));
  EXPECT_EQ(ReadSmfFile(path).file.LengthTicks(), 192u);
  EXPECT_EQ(ReadSmfFile(dir.File("none.mid")).error, "cannot open: No such file or directory");
  // A folder can be opened but not read on Linux, so this reaches the read error, where the
  // missing file above stops at opening.
  EXPECT_EQ(ReadSmfFile(dir.Path().string()).error, "cannot read: Is a directory");
}

TEST(SummaryTest, NamesEveryTrackWithChannelNotesAndLength) {
  SmfFile file;
  file.division = 192;
  SmfTrack lead;
  lead.trackName = "Lead";
  lead.instrumentName = "Piano";
  lead.channel = 3;
  lead.noteOns = 6;
  lead.endTick = 800;
  SmfTrack silent;
  // The escape byte must come out as the visible text \x1b, or a track name could change the
  // colours of the user's terminal.
  silent.trackName = "Quiet\x1b[31m";
  silent.instrumentName = "";
  // One note and no channel set: this track covers the singular "1 note" and the channel taken
  // from the list.
  silent.noteOns = 1;
  silent.endTick = 1;
  file.tracks = {lead, silent};

  // The list holds a channel per track for those without their own: the second track shows 7 from
  // it, while the first keeps its 3 over the list's 0. The length is the later end, 800 ticks: 800
  // / 192 * 0.5 = 2.08 seconds.
  EXPECT_EQ(FormatSummary("out/poem.mid", file, {0, 7}),
            "Output: out/poem.mid\n"
            "Track 1: \"Lead\" (instrument \"Piano\"), channel 3, 6 notes\n"
            "Track 2: \"Quiet\\x1b[31m\" (instrument \"\"), channel 7, 1 note\n"
            "Length: 800 ticks, 2.08 seconds at 120 bpm\n");
  EXPECT_EQ(FormatSummary("x.mid", SmfFile{}, {}),
            "Output: x.mid\nLength: 0 ticks, 0.00 seconds at 120 bpm\n");
}

}  // namespace
}  // namespace tonwrit::cli
