/*
 * Plans exports without rendering them and checks what is known beforehand: the format, the
 * seconds of audio and the limit they would pass. MusicOf makes MIDI data of a given length,
 * PlanExport fills an ExportPlan from it, and the plan is read only if the outcome is ok. Exceeded
 * then puts the limit named by the budget into words.
 */
#include "audio/export_plan.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/midi_timing.h"
#include "audio_test_files.h"

namespace tonwrit::audio {
namespace {

using test::AsBytes;
using test::MidiFile;
using test::TempDir;
using test::TrackBytes;

// 192 ticks per quarter note and two quarter notes per second: 384.
constexpr std::uint32_t kTicksPerSecond = 192 * 2;  // at 120 quarter notes per minute

// One note held from tick 0 to the end of the track, so ten seconds are 3840 ticks.
std::vector<std::uint8_t> MusicOf(std::uint32_t seconds) {
  TrackBytes track;
  track.Notes({{0, seconds * kTicksPerSecond}});
  return AsBytes(MidiFile({track.Chunk(seconds * kTicksPerSecond)}));
}

TEST(ExportPlanTest, TheFormatTheTimingAndTheBudgetAreKnownBeforeRendering) {
  const TempDir dir;
  const std::string wav = (dir.Path() / "song.wav").string();
  const std::vector<std::uint8_t> notMidi = AsBytes("MThd\0\0\0\6");
  MidiTiming unread;
  // The expected text comes from the reader itself, so the plan must pass that message on
  // unchanged.
  const std::string badMidi = MidiTiming::Read(notMidi, &unread).message;
  // An empty text would match any message in the StartsWith check below.
  ASSERT_FALSE(badMidi.empty());

  // Those that fail tell why; the others what they would render and what it passes.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> midi;
    std::string path;
    double from;
    std::optional<double> to;
    AudioResult result;
    std::string message;  // its start
    AudioBudget budget;
    std::string exceeded;
    double seconds;
  };
  const std::string gone = (dir.Path() / "gone" / "song.wav").string();
  const std::string mp3 = (dir.Path() / "song.mp3").string();
  const AudioResult ok = AudioResult::kOk;
  const AudioBudget fits = AudioBudget::kFits;
  // An open end adds the longest tail to the music, so ten seconds become 10 + kMaxTailSeconds. A
  // set end adds none: from 60 to 120 is exactly 60, which brings the three-hour piece within the
  // budget. A missing folder does not fail the plan.
  const Case cases[] = {
      {"a short piece", MusicOf(10), wav, 0, {}, ok, "", fits, "", 10 + kMaxTailSeconds},
      {"three hours",
       MusicOf(3 * 3600),
       wav,
       0,
       {},
       ok,
       "",
       AudioBudget::kTooLong,
       "2 hours",
       3 * 3600 + kMaxTailSeconds},
      {"a minute of three hours", MusicOf(3 * 3600), wav, 60, 120, ok, "", fits, "", 60},
      {"a folder that isn't there",
       MusicOf(10),
       gone,
       0,
       {},
       ok,
       "",
       fits,
       "",
       10 + kMaxTailSeconds},
      {"an unknown format",
       MusicOf(10),
       mp3,
       0,
       {},
       AudioResult::kUnknownFormat,
       "Unknown audio format: song.mp3; the formats offered are .wav",
       fits,
       "",
       0},
      {"no MIDI file", notMidi, wav, 0, {}, AudioResult::kBadMidi, badMidi, fits, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderOptions options;
    options.fromSeconds = c.from;
    options.toSeconds = c.to;
    ExportPlan plan;
    const AudioOutcome planned = PlanExport(c.midi, c.path, options, &plan);
    EXPECT_EQ(planned.result, c.result);
    EXPECT_THAT(planned.message, ::testing::StartsWith(c.message));
    // The seconds and the budget in the failing rows are fillers, never compared.
    if (!planned.ok())
      continue;
    EXPECT_EQ(plan.format.extension, ".wav");
    EXPECT_DOUBLE_EQ(plan.estimate.seconds, c.seconds);
    EXPECT_EQ(plan.budget, c.budget);
    EXPECT_EQ(plan.Exceeded(), c.exceeded);
  }
}

TEST(ExportPlanTest, TheFreeSpaceIsThatOfTheFilesFolder) {
  const TempDir dir;
  const std::uint64_t free = FreeBytesFor((dir.Path() / "song.wav").string());
  EXPECT_GT(free, 0U);
  // UINT64_MAX is the answer for a folder that isn't there, so a real folder must give less.
  EXPECT_LT(free, UINT64_MAX);
  EXPECT_EQ(FreeBytesFor((dir.Path() / "gone" / "song.wav").string()), UINT64_MAX);
  // Too big tells the space it passes.
  ExportPlan plan;
  // Filled by hand, without PlanExport. A kB is 1000 bytes here: 1500 reads as 1.5 kB.
  plan.freeBytes = 1500;
  plan.budget = AudioBudget::kTooBig;
  EXPECT_EQ(plan.Exceeded(), "the 1.5 kB free");
}

}  // namespace
}  // namespace tonwrit::audio
