// Runs the built tonwrit-cli on several texts, on pipes, and with --check, --explain and --json.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cli_runner.h"
#include "instruments/note_table.h"
#include "mido_reader.h"
#include "temp_dir.h"
#include "track_decoder.h"

namespace tonwrit::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Json = nlohmann::json;

// The error-stream lines of a run with a single text. With several texts the tool puts the text's
// name before each of them, so those tests spell the lines out and can't use this constant.
const std::string kStatusLines =
    "Read text file...\nTranslate Midi signals...\nReady writing Midi file.\n";

// Two instruments; the first filter has a syntax error on its second line.
const std::string kPair = R"({"instruments": [
  {"trackName": "Lead", "filter": "PLAY 0 'e'\nPOSSPEED 20 'h' 'x"},
  {"trackName": "Low", "wordPlay": "descending", "noteLength": 50, "filter": "PLAY 0"}
]})";
// Small enough to trace by hand. "Tail" comes after the last sentence end, so it shows that
// trailing words make no sound. The "h" in "She" and "shells" triggers the step changes of the
// first instrument in kPair.
const std::string kSmall = "She sells shells. Ox!\nTail";

// What a run of the text on its own writes.
std::string AloneOutput(const fs::path& folder, const std::string& text,
                        const std::vector<std::string>& extra = {}) {
  // Giving one text and a fixed output name keeps the batch logic out of the reference bytes. The
  // extra options, such as an ensemble, go last and must match those of the run being compared.
  std::vector<std::string> args = {text, "-q", "-o", "alone.mid"};
  args.insert(args.end(), extra.begin(), extra.end());
  // An EXPECT, as a function that returns a value can't use ASSERT. After a failed run the caller
  // still goes on and compares whatever was read.
  EXPECT_EQ(RunTool(folder, args).exitStatus, 0);
  std::string bytes = ReadText(folder / "alone.mid");
  // Callers go on using the folder, and some compare its listing afterwards, so the reference file
  // must not stay behind.
  fs::remove(folder / "alone.mid");
  return bytes;
}

