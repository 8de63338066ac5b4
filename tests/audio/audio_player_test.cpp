#include "audio/audio_player.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/soundfont.h"
#include "audio_test_files.h"
#include "file_size_limit.h"
#include "wait.h"
#include "wav_reader.h"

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
  // The position moves on while this thread waits.
  test::WaitFor([&] { return player.PositionSeconds() > 0.0; });
  EXPECT_GT(player.PositionSeconds(), 0.0);
  EXPECT_LE(player.PositionSeconds(), 1.0);
  player.Stop();
  EXPECT_FALSE(player.IsPlaying());
  EXPECT_EQ(player.PositionSeconds(), 0.0);
  player.Stop();  // twice is harmless
}

// Playing goes on after the player has passed the last event, until the last note has died
// away: stopping at the end of the music would cut its sound off.
TEST(AudioPlayerTest, PlaysUntilTheLastNoteHasDiedAway) {
  TempDir dir;
  TrackBytes track;
  track.Notes({{0, 192, 60}});  // half a second
  AudioPlayer player;
  const AudioOutcome started =
      player.Play(AsBytes(MidiFile({track.Chunk(192)})), {.soundFont = FindSoundFont("").path,
                                                          .drivers = {"file"},
                                                          .outputFile = dir.File("played.wav")});
  ASSERT_TRUE(started.ok()) << started.message;
  test::WaitFor([&] { return !player.IsPlaying(); });
  EXPECT_FALSE(player.IsPlaying());
  EXPECT_DOUBLE_EQ(player.PositionSeconds(), 0.5);
  player.Stop();

  const auto wav = test::ReadWav(dir.File("played.wav"), 0.1);
  ASSERT_FALSE(wav.contains("error")) << wav.dump();
  const auto& rms = wav["rms"];
  // The released note still sounds in the tenth of a second after the end.
  ASSERT_GT(rms.size(), 5U);
  EXPECT_GT(rms[5].get<double>(), 0.001);
}

// An output whose thread ends on a failed write (the file driver's does on a full disk) ends the
// playing with a failure that says why, at its first block or later; the player plays again once
// the disk has room.
TEST(AudioPlayerTest, AnOutputThatGivesOutEndsThePlayingWithItsFailure) {
  struct Case {
    const char* name;
    rlim_t fileBytes;  // the header and a few blocks, or some tenths of a second
  };
  TempDir dir;
  AudioPlayer player;
  for (const Case& c : {Case{"at the first blocks", 1024}, Case{"in the middle", 64 * 1024}}) {
    SCOPED_TRACE(c.name);
    {
      const test::FileSizeLimit full(c.fileBytes);
      const AudioOutcome started = player.Play(OneSecond(), {.soundFont = FindSoundFont("").path,
                                                             .drivers = {"file"},
                                                             .outputFile = dir.File("full.wav")});
      ASSERT_TRUE(started.ok()) << started.message;
      test::WaitFor([&] { return !player.IsPlaying(); });
    }
    const AudioOutcome ended = player.Outcome();
    EXPECT_EQ(ended.result, AudioResult::kNoAudioOutput);
    EXPECT_EQ(ended.message,
              "The audio output stopped: file: Audio file write error: System error : File too "
              "large.");
    // Where the file stopped growing, with the 44 bytes of its header, the player stands still.
    const double written = static_cast<double>(c.fileBytes - 44) / (4 * kDefaultSampleRate);
    EXPECT_NEAR(player.PositionSeconds(), written, 0.01);
    EXPECT_EQ(player.Outcome().message, ended.message);  // it stays said until Stop
    player.Stop();
    EXPECT_TRUE(player.Outcome().ok());
    EXPECT_FALSE(player.IsPlaying());
  }
  const AudioOutcome again = player.Play(OneSecond(), {.soundFont = FindSoundFont("").path,
                                                       .drivers = {"file"},
                                                       .outputFile = dir.File("room.wav")});
  ASSERT_TRUE(again.ok()) << again.message;
  test::WaitFor([&] { return !player.IsPlaying(); });
  EXPECT_TRUE(player.Outcome().ok()) << player.Outcome().message;
  EXPECT_DOUBLE_EQ(player.PositionSeconds(), 1.0);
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

// A desktop run without a sound card (a scripted run, a test of the whole program) names its
// output in the environment; drivers named by the caller still win.
TEST(AudioPlayerTest, TheEnvironmentNamesTheOutput) {
  TempDir dir;
  ::setenv(kAudioDriverVariable, ",file,", 1);
  ::setenv(kAudioFileVariable, dir.File("env.wav").c_str(), 1);
  EXPECT_EQ(SystemAudioDrivers(), std::vector<std::string>{"file"});
  {
    AudioPlayer player;
    const AudioOutcome started = player.Play(
        OneSecond(), {.soundFont = FindSoundFont("").path, .drivers = {}, .outputFile = {}});
    ASSERT_TRUE(started.ok()) << started.message;
    test::WaitFor([&] { return !player.IsPlaying(); });
  }
  const AudioOutcome named = AudioPlayer().Play(
      OneSecond(),
      {.soundFont = FindSoundFont("").path, .drivers = {"nonesuch"}, .outputFile = {}});
  EXPECT_EQ(named.message, "No audio output available: nonesuch: not offered");
  ::unsetenv(kAudioDriverVariable);
  ::unsetenv(kAudioFileVariable);
  EXPECT_EQ(SystemAudioDrivers().front(), "pipewire");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"env.wav"});
  const auto wav = test::ReadWav(dir.File("env.wav"), 0.1);
  EXPECT_FALSE(wav.contains("error")) << wav.dump();
}

}  // namespace
}  // namespace tonwrit::audio
