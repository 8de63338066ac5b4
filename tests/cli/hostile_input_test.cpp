// Input nobody should give the tool, given anyway: it must end with a clear outcome, write a
// valid file or nothing, and leave whatever was there before as it was.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "mido_reader.h"
#include "other_user.h"
#include "smf_validator.h"
#include "temp_dir.h"

namespace tonwrit::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string ValidationOf(const fs::path& midi) {
  const std::string text = ReadText(midi);
  return ValidateSmf(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::size_t NoteOnsIn(const fs::path& midi) {
  const auto file = ReadWithMido(midi);
  std::size_t count = 0;
  for (const auto& track : file.at("tracks")) {
    for (const auto& note : NotesOf(track))
      count += note.type == "note_on";
  }
  return count;
}

// text.txt of at least bytes, the sentence again and again, and band.json of sixteen default
// instruments.
void WriteSixteenVoices(const TempDir& dir, std::size_t bytes, const std::string& sentence) {
  std::string text;
  while (text.size() < bytes)
    text += sentence;
  WriteText(dir.Path() / "text.txt", text);
  std::string sixteen = R"({"instruments": [{})";
  for (int i = 1; i < 16; ++i)
    sixteen += ", {}";
  WriteText(dir.Path() / "band.json", sixteen + "]}");
}

TEST(HostileInputTest, OddBytesConvertToValidFiles) {
  TempDir dir;
  std::string everyByte;
  for (int b = 0; b < 256; ++b)
    everyByte += static_cast<char>(b);
  struct Case {
    const char* name;
    std::string text;
    std::size_t noteOns;
  };
  const std::vector<Case> cases = {
      // Every byte that is not a space plays once; the text's last sentence ends at "?".
      {"all 256 byte values, twice", everyByte + everyByte, 63 + 255},
      {"NUL bytes inside and around words", std::string("\0a\0b\0.\0\0!", 9), 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(dir.Path() / "odd.txt", c.text);
    const CliRun run = RunTool(dir.Path(), {"-q", "odd.txt"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(ValidationOf(dir.Path() / "odd.mid"), "");
    EXPECT_EQ(NoteOnsIn(dir.Path() / "odd.mid"), c.noteOns);
  }
}

TEST(HostileInputTest, AHugeWordAndAnUnfinishedSentenceWithoutSpacesOrSentenceMarks) {
  TempDir dir;
  // Just past the 4 MiB at which a streamed run takes a word as huge (one reading group).
  constexpr std::size_t kSize = (std::size_t{4} << 20) + 1;
  std::string word(kSize, 'x');
  for (std::size_t i = 0; i < kSize; i += 7)
    word[i] = static_cast<char>('a' + i % 26);
  WriteText(dir.Path() / "word.txt", word + ".");
  // Words, commas and line feeds, but never ".", "!" or "?": one unfinished sentence.
  std::string prose;
  prose.reserve(kSize);
  while (prose.size() < kSize)
    prose += "words without end, line after line\n";
  WriteText(dir.Path() / "prose.txt", prose);

  const CliRun one = RunTool(dir.Path(), {"-q", "word.txt"});
  EXPECT_EQ(one.exitStatus, 0) << one.err;
  EXPECT_EQ(ValidationOf(dir.Path() / "word.mid"), "");
  // One chord of a note for every byte, and the final mark.
  EXPECT_THAT(one.out, HasSubstr(std::to_string(kSize + 1) + " notes"));

  const CliRun none = RunTool(dir.Path(), {"-q", "prose.txt"});
  EXPECT_EQ(none.exitStatus, 0) << none.err;
  EXPECT_EQ(ValidationOf(dir.Path() / "prose.mid"), "");
  EXPECT_THAT(none.out, HasSubstr(", 0 notes"));
}

TEST(HostileInputTest, StepsThatOutgrowTheTrackEndInAMessageNotAWrappedTime) {
  TempDir dir;
  WriteText(dir.Path() / "long.txt", std::string(100'000, 'a') + ".");
  WriteText(dir.Path() / "slower.json", R"({"instruments": [{"filter": "NEGSPEED 30000 'a'"}]})");
  WriteText(dir.Path() / "long.mid", "keep me");
  const CliRun run = RunTool(dir.Path(), {"long.txt", "-e", "slower.json"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_THAT(run.err, HasSubstr("tonwrit-cli: Error: Can't translate text\n"));
  EXPECT_EQ(ReadText(dir.Path() / "long.mid"), "keep me");
}

TEST(HostileInputTest, FilterOfThousandsOfItemsKeepsTheFirst101PerList) {
  TempDir dir;
  std::string filter = "PLAY";
  for (int i = 0; i < 5000; ++i)
    filter += " 'w" + std::to_string(i) + "' " + std::to_string(i);
  filter += " 'w4000'";
  WriteText(dir.Path() / "text.txt", "w4000 w50 w99999.");
  WriteText(
      dir.Path() / "many.json",
      R"({"instruments": [{"notePlayLength": "to next char", "filter": ")" + filter + R"("}]})");
  const CliRun run = RunTool(dir.Path(), {"-q", "text.txt", "-e", "many.json"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  // w50 is among the first 101 words and plays whole (3 notes); of w4000 and w99999 only the
  // characters at positions 0 to 100 play, which is every character (5 + 6); "." plays too.
  EXPECT_THAT(run.out, HasSubstr(", 15 notes"));
}

TEST(HostileInputTest, HostileEnsemblesAreRefusedWithoutWritingAnything) {
  TempDir dir;
  WriteText(dir.Path() / "text.txt", "Hi.");
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  struct Case {
    const char* name;
    std::string json;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"deep nesting", R"({"instruments": )" + deep + "}", "ensemble.json"},
      {"a huge number", R"({"instruments": [{"noteLength": 1e400}]})",
       "number out of range at line 1, column 33"},
      {"a number beyond 64 bits", R"({"instruments": [{"velocity": 99999999999999999999999}]})",
       "velocity"},
      {"a wrong type", R"({"instruments": [{"channel": "3"}]})", "channel"},
      {"a control byte in an unknown key", "{\"instruments\": [{\"a\\u0007b\": 1}]}", "a\\x07b"},
      {"lyrics in two instruments", R"({"instruments": [{"lyrics": true}, {"lyrics": true}]})",
       "ensemble.json: instrument 1: \"lyrics\": only one instrument may have lyrics "
       "(instrument 0 has them)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(dir.Path() / "ensemble.json", c.json);
    const CliRun run = RunTool(dir.Path(), {"text.txt", "-e", "ensemble.json"});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_THAT(run.err, HasSubstr(c.message));
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.find('\a'), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.Path() / "text.mid"));
  }
}

TEST(HostileInputTest, OutputThatCannotBeWrittenLeavesEverythingAsItWas) {
  TempDir dir;
  WriteText(dir.Path() / "text.txt", "Hi.");
  // A full disk: the device is written in place and stays a device.
  const CliRun full = RunTool(dir.Path(), {"text.txt", "-o", "/dev/full"});
  EXPECT_EQ(full.exitStatus, 1);
  EXPECT_THAT(full.err, HasSubstr("tonwrit-cli: Error: Can't write MIDI file\n"));
  struct stat st {};
  ASSERT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  // Root may write anywhere, and the file's owner may write it in place: run a copy of the tool
  // (the build folder may be closed to others) as an ordinary user for this.
  if (const std::string why = CannotActAsAnotherUser(dir.Path()); !why.empty())
    GTEST_SKIP() << "the locked folder's case: " << why;
  fs::create_directory(dir.Path() / "locked");
  WriteText(dir.Path() / "locked" / "old.mid", "old");
  LockedFolder closed(dir.Path() / "locked");
  constexpr uid_t kNobody = 65534;
  const fs::path tool = dir.Path() / "tonwrit-cli";
  fs::copy_file(TONWRIT_CLI, tool);
  const CliRun locked = RunTool(dir.Path(), {"text.txt", "-o", "locked/old.mid"},
                                {.asUser = kNobody, .program = tool});
  if (locked.exitStatus == kCouldNotSwitchUser || locked.exitStatus == kCouldNotStart)
    GTEST_SKIP() << "the tool cannot run as an unprivileged user here";
  EXPECT_EQ(locked.exitStatus, 1) << locked.err;
  EXPECT_THAT(locked.err, HasSubstr("tonwrit-cli: Error: Can't write MIDI file\n"));
  EXPECT_EQ(ReadText(dir.Path() / "locked" / "old.mid"), "old");
  EXPECT_EQ(fs::directory_iterator(dir.Path() / "locked")->path().filename(), "old.mid");
}

// A disk that fills while sixteen alike tracks are written: whichever track meets it first (the
// one that makes the notes, or one that echoes them), the message names the write, every time.
TEST(HostileInputTest, ADiskThatFillsDuringTheRunIsAWriteFailure) {
  TempDir dir;
  WriteSixteenVoices(dir, 200'000, "Sixteen voices sing every letter of this sentence. ");
  ASSERT_EQ(RunTool(dir.Path(), {"-q", "text.txt", "-e", "band.json"}).exitStatus, 0);
  const std::uintmax_t size = fs::file_size(dir.Path() / "text.mid");
  fs::remove(dir.Path() / "text.mid");
  for (int run = 0; run < 12; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    // The disk fills halfway through the last track: late, while the writer has blocks
    // queued from every track.
    const CliRun full = RunTool(dir.Path(), {"-q", "text.txt", "-e", "band.json"},
                                {.fileSizeLimit = size - size / 32});
    EXPECT_EQ(full.exitStatus, 1);
    EXPECT_EQ(full.err, "tonwrit-cli: Error: Can't write MIDI file\n");
    EXPECT_THAT(dir.Names(), ElementsAre("band.json", "text.txt"));
  }
}

// Memory too short for another thread: the tool does the work on its own thread, each file
// whole, and every file of a collection gets its summary.
TEST(HostileInputTest, NoThreadToBeHadStillConvertsEveryText) {
  TempDir dir;
  std::string text;
  while (text.size() < 100'000)
    text += "Sixteen voices sing every letter of this sentence. ";
  std::string sixteen = R"({"instruments": [{})";
  for (int i = 1; i < 16; ++i)
    sixteen += ", {}";
  WriteText(dir.Path() / "band.json", sixteen + "]}");
  const std::vector<std::string> texts = {"a.txt", "b.txt", "c.txt", "d.txt"};
  for (const std::string& name : texts)
    WriteText(dir.Path() / name, text);
  ASSERT_EQ(RunTool(dir.Path(), {"-q", "a.txt", "-e", "band.json", "-o", "alone.mid"}).exitStatus,
            0);
  const std::vector<std::uint8_t> expected = ReadBytes(dir.Path() / "alone.mid");

  // The process limit holds only for an ordinary user: run a copy of the tool as one.
  if (const std::string why = CannotActAsAnotherUser(dir.Path()); !why.empty())
    GTEST_SKIP() << why;
  fs::permissions(dir.Path(), fs::perms::all);
  constexpr uid_t kNobody = 65534;
  const fs::path tool = dir.Path() / "tonwrit-cli";
  fs::copy_file(TONWRIT_CLI, tool);
  // The leak checker of a sanitizer build needs a thread of its own at the end.
  const RunOptions threadless{.asUser = kNobody,
                              .program = tool,
                              .processLimit = 1,
                              .environment = {{"ASAN_OPTIONS", "detect_leaks=0"}}};
  const CliRun one =
      RunTool(dir.Path(), {"-q", "a.txt", "-e", "band.json", "-o", "one.mid"}, threadless);
  if (one.exitStatus == kCouldNotSwitchUser || one.exitStatus == kCouldNotStart)
    GTEST_SKIP() << "the tool cannot run as an unprivileged user here";
  EXPECT_EQ(one.exitStatus, 0) << one.err;
  EXPECT_TRUE(ReadBytes(dir.Path() / "one.mid") == expected);

  std::vector<std::string> args = {"-q", "-e", "band.json", "-o", "out/", "-j", "2", "--json"};
  args.insert(args.end(), texts.begin(), texts.end());
  const CliRun many = RunTool(dir.Path(), args, threadless);
  EXPECT_EQ(many.exitStatus, 0) << many.err;
  EXPECT_EQ(many.err, "");
  const auto summary = nlohmann::json::parse(many.out, nullptr, false);
  ASSERT_TRUE(summary.is_object()) << many.out;
  ASSERT_EQ(summary["files"].size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    EXPECT_EQ(summary["files"][i]["written"], true);
    EXPECT_TRUE(ReadBytes(dir.Path() / "out" / (texts[i].substr(0, 1) + ".mid")) == expected);
  }
}

// A file the user may write, in a folder that takes no new names: written where it is.
TEST(HostileInputTest, AWritableOutputInAClosedFolderIsWrittenInPlace) {
  TempDir dir;
  if (const std::string why = CannotActAsAnotherUser(dir.Path()); !why.empty())
    GTEST_SKIP() << why;
  WriteText(dir.Path() / "text.txt", "Hi.");
  fs::create_directory(dir.Path() / "locked");
  WriteText(dir.Path() / "locked" / "old.mid", "old");
  fs::permissions(dir.Path() / "locked" / "old.mid",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                      fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
  LockedFolder closed(dir.Path() / "locked");
  constexpr uid_t kNobody = 65534;
  const fs::path tool = dir.Path() / "tonwrit-cli";
  fs::copy_file(TONWRIT_CLI, tool);
  const CliRun run = RunTool(dir.Path(), {"text.txt", "-o", "locked/old.mid"},
                             {.asUser = kNobody, .program = tool});
  closed.Unlock();
  if (run.exitStatus == kCouldNotSwitchUser || run.exitStatus == kCouldNotStart)
    GTEST_SKIP() << "the tool cannot run as an unprivileged user here";
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  const auto written = ReadBytes(dir.Path() / "locked" / "old.mid");
  EXPECT_EQ(ValidateSmf(written), "");
  EXPECT_EQ(fs::directory_iterator(dir.Path() / "locked")->path().filename(), "old.mid");
}

// Stopped at any moment, the tool leaves the old output or the whole new one, and nothing else.
TEST(HostileInputTest, AStopWhileWritingLeavesTheOldFileOrTheNewOneAndNoLitter) {
  TempDir dir;
  WriteSixteenVoices(dir, 1u << 20,
                     "Sixteen voices sing every letter of this sentence, again and again. ");
  ASSERT_EQ(RunTool(dir.Path(), {"text.txt", "-e", "band.json", "-o", "whole.mid"}).exitStatus, 0);
  const std::vector<std::uint8_t> whole = ReadBytes(dir.Path() / "whole.mid");
  fs::remove(dir.Path() / "whole.mid");

  // At the start, and once the tool makes its file (it has an unnamed file open).
  for (const bool making : {false, true}) {
    SCOPED_TRACE(making ? "while it makes the file" : "at the start");
    WriteText(dir.Path() / "text.mid", "old");
    bool caught = !making;
    const CliRun run =
        RunTool(dir.Path(), {"text.txt", "-e", "band.json"}, {.whileRunning = [&](pid_t pid) {
                  if (making)
                    caught = WaitUntil(pid, [&] { return HasUnnamedFile(pid); });
                  kill(pid, SIGTERM);
                }});
    if (caught) {
      EXPECT_EQ(run.exitStatus, 128 + SIGTERM);
    }
    ASSERT_TRUE(run.exitStatus == 128 + SIGTERM || run.exitStatus == 0) << run.exitStatus;
    if (run.exitStatus == 0 || ReadText(dir.Path() / "text.mid") != "old") {
      EXPECT_TRUE(ReadBytes(dir.Path() / "text.mid") == whole) << "a whole new file";
    }
    std::vector<std::string> names = dir.Names();
    EXPECT_THAT(names, ElementsAre("band.json", "text.mid", "text.txt"));
  }
}

}  // namespace
}  // namespace tonwrit::test
