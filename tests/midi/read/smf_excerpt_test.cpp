// The part of a file Play sounds: which notes it holds for a choice of ranges and of sounding
// tracks, the set-up moved to its start, read back by our strict reader and by mido.
#include "midi/read/smf_excerpt.h"

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "midi/read/smf_reader.h"
#include "mido_reader.h"
#include "temp_dir.h"

namespace tonwrit {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A format 1 file at 192 ticks per quarter from track bodies written byte by byte (delta
// times included), each closed with an end of track after its last event.
Bytes File(std::initializer_list<Bytes> tracks) {
  Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, static_cast<std::uint8_t>(tracks.size()),
                0,   192};
  for (Bytes body : tracks) {
    body.insert(body.end(), {0, 0xFF, 0x2F, 0});
    file.insert(file.end(), {'M', 'T', 'r', 'k', 0, 0, static_cast<std::uint8_t>(body.size() >> 8),
                             static_cast<std::uint8_t>(body.size())});
    file.insert(file.end(), body.begin(), body.end());
  }
  return file;
}

// Each event of each track as mido reads it: "note_on 0 c9 n36 v100", "set_tempo 0 t250000".
std::vector<std::vector<std::string>> MidoEvents(const Bytes& midi) {
  const test::TempDir dir;
  const std::string path = dir.File("excerpt.mid");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(midi.data()), static_cast<std::streamsize>(midi.size()));
  const nlohmann::json read = test::ReadWithMido(path);
  EXPECT_FALSE(read.contains("error")) << read.dump();
  std::vector<std::vector<std::string>> tracks;
  if (read.contains("error"))
    return tracks;
  EXPECT_EQ(read["type"], 1);
  EXPECT_EQ(read["ticks_per_beat"], 192);
  for (const nlohmann::json& track : read["tracks"]) {
    std::vector<std::string>& events = tracks.emplace_back();
    for (const nlohmann::json& e : track["events"]) {
      std::string shown = e["type"].get<std::string>() + ' ' + std::to_string(e["time"].get<int>());
      for (const auto& [field, mark] : {std::pair{"channel", "c"},
                                        {"note", "n"},
                                        {"velocity", "v"},
                                        {"program", "p"},
                                        {"control", "k"},
                                        {"value", "="},
                                        {"tempo", "t"},
                                        {"numerator", "m"}}) {
        if (e.contains(field))
          shown += ' ' + std::string(mark) + std::to_string(e[field].get<int>());
      }
      events.push_back(shown);
    }
  }
  return tracks;
}

constexpr SmfExcerptTrack kSilent{.sounds = false};
constexpr SmfExcerptTrack kNoNotes{.notes = std::nullopt};
constexpr SmfExcerptTrack Range(std::uint32_t from, std::uint32_t to) {
  return {.notes = SmfTickSpan{from, to}};
}

// A conductor track (tempo changes at 0, 100 and 500, a meter at 0) and two players: a piano
// on channel 0 that sets its program and sustain before it plays, and drums on channel 9.
Bytes Song() {
  return File({{0,    0xFF, 0x03, 2,    'C',  'o',                // name
                0,    0xFF, 0x58, 4,    3,    2,    24,   8,      // 3/4
                0,    0xFF, 0x51, 3,    0x07, 0xA1, 0x20,         // 120 bpm
                0x64, 0xFF, 0x51, 3,    0x03, 0xD0, 0x90,         // 100: 240 bpm
                0x83, 0x10, 0xFF, 0x51, 3,    0x0F, 0x42, 0x40},  // 500: 60 bpm
               {0,    0xC0, 5,                                    // program 5
                0,    0xB0, 64, 127,                              // sustain
                0,    0x90, 60, 90,                               // 0: 60 on
                0x60, 62,   91,                                   // 96: 62 on, running status
                0x60, 60,   0,                                    // 192: 60 off (velocity 0)
                0,    64,   92,                                   // 192: 64 on
                0x60, 0x80, 62, 0,                                // 288: 62 off
                0x81, 0x40, 64, 0,                                // 480: 64 off, running status
                0x64, 0xB0, 7,  50},                              // 580: volume
               {0x81, 0x10, 0x99, 36, 100,                        // 144: kick on channel 9
                0x30, 0x89, 36, 0}}                               // 192: kick off
  );
}

struct Case {
  const char* name;
  std::vector<SmfExcerptTrack> choice;
  std::uint32_t startTick;
  std::uint32_t endTick;
  std::vector<std::vector<std::string>> events;
};