TEST(CliCollectionTest, ManyTextsGoBesideThemOrIntoAFolder) {
  TempDir dir;
  fs::create_directories(dir.Path() / "sub");
  fs::create_directories(dir.Path() / "existing");
  WriteText(dir.Path() / "a.txt", "Hi there. Ok!");
  // The name has two dots, to show that only the last extension is replaced: b.text.txt becomes
  // b.text.mid.
  WriteText(dir.Path() / "sub" / "b.text.txt", "One two three. Four, five; six!\nSeven?");
  const std::string a = AloneOutput(dir.Path(), "a.txt");
  const std::string b = AloneOutput(dir.Path(), "sub/b.text.txt");

  // The output member holds the extra arguments. aMid and bMid are the paths expected both in the
  // summary and on disk, relative to the run's folder.
  struct Case {
    const char* name;
    std::vector<std::string> output;
    std::string aMid;
    std::string bMid;
  };
  // The last case names two folder levels that don't exist yet, so the tool has to create both.
  // With a folder given, the "sub/" of the second text is dropped from its output path.
  const std::vector<Case> cases = {
      {"beside each text", {}, "a.mid", "sub/b.text.mid"},
      {"an existing folder", {"-o", "existing"}, "existing/a.mid", "existing/b.text.mid"},
      {"a new folder ending in /",
       {"-o", "new/deeper/"},
       "new/deeper/a.mid",
       "new/deeper/b.text.mid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"a.txt", "sub/b.text.txt"};
    args.insert(args.end(), c.output.begin(), c.output.end());
    const CliRun run = RunTool(dir.Path(), args);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // Each file's lines name it and come together, in the order of the texts.
    EXPECT_EQ(run.err,
              "a.txt: Read text file...\na.txt: Translate Midi signals...\n"
              "a.txt: Ready writing Midi file.\n"
              "sub/b.text.txt: Read text file...\nsub/b.text.txt: Translate Midi signals...\n"
              "sub/b.text.txt: Ready writing Midi file.\n");
    // The figures follow from 100 ticks a character and a rest of 100 after a word that is no
    // sentence end. "Hi there. Ok!" has 2+5+1+2+1 = 11 characters, so 1100 ticks, plus rests after
    // "Hi", "there" and "Ok", gives 1400. In the second text the comma, the semicolon and the line
    // end are words of their own: 33 characters and 10 rests give 4300.
    EXPECT_EQ(run.out, "Output: " + c.aMid +
                           "\nTrack 1: \"Track_0\" (instrument \"Instr_0\"), channel 0, 11 notes\n"
                           "Length: 1400 ticks, 3.65 seconds at 120 bpm\n"
                           "Output: " +
                           c.bMid +
                           "\nTrack 1: \"Track_0\" (instrument \"Instr_0\"), channel 0, 33 notes\n"
                           "Length: 4300 ticks, 11.20 seconds at 120 bpm\n");
    // A text converted along with others must come out byte for byte as it does on its own,
    // wherever the output goes.
    EXPECT_EQ(ReadText(dir.Path() / c.aMid), a);
    EXPECT_EQ(ReadText(dir.Path() / c.bMid), b);
  }
}

TEST(CliCollectionTest, UsageErrorsComeBeforeAnythingIsWritten) {
  TempDir dir;
  fs::create_directories(dir.Path() / "b");
  WriteText(dir.Path() / "a.txt", "Hi.");
  WriteText(dir.Path() / "b" / "a.txt", "Ho.");
  // This file plays two parts: given as a text it is an input, and it also lies exactly where the
  // output of a.txt would go.
  WriteText(dir.Path() / "a.mid", "a text named like an output");
  // Outputs that are one file by a link, whatever their names.
  WriteText(dir.Path() / "c.txt", "Ha.");
  fs::create_directory(dir.Path() / "linked");
  WriteText(dir.Path() / "linked" / "a.mid", "old");
  // Both names now lead to the same file, though the paths differ. Comparing the output paths as
  // strings would miss the clash.
  fs::create_hard_link(dir.Path() / "linked" / "a.mid", dir.Path() / "linked" / "c.mid");
  fs::create_directory(dir.Path() / "aliased");
  // The link target is relative to the folder "aliased", so aliased/a.mid leads to c.txt in the
  // folder above. Writing that output would replace a text of the same run.
  fs::create_symlink("../c.txt", dir.Path() / "aliased" / "a.mid");
  fs::create_directory(dir.Path() / "pending");
  // This link dangles: pending/a.mid doesn't exist until a.txt is converted. There is no file yet
  // to compare identities with, so the clash shows only when the link's target is followed by
  // name.
  fs::create_symlink("a.mid", dir.Path() / "pending" / "c.mid");
  // Taken after the last fixture is made, so that any difference later comes from the tool.
  // RunTool deletes its own .stdout and .stderr before it returns and so doesn't disturb the
  // comparison.
  const std::vector<std::string> before = dir.Names();
  const std::string help = "\nRun \"tonwrit-cli --help\" for the usage.\n";

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  };
  // In the clash messages the output path is spelt as it follows from the second text of the pair:
  // a.txt and ./b/../a.txt clash on "./b/../a.mid", not on "a.mid".
  const std::vector<Case> cases = {
      {"two texts of one name into one folder",
       {"a.txt", "b/a.txt", "-o", "out/"},
       "tonwrit-cli: a.txt and b/a.txt would both write out/a.mid"},
      {"one text twice, spelt two ways",
       {"a.txt", "./b/../a.txt"},
       "tonwrit-cli: a.txt and ./b/../a.txt would both write ./b/../a.mid"},
      {"an output over another text",
       {"a.mid", "a.txt", "-o", "."},
       "tonwrit-cli: a.mid and a.txt would both write ./a.mid"},
      {"an output over another text beside it",
       {"a.txt", "a.mid"},
       "tonwrit-cli: the output of a.txt, a.mid, would overwrite the text a.mid"},
      {"one output file for two texts",
       {"a.txt", "b/a.txt", "-o", "both.mid"},
       "tonwrit-cli: -o both.mid names one file but 2 texts are given; name a folder (ending in "
       "\"/\") instead"},
      {"the standard input twice",
       {"-", "-", "-o", "-"},
       "tonwrit-cli: the standard input (-) can be read only once"},
      {"the standard input without an output",
       {"-"},
       "tonwrit-cli: the standard input (-) has no name for its output; give -o OUTPUT or -o -"},
      {"the standard output for two texts",
       {"a.txt", "b/a.txt", "-o", "-"},
       "tonwrit-cli: -o - writes one MIDI file; give one TEXT_FILE"},
      {"a check with a text", {"--check", "a.txt"}, "tonwrit-cli: --check takes no TEXT_FILE"},
      {"JSON and MIDI both on the standard output",
       {"a.txt", "-o", "-", "--json"},
       "tonwrit-cli: --json cannot go with -o -"},
      {"audio for two texts",
       {"a.txt", "b/a.txt", "--audio", "x.wav"},
       "tonwrit-cli: --audio takes one TEXT_FILE and a MIDI file to write"},
      {"no jobs",
       {"a.txt", "b/a.txt", "-j", "0"},
       "tonwrit-cli: --jobs: Value 0 not in range 1 to 1024"},
      {"two outputs that are one file by a hard link",
       {"a.txt", "c.txt", "-o", "linked/"},
       "tonwrit-cli: a.txt and c.txt would both write linked/c.mid"},
      {"an output that is a link to where another is made",
       {"a.txt", "c.txt", "-o", "pending/"},
       "tonwrit-cli: a.txt and c.txt would both write pending/c.mid"},
      {"an output that is a link to another text",
       {"a.txt", "c.txt", "-o", "aliased/"},
       "tonwrit-cli: the output of a.txt, aliased/a.mid, would overwrite the text c.txt"},
      {"the standard output by another name for two texts",
       {"a.txt", "c.txt", "-o", "/dev/stdout"},
       "tonwrit-cli: -o /dev/stdout writes one MIDI file; give one TEXT_FILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun run = RunTool(dir.Path(), c.args);
    // Status 2 marks a run refused for its arguments, while a text that fails during the run gives
    // 1, as in the next test.
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err, c.err + help);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(dir.Names(), before);
  }
  // The text named like an output is still a text (the case above would have lost it).
  EXPECT_EQ(ReadText(dir.Path() / "a.mid"), "a text named like an output");
  // A listing of names wouldn't show changed contents, so the files reachable through the links
  // are read back: c.txt through aliased/a.mid, and the old bytes through the hard link.
  EXPECT_EQ(ReadText(dir.Path() / "c.txt"), "Ha.");
  EXPECT_EQ(ReadText(dir.Path() / "linked" / "c.mid"), "old");
  // Writing through the dangling link, or converting a.txt before the clash was noticed, would
  // have created this file.
  EXPECT_FALSE(fs::exists(dir.Path() / "pending" / "a.mid"));
}

