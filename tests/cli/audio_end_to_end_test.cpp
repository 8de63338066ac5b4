// Runs the built tonwrit-cli with --audio as a user would, and reads what it writes with
// independent readers (Python's wave module, mido) and the engine's own command.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/soundfont.h"
#include "cli_runner.h"
#include "temp_dir.h"
#include "wav_reader.h"

namespace tonwrit::test {
namespace {

namespace fs = std::filesystem;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::Le;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

const std::string kStatusLines =
    "Read text file...\nTranslate Midi signals...\nReady writing Midi file.\n";
const std::string kAudioStatusLines = "Render audio file...\nReady writing audio file.\n";
constexpr double kRate = 44100;
constexpr double kBlock = 64 / kRate;  // the engine makes sound in blocks of 64 frames
constexpr double kSounding = 1e-3;     // RMS of a second in which a note starts
// Silence is at most one step of 16 bits (the file writer rounds tiny negative values down).
constexpr double kSilent = 1.0 / 32768 + 1e-9;

std::string SoundFont() {
  return audio::FindSoundFont("").path;
}

// Files of the tool grow to 64 kB at most: the MIDI file fits, the audio does not.
RunOptions FullDisk() {
  RunOptions options;
  options.fileSizeLimit = 64 * 1024;
  return options;
}

RunOptions WithSoundFontVariable(const std::string& value) {
  RunOptions options;
  options.environment = {{"TONWRIT_SOUNDFONT", value}};
  return options;
}

double Seconds(const nlohmann::json& wav) {
  return wav["frames"].get<double>() / wav["rate"].get<double>();
}

TEST(CliAudioTest, TheExampleSoundsWhereItsNotesDoAndMatchesTheEnginesCommand) {
  TempDir dir;
  const std::string examples = TONWRIT_EXAMPLES_DIR;
  const CliRun run =
      RunTool(dir.Path(), {examples + "/poem.txt", "-e", examples + "/band.json", "-o", "poem.mid",
                           "--audio", "poem.wav", "--soundfont", SoundFont()});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err, kStatusLines + kAudioStatusLines);
  EXPECT_THAT(run.out, StartsWith("Output: poem.mid\n"));
  EXPECT_THAT(run.out, MatchesRegex("(.|\n)*\nAudio: poem.wav, [0-9]+\\.[0-9][0-9] seconds at "
                                    "44100 Hz\n"));

  const auto midi = MidiNoteSeconds(dir.Path() / "poem.mid");
  const auto wav = ReadWav(dir.Path() / "poem.wav", 1.0);
  ASSERT_FALSE(midi.contains("error")) << midi.dump();
  ASSERT_FALSE(wav.contains("error")) << wav.dump();
  EXPECT_EQ(wav["rate"], 44100);
  EXPECT_EQ(wav["channels"], 2);
  EXPECT_EQ(wav["width"], 2);
  // The music at its tempo, then the last voices die away within 2 s.
  const double length = midi["length"];
  EXPECT_GT(Seconds(wav), length);
  EXPECT_LE(Seconds(wav), length + 2.0 + kBlock);
  const auto& rms = wav["rms"];
  for (double start : midi["note_on_seconds"]) {
    // A note late in a second sounds mostly in the next one.
    const auto second = static_cast<std::size_t>(start);
    const double level = std::max(rms[second].get<double>(),
                                  second + 1 < rms.size() ? rms[second + 1].get<double>() : 0.0);
    EXPECT_GT(level, kSounding) << "a note starts at " << start << " s";
  }

