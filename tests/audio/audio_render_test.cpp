/*
 * Renders small MIDI pieces made in the test to files in a temporary directory, then checks the
 * audio, the outcome and what is left on the disk. The fixture's tests start from options that
 * name a SoundFont and change them before they call RenderAudio; the WAV helpers read back frames
 * and loudness. Lengths are compared with a tolerance of one block of 64 frames, since audio ends
 * on a block. The last two tests need no SoundFont: one counts open descriptors after failed
 * reads, the other checks lengths and sizes estimated from the timing alone.
 */
#include "audio/audio_render.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "audio/soundfont.h"
#include "audio_test_files.h"
#include "open_descriptors.h"
#include "wav_reader.h"

namespace tonwrit::audio {
namespace {

namespace fs = std::filesystem;
using test::AsBytes;
using test::FileSizeLimit;
using test::MidiFile;
using test::TempDir;
using test::TrackBytes;
using test::TwoNotes;
using ::testing::Each;
using ::testing::Le;

// A note sounds well above this level (RMS, of full scale).
constexpr double kSounding = 1e-3;
// Silence is at most one step of 16 bits: the file writer rounds the engine's tiny negative
// values (far below a step) down to -1.
constexpr double kSilent = 1.0 / 32768 + 1e-9;

RenderOptions Options() {
  RenderOptions options;
  options.soundFont = FindSoundFont("").path;
  return options;
}

class AudioRenderTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test renders with
  // an empty SoundFont path.
  void SetUp() override {
    options = Options();
    ASSERT_FALSE(options.soundFont.empty())
        << "no SoundFont installed: run scripts/install-deps.sh";
  }
  TempDir dir;
  // GoogleTest makes a new fixture for each test, so a test may change these without affecting the
  // next one.
  RenderOptions options;
};

TEST_F(AudioRenderTest, LastsTheMusicAndATailOfAtMostTwoSeconds) {
  RenderedAudio rendered;
  const AudioOutcome done = RenderAudio(TwoNotes(), dir.File("two.wav"), options, &rendered);
  ASSERT_TRUE(done.ok()) << done.message;

  const auto wav = test::ReadWav(dir.Path() / "two.wav", 0.2);
  ASSERT_FALSE(wav.contains("error")) << wav.dump();
  EXPECT_EQ(wav["rate"], 44100);
  EXPECT_EQ(wav["channels"], 2);
  EXPECT_EQ(wav["width"], 2);
  EXPECT_EQ(wav["frames"].get<std::uint64_t>(), rendered.frames);
  EXPECT_EQ(rendered.sampleRate, 44100);
  const double seconds = rendered.Seconds();
  EXPECT_GT(seconds, test::kTwoNotesSeconds);  // the last note dies away
  // The tail may run past its limit by the rest of a block: 64 frames at 44100 Hz are about 1.5
  // ms.
  EXPECT_LE(seconds, test::kTwoNotesSeconds + kMaxTailSeconds + 64.0 / 44100);
  // Every fifth of a second of the two notes sounds.
  const auto& rms = wav["rms"];
  // Windows are 0.2 s long: 0 to 4 cover 0 to 1.0 s, within the first note, and 9 to 11 cover 1.8
  // to 2.4 s, the second note.
  for (int window : {0, 1, 2, 3, 4, 9, 10, 11})
    EXPECT_GT(rms[window].get<double>(), kSounding) << "window " << window;
}

TEST_F(AudioRenderTest, MusicWithoutNotesIsSilentForItsLength) {
  TrackBytes track;
  // With no tempo event the MIDI default of 120 quarter notes per minute holds, so the 768 ticks
  // below are 4 quarters of 0.5 s, or 2.0 s.
  track.Add(0, {0xC0, 0x10});  // a program change, and nothing to play
  RenderedAudio rendered;
  ASSERT_TRUE(
      RenderAudio(AsBytes(MidiFile({track.Chunk(768)})), dir.File("rest.wav"), options, &rendered)
          .ok());
  // Nothing dies away: the audio ends with the music, at the block that reaches its end.
  EXPECT_GE(rendered.Seconds(), 2.0);
  EXPECT_LT(rendered.Seconds(), 2.0 + 64.0 / 44100);
  const auto wav = test::ReadWav(dir.Path() / "rest.wav", 1.0);
  // Two seconds are 88200 frames, which is not a multiple of 64; the 1379 blocks that reach the
  // end hold 88256. The 56 frames over make a short third window.
  ASSERT_EQ(wav["rms"].size(), 3u) << wav.dump();
  EXPECT_THAT(wav["rms"].get<std::vector<double>>(), Each(Le(kSilent)));
}

TEST_F(AudioRenderTest, AnExcerptIsTheSameStretchOfTheWhole) {
  ASSERT_TRUE(RenderAudio(TwoNotes(), dir.File("whole.wav"), options).ok());
  struct Case {
    const char* name;
    double from;
    std::optional<double> to;
    // A negative value marks the case that runs to the end, whose length is checked against the
    // whole file instead.
    double seconds;  // at least; at most a block more
  };
  const std::vector<Case> cases = {
      {"from the middle of a note into the next", 0.5, 2.0, 1.5},
      {"from the start", 0.0, 0.25, 0.25},
      {"from the silence between to the end", 1.5, std::nullopt, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The options carry over from one case to the next, so both ends are set every time; an empty
    // toSeconds means to the end of the music.
    options.fromSeconds = c.from;
    options.toSeconds = c.to;
    RenderedAudio rendered;
    ASSERT_TRUE(RenderAudio(TwoNotes(), dir.File("part.wav"), options, &rendered).ok());
    // The excerpt's first frame in the whole file, such as 0.5 * 44100 = 22050. The cases use
    // starts that fall exactly on a frame.
    const auto offset = static_cast<std::uint64_t>(c.from * 44100);
    const auto same = test::CompareWav(dir.Path() / "part.wav", dir.Path() / "whole.wav", offset);
    EXPECT_TRUE(same["same"].get<bool>()) << same.dump();
    if (c.seconds >= 0) {
      EXPECT_GE(rendered.Seconds(), c.seconds);
      EXPECT_LT(rendered.Seconds(), c.seconds + 64.0 / 44100);
    } else {
      // To the end: the rest of the whole, which ends at the block where the last voice has
      // died away; the excerpt's blocks start elsewhere, so its end may differ by a block.
      const auto whole = same["whole_frames"].get<std::int64_t>();
      // The subtraction is done on signed values, as the excerpt may end before or after the whole
      // does.
      EXPECT_LT(std::abs(static_cast<std::int64_t>(offset + rendered.frames) - whole), 64);
    }
  }
}

TEST_F(AudioRenderTest, TheSampleRateIsTheOneAsked) {
  options.sampleRate = 22050;
  RenderedAudio rendered;
  ASSERT_TRUE(RenderAudio(TwoNotes(), dir.File("low.wav"), options, &rendered).ok());
  const auto wav = test::ReadWav(dir.Path() / "low.wav", 1.0);
  EXPECT_EQ(wav["rate"], 22050);
  EXPECT_GT(rendered.Seconds(), test::kTwoNotesSeconds);
  // A block lasts longer at the lower rate, about 2.9 ms, so the tolerance is worked out from
  // 22050.
  EXPECT_LE(rendered.Seconds(), test::kTwoNotesSeconds + kMaxTailSeconds + 64.0 / 22050);
}

TEST_F(AudioRenderTest, TheExtensionChoosesAnOfferedFormat) {
  const std::vector<AudioFormat> formats = OfferedAudioFormats();
  ASSERT_FALSE(formats.empty());
  EXPECT_EQ(formats[0].extension, ".wav");
  // The first four bytes of each format. A format offered without an entry here makes at() throw
  // below, so a new one must be added to this map.
  const std::map<std::string, std::string> magic = {
      {".wav", "RIFF"}, {".flac", "fLaC"}, {".ogg", "OggS"}};
  for (const AudioFormat& format : formats) {
    SCOPED_TRACE(format.extension);
    const std::string name = "upper" + format.extension;
    std::string shouted = name;
    // The whole name goes to upper case, as in UPPER.WAV, to show that the case of the extension
    // does not matter.
    std::transform(shouted.begin(), shouted.end(), shouted.begin(), ::toupper);
    ASSERT_TRUE(RenderAudio(TwoNotes(), dir.File(shouted), options).ok());
    EXPECT_EQ(test::ReadText(dir.Path() / shouted).substr(0, 4), magic.at(format.extension));
  }

  // Joined in the order offered, because the error message is compared word for word.
  std::string offered;
  for (const AudioFormat& format : formats)
    offered += (offered.empty() ? "" : ", ") + format.extension;
  // An extension that is not offered, none at all, and an offered one that is not the last: only
  // the last one counts.
  for (const char* name : {"song.mp3", "song", "song.wav.txt"}) {
    SCOPED_TRACE(name);
    const AudioOutcome done = RenderAudio(TwoNotes(), dir.File(name), options);
    EXPECT_EQ(done.result, AudioResult::kUnknownFormat);
    EXPECT_EQ(done.message, std::string("Unknown audio format: ") + name +
                                "; the formats offered are " + offered);
    EXPECT_FALSE(fs::exists(dir.Path() / name));
  }
}

TEST_F(AudioRenderTest, AFailureLeavesNoFileAndAnExistingOneAsItWas) {
  // These three entries are all that the directory may hold after each case; old.wav is also the
  // target of most cases, so its bytes show whether a failed render touched it.
  fs::create_directory(dir.Path() / "folder.wav");
  test::WriteText(dir.Path() / "old.wav", "old bytes");
  test::WriteText(dir.Path() / "text.sf2", "not a SoundFont");
  std::atomic<bool> cancel = false;
  struct Case {
    const char* name;
    std::string target;
    std::function<AudioOutcome()> render;
    AudioResult result;
    std::string message;
  };
  const std::string old = dir.File("old.wav");
  const std::vector<Case> cases = {
      {"a folder that does not exist", dir.File("missing/out.wav"),
       [&] { return RenderAudio(TwoNotes(), dir.File("missing/out.wav"), options); },
       AudioResult::kCantWrite, "Can't write audio file"},
      {"a folder in the way", dir.File("folder.wav"),
       [&] { return RenderAudio(TwoNotes(), dir.File("folder.wav"), options); },
       AudioResult::kCantWrite, "Can't write audio file"},
      {"the disk full after 64 kB", old,
       [&] {
         // The limit has to live until RenderAudio returns. The music alone needs 2.4 * 44100 * 4
         // = 423360 bytes, so writing fails part way and not at the opening of the file.
         const FileSizeLimit limit(64 * 1024);
         return RenderAudio(TwoNotes(), old, options);
       },
       AudioResult::kCantWrite, "Can't write audio file"},
      {"cancelled half way", old,
       [&] {
         // Each case that needs other options changes a copy, so the cases do not depend on their
         // order.
         RenderOptions cancelling = options;
         cancelling.cancel = &cancel;
         cancelling.progress = [&](double done) {
           // The flag is raised from inside the render, by its own progress call, so the cancel
           // comes after audio has been made. It stays raised, which is harmless to the later
           // cases because their options do not point to it.
           if (done >= 0.5)
             cancel = true;
         };
         return RenderAudio(TwoNotes(), old, cancelling);
       },
       AudioResult::kCancelled, "Cancelled"},
      {"a file that is no SoundFont", old,
       [&] {
         RenderOptions bad = options;
         bad.soundFont = dir.File("text.sf2");
         return RenderAudio(TwoNotes(), old, bad);
       },
       AudioResult::kBadSoundFont, "Error: Can't read SoundFont file " + dir.File("text.sf2")},
      {"no MIDI data", old, [&] { return RenderAudio(AsBytes("MThd"), old, options); },
       AudioResult::kBadMidi, "Can't read the MIDI data: no MIDI file header"},
      {"an excerpt after the end", old,
       [&] {
         RenderOptions late = options;
         // Past the 2.4 s of the two notes; the message gives both times with two decimals.
         late.fromSeconds = 3;
         return RenderAudio(TwoNotes(), old, late);
       },
       AudioResult::kEmptyExcerpt,
       "The excerpt starts at 3.00 s, after the end of the music (2.40 s)"},
      {"an excerpt that ends before it starts", old,
       [&] {
         RenderOptions backwards = options;
         backwards.fromSeconds = 1;
         backwards.toSeconds = 0.5;
         return RenderAudio(TwoNotes(), old, backwards);
       },
       AudioResult::kEmptyExcerpt, "The excerpt ends before it starts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AudioOutcome done = c.render();
    EXPECT_EQ(done.result, c.result);
    EXPECT_EQ(done.message, c.message);
    // The exact list also rules out a temporary file left behind by the failed render.
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"folder.wav", "old.wav", "text.sf2"}));
    EXPECT_EQ(test::ReadText(old), "old bytes");
  }
}

