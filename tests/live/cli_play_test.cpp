// tonwrit-cli --play-to on a JACK server of the test's own, as a user runs it: played to the
// end (exit 0), a port that cannot be had (exit 1 with the reason), Ctrl+C (exit 130 after
// every note is off), and what it refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <set>

#include "cli_runner.h"
#include "jack_recorder.h"
#include "jack_server.h"
#include "temp_dir.h"

namespace tonwrit::test {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const std::string kExamples = TONWRIT_EXAMPLES_DIR;

class CliPlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server.Started())
      GTEST_SKIP() << server.Why();
    ASSERT_TRUE(recorder.Ok());
  }

  CliRun Play(std::vector<std::string> extra, const std::function<void(pid_t)>& whileRunning = {}) {
    std::vector<std::string> args{kExamples + "/poem.txt", "-e", kExamples + "/band.json", "-o",
                                  dir.File("poem.mid")};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunTool(
        dir.Path(), args,
        {.environment = {{"JACK_DEFAULT_SERVER", server.Name()}}, .whileRunning = whileRunning});
  }

  // The channels that got All Notes Off, and whether every note that sounded was ended.
  std::set<int> Silenced(bool& balanced) const {
    std::set<int> channels;
    std::map<int, int> sounding;
    for (const Arrival& a : recorder.Arrivals()) {
      const int kind = a.Status() & 0xF0;
      const int key = (a.Status() & 0x0F) * 128 + a.bytes[1];
      if (kind == 0xB0 && a.bytes[1] == 123)
        channels.insert(a.Status() & 0x0F);
      else if (kind == 0x90 && a.bytes[2] > 0)
        ++sounding[key];
      else if (kind == 0x80 || kind == 0x90)
        --sounding[key];
    }
    balanced = std::all_of(sounding.begin(), sounding.end(),
                           [](const auto& entry) { return entry.second == 0; });
    return channels;
  }

  JackServer server;
  JackRecorder recorder{server.Started() ? server.Name() : "", {"in"}};
  TempDir dir;
};

// The first seconds to the recorder: the sentence on the error stream, the summary after the
// MIDI file's (the notes that start before --to sound whole), every channel silenced at the
// end.
TEST_F(CliPlayTest, PlaysThePartToTheEnd) {
  const CliRun run = Play({"--play-to", "jack:recorder:in", "--to", "2"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_THAT(run.out, StartsWith("Output: "));
  EXPECT_THAT(run.out, EndsWith("Played: jack:recorder:in, 0:00.0 to 0:04.3\n"));
  EXPECT_THAT(run.err, HasSubstr("Ready writing Midi file.\nPlay to jack:recorder:in "
                                 "(Tonwrit:Tonwrit)...\n  0:00.0  The Lighthouse Keeper"));
  recorder.WaitCycles(2);
  bool balanced = false;
  EXPECT_EQ(Silenced(balanced), (std::set<int>{0, 1, 2, 9}));
  EXPECT_TRUE(balanced);

  const CliRun quiet = Play({"-q", "--play-to", "jack:recorder:in", "--from", "3", "--to", "4"});
  ASSERT_EQ(quiet.exitStatus, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
}

// A port that is not there, and a server that is not there: exit 1 with the reason, after the
// MIDI file is written.
TEST_F(CliPlayTest, APortThatCannotBeHadFailsWithTheReason) {
  const CliRun missing = Play({"-q", "--play-to", "jack:nobody:in"});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_EQ(missing.err,
            "tonwrit-cli: cannot play to jack:nobody:in: there is no JACK port nobody:in\n");
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / "poem.mid"));
  const CliRun noServer = RunTool(
      dir.Path(), {kExamples + "/poem.txt", "-o", dir.File("none.mid"), "-q", "--play-to", "jack"},
      {.environment = {{"JACK_DEFAULT_SERVER", server.Name() + "-none"}}});
  EXPECT_EQ(noServer.exitStatus, 1);
  EXPECT_EQ(noServer.err,
            "tonwrit-cli: cannot play to jack: cannot connect to the JACK server: it is not "
            "running\n");
}

// Ctrl+C while it plays: every sounding note ended, All Notes Off on every channel, exit 130.
TEST_F(CliPlayTest, CtrlCStopsWithEveryNoteOffAndExits130) {
  const CliRun run = Play({"--play-to", "jack:recorder:in"}, [&](pid_t pid) {
    recorder.WaitUntil([](std::span<const Arrival> a) {
      return std::count_if(a.begin(), a.end(), [](const Arrival& x) {
               return (x.Status() & 0xF0) == 0x90 && x.bytes[2] > 0;
             }) > 10;
    });
    kill(pid, SIGINT);
  });
  EXPECT_EQ(run.exitStatus, 130) << run.err;
  EXPECT_THAT(run.err, HasSubstr("; every note is off.\n"));
  EXPECT_THAT(run.out, Not(HasSubstr("Played:")));
  recorder.WaitCycles(2);
  bool balanced = false;
  EXPECT_EQ(Silenced(balanced), (std::set<int>{0, 1, 2, 9}));
  EXPECT_TRUE(balanced);
}

// What the playing takes and refuses, before anything is converted.
TEST(CliPlayUsageTest, RefusesWhatThePlayingDoesNotTake) {
  TempDir dir;
  WriteText(dir.Path() / "hi.txt", "Hi there.");
  WriteText(dir.Path() / "ho.txt", "Ho there.");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases{
      {{"hi.txt", "--clock"}, "--clock requires --play-to"},
      {{"hi.txt", "--play-to", "jack", "--soundfont", "x.sf2"},
       "--soundfont requires --audio or --page"},
      {{"hi.txt", "--play-to", "jack", "--force"}, "--force requires --audio, --score or --page"},
      {{"hi.txt", "--play-to", "jack", "-o", "-"},
       "--play-to takes one TEXT_FILE and a MIDI "
       "file to write"},
      {{"hi.txt", "ho.txt", "--play-to", "jack"},
       "--play-to takes one TEXT_FILE and a MIDI "
       "file to write"},
      {{"hi.txt", "--play-to", "jack", "--json"}, "--json cannot go with --play-to"},
      {{"hi.txt", "--list-ports"}, "--list-ports takes no TEXT_FILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const CliRun run = RunTool(dir.Path(), c.args);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_THAT(run.err, HasSubstr("tonwrit-cli: " + c.message + "\n"));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "hi.mid"));
  }
}

}  // namespace
}  // namespace tonwrit::test
