#include "audio/audio_player.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "audio/soundfont.h"
#include "audio_test_files.h"

namespace tonwrit::audio {
namespace {

using test::AsBytes;
using test::MidiFile;
using test::TempDir;
using test::TrackBytes;
using ::testing::StartsWith;

std::vector<std::uint8_t> OneSecond() {
  TrackBytes track;
  track.Notes({{0, 384, 60}});
  return AsBytes(MidiFile({track.Chunk(384)}));
}

// The file driver stands in for a sound card: it plays in its own thread at the real pace.
TEST(AudioPlayerTest, PlaysInTheBackgroundUntilStopped) {
  TempDir dir;
  AudioPlayer player;
  EXPECT_FALSE(player.IsPlaying());
  EXPECT_EQ(player.PositionSeconds(), 0.0);
  const AudioOutcome started = player.Play(OneSecond(), {.soundFont = FindSoundFont("").path,
                                                         .drivers = {"file"},
                                                         .outputFile = dir.File("played.wav")});
  ASSERT_TRUE(started.ok()) << started.message;
  EXPECT_TRUE(player.IsPlaying());
  EXPECT_DOUBLE_EQ(player.LengthSeconds(), 1.0);
  // The position moves on while this thread waits (at most a few seconds, then it fails).
  for (int i = 0; i < 500 && player.PositionSeconds() == 0.0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(player.PositionSeconds(), 0.0);
  EXPECT_LE(player.PositionSeconds(), 1.0);
  player.Stop();
  EXPECT_FALSE(player.IsPlaying());
  EXPECT_EQ(player.PositionSeconds(), 0.0);
  player.Stop();  // twice is harmless
}

TEST(AudioPlayerTest, NoAudioOutputIsOneClearFailure) {
  TempDir dir;
  AudioPlayer player;
  const AudioOutcome unknown =
      player.Play(OneSecond(),
                  {.soundFont = FindSoundFont("").path, .drivers = {"nonesuch"}, .outputFile = {}});
  EXPECT_EQ(unknown.result, AudioResult::kNoAudioOutput);
  EXPECT_EQ(unknown.message, "No audio output available: nonesuch: not offered");

  const AudioOutcome failed =
      player.Play(OneSecond(), {.soundFont = FindSoundFont("").path,
                                .drivers = {"nonesuch", "file"},
                                .outputFile = dir.File("missing/played.wav")});
  EXPECT_EQ(failed.result, AudioResult::kNoAudioOutput);
  EXPECT_THAT(failed.message,
              StartsWith("No audio output available: nonesuch: not offered; file: "));
  EXPECT_FALSE(player.IsPlaying());
  EXPECT_TRUE(dir.Names().empty());
}

}  // namespace
}  // namespace tonwrit::audio
