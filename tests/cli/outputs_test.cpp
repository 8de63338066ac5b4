// The table of outputs against what the tool accepts and refuses, its help, its man pages and
// its completion: each is written down here as a user meets it, not read from the table.
#include "cli/outputs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "audio/soundfont.h"
#include "cli/cli_app.h"
#include "temp_dir.h"

namespace tonwrit::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kUsageHint = "Run \"tonwrit-cli --help\" for the usage.\n";

struct OutputCase {
  std::string option;
  std::string file;  // what the case writes with it; for the playing, the port it plays to
  std::set<std::string> takes;
  bool toFile = true;
};

// Which option shapes which output, as the manual tells it.
const std::vector<OutputCase> kOutputCases = {
    {"-o", "hi.mid", {}},
    {"--audio", "hi.wav", {"--sample-rate", "--from", "--to", "--soundfont", "--force"}},
    {"--score", "hi.musicxml", {"--from", "--to", "--force"}},
    {"--page", "hi.html", {"--sample-rate", "--from", "--to", "--soundfont", "--force"}},
    {"--play-to", "jack", {"--from", "--to"}, false},
};

// Each shared option, its value in a case (after the option) and the outputs its message names.
struct SharedCase {
  std::string option;
  std::vector<std::string> value;
  std::string servedBy;
};
std::vector<SharedCase> SharedCases(const std::string& soundFont) {
  return {{"--sample-rate", {"22050"}, "--audio or --page"},
          {"--from", {"0.1"}, "--audio, --score, --page or --play-to"},
          {"--to", {"1"}, "--audio, --score, --page or --play-to"},
          {"--soundfont", {soundFont}, "--audio or --page"},
          {"--force", {}, "--audio, --score or --page"}};
}

struct Ran {
  int status;
  std::string out;
  std::string err;
};

Ran RunTool(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"tonwrit-cli"};
  for (const std::string& arg : args)
    argv.push_back(arg.c_str());
  std::ostringstream out;
  std::ostringstream err;
  const int status = RunCli(static_cast<int>(argv.size()), argv.data(), out, err, false);
  return {status, out.str(), err.str()};
}

std::string ReadResource(const std::string& path) {
  std::ifstream in(std::string(TONWRIT_RESOURCES_DIR) + "/" + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The man pages write a dash as \-.
std::string Roff(std::string_view text) {
  std::string roff;
  for (const char c : text) {
    if (c == '-')
      roff += '\\';
    roff += c;
  }
  return roff;
}

// The table holds what this test knows, no more: a new output comes with its cases here.
TEST(OutputsTest, TheTableHoldsTheOutputsThisTestKnows) {
  std::vector<std::string> options;
  for (const Output& output : Outputs())
    options.emplace_back(output.option);
  std::vector<std::string> known;
  for (const OutputCase& c : kOutputCases)
    known.push_back(c.option);
  EXPECT_EQ(options, known);
  EXPECT_EQ(&MidiOutput(), &Outputs().front());
}

// For each output, each shared option is accepted with it when it takes the option, and refused
// with it when it does not (as without any output), with one message naming every output that
// takes the option.
TEST(OutputsTest, EachSharedOptionGoesWithTheOutputsThatTakeItOnly) {
  const audio::SoundFontSearch soundFont = audio::FindSoundFont("");
  if (!soundFont.ok())
    GTEST_SKIP() << "No SoundFont to render with: " << soundFont.Message();
  for (const SharedCase& shared : SharedCases(soundFont.path)) {
    SCOPED_TRACE(shared.option);
    const std::string refusal =
        "tonwrit-cli: " + shared.option + " requires " + shared.servedBy + "\n" + kUsageHint;
    {
      test::TempDir dir;
      test::WriteText(dir.Path() / "hi.txt", "Hi there.");
      std::vector<std::string> args{dir.File("hi.txt"), shared.option};
      args.insert(args.end(), shared.value.begin(), shared.value.end());
      const Ran alone = RunTool(args);
      EXPECT_EQ(alone.status, kExitUsage);
      EXPECT_EQ(alone.err, refusal);
      EXPECT_EQ(dir.Names(), std::vector<std::string>{"hi.txt"});
    }
    for (const OutputCase& output : kOutputCases) {
      SCOPED_TRACE(output.option);
      // Playing needs a server: the live tests play with the options it takes.
      if (!output.toFile && output.takes.contains(shared.option))
        continue;
      test::TempDir dir;
      test::WriteText(dir.Path() / "hi.txt", "Hi there.");
      std::vector<std::string> args{dir.File("hi.txt"), "-q", output.option,
                                    output.toFile ? dir.File(output.file) : output.file,
                                    shared.option};
      args.insert(args.end(), shared.value.begin(), shared.value.end());
      const Ran run = RunTool(args);
      if (output.takes.contains(shared.option)) {
        EXPECT_EQ(run.status, kExitWritten) << run.err;
        EXPECT_EQ(run.err, "");
        std::vector<std::string> written{"hi.txt", output.file};
        if (output.file != "hi.mid")
          written.push_back("hi.mid");
        std::ranges::sort(written);
        EXPECT_EQ(dir.Names(), written);
      } else {
        EXPECT_EQ(run.status, kExitUsage);
        EXPECT_EQ(run.err, refusal);
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"hi.txt"});
      }
    }
  }
}