TEST(SmfExcerpt, HoldsTheChosenNotesFromTheFirstOnWithTheSetUpAtTickZero) {
  const Case cases[] = {
      // The music ends with its last note: the tempo change and the volume after it are left out.
      {"the whole file",
       {},
       0,
       480,
       {{"track_name 0", "time_signature 0 m3", "set_tempo 0 t500000", "set_tempo 100 t250000",
         "end_of_track 480"},
        {"program_change 0 c0 p5", "control_change 0 c0 k64 =127", "note_on 0 c0 n60 v90",
         "note_on 96 c0 n62 v91", "note_on 192 c0 n60 v0", "note_on 192 c0 n64 v92",
         "note_off 288 c0 n62 v0", "note_off 480 c0 n64 v0", "end_of_track 480"},
        {"note_on 144 c9 n36 v100", "note_off 192 c9 n36 v0", "end_of_track 480"}}},
      // A word chosen in the text: each track its own stretch. The note crossing the range's
      // end keeps its whole length, and the music ends with it.
      {"a text selection",
       {{}, Range(96, 193), Range(144, 145)},
       96,
       480,
       {{"track_name 0", "time_signature 0 m3", "set_tempo 0 t500000", "set_tempo 4 t250000",
         "end_of_track 384"},
        {"program_change 0 c0 p5", "control_change 0 c0 k64 =127", "note_on 0 c0 n62 v91",
         "note_on 96 c0 n64 v92", "note_off 192 c0 n62 v0", "note_off 384 c0 n64 v0",
         "end_of_track 384"},
        {"note_on 48 c9 n36 v100", "note_off 96 c9 n36 v0", "end_of_track 384"}}},
      // A span on the ruler, the piano muted: its program and sustain go too.
      {"a ruler span, the piano muted",
       {Range(144, 300), kSilent, Range(144, 300)},
       144,
       192,
       {{"track_name 0", "time_signature 0 m3", "set_tempo 0 t500000", "set_tempo 0 t250000",
         "end_of_track 48"},
        {"end_of_track 48"},
        {"note_on 0 c9 n36 v100", "note_off 48 c9 n36 v0", "end_of_track 48"}}},
      // The drums soloed: the others are silent. The conductor's tempo stays with them.
      {"the drums soloed",
       {kSilent, kSilent, {}},
       144,
       192,
       {{"track_name 0", "time_signature 0 m3", "set_tempo 0 t500000", "set_tempo 0 t250000",
         "end_of_track 48"},
        {"end_of_track 48"},
        {"note_on 0 c9 n36 v100", "note_off 48 c9 n36 v0", "end_of_track 48"}}},
      // From the cursor on: the note sounding at it is not begun again.
      {"from the cursor", {Range(300, 1000), Range(300, 1000), Range(300, 1000)}, 0, 0, {}},
      {"from a tick after a tempo change, the drums with no notes",
       {Range(192, 1000), Range(192, 1000), kNoNotes},
       192,
       480,
       {{"track_name 0", "time_signature 0 m3", "set_tempo 0 t500000", "set_tempo 0 t250000",
         "end_of_track 288"},
        {"program_change 0 c0 p5", "control_change 0 c0 k64 =127", "note_on 0 c0 n64 v92",
         "note_off 288 c0 n64 v0", "end_of_track 288"},
        {"end_of_track 288"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmfExcerpt excerpt;
    ASSERT_TRUE(BuildSmfExcerpt(Song(), c.choice, excerpt).ok());
    if (c.events.empty()) {
      EXPECT_TRUE(excerpt.midi.empty());  // nothing starts there: nothing to play
      EXPECT_EQ(excerpt.noteCount, 0U);
      continue;
    }
    EXPECT_EQ(excerpt.startTick, c.startTick);
    EXPECT_EQ(excerpt.endTick, c.endTick);
    SmfContent read;
    const SmfError error = ReadSmf(excerpt.midi, read);
    EXPECT_TRUE(error.ok()) << error.Text();
    const auto events = MidoEvents(excerpt.midi);
    ASSERT_EQ(events.size(), c.events.size());
    for (std::size_t t = 0; t < events.size(); ++t) {
      SCOPED_TRACE(t);
      EXPECT_THAT(events[t], ElementsAreArray(c.events[t]));
    }
  }
}

// A note-off ends the earliest sounding note of its key, as the roll pairs them; a note left
// sounding at the end of its track ends there; a gap too long for one delta time is bridged.
TEST(SmfExcerpt, EndsEveryChosenNoteWhereTheRollEndsIt) {
  const Bytes overlapping = File({{0,    0x90, 60,   80,      // 0: 60 on
                                   0x64, 0x90, 60,   81,      // 100: 60 on again
                                   0x14, 0x90, 61,   82,      // 120: 61 on, never off
                                   0x1E, 0x80, 60,   0,       // 150: ends the first 60
                                   0x81, 0x16, 0x80, 60, 0,   // 300: ends the second
                                   0x64, 0xB0, 7,    100}});  // 400: volume, then the end of track
  SmfExcerpt excerpt;
  const SmfExcerptTrack choice[] = {Range(100, 200)};
  ASSERT_TRUE(BuildSmfExcerpt(overlapping, choice, excerpt).ok());
  EXPECT_EQ(excerpt.noteCount, 2U);
  EXPECT_THAT(MidoEvents(excerpt.midi),
              ElementsAre(ElementsAre("note_on 0 c0 n60 v81", "note_on 20 c0 n61 v82",
                                      "note_off 200 c0 n60 v0", "control_change 300 c0 k7 =100",
                                      "note_off 300 c0 n61 v0", "end_of_track 300")));

  const Bytes longGap =
      File({{0, 0x90, 60, 80,                             // 0: 60 on
             0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x05, 1, 'a',  // a lyric, left out
             0xFF, 0xFF, 0xFF, 0x7F, 0x80, 60, 0}});      // 60 off, two longest delta times on
  ASSERT_TRUE(BuildSmfExcerpt(longGap, {}, excerpt).ok());
  SmfContent read;
  ASSERT_TRUE(ReadSmf(excerpt.midi, read).ok());
  ASSERT_EQ(read.tracks.size(), 1U);
  EXPECT_THAT(read.tracks[0].notes, ElementsAre(SmfNote{0, 2 * 0x0FFFFFFFU, 60, 80, 0}));
}

// Every tempo up to the start moves to tick 0, where of two the later track's holds: one that
// another track has overtaken by the start stays out, so the excerpt starts at the file's tempo.
TEST(SmfExcerpt, StartsAtTheTempoTheFileHasThereWhicheverTrackSetIt) {
  const Bytes twoConductors = File({{0x32, 0xFF, 0x51, 3, 0x03, 0xD0, 0x90},    // 50: 240 bpm
                                    {0x0A, 0xFF, 0x51, 3, 0x0F, 0x42, 0x40},    // 10: 60 bpm
                                    {0x64, 0x90, 60, 80, 0x64, 0x80, 60, 0}});  // 100 to 200
  SmfExcerpt excerpt;
  ASSERT_TRUE(BuildSmfExcerpt(twoConductors, {}, excerpt).ok());
  EXPECT_THAT(
      MidoEvents(excerpt.midi),
      ElementsAre(
          ElementsAre("set_tempo 0 t250000", "end_of_track 100"), ElementsAre("end_of_track 100"),
          ElementsAre("note_on 0 c0 n60 v80", "note_off 100 c0 n60 v0", "end_of_track 100")));
  // From before the later track's tempo both stay, in the order the file sets them.
  const SmfExcerptTrack early[] = {{}, {}, Range(0, 1)};
  const Bytes withEarlyNote = File({{0x32, 0xFF, 0x51, 3, 0x03, 0xD0, 0x90},
                                    {0x0A, 0xFF, 0x51, 3, 0x0F, 0x42, 0x40},
                                    {0, 0x90, 60, 80, 0x64, 0x80, 60, 0}});
  ASSERT_TRUE(BuildSmfExcerpt(withEarlyNote, early, excerpt).ok());
  EXPECT_THAT(MidoEvents(excerpt.midi),
              ElementsAre(ElementsAre("set_tempo 50 t250000", "end_of_track 100"),
                          ElementsAre("set_tempo 10 t1000000", "end_of_track 100"),
                          ElementsAre("note_on 0 c0 n60 v80", "note_off 100 c0 n60 v0",
                                      "end_of_track 100")));
}

TEST(SmfExcerpt, AMalformedFileGivesTheStrictReadersMessage) {
  SmfExcerpt excerpt;
  const SmfError error = BuildSmfExcerpt(File({{0, 0x40, 0x40}}), {}, excerpt);
  EXPECT_EQ(error.Text(), "track 1, byte 23: data byte 0x40 without a status byte");
  EXPECT_TRUE(excerpt.midi.empty());
}

}  // namespace
}  // namespace tonwrit
