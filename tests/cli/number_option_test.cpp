// The tool's number options as a user types them: plain decimal numbers in their range, or one
// short usage error that names the option, the value and the bounds.
#include "cli/number_option.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "temp_dir.h"

namespace tonwrit::cli {
namespace {

// Hands command lines to RunCli inside the test process and compares the exit status and the
// complete error stream with the expected ones. RunTool puts the program name, the text and, for
// most cases, an audio target in front of a case's own arguments. The table pairs those arguments
// with the message, which the range helper builds where a number is refused for its form or
// bounds. The folder holds hi.txt alone before the cases, and each must leave it so.
const std::string kUsageHint = "Run \"tonwrit-cli --help\" for the usage.\n";

struct Case {
  std::vector<std::string> args;  // after "hi.txt --audio hi.wav" (or "hi.txt" for -j)
  std::string err;
};

// Runs the tool in the folder: the exit status and the error stream.
std::pair<int, std::string> RunTool(const test::TempDir& dir, std::vector<std::string> args) {
  const std::string text = dir.File("hi.txt");
  const std::string audio = dir.File("hi.wav");
  args.insert(args.begin(), {"tonwrit-cli", text});
  // The name and the text were just put in front, so args[2] is the first argument of the case
  // itself.
  if (args[2] != "-j" && args[2] != "--explain")
    args.insert(args.begin() + 2, {"--audio", audio});
  // The pointers lead into the strings of args, so args must not change from here until RunCli
  // returns.
  std::vector<const char*> argv;
  for (const std::string& arg : args)
    argv.push_back(arg.c_str());
  std::ostringstream out;
  std::ostringstream err;
  const int status = RunCli(static_cast<int>(argv.size()), argv.data(), out, err, false);
  return {status, err.str()};
}

TEST(NumberOptionTest, NumbersMustBeFinitePlainAndInRangeAndSaySoBriefly) {
  test::TempDir dir;
  test::WriteText(dir.Path() / "hi.txt", "Hi there.");
  // The value is quoted just as typed, even " 1" with its space, and -j is reported under its long
  // name, --jobs.
  auto range = [](const std::string& option, const std::string& value, const std::string& bounds) {
    return "tonwrit-cli: " + option + ": Value " + value + " not in range " + bounds + "\n" +
           kUsageHint;
  };
  const std::string seconds = "0 to 1000000000";
  // The block cases sit just under 64 samples: 64 / 44100 is 1.45 ms, while 2 to 2.0014 is 1.4 ms;
  // 64 / 8000 is 8 ms, while 0.0079 is 7.9 ms. A --to of 0 equals the default start and gets the
  // plainer message. These messages come without the usage hint.
  const std::vector<Case> cases = {
      {{"--from", "nan"}, range("--from", "nan", seconds)},
      {{"--from", "inf"}, range("--from", "inf", seconds)},
      {{"--from", "1e308"}, range("--from", "1e308", seconds)},
      {{"--from", "1e400"}, range("--from", "1e400", seconds)},
      {{"--from", "1000000000.5"}, range("--from", "1000000000.5", seconds)},
      {{"--from", "-1"}, range("--from", "-1", seconds)},
      {{"--from", "0x10"}, range("--from", "0x10", seconds)},
      {{"--from", " 1"}, range("--from", " 1", seconds)},
      {{"--from", "one"}, range("--from", "one", seconds)},
      {{"--to", "nan"}, range("--to", "nan", seconds)},
      {{"--to", "-inf"}, range("--to", "-inf", seconds)},
      {{"--to", "1e-9"},
       "tonwrit-cli: --to must be at least one block of 64 samples (1.45 ms at 44100 Hz) later "
       "than --from\n"},
      {{"--from", "2", "--to", "2.0014"},
       "tonwrit-cli: --to must be at least one block of 64 samples (1.45 ms at 44100 Hz) later "
       "than --from\n"},
      {{"--sample-rate", "8000", "--to", "0.0079"},
       "tonwrit-cli: --to must be at least one block of 64 samples (8.00 ms at 8000 Hz) later "
       "than --from\n"},
      {{"--to", "0"}, "tonwrit-cli: --to must be later than --from\n"},
      {{"--sample-rate", "nan"}, range("--sample-rate", "nan", "8000 to 96000")},
      {{"--sample-rate", "44100.5"}, range("--sample-rate", "44100.5", "8000 to 96000")},
      {{"--sample-rate", "0x1F40"}, range("--sample-rate", "0x1F40", "8000 to 96000")},
      {{"--sample-rate", "99999999999999999999"},
       range("--sample-rate", "99999999999999999999", "8000 to 96000")},
      {{"-j", "0"}, range("--jobs", "0", "1 to 1024")},
      {{"-j", "nan"}, range("--jobs", "nan", "1 to 1024")},
      {{"-j", "1e3"}, range("--jobs", "1e3", "1 to 1024")},
      {{"-j", "-1"}, range("--jobs", "-1", "1 to 1024")},
      {{"--explain=1e300"}, range("--explain", "1e300", "0 to 1000000")},
      {{"--explain=-1"}, range("--explain", "-1", "0 to 1000000")},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& arg : c.args)
      name += arg + " ";
    SCOPED_TRACE(name);
    const auto [status, err] = RunTool(dir, c.args);
    EXPECT_EQ(status, kExitUsage);
    EXPECT_EQ(err, c.err);
    // Neither a MIDI file nor hi.wav may appear: the refusal comes before output is left behind.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"hi.txt"});
  }
}

}  // namespace
}  // namespace tonwrit::cli