  // The engine's command renders the same MIDI file with the same SoundFont and rate. Its
  // player goes on for a fixed grace of 2 s after the last voice has died away (for the
  // reverb); everything before is the same, sample for sample. So our audio must be exactly
  // the start of its, and its be longer by that grace (give or take a block).
  if (std::string(TONWRIT_FLUIDSYNTH).empty())
    GTEST_SKIP() << "the fluidsynth command is not installed";
  WriteText(dir.Path() / "empty.cfg", "");  // no user or system configuration
  const std::string command = std::string("'") + TONWRIT_FLUIDSYNTH + "' -q -n -i -f '" +
                              dir.File("empty.cfg") + "' -F '" + dir.File("reference.wav") +
                              "' -r 44100 '" + SoundFont() + "' '" + dir.File("poem.mid") +
                              "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const auto same = CompareWav(dir.Path() / "poem.wav", dir.Path() / "reference.wav", 0);
  EXPECT_TRUE(same["same"].get<bool>()) << same.dump();
  const double grace =
      (same["whole_frames"].get<double>() - same["part_frames"].get<double>()) / kRate;
  EXPECT_GE(grace, 2.0 - kBlock);
  EXPECT_LE(grace, 2.0 + 2 * kBlock);
}

TEST(CliAudioTest, AFilterThatPlaysNothingIsSilence) {
  TempDir dir;
  WriteText(dir.Path() / "hi.txt", "Hi there. Quiet now!");
  WriteText(dir.Path() / "none.json", R"({"instruments": [{"filter": "PLAY 'qqqq'"}]})");
  const CliRun run = RunTool(dir.Path(), {"-q", "hi.txt", "-e", "none.json", "--audio", "hi.wav"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const auto midi = MidiNoteSeconds(dir.Path() / "hi.mid");
  const auto wav = ReadWav(dir.Path() / "hi.wav", 1.0);
  EXPECT_TRUE(midi["note_on_seconds"].empty());
  // Nothing dies away: the audio ends with the music.
  EXPECT_GE(Seconds(wav), midi["length"].get<double>());
  EXPECT_LE(Seconds(wav), midi["length"].get<double>() + kBlock);
  EXPECT_THAT(wav["rms"].get<std::vector<double>>(), Each(Le(kSilent)));
}

TEST(CliAudioTest, AnExcerptAndAnotherRateAreWhatWasAsked) {
  TempDir dir;
  WriteText(dir.Path() / "text.txt", "One two three four. Five six seven!");
  ASSERT_EQ(RunTool(dir.Path(), {"-q", "text.txt", "--audio", "whole.wav"}).exitStatus, 0);

  const CliRun part =
      RunTool(dir.Path(), {"text.txt", "-q", "--audio", "part.wav", "--from", "1.5", "--to", "3"});
  ASSERT_EQ(part.exitStatus, 0) << part.err;
  EXPECT_THAT(part.out, HasSubstr("\nAudio: part.wav, 1.50 seconds at 44100 Hz\n"));
  const auto same = CompareWav(dir.Path() / "part.wav", dir.Path() / "whole.wav", 66150);
  EXPECT_TRUE(same["same"].get<bool>()) << same.dump();
  EXPECT_GE(same["part_frames"].get<double>() / kRate, 1.5);
  EXPECT_LT(same["part_frames"].get<double>() / kRate, 1.5 + kBlock);

  const CliRun low = RunTool(
      dir.Path(), {"text.txt", "-q", "--audio", "low.wav", "--to", "1", "--sample-rate", "22050"});
  ASSERT_EQ(low.exitStatus, 0) << low.err;
  const auto wav = ReadWav(dir.Path() / "low.wav", 1.0);
  EXPECT_EQ(wav["rate"], 22050);
  EXPECT_GE(Seconds(wav), 1.0);
  EXPECT_LT(Seconds(wav), 1.0 + 64 / 22050.0);

  // The shortest excerpt is one block; a leading zero does not make the rate octal.
  const CliRun block = RunTool(dir.Path(), {"text.txt", "-q", "--audio", "block.wav", "--from",
                                            "0.5", "--to", "0.508", "--sample-rate", "08000"});
  ASSERT_EQ(block.exitStatus, 0) << block.err;
  const auto shortest = ReadWav(dir.Path() / "block.wav", 1.0);
  EXPECT_EQ(shortest["rate"], 8000);
  EXPECT_EQ(shortest["frames"], 64);
}

TEST(CliAudioTest, ALongRenderIsRefusedUntilCutOrForced) {
  TempDir dir;
  // Nearly three hours at the default instrument's pace.
  std::string text;
  while (text.size() < 40000)
    text += "Waves and wind. ";
  WriteText(dir.Path() / "long.txt", text);
  const CliRun refused = RunTool(dir.Path(), {"-q", "long.txt", "--audio", "long.wav"});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_THAT(refused.err,
              testing::Eq("tonwrit-cli: The audio would last up to 2:53:38 (1.84 GB), more than 2 "
                          "hours; render a part with --to SECONDS, or use --force\n"));
  EXPECT_TRUE(fs::exists(dir.Path() / "long.mid"));  // the MIDI file is written all the same
  EXPECT_FALSE(fs::exists(dir.Path() / "long.wav"));

  const CliRun cut = RunTool(dir.Path(), {"-q", "long.txt", "--audio", "long.wav", "--to", "1"});
  EXPECT_EQ(cut.exitStatus, 0) << cut.err;
  EXPECT_THAT(cut.out, HasSubstr("\nAudio: long.wav, 1.00 seconds at 44100 Hz\n"));
}

TEST(CliAudioTest, FailuresSayWhyAndLeaveNoAudioFile) {
  TempDir dir;
  WriteText(dir.Path() / "hi.txt", "Hi there. How are you?");
  WriteText(dir.Path() / "old.wav", "old bytes");
  WriteText(dir.Path() / "text.sf2", "not a SoundFont");
  // A SoundFont cut short: its head is whole, so only the synthesizer's loader finds the fault.
  WriteText(dir.Path() / "broken.sf2", ReadText(SoundFont()).substr(0, 100'000));
  fs::create_directory(dir.Path() / "folder.sf2");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    RunOptions options;
    int exitStatus;
    std::string err;
    bool midiWritten;
  };
  const std::vector<Case> cases = {
      {"an unknown format",
       {"hi.txt", "--audio", "hi.mp3"},
       {},
       2,
       "tonwrit-cli: Unknown audio format: hi.mp3; the formats offered are .wav, .flac, .ogg\n",
       false},
      {"a folder that does not exist",
       {"hi.txt", "--audio", "missing/hi.wav"},
       {},
       1,
       "tonwrit-cli: Error: Can't write audio file\n",
       true},
      {"a full disk",
       {"hi.txt", "--audio", "old.wav"},
       FullDisk(),
       1,
       "tonwrit-cli: Error: Can't write audio file\n",
       true},
      {"a file that is no SoundFont",
       {"hi.txt", "--audio", "old.wav", "--soundfont", "text.sf2"},
       {},
       1,
       "tonwrit-cli: Error: Can't read SoundFont file text.sf2\n",
       true},
      {"a SoundFont named but missing, its name shown as is safe; the variable's there",
       {"hi.txt", "--audio", "old.wav", "--soundfont", "gone\x1b[2J.sf2"},
       WithSoundFontVariable(SoundFont()),
       1,
       "tonwrit-cli: Error: Can't read SoundFont file gone\\x1b[2J.sf2\n",
       true},
      {"a SoundFont cut short, named: one line, no library's own",
       {"hi.txt", "--audio", "old.wav", "--soundfont", "broken.sf2"},
       {},
       1,
       "tonwrit-cli: Error: Can't read SoundFont file broken.sf2\n",
       true},
      {"a SoundFont cut short in the variable: the same message",
       {"hi.txt", "--audio", "old.wav"},
       WithSoundFontVariable("broken.sf2"),
       1,
       "tonwrit-cli: Error: Can't read SoundFont file broken.sf2\n",
       true},
      {"a text in the variable: the same message as named",
       {"hi.txt", "--audio", "old.wav"},
       WithSoundFontVariable("text.sf2"),
       1,
       "tonwrit-cli: Error: Can't read SoundFont file text.sf2\n",
       true},
      {"a folder as the SoundFont",
       {"hi.txt", "--audio", "old.wav", "--soundfont", "folder.sf2"},
       {},
       1,
       "tonwrit-cli: Error: Can't read SoundFont file folder.sf2\n",
       true},
      {"an excerpt after the end",
       {"hi.txt", "--audio", "old.wav", "--from", "60"},
       {},
       1,
       "tonwrit-cli: The excerpt starts at 60.00 s, after the end of the music (5.99 s)\n",
       true},
      {"an excerpt that ends before it starts",
       {"hi.txt", "--audio", "old.wav", "--from", "2", "--to", "1"},
       {},
       2,
       "tonwrit-cli: --to must be later than --from\n",
       false},
      {"the audio over the MIDI file",
       {"hi.txt", "-o", "x.wav", "--audio", "x.wav"},
       {},
       2,
       "tonwrit-cli: The audio file can't be the MIDI file\n",
       false},
      {"an option without --audio",
       {"hi.txt", "--to", "1"},
       {},
       2,
       "tonwrit-cli: --to requires --audio, --score, --page or --play-to\nRun \"tonwrit-cli "
       "--help\" for the "
       "usage.\n",
       false},
      {"a rate the synthesizer does not take",
       {"hi.txt", "--audio", "a.wav", "--sample-rate", "4000"},
       {},
       2,
       "tonwrit-cli: --sample-rate: Value 4000 not in range 8000 to 96000\nRun \"tonwrit-cli "
       "--help\" for the usage.\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "-q");
    const CliRun run = RunTool(dir.Path(), args, c.options);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(fs::exists(dir.Path() / "hi.mid"), c.midiWritten);
    fs::remove(dir.Path() / "hi.mid");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"broken.sf2", "folder.sf2", "hi.txt", "old.wav",
                                               "text.sf2"}));
    EXPECT_EQ(ReadText(dir.Path() / "old.wav"), "old bytes");
  }
}

TEST(CliAudioTest, CtrlCWhileRenderingLeavesNoAudioFile) {
  TempDir dir;
  std::string text;
  while (text.size() < 40000)
    text += "Waves and wind. ";
  WriteText(dir.Path() / "long.txt", text);
  const std::string program = TONWRIT_CLI;
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.Path().c_str()) != 0)
      _exit(kCouldNotStart);
    execl(program.c_str(), program.c_str(), "-q", "long.txt", "--audio", "long.wav", "--force",
          static_cast<char*>(nullptr));
    _exit(kCouldNotStart);
  }
  ASSERT_GT(child, 0);
  // Once the MIDI file is there and the tool has an unnamed file open, the render is under way.
  EXPECT_TRUE(WaitUntil(
      child, [&] { return fs::exists(dir.Path() / "long.mid") && HasUnnamedFile(child); }));
  kill(child, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.Path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"long.mid", "long.txt"}));
}

// Only the lookup passes over what it does not find: a file named with --soundfont is used or
// refused (above), never exchanged for another.
TEST(CliAudioTest, TheLookupPassesOverAMissingFileAndSaysSo) {
  TempDir dir;
  WriteText(dir.Path() / "hi.txt", "Hi.");
  const CliRun run =
      RunTool(dir.Path(), {"hi.txt", "--audio", "hi.wav"}, WithSoundFontVariable("gone.sf2"));
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err, kStatusLines +
                         "tonwrit-cli: SoundFont TONWRIT_SOUNDFONT=gone.sf2 not found; "
                         "using " +
                         SoundFont() + "\n" + kAudioStatusLines);

  const CliRun fromVariable =
      RunTool(dir.Path(), {"-q", "hi.txt", "--audio", "env.wav"}, WithSoundFontVariable("hi.txt"));
  EXPECT_EQ(fromVariable.exitStatus, 1);
  EXPECT_EQ(fromVariable.err, "tonwrit-cli: Error: Can't read SoundFont file hi.txt\n");
}

}  // namespace
}  // namespace tonwrit::test