TEST_F(AudioRenderTest, ReplacingAFileKeepsItsPermissionBits) {
  test::WriteText(dir.Path() / "kept.wav", "old");
  // A mode unlike the 0644 that a new file gets under the common umask, so a replacement that did
  // not copy the bits would show.
  ASSERT_EQ(chmod(dir.File("kept.wav").c_str(), 0640), 0);
  // The link is relative, and the render goes through it: the file it points to must get the new
  // bytes while the link itself stays a link.
  fs::create_symlink("kept.wav", dir.Path() / "link.wav");
  ASSERT_TRUE(RenderAudio(TwoNotes(), dir.File("link.wav"), options).ok());
  EXPECT_TRUE(fs::is_symlink(dir.Path() / "link.wav"));
  struct stat info {};
  ASSERT_EQ(stat(dir.File("kept.wav").c_str(), &info), 0);
  // The mask drops the file type, which st_mode holds as well.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(test::ReadText(dir.Path() / "kept.wav").substr(0, 4), "RIFF");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"kept.wav", "link.wav"}));
}

TEST_F(AudioRenderTest, ProgressGrowsToTheWhole) {
  std::vector<double> seen;
  options.progress = [&](double done) { seen.push_back(done); };
  // With a start inside the music, the last value shows that progress is measured over the excerpt
  // and still ends at exactly 1.0.
  options.fromSeconds = 0.6;
  ASSERT_TRUE(RenderAudio(TwoNotes(), dir.File("p.wav"), options).ok());
  ASSERT_GT(seen.size(), 100u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  // Sorted and without equal neighbours means that each value is greater than the one before.
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());  // only changes
  EXPECT_EQ(seen.back(), 1.0);
}