TEST(CliCollectionTest, AFailingTextDoesNotStopTheOthers) {
  TempDir dir;
  WriteText(dir.Path() / "a.txt", "Hi.");
  WriteText(dir.Path() / "c.txt", "Ho!");
  // One job handles the texts in turn, three can work on them at once. The expected output is the
  // same for both, so messages must be put in the order of the texts whichever finishes first.
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(jobs);
    const CliRun run = RunTool(dir.Path(), {"a.txt", "missing.txt", "c.txt", "-j", jobs});
    EXPECT_EQ(run.exitStatus, 1);
    // The missing text still gets its "Read text file..." line, as the failure comes while
    // reading. Its error stands between the lines of a.txt and c.txt and not at the end.
    EXPECT_EQ(run.err,
              "a.txt: Read text file...\na.txt: Translate Midi signals...\n"
              "a.txt: Ready writing Midi file.\n"
              "missing.txt: Read text file...\n"
              "tonwrit-cli: missing.txt: Error: Can't read text file\n"
              "c.txt: Read text file...\nc.txt: Translate Midi signals...\n"
              "c.txt: Ready writing Midi file.\n");
    EXPECT_THAT(run.out, HasSubstr("Output: a.mid\n"));
    EXPECT_THAT(run.out, HasSubstr("Output: c.mid\n"));
    // Reading the file with a separate MIDI reader shows that the text after the failing one gave
    // a whole file, with one track for the default instrument.
    EXPECT_EQ(ReadWithMido(dir.Path() / "c.mid")["tracks"].size(), 1u);

    // With -q the status lines go, but errors stay and the exit status is still 1.
    const CliRun quiet = RunTool(dir.Path(), {"-q", "a.txt", "missing.txt", "c.txt", "-j", jobs});
    EXPECT_EQ(quiet.exitStatus, 1);
    EXPECT_EQ(quiet.err, "tonwrit-cli: missing.txt: Error: Can't read text file\n");
  }
  // The filter's syntax error is told once, not once per text.
  WriteText(dir.Path() / "bad.json", R"({"instruments": [{"filter": "PLAY 'a"}]})");
  const CliRun run = RunTool(dir.Path(), {"-q", "a.txt", "c.txt", "-e", "bad.json"});
  // A filter syntax error is reported but doesn't fail a conversion, so the status is 0. The same
  // kind of error gives status 1 under --check.
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err, "tonwrit-cli: instrument 0 (\"Instr_0\"): Syntax error in Filter\n");
}

TEST(CliCollectionTest, ParallelJobsWriteTheBytesOfRunsOnTheirOwn) {
  TempDir dir;
  WriteText(dir.Path() / "band.json", kPair);
  std::vector<std::string> texts;
  std::string text;
  for (int i = 0; i < 8; ++i) {
    // Texts of different lengths, so that the jobs end in another order than they start.
    for (int k = 0; k < (8 - i) * 300; ++k)
      text += "Word" + std::to_string((i * 7 + k) % 13) + (k % 9 == 0 ? ". " : " ");
    texts.push_back("t" + std::to_string(i) + ".txt");
    WriteText(dir.Path() / texts.back(), text);
  }
  // Only the job count and the output folder differ between the two runs, so any other difference
  // in the results comes from running in parallel.
  auto run = [&](const char* jobs, const char* folder) {
    std::vector<std::string> args = texts;
    args.insert(args.end(), {"-e", "band.json", "-q", "-j", jobs, "-o", folder});
    return RunTool(dir.Path(), args);
  };
  const CliRun one = run("1", "one/");
  const CliRun four = run("4", "four/");
  EXPECT_EQ(one.exitStatus, 0);
  EXPECT_EQ(four.exitStatus, 0);
  // The same summaries in the same order, but for the folder.
  std::string oneOut = one.out;
  // The two outputs differ only in the folder's name, so "one/" is rewritten before they are
  // compared. The search resumes at the replaced spot, which is sound because "four/" doesn't
  // contain "one/" and so the loop ends.
  for (std::size_t at = oneOut.find("one/"); at != std::string::npos; at = oneOut.find("one/", at))
    oneOut.replace(at, 4, "four/");
  EXPECT_EQ(oneOut, four.out);
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    const std::string name = fs::path(t).replace_extension(".mid").string();
    const std::string bytes = ReadText(dir.Path() / "one" / name);
    // Without this, two empty or nearly empty files would pass the comparison below.
    EXPECT_GT(bytes.size(), 1000u);
    EXPECT_EQ(bytes, ReadText(dir.Path() / "four" / name));
  }
  // Ties the batch to a run with a single text. The comparisons above would also hold if both
  // batches were wrong in the same way.
  EXPECT_EQ(ReadText(dir.Path() / "four" / "t3.mid"),
            AloneOutput(dir.Path(), "t3.txt", {"-e", "band.json"}));
}

