#include "audio/played_part.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "audio/soundfont.h"
#include "audio_test_files.h"
#include "mido_reader.h"
#include "wav_reader.h"

namespace tonwrit::audio {
namespace {

using test::AsBytes;
using test::MidiFile;
using test::TrackBytes;

std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A minute at 100 quarter notes a minute (320 ticks a second): a note every quarter of a
// second on one channel, with the reverb sent full; on another, a note held from 1 s to 50 s.
std::vector<std::uint8_t> AMinute() {
  TrackBytes runs;
  runs.Tempo(0, 600000);
  runs.Add(0, {0xB0, 91, 127});
  std::vector<test::TestNote> notes;
  for (std::uint32_t tick = 0; tick + 80 <= 60 * 320; tick += 80)
    notes.push_back({tick, tick + 60, static_cast<std::uint8_t>(60 + tick / 80 % 12)});
  runs.Notes(notes);
  TrackBytes held;
  held.Add(0, {0xC1, 48});
  held.Notes({{320, 50 * 320, 48, 1}});
  return AsBytes(MidiFile({runs.Chunk(60 * 320), held.Chunk(50 * 320)}));
}

// Ticks of 16.8 s (one a quarter note at the slowest tempo): a note on each of ten.
std::vector<std::uint8_t> CoarseTicks() {
  TrackBytes track;
  track.Tempo(0, 0xFFFFFF);
  for (std::uint32_t tick = 0; tick < 10; ++tick)
    track.Notes({{tick, tick + 1, static_cast<std::uint8_t>(60 + tick)}});
  return AsBytes(MidiFile({track.Chunk(10)}, 1));
}

// A minute whose tempo doubles after 2 s: the player's timing then drifts from the exact one.
std::vector<std::uint8_t> ATempoChange() {
  TrackBytes track;
  track.Tempo(0, 600000);
  track.Tempo(640, 300000);
  std::vector<test::TestNote> notes;
  for (std::uint32_t tick = 0; tick < 30000; tick += 100)
    notes.push_back({tick, tick + 90, 64});
  track.Notes(notes);
  return AsBytes(MidiFile({track.Chunk(30000)}));
}

// An excerpt that ends early hands the player the music to a little after its end, and it
// sounds the same to the byte as the whole file handed over: notes held across the end, the
// reverb still sounding there, ticks longer than the margin in seconds. An excerpt that ends
// near the music's end, in its tail or never, and a file whose tempo changes, are handed whole.
TEST(PlayedPartTest, AnExcerptThatEndsEarlyIsHandedItsPartAndSoundsTheSame) {
  RenderOptions options;
  options.soundFont = FindSoundFont("").path;
  ASSERT_FALSE(options.soundFont.empty()) << "no SoundFont installed: run scripts/install-deps.sh";
  const std::vector<std::uint8_t> minute = AMinute();
  const std::vector<std::uint8_t> coarse = CoarseTicks();
  const std::vector<std::uint8_t> tempo = ATempoChange();
  struct Case {
    const char* name;
    const std::vector<std::uint8_t>& midi;
    double from;
    std::optional<double> to;
    bool cut;
  } cases[] = {
      {"the first seconds", minute, 0, 5, true},
      {"into the held note, from a second that sounds", minute, 2, 10.5, true},
      {"a block", minute, 30, 30.002, true},
      {"to a second and a half before the end", minute, 0, 58.5, true},
      {"to half a second before the end", minute, 55, 59.5, false},
      {"into the tail", minute, 58, 61, false},
      {"to the end", minute, 57, std::nullopt, false},
      {"coarse ticks, from the start", coarse, 0, 30, true},
      {"coarse ticks, between two notes", coarse, 20, 40, true},
      {"a tempo change", tempo, 0, 5, false},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    options.fromSeconds = c.from;
    options.toSeconds = c.to;
    MidiTiming timing;
    ASSERT_TRUE(MidiTiming::Read(c.midi, &timing).ok());
    const PlayedPart part = PlanPlayedPart(c.midi, timing, options);
    EXPECT_EQ(part.end.has_value(), c.cut);

    options.playEveryEvent = false;
    ASSERT_TRUE(RenderAudio(c.midi, dir.File("part.wav"), options).ok());
    options.playEveryEvent = true;
    ASSERT_TRUE(RenderAudio(c.midi, dir.File("whole.wav"), options).ok());
    options.playEveryEvent = false;
    const std::string handedPart = FileText(dir.Path() / "part.wav");
    const std::string handedWhole = FileText(dir.Path() / "whole.wav");
    EXPECT_EQ(handedPart.size(), handedWhole.size());
    EXPECT_TRUE(handedPart == handedWhole) << "the first difference at byte "
                                           << std::mismatch(handedPart.begin(), handedPart.end(),
                                                            handedWhole.begin(), handedWhole.end())
                                                      .first -
                                                  handedPart.begin();
    const auto wav = test::ReadWav(dir.Path() / "part.wav", 1.0);
    ASSERT_FALSE(wav.contains("error")) << wav.dump();
    EXPECT_GT(wav["frames"].get<std::uint64_t>(), 0u);
  }
}

// The part holds every event before its end as the file holds it and ends each track there,
// as another reader finds it; the notes it counts are the notes it holds.
TEST(PlayedPartTest, ThePartHoldsTheEventsBeforeItsEnd) {
  const std::vector<std::uint8_t> minute = AMinute();
  MidiTiming timing;
  ASSERT_TRUE(MidiTiming::Read(minute, &timing).ok());
  RenderOptions options;
  options.toSeconds = 10;
  const PlayedPart part = PlanPlayedPart(minute, timing, options);
  ASSERT_TRUE(part.end.has_value());
  // To a second past the end, and three ticks more.
  EXPECT_EQ(*part.end, 11u * 320 + 3);
  EXPECT_EQ(part.notes, 11u * 4 + 1 + 1);  // the runs' notes to 11.0 s and the held note

  test::TempDir dir;
  const std::vector<std::uint8_t> cut = CutPlayedPart(minute, *part.end);
  std::ofstream(dir.File("part.mid"), std::ios::binary)
      .write(reinterpret_cast<const char*>(cut.data()), static_cast<std::streamsize>(cut.size()));
  std::ofstream(dir.File("whole.mid"), std::ios::binary)
      .write(reinterpret_cast<const char*>(minute.data()),
             static_cast<std::streamsize>(minute.size()));
  const nlohmann::json partRead = test::ReadWithMido(dir.Path() / "part.mid");
  const nlohmann::json wholeRead = test::ReadWithMido(dir.Path() / "whole.mid");
  ASSERT_FALSE(partRead.contains("error")) << partRead.dump();
  ASSERT_FALSE(wholeRead.contains("error")) << wholeRead.dump();
  ASSERT_EQ(partRead["tracks"].size(), 2u);
  std::size_t notes = 0;
  for (std::size_t t = 0; t < 2; ++t) {
    SCOPED_TRACE(t);
    const nlohmann::json& events = partRead["tracks"][t]["events"];
    nlohmann::json before = nlohmann::json::array();
    for (const nlohmann::json& event : wholeRead["tracks"][t]["events"]) {
      if (event["time"].get<std::uint64_t>() < *part.end)
        before.push_back(event);
    }
    ASSERT_EQ(events.size(), before.size() + 1);
    for (std::size_t i = 0; i < before.size(); ++i)
      EXPECT_EQ(events[i], before[i]) << i;
    EXPECT_EQ(events.back()["type"], "end_of_track");
    EXPECT_EQ(events.back()["time"], *part.end);
    for (const nlohmann::json& event : events)
      notes += event["type"] == "note_on" && event["velocity"].get<int>() > 0 ? 1 : 0;
  }
  EXPECT_EQ(notes, part.notes);
}

}  // namespace
}  // namespace tonwrit::audio