// A MIDI file that opens but cannot be read (a folder) is closed again, ten times over.
TEST(ReadMidiFileTest, AFileThatCannotBeReadLeavesNoDescriptorOpen) {
  const std::optional<std::vector<int>> before = test::OpenDescriptors();
  // Without a list to compare there is nothing to check, so the test is skipped and does not pass
  // by accident.
  if (!before)
    GTEST_SKIP() << "the open descriptors cannot be listed here (no /proc/self/fd)";
  TempDir dir;
  for (int i = 0; i < 10; ++i) {
    std::vector<std::uint8_t> midi;
    const AudioOutcome read = ReadMidiFile(dir.Path().string(), &midi);
    EXPECT_EQ(read.result, AudioResult::kBadMidi);
    EXPECT_EQ(read.message, "Can't read the MIDI file " + dir.Path().string());
  }
  // The descriptor numbers themselves are compared, so one left open by any of the ten reads would
  // show up as an extra entry.
  EXPECT_EQ(test::OpenDescriptors(), before);
}

TEST(AudioBudgetTest, TheLengthIsKnownBeforeRendering) {
  TrackBytes track;
  // At the default tempo a second is 2 quarters of 192 ticks, so the hour is 1382400 ticks.
  track.Notes({{0, 192 * 2 * 3600}});  // an hour at 120 per minute
  MidiTiming timing;
  ASSERT_TRUE(MidiTiming::Read(AsBytes(MidiFile({track.Chunk(192 * 2 * 3600)})), &timing).ok());
  RenderOptions options;
  const AudioEstimate hour = EstimateAudio(timing, options);
  EXPECT_DOUBLE_EQ(hour.seconds, 3600 + kMaxTailSeconds);
  // A 44-byte header and 4 bytes a frame, two channels of 16 bits: 3602 s give 158848200 frames
  // and 635392844 bytes.
  EXPECT_EQ(hour.bytes, 44 + 4 * static_cast<std::uint64_t>(3602 * 44100));

  struct Case {
    const char* name;
    double from;
    std::optional<double> to;
    int sampleRate;
    double seconds;
  };
  // An excerpt that ends within the music has no tail: 70.5 - 10 = 60.5 s. An end past the music
  // is cut to it and the tail is added: 3600 - 3000 + 2 = 602 s.
  const std::vector<Case> cases = {
      {"an excerpt", 10, 70.5, 44100, 60.5},
      {"to beyond the end", 3000, 5000, 44100, 602},
      {"another rate", 0, 1, 8000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    options.fromSeconds = c.from;
    options.toSeconds = c.to;
    options.sampleRate = c.sampleRate;
    const AudioEstimate estimate = EstimateAudio(timing, options);
    EXPECT_DOUBLE_EQ(estimate.seconds, c.seconds);
    EXPECT_EQ(estimate.bytes, 44 + 4 * static_cast<std::uint64_t>(c.seconds * c.sampleRate));
  }

  // The estimate is given as seconds and bytes, followed by the bytes that may be used. Both
  // limits are inclusive: 7200 s and 100 of 100 bytes still fit, while a hundredth of a second or
  // one byte more does not.
  EXPECT_EQ(CheckAudioBudget({7200, 100}, 100), AudioBudget::kFits);
  EXPECT_EQ(CheckAudioBudget({7200.01, 100}, 1000), AudioBudget::kTooLong);
  EXPECT_EQ(CheckAudioBudget({60, 101}, 100), AudioBudget::kTooBig);
}

}  // namespace
}  // namespace tonwrit::audio