TEST(CliCollectionTest, StandardInputAndOutputCarryTheSameBytes) {
  TempDir dir;
  WriteText(dir.Path() / "band.json", kPair);
  WriteText(dir.Path() / "small.txt", kSmall);
  const std::string alone = AloneOutput(dir.Path(), "small.txt", {"-e", "band.json"});
  // The length is that of the longest track, "Lead". With steps of 100 that fall to 80 and then 60
  // at each "h", "She" and its rest end at 360, "sells" at 860, "shells" at 1340 and "." at 1400.
  // The step is then 100 again, so "Ox" ends at 1700 and "!" at 1800.
  const std::string summary =
      "Track 1: \"Lead\" (instrument \"Instr_0\"), channel 0, 9 notes\n"
      "Track 2: \"Low\" (instrument \"Instr_1\"), channel 1, 6 notes\n"
      "Length: 1800 ticks, 4.69 seconds at 120 bpm\n";
  // A conversion names only the instrument. The line, column and offending item are given by
  // --check, as the next test expects.
  const std::string filterError =
      "tonwrit-cli: instrument 0 (\"Instr_0\"): Syntax error in Filter\n";

  // fromInput feeds small.txt through the standard input. toOutput says whether the MIDI bytes are
  // expected on the standard output or in piped.mid.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool fromInput;
    bool toOutput;
  };
  const std::vector<Case> cases = {
      {"a pipe through", {"-", "-o", "-"}, true, true},
      {"from the standard input into a file", {"-", "-o", "piped.mid"}, true, false},
      {"from a file to the standard output", {"small.txt", "-o", "-"}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-e", "band.json"});
    RunOptions options;
    if (c.fromInput)
      options.input = dir.Path() / "small.txt";
    const CliRun run = RunTool(dir.Path(), args, options);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    if (c.toOutput) {
      // Exact equality also shows that no status or summary text gets mixed into the MIDI bytes,
      // which would spoil them for the program at the other end of a pipe.
      EXPECT_EQ(run.out, alone);
      // The summary moves to the error stream.
      EXPECT_EQ(run.err, filterError + kStatusLines + "Output: -\n" + summary);
    } else {
      EXPECT_EQ(ReadText(dir.Path() / "piped.mid"), alone);
      EXPECT_EQ(run.out, "Output: piped.mid\n" + summary);
    }
  }
  // The runs with "-o -" must leave no file behind, so piped.mid is the only addition to the two
  // inputs.
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"band.json", "piped.mid", "small.txt"}));
}

TEST(CliCollectionTest, CheckTellsTheFilterErrorsAndTheExitStatusSaysHowBad) {
  TempDir dir;
  WriteText(dir.Path() / "pair.json", kPair);
  WriteText(dir.Path() / "fine.json", R"({"instruments": [{"filter": "PLAY 0"}, {}]})");
  // One above the highest velocity allowed, 127. This and the meter 3/5 below make the ensemble
  // itself invalid, which is status 2, while a filter syntax error leaves it usable and is status
  // 1.
  WriteText(dir.Path() / "loud.json", R"({"instruments": [{"velocity": 128}]})");
  WriteText(dir.Path() / "odd.json", R"({"instruments": [{}], "meter": "3/5"})");
  WriteText(dir.Path() / "none.json", R"({"instruments": []})");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitStatus;
    std::string out;
    std::string err;
  };
  // With -q the summary line on the standard output goes, but the error lines and the exit status
  // stay as they were. Column 17 counts from 1 within the filter's second line: "POSSPEED 20 'h' "
  // takes 16 characters, so the unclosed 'x starts at 17.
  const std::vector<Case> cases = {
      {"all well",
       {"--check", "-e", "fine.json"},
       0,
       "fine.json: 2 instruments, no filter syntax errors\n",
       ""},
      {"the default instrument",
       {"--check"},
       0,
       "the default ensemble: 1 instrument, no filter syntax errors\n",
       ""},
      {"a syntax error",
       {"--check", "-e", "pair.json"},
       1,
       "pair.json: 2 instruments, 1 filter syntax error\n",
       "tonwrit-cli: instrument 0 (\"Instr_0\"): Syntax error in Filter at line 2, column 17: "
       "'x\n"},
      {"quiet",
       {"--check", "-q", "-e", "pair.json"},
       1,
       "",
       "tonwrit-cli: instrument 0 (\"Instr_0\"): Syntax error in Filter at line 2, column 17: "
       "'x\n"},
      {"a bad ensemble",
       {"--check", "-e", "loud.json"},
       2,
       "",
       "tonwrit-cli: loud.json: instrument 0: \"velocity\" must be an integer from 0 to 127\n"},
      {"a meter that is none",
       {"--check", "-e", "odd.json"},
       2,
       "",
       "tonwrit-cli: odd.json: \"meter\" must be N/D with N from 1 to 32 and D 1, 2, 4, 8, 16 "
       "or 32\n"},
      // Every conversion with it fails, with this message and status.
      {"no instruments",
       {"--check", "-e", "none.json"},
       1,
       "none.json: 0 instruments, no filter syntax errors\n",
       "tonwrit-cli: No instruments set\n"},
      {"no instruments, quiet",
       {"--check", "-q", "-e", "none.json"},
       1,
       "",
       "tonwrit-cli: No instruments set\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun run = RunTool(dir.Path(), c.args);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
  const CliRun json = RunTool(dir.Path(), {"--check", "--json", "-e", "pair.json"});
  EXPECT_EQ(json.exitStatus, 1);
  // Both sides are parsed, so the order of keys and the spacing don't matter, but an extra or
  // missing key does.
  EXPECT_EQ(Json::parse(json.out), Json::parse(R"({"ensemble": "pair.json", "instruments": 2,
    "filterErrors": [{"instrument": 0, "instrumentName": "Instr_0", "line": 2, "column": 17,
                      "item": "'x"}], "ok": false})"));
  // An ensemble without instruments has no filter errors, yet "ok" is false and the status 1. A
  // caller must look at "ok" and not only at an empty "filterErrors".
  const CliRun none = RunTool(dir.Path(), {"--check", "--json", "-e", "none.json"});
  EXPECT_EQ(none.exitStatus, 1);
  EXPECT_EQ(none.err, "tonwrit-cli: No instruments set\n");
  EXPECT_EQ(Json::parse(none.out), Json::parse(R"({"ensemble": "none.json", "instruments": 0,
    "filterErrors": [], "ok": false})"));
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"fine.json", "loud.json", "none.json",
                                                   "odd.json", "pair.json"}));
}

