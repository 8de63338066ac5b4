/*
 * Renders MIDI through RenderBrowserAudio into an open file descriptor, then decodes the result
 * with an outside program and compares it with a WAV or with the reported frames. Render opens the
 * file and passes on the fixture's options, so a test sets those first; Decoded picks the decoder
 * from the file's first bytes and yields the same JSON as reading a WAV. The failure test sends
 * full disks, a read-only file, broken MIDI data and a cancel through one table.
 */
#include "audio/browser_audio.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audio/soundfont.h"
#include "audio_test_files.h"
#include "common/io/unique_fd.h"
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

class BrowserAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options.soundFont = FindSoundFont("").path;
    ASSERT_FALSE(options.soundFont.empty())
        << "no SoundFont installed: run scripts/install-deps.sh";
  }

  // Renders into a new file named name: the outcome.
  AudioOutcome Render(const std::string& name, RenderedAudio* rendered = nullptr,
                      std::span<const std::uint8_t> midi = {}) {
    // Has to be a named local: RenderBrowserAudio gets a view of these bytes, not a copy. Empty
    // midi stands for the two notes, so this helper cannot be used to try empty input.
    const std::vector<std::uint8_t> twoNotes = TwoNotes();
    // An existing file is emptied first, so cases can use the same name again without old bytes
    // left at the end.
    const UniqueFd file(::open(dir.File(name).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644));
    EXPECT_TRUE(file);
    return RenderBrowserAudio(midi.empty() ? twoNotes : midi, file.Get(), options, rendered);
  }

  // The file decoded to 16-bit WAV by a decoder of its own (mpg123 for MP3: it drops the
  // encoder's delay and padding as the file's LAME frame gives them; oggdec for Ogg Vorbis).
  nlohmann::json Decoded(const std::string& name, double windowSeconds) {
    const std::string out = dir.File(name + ".wav");
    // The content decides and not the name, since a test may use a name without an extension, such
    // as "rate".
    const std::string command = (test::ReadText(dir.Path() / name).substr(0, 4) == "OggS"
                                     ? "oggdec -Q -o '" + out + "' '"
                                     : "mpg123 -q -w '" + out + "' '") +
                                dir.File(name) + "' 2>&1";
    // A missing decoder ends up here too, as the shell then returns a nonzero status; the caller
    // finds the "error" key and prints it.
    if (std::system(command.c_str()) != 0)
      return {{"error", command + " failed (decoders: run scripts/install-deps.sh)"}};
    return test::ReadWav(out, windowSeconds);
  }

  TempDir dir;
  RenderOptions options;
};

// The loudness of each fifth of a second, decoded, is the WAV's: the same music at the same
// times, nothing shifted by the encoder's delay.
void ExpectSameLoudness(const nlohmann::json& decoded, const nlohmann::json& wav) {
  const auto& a = decoded["rms"];
  const auto& b = wav["rms"];
  // A fatal check, because the loop uses the size of one list to index both.
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double x = a[i].get<double>();
    const double y = b[i].get<double>();
    // Five percent of the louder value, plus a fixed part so that near silence is not held to a
    // tolerance of almost zero: at 0.1 the difference may be 0.006.
    EXPECT_NEAR(x, y, 0.05 * std::max(x, y) + 1e-3) << "window " << i;
  }
}