// One output that takes the option is enough, whichever others come with it; outputs that
// do not take it are no help together either.
TEST(OutputsTest, AnOptionIsServedByAnyOutputThatTakesItAmongOthers) {
  const audio::SoundFontSearch soundFont = audio::FindSoundFont("");
  if (!soundFont.ok())
    GTEST_SKIP() << "No SoundFont to render with: " << soundFont.Message();
  test::TempDir dir;
  test::WriteText(dir.Path() / "hi.txt", "Hi there.");
  const Ran served = RunTool({dir.File("hi.txt"), "-q", "--score", dir.File("s.mxl"), "--page",
                              dir.File("p.htm"), "--soundfont", soundFont.path});
  EXPECT_EQ(served.status, kExitWritten) << served.err;
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"hi.mid", "hi.txt", "p.htm", "s.mxl"}));
  const Ran unserved = RunTool({dir.File("hi.txt"), "-o", dir.File("x.mid"), "--score",
                                dir.File("x.mxl"), "--soundfont", soundFont.path});
  EXPECT_EQ(unserved.status, kExitUsage);
  EXPECT_EQ(unserved.err, "tonwrit-cli: --soundfont requires --audio or --page\n" + kUsageHint);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"hi.mid", "hi.txt", "p.htm", "s.mxl"}));
}

// The excerpt's help names every output it cuts; the usage names the three ways to call.
TEST(OutputsTest, TheHelpSaysWhatTheExcerptCutsAndHowToExplain) {
  const Ran help = RunTool({"--help"});
  ASSERT_EQ(help.status, kExitWritten);
  EXPECT_THAT(help.out, HasSubstr("Usage: tonwrit-cli [OPTIONS] TEXT_FILE...\n"
                                  "       tonwrit-cli --explain [N] TEXT_FILE... [-e ENSEMBLE] "
                                  "[--json]\n"
                                  "       tonwrit-cli --check [-e ENSEMBLE] [--json]\n"));
  EXPECT_THAT(help.out, HasSubstr("  --from SECONDS              The audio, the score, the page "
                                  "and the playing start this many seconds into the music\n"));
  EXPECT_THAT(help.out, HasSubstr("  --to SECONDS                The audio, the score, the page "
                                  "and the playing end this many seconds into the music\n"));
  EXPECT_THAT(help.out, Not(HasSubstr("(and the score)")));
}

// The tool's man page shows every output in its synopsis and its options, and each output's
// paragraph names the shared options it takes and no other.
TEST(OutputsTest, TheManPageListsEachOutputWithTheOptionsItTakes) {
  const std::string page = ReadResource("man/tonwrit-cli.1");
  ASSERT_FALSE(page.empty());
  const std::string options = page.substr(page.find(".SH OPTIONS"));
  for (const OutputCase& output : kOutputCases) {
    if (output.option == "-o")
      continue;  // every run writes its MIDI file; -o says where
    SCOPED_TRACE(output.option);
    CLI::App app;
    OutputArguments args;
    for (const Output& entry : Outputs())
      DefineOutput(app, args, entry);
    const std::string typeName = app.get_option(output.option)->get_type_name();
    EXPECT_THAT(page, HasSubstr(".OP " + Roff(output.option) + " " + typeName + "\n"));
    const std::string heading = ".BI " + Roff(output.option) + " \" " + typeName + "\"\n";
    const std::size_t start = options.find(heading);
    ASSERT_NE(start, std::string::npos) << heading;
    const std::string paragraph = options.substr(start, options.find(".TP", start) - start);
    for (const SharedCase& shared : SharedCases("")) {
      EXPECT_EQ(paragraph.find(Roff(shared.option)) != std::string::npos,
                output.takes.contains(shared.option))
          << shared.option;
    }
  }
}

// The desktop's man page names its Export entry of each output but the MIDI file, which
// "Generate MIDI file" writes.
TEST(OutputsTest, TheDesktopManPageNamesEveryExport) {
  const std::string page = ReadResource("man/tonwrit.1");
  ASSERT_FALSE(page.empty());
  for (const Output& output : Outputs().subspan(1)) {
    if (!output.toFile)
      continue;  // the desktop plays to a port through its Play to choice
    EXPECT_NE(page.find(".B Export " + std::string(output.kind.name) + "...\n"), std::string::npos)
        << output.kind.name;
  }
}

// Bash completes every output's option and every shared option, and a file name after each
// output's option.
TEST(OutputsTest, BashCompletesEveryOutputAndSharedOption) {
  const std::string script = ReadResource("completion/tonwrit-cli.bash");
  ASSERT_FALSE(script.empty());
  const std::size_t words = script.find("compgen -W '");
  ASSERT_NE(words, std::string::npos);
  std::istringstream list(script.substr(words + 12, script.find('\'', words + 12) - words - 12));
  const std::set<std::string> offered{std::istream_iterator<std::string>(list), {}};
  const std::size_t fileCase = script.find("-o | --output");
  ASSERT_NE(fileCase, std::string::npos);
  const std::string fileOptions = script.substr(fileCase, script.find(')', fileCase) - fileCase);
  for (const OutputCase& output : kOutputCases) {
    EXPECT_TRUE(offered.contains(output.option)) << output.option;
    EXPECT_EQ((fileOptions + " ").find(output.option + " ") != std::string::npos, output.toFile)
        << output.option;
  }
  for (const SharedCase& shared : SharedCases(""))
    EXPECT_TRUE(offered.contains(shared.option)) << shared.option;
}

}  // namespace
}  // namespace tonwrit::cli