TEST(CliCollectionTest, ExplainShowsWhatEachInstrumentPlays) {
  TempDir dir;
  WriteText(dir.Path() / "pair.json", kPair);
  WriteText(dir.Path() / "small.txt", kSmall);
  // The count of 4 covers "She", "sells", "shells" and "Ox". Sentence ends and the line end are
  // shown but not counted, so the listing runs on to just before "Tail". The number of notes is
  // for the whole text whatever the count.
  const CliRun run = RunTool(dir.Path(), {"--explain", "4", "small.txt", "-e", "pair.json"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err, "");
  // "Tail" follows the last sentence end, which the conversion leaves out: shown, never played.
  EXPECT_EQ(run.out,
            "Text: small.txt\n"
            "Instrument 0: \"Lead\" (instrument \"Instr_0\")\n"
            "  Settings: channel 0, velocity 96, noteLength 100, wordPlay ascending, "
            "notePlayLength to word end\n"
            "  Filter: \"PLAY 0 'e'\\nPOSSPEED 20 'h' 'x\"\n"
            "    PLAY: positions 0; characters 'e'\n"
            "    POSSPEED 20: characters 'h'\n"
            "    Syntax error at line 2, column 17: 'x\n"
            "  The first 4 words, played characters in [ ]:\n"
            "    [S]h[e] [se]lls [s]h[e]lls [.] [O]x [!] \\n\n"
            "  Step changes:\n"
            "    \"She\" at 1 ('h'): 100 -> 80\n"
            "    \"shells\" at 1 ('h'): 80 -> 60\n"
            "  Notes in the whole text: 9\n"
            "Instrument 1: \"Low\" (instrument \"Instr_1\")\n"
            "  Settings: channel 1, velocity 96, noteLength 50, wordPlay descending, "
            "notePlayLength to word end\n"
            "  Filter: \"PLAY 0\"\n"
            "    PLAY: positions 0\n"
            "  The first 4 words, played characters in [ ]:\n"
            "    Sh[e] sell[s] shell[s] [.] O[x] [!] \\n\n"
            "  Step changes: none\n"
            "  Notes in the whole text: 6\n");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"pair.json", "small.txt"}));
  // The explanation of piped text must match that of the file except for the first line, which
  // names the source. That line is replaced before the comparison.
  RunOptions fromInput;
  fromInput.input = dir.Path() / "small.txt";
  const CliRun piped = RunTool(dir.Path(), {"--explain", "4", "-", "-e", "pair.json"}, fromInput);
  EXPECT_EQ(piped.exitStatus, 0);
  EXPECT_EQ("Text: small.txt" + piped.out.substr(piped.out.find('\n')), run.out);

  // Without a count 40 words; a count right after the option is the count, not a text.
  const CliRun plain = RunTool(dir.Path(), {"-e", "pair.json", "--explain", "small.txt"});
  // Here "small.txt" follows the option directly. It is no number, so it is taken as the text and
  // the count falls back to its default.
  EXPECT_EQ(plain.exitStatus, 0);
  EXPECT_THAT(plain.out, HasSubstr("The first 40 words, played characters in [ ]:\n    [S]h[e] "
                                   "[se]lls [s]h[e]lls [.] [O]x [!] \\n Tail\n"));

  // The count can also be joined to the option with "=". With 2 words the JSON ends before
  // "shells", while "notes" still gives the 6 of the whole text.
  const CliRun json =
      RunTool(dir.Path(), {"--explain=2", "--json", "small.txt", "-e", "pair.json"});
  EXPECT_EQ(json.exitStatus, 0);
  const Json low = Json::parse(json.out)["texts"][0]["instruments"][1];
  // The indexes in "played" count from the left of the word even for a descending instrument. PLAY
  // 0 picks the first character played, which is the last one written: index 2 in "She" and 4 in
  // "sells".
  EXPECT_EQ(low, Json::parse(R"({"index": 1,
    "settings": {"instrumentName": "Instr_1", "trackName": "Low", "channel": 1, "velocity": 96,
                 "noteLength": 50, "wordPlay": "descending", "notePlayLength": "to word end",
                 "filter": "PLAY 0"},
    "filter": {"text": "PLAY 0", "syntaxErrors": [],
               "sections": [{"name": "PLAY", "positions": [0], "words": [], "characters": [],
                             "amount": 0}]},
    "words": [{"text": "She", "played": [2], "stepChanges": []},
              {"text": "sells", "played": [4], "stepChanges": []}],
    "notes": 6})"));

  // A text that can't be read fails with the message and status of a conversion, but without the
  // "Read text file..." line.
  const CliRun missing = RunTool(dir.Path(), {"--explain", "missing.txt"});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_EQ(missing.err, "tonwrit-cli: missing.txt: Error: Can't read text file\n");
}