TEST_F(BrowserAudioTest, TheMp3DecodesToTheWavsFramesAndSound) {
  struct Case {
    const char* name;
    double from;
    std::optional<double> to;
  };
  const std::vector<Case> cases = {
      {"the whole", 0, std::nullopt},
      {"from the middle of a note into the next", 0.5, 2.0},
      {"from the silence between to the end", 1.5, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    options.fromSeconds = c.from;
    options.toSeconds = c.to;
    // The WAV made with the same options is the reference for both the frame count and the
    // loudness.
    RenderedAudio asWav;
    ASSERT_TRUE(RenderAudio(TwoNotes(), dir.File("part.wav"), options, &asWav).ok());
    RenderedAudio rendered;
    const AudioOutcome done = Render("part.mp3", &rendered);
    ASSERT_TRUE(done.ok()) << done.message;
    EXPECT_EQ(rendered.frames, asWav.frames);
    EXPECT_EQ(rendered.sampleRate, 44100);

    const std::string bytes = test::ReadText(dir.Path() / "part.mp3");
    // A variable bit rate stream, its first frame the LAME/Xing frame.
    EXPECT_NE(bytes.substr(0, 400).find("Xing"), std::string::npos);
    // Both marks are looked for near the start only, as the frame that carries them must come
    // first for a decoder to use it.
    EXPECT_NE(bytes.substr(0, 400).find("LAME"), std::string::npos);
    const auto decoded = Decoded("part.mp3", 0.2);
    ASSERT_FALSE(decoded.contains("error")) << decoded.dump();
    EXPECT_EQ(decoded["rate"], 44100);
    EXPECT_EQ(decoded["channels"], 2);
    // Exact equality holds only if the decoder has dropped all of the encoder's delay and padding.
    EXPECT_EQ(decoded["frames"].get<std::uint64_t>(), rendered.frames);
    ExpectSameLoudness(decoded, test::ReadWav(dir.Path() / "part.wav", 0.2));
  }
}

TEST_F(BrowserAudioTest, TheFormatFollowsTheSampleRate) {
  struct Case {
    int rate;
    const char* name;  // of the format
    const char* mimeType;
  };
  // MP3 where MPEG defines the rate, else Ogg Vorbis, which takes any.
  const std::vector<Case> cases = {
      {8000, "MP3", "audio/mpeg"},        {22050, "MP3", "audio/mpeg"},
      {48000, "MP3", "audio/mpeg"},       {44000, "Ogg Vorbis", "audio/ogg"},
      {96000, "Ogg Vorbis", "audio/ogg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const std::optional<BrowserAudioFormat> format = FindBrowserAudioFormat(c.rate);
    ASSERT_TRUE(format);
    EXPECT_EQ(format->name, c.name);
    EXPECT_EQ(format->mimeType, c.mimeType);
    options.sampleRate = c.rate;
    RenderedAudio rendered;
    // The name has no extension, so it is the sample rate alone that chooses the format.
    const AudioOutcome done = Render("rate", &rendered);
    ASSERT_TRUE(done.ok()) << done.message;
    EXPECT_EQ(rendered.sampleRate, c.rate);
    // Two truths are compared, so an MP3 that starts with OggS fails just as an Ogg file that does
    // not.
    EXPECT_EQ(test::ReadText(dir.Path() / "rate").substr(0, 4) == "OggS",
              format->name == "Ogg Vorbis");
    const auto decoded = Decoded("rate", 0.2);
    ASSERT_FALSE(decoded.contains("error")) << decoded.dump();
    EXPECT_EQ(decoded["rate"], c.rate);
    EXPECT_EQ(decoded["frames"].get<std::uint64_t>(), rendered.frames);
  }
  EXPECT_EQ(FindBrowserAudioFormat()->name, "MP3");
}

TEST_F(BrowserAudioTest, AFailureOrACancelIsReported) {
  ASSERT_TRUE(Render("whole.mp3").ok());
  // The size of a complete render, from which the limits below are taken so that they fall half
  // way and one byte short.
  const auto size = static_cast<rlim_t>(fs::file_size(dir.Path() / "whole.mp3"));
  std::atomic<bool> cancel = false;
  auto limited = [&](rlim_t bytes) {
    // The limit is set when the case runs and lifted when its render returns, not while the table
    // is built. The byte count is captured by value because the parameter is gone by then.
    return [this, bytes] {
      const FileSizeLimit limit(bytes);
      return Render("out.mp3");
    };
  };
  struct Case {
    const char* name;
    std::function<AudioOutcome()> render;
    AudioResult result;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"the disk full after 1 kB", limited(1024), AudioResult::kCantWrite,
       "Can't write audio file"},
      {"the disk full half way", limited(size / 2), AudioResult::kCantWrite,
       "Can't write audio file"},
      // The last frames go out as the stream ends.
      {"the disk full at the last byte", limited(size - 1), AudioResult::kCantWrite,
       "Can't write audio file"},
      {"a file open for reading only",
       [&] {
         // The file must exist beforehand, as the open below does not create it.
         test::WriteText(dir.Path() / "read-only.mp3", "");
         const UniqueFd file(::open(dir.File("read-only.mp3").c_str(), O_RDONLY));
         return RenderBrowserAudio(TwoNotes(), file.Get(), options);
       },
       AudioResult::kCantWrite, "Can't write audio file"},
      {"no MIDI data", [&] { return Render("out.mp3", nullptr, AsBytes("MThd")); },
       AudioResult::kBadMidi, "Can't read the MIDI data: no MIDI file header"},
      // Last: it leaves the options cancelling.
      {"cancelled half way",
       [&] {
         // This changes the fixture's own options, since Render reads those; a case placed after
         // it would be cancelled as well.
         options.cancel = &cancel;
         options.progress = [&](double done) {
           if (done >= 0.5)
             cancel = true;
         };
         return Render("out.mp3");
       },
       AudioResult::kCancelled, "Cancelled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AudioOutcome done = c.render();
    EXPECT_EQ(done.result, c.result);
    EXPECT_EQ(done.message, c.message);
  }
  // Shows that the progress call did reach one half and raised the flag.
  EXPECT_TRUE(cancel);
}

}  // namespace
}  // namespace tonwrit::audio