// Meter, key and tidy notes are said once, before the texts; scale and drum kit among an
// instrument's settings; the notes counted are the tidy ones the conversion writes.
TEST(CliCollectionTest, ExplainShowsTheMusicalSettingsAndCountsTidyNotes) {
  TempDir dir;
  WriteText(dir.Path() / "small.txt", "She sells deed shells. Ox!\nTail");
  // The key is written in mixed case on purpose: it is accepted and shown as "D minor". The three
  // instruments cover chords, single notes in turn, and a filter that plays one word.
  WriteText(dir.Path() / "tuned.json", R"({"instruments": [
      {"trackName": "Tune", "scale": "dorian", "drumKit": true},
      {"trackName": "Line", "notePlayLength": "to next char", "scale": "blues"},
      {"trackName": "Deed", "scale": "major", "filter": "PLAY 'deed'"}],
    "meter": "3/4", "key": "d MINOR", "tidyNotes": true})");
  const CliRun run = RunTool(dir.Path(), {"--explain", "2", "small.txt", "-e", "tuned.json"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_THAT(run.out, StartsWith("Ensemble: meter 3/4, key D minor, tidyNotes true\n"
                                  "Text: small.txt\n"));
  EXPECT_THAT(run.out, HasSubstr("  Settings: channel 0, velocity 96, noteLength 100, wordPlay "
                                 "ascending, notePlayLength to word end, scale dorian, drumKit "
                                 "true\n"));
  // This instrument sets no drumKit, and its line ends after the scale: settings of this kind are
  // listed only when given.
  EXPECT_THAT(run.out, HasSubstr("  Settings: channel 1, velocity 96, noteLength 100, wordPlay "
                                 "ascending, notePlayLength to next char, scale blues\n"));

  // A count of 0 asks for no words, yet the notes are still counted over the whole text.
  const CliRun json =
      RunTool(dir.Path(), {"--explain", "0", "--json", "small.txt", "-e", "tuned.json"});
  ASSERT_EQ(json.exitStatus, 0) << json.err;
  const Json explanation = Json::parse(json.out);
  EXPECT_EQ(explanation["ensemble"],
            Json::parse(R"({"meter": "3/4", "key": "D minor", "tidyNotes": true})"));
  const CliRun summary =
      RunTool(dir.Path(), {"small.txt", "-e", "tuned.json", "-o", "small.mid", "--json", "-q"});
  ASSERT_EQ(summary.exitStatus, 0) << summary.err;
  const Json file = Json::parse(summary.out)["files"][0];
  // Keyed by track name, so the order of tracks doesn't matter and a mismatch shows which track is
  // off. This needs different names, since a repeated one would overwrite the earlier count.
  // "Line" plays each character up to the last sentence end, which is 3+5+4+6+1+2+1 = 22.
  std::map<std::string, std::int64_t> written;
  for (const Json& track : file["tracks"])
    written[track["name"]] = track["notes"];
  std::map<std::string, std::int64_t> explained;
  for (const Json& instrument : explanation["texts"][0]["instruments"])
    explained[instrument["settings"]["trackName"]] = instrument["notes"];
  // "shells" strikes its l and s once each as a tidy chord; in D major the d and e of "deed"
  // are both E, struck once.
  EXPECT_EQ(written,
            (std::map<std::string, std::int64_t>{{"Tune", 15}, {"Line", 22}, {"Deed", 1}}));
  EXPECT_EQ(explained, written);
}

// The notes --explain counts are those the conversion writes, track by track.
TEST(CliCollectionTest, ExplainCountsTheNotesTheConversionWrites) {
  TempDir dir;
  // RunTool changes into the temporary folder before it starts the tool, so a relative examples
  // path would be looked up there. The explicit output name keeps poem.mid out of the examples
  // folder.
  const std::string poem = std::string(TONWRIT_EXAMPLES_DIR) + "/poem.txt";
  const std::string band = std::string(TONWRIT_EXAMPLES_DIR) + "/band.json";
  const CliRun json = RunTool(dir.Path(), {poem, "-e", band, "-o", "poem.mid", "--json", "-q"});
  const CliRun explain = RunTool(dir.Path(), {"--explain", "0", "--json", poem, "-e", band});
  ASSERT_EQ(json.exitStatus, 0) << json.err;
  ASSERT_EQ(explain.exitStatus, 0) << explain.err;
  const Json summary = Json::parse(json.out);
  const Json explanation = Json::parse(explain.out);
  std::map<std::string, std::int64_t> written;
  for (const Json& track : summary["files"][0]["tracks"])
    written[track["name"]] = track["notes"];
  std::map<std::string, std::int64_t> explained;
  for (const Json& instrument : explanation["texts"][0]["instruments"])
    explained[instrument["settings"]["trackName"]] = instrument["notes"];
  // Guards the comparison below: two empty maps would be equal, and tracks sharing a name would
  // shrink the map.
  EXPECT_EQ(written.size(), 4u);
  EXPECT_EQ(explained, written);
}

// The note-ons that --explain's account of each character gives: its played characters at the
// times its step changes and rests give, each with its character's note. Sentences end at ".",
// "!" and "?"; a chord ("to word end") starts at its word's start.
std::vector<std::pair<std::int64_t, int>> NotesExplained(const Json& words, std::int32_t noteLength,
                                                         bool descending, bool chords) {
  // Rebuilds the notes from the explanation alone, keeping a clock (time) and the current step.
  // Take "She" with noteLength 100 and a change from 100 to 80 at "h", played one by one: "S" is
  // at 0, "h" at 100, "e" at 180, the word ends at 260 and the next one starts at 360.
  const NoteTable notes;
  std::vector<std::pair<std::int64_t, int>> ons;
  std::int64_t time = 0;
  std::int32_t step = noteLength;
  for (const Json& word : words) {
    const std::string text = word["text"];
    std::vector<bool> played(text.size(), false);
    // at() throws on an index beyond the word, so a wrong explanation fails the test instead of
    // writing outside the vector.
    for (const Json& index : word["played"])
      played.at(index.get<std::size_t>()) = true;
    const std::int64_t start = time;
    // Index of the next step change to apply. It only moves forward, so the changes of a word must
    // come in the order they are played.
    std::size_t change = 0;
    for (std::size_t j = 0; j < text.size(); ++j) {
      const Json& changes = word["stepChanges"];
      // The position of a change counts characters in playing order, like j, whereas "played"
      // holds indexes from the left. The change takes effect before the clock moves on, so the
      // character that causes it already lasts the new step.
      if (change < changes.size() && changes[change]["position"] == j) {
        // Each change must start from the step reached so far. This catches a change that was left
        // out, and a step wrongly carried over a sentence end.
        EXPECT_EQ(changes[change]["from"], step) << text;
        step = changes[change++]["to"];
      }
      // For a descending word j still runs forward while the index runs back: in "She", j = 0
      // gives index 2, the "e".
      const std::size_t index = descending ? text.size() - 1 - j : j;
      // The notes of a chord share the word's start time but are still added in playing order, so
      // the final comparison also checks their order within the chord. The cast keeps bytes above
      // 127 from becoming negative numbers.
      if (played[index])
        ons.emplace_back(chords ? start : time,
                         notes.NoteForChar(static_cast<std::uint8_t>(text[index])));
      // Time passes for silent characters too, and for those of a chord: a filter mutes a
      // character without closing the gap it leaves.
      time += step;
    }
    const bool ends = text == "." || text == "!" || text == "?";
    // The rest after a word is the instrument's noteLength, not the current step, so speeding up
    // doesn't shorten it. A sentence end has no rest, and it sets the step back for the next
    // sentence. Until then changes carry over from word to word.
    time += ends ? 0 : noteLength;
    if (ends)
      step = noteLength;
  }
  return ons;
}

// What --explain says of each character is what the conversion writes: every note-on of every
// track, at its time, follows from the explained characters, step changes and settings. The
// words after the last sentence end are explained as silent, and the file has none of them.
TEST(CliCollectionTest, ExplainedCharactersAreTheNotesTheConversionWrites) {
  TempDir dir;
  WriteText(dir.Path() / "text.txt",
            "Hello, wide world. quiet now, nothing plays! again: hello world? Wow, lower... "
            "Eeeee ooo hhh lll www. and then no end");
  // One row both builds the instrument of the ensemble and gives NotesExplained its settings, so
  // the two can't drift apart.
  struct Instrument {
    const char* track;
    std::int32_t noteLength;
    bool descending;
    bool chords;
    const char* filter;
  };
  // The rows mix both directions, chords and single notes, and steps that shrink and grow. The
  // last one spells its ON and OFF words backwards, "niaga" for "again" and "teiuq" for "quiet",
  // as it plays words from their end.
  const std::vector<Instrument> instruments = {
      {"all", 40, false, false, ""},
      {"steps", 60, false, false, "PLAY 0 2 'e' POSSPEED 25 'h' 'l' NEGSPEED 40 'o' 'w'"},
      {"steps descending", 60, true, false, "PLAY 0 'e' POSSPEED 25 'h' 'l' NEGSPEED 40 'o'"},
      {"chords descending", 50, true, true, "PLAY 1 'w' NEGSPEED 15 0"},
      {"on and off", 70, false, false, "PLAY 'e' 'o' ON 'again' OFF 'quiet' POSSPEED 31 'a'"},
      {"on and off descending", 45, true, true, "PLAY 0 ON 'niaga' OFF 'teiuq' NEGSPEED 7 'e'"},
  };
  Json ensemble = {{"instruments", Json::array()}};
  for (const Instrument& i : instruments) {
    ensemble["instruments"].push_back(
        {{"trackName", i.track},
         {"noteLength", i.noteLength},
         {"wordPlay", i.descending ? "descending" : "ascending"},
         {"notePlayLength", i.chords ? "to word end" : "to next char"},
         {"filter", i.filter}});
  }
  WriteText(dir.Path() / "band.json", ensemble.dump());
  // The count is far above the number of words, so the listing reaches the end of the text. A cut
  // listing would lack notes that the file has.
  const CliRun explain =
      RunTool(dir.Path(), {"--explain", "1000", "--json", "text.txt", "-e", "band.json"});
  ASSERT_EQ(explain.exitStatus, 0) << explain.err;
  // Without -o the output goes beside the text, as text.mid, which is decoded below.
  ASSERT_EQ(RunTool(dir.Path(), {"-q", "text.txt", "-e", "band.json"}).exitStatus, 0);
  const Json explained = Json::parse(explain.out)["texts"][0]["instruments"];
  const DecodedFile file = DecodeFile(ReadBytes(dir.Path() / "text.mid"));
  ASSERT_EQ(file.error, "");
  // Must hold before the loop, which uses one index for both lists.
  ASSERT_EQ(explained.size(), instruments.size());
  for (std::size_t i = 0; i < instruments.size(); ++i) {
    SCOPED_TRACE(instruments[i].track);
    std::vector<std::pair<std::int64_t, int>> written;
    bool found = false;
    for (const DecodedTrack& track : file.tracks) {
      // A track is found by its name event (meta event 0xFF, type 0x03) and not by its place in
      // the file, so tracks that belong to no instrument are passed over.
      const auto named = std::find_if(track.events.begin(), track.events.end(), [&](const auto& e) {
        return e.status == 0xFF && e.data1 == 0x03 && e.text == instruments[i].track;
      });
      if (named == track.events.end())
        continue;
      found = true;
      for (const DecodedEvent& e : track.events) {
        // The upper four bits of the status byte give the kind of event and the lower four the
        // channel. Masking them accepts note-ons on any channel: 0x90 and 0x95 both match.
        if ((e.status & 0xF0) == 0x90)
          written.emplace_back(e.time, e.data1);
      }
    }
    ASSERT_TRUE(found);
    const Json& words = explained[i]["words"];
    // Makes sure the listing really reaches the text's last word, which stands after the last
    // sentence end. Otherwise the check that it is silent would say nothing about such words.
    ASSERT_EQ(words.back()["text"], "end");
    EXPECT_EQ(words.back()["played"], Json::array());
    const auto ons = NotesExplained(words, instruments[i].noteLength, instruments[i].descending,
                                    instruments[i].chords);
    // An instrument whose filter played nothing would make the comparison below hold without
    // testing anything.
    EXPECT_FALSE(ons.empty());
    EXPECT_EQ(ons, written);
  }
}

// Every key the README documents, with its type, and no other.
void ExpectShape(const Json& value, const Json& shape, const std::string& where) {
  // Walks value and shape together. An object in the shape lists the exact keys, an array holds
  // one element that describes all the elements of the value, and a string names the type of a
  // plain value. The traces add up to a path such as "summary.files[].tracks[]" in a failure
  // message.
  SCOPED_TRACE(where);
  if (shape.is_object()) {
    ASSERT_TRUE(value.is_object()) << value.dump();
    std::set<std::string> keys;
    std::set<std::string> expected;
    for (const auto& [key, item] : value.items())
      keys.insert(key);
    for (const auto& [key, item] : shape.items())
      expected.insert(key);
    EXPECT_EQ(keys, expected);
    for (const auto& [key, item] : shape.items()) {
      // Differing keys are already reported above, and the check goes on after that. Looking up a
      // missing key in a constant object is undefined in this JSON library, so such a key is
      // skipped here.
      if (value.contains(key))
        ExpectShape(value[key], item, where + "." + key);
    }
  } else if (shape.is_array()) {
    ASSERT_TRUE(value.is_array()) << value.dump();
    // An empty array passes with nothing looked at, so a caller has to provide data that fills the
    // arrays it wants checked.
    for (const Json& element : value)
      ExpectShape(element, shape[0], where + "[]");
  } else if (shape == "string") {
    EXPECT_TRUE(value.is_string()) << value.dump();
  } else if (shape == "integer") {
    EXPECT_TRUE(value.is_number_integer()) << value.dump();
  } else if (shape == "number") {
    // Takes whole numbers as well as fractions, so a tempo written as 120 passes.
    EXPECT_TRUE(value.is_number()) << value.dump();
  } else if (shape == "boolean") {
    EXPECT_TRUE(value.is_boolean()) << value.dump();
  }
}

TEST(CliCollectionTest, JsonSummaryHasTheDocumentedShape) {
  TempDir dir;
  WriteText(dir.Path() / "pair.json", kPair);
  WriteText(dir.Path() / "small.txt", kSmall);
  // The missing text and the faulty filter in kPair are there to fill "errors" and "filterErrors",
  // whose elements would otherwise go unchecked.
  const CliRun run =
      RunTool(dir.Path(), {"small.txt", "missing.txt", "-e", "pair.json", "--json", "-o", "out/"});
  EXPECT_EQ(run.exitStatus, 1);
  const Json summary = Json::parse(run.out);
  // The shape holds for both files, so the text that failed must also have each key with the right
  // type, its tracks and lengths included.
  ExpectShape(summary, Json::parse(R"({
    "files": [{"text": "string", "output": "string", "written": "boolean",
               "tracks": [{"name": "string", "instrument": "string", "channel": "integer",
                           "notes": "integer"}],
               "lengthTicks": "integer", "lengthSeconds": "number", "bpm": "number",
               "errors": ["string"]}],
    "filterErrors": [{"instrument": "integer", "instrumentName": "string", "line": "integer",
                      "column": "integer", "item": "string"}]})"),
              "summary");
  ASSERT_EQ(summary["files"].size(), 2u);
  const Json& good = summary["files"][0];
  EXPECT_EQ(good["output"], "out/small.mid");
  EXPECT_EQ(good["written"], true);
  EXPECT_EQ(good["tracks"][0], Json::parse(R"({"name": "Lead", "instrument": "Instr_0",
                                                "channel": 0, "notes": 9})"));
  EXPECT_EQ(good["lengthTicks"], 1800);
  // The JSON carries the unrounded length: 1800 ticks are 4.6875 seconds, which the plain summary
  // shows as 4.69.
  EXPECT_NEAR(good["lengthSeconds"].get<double>(), 4.6875, 1e-9);
  EXPECT_EQ(good["bpm"], 120);
  EXPECT_EQ(summary["files"][1]["written"], false);
  // In the JSON the message stands without the program's and the text's name, as the entry already
  // says which text it belongs to.
  EXPECT_EQ(summary["files"][1]["errors"], Json::parse(R"(["Error: Can't read text file"])"));
  EXPECT_EQ(summary["filterErrors"][0]["line"], 2);
  EXPECT_TRUE(fs::exists(dir.Path() / "out" / "small.mid"));
}

}  // namespace
}  // namespace tonwrit::test
