// The "rhythm" key through the tool: refused values and a missing lexicon stop it before it
// writes anything; --check and --explain know the key, and --explain counts the words it spoke.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "instruments/lexicon.h"
#include "temp_dir.h"

namespace tonwrit::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Each test starts the tool in a fresh temporary folder and judges it by exit status, its two
// output streams and the files left there. The first test feeds it small ensembles written on the
// spot and points the lexicon variable at a file that does not exist, so it gives the same result
// with or without an installed lexicon. The second uses the example poem and ensemble, needs a
// real lexicon, and is skipped without one. It follows the same numbers through the text report,
// the JSON report and the summary of a run that writes the MIDI file, which must agree.
const std::string kPoem = std::string(TONWRIT_EXAMPLES_DIR) + "/poem.txt";
const std::string kSpeech = std::string(TONWRIT_EXAMPLES_DIR) + "/speech.json";

TEST(SpeechCliTest, ABadRhythmOrAMissingLexiconStopsTheToolBeforeItWrites) {
  TempDir dir;
  WriteText(dir.Path() / "text.txt", "The keeper climbs.\n");
  // The bad value sits in the second instrument, so the "instrument 1" expected below shows that
  // messages count from 0.
  WriteText(dir.Path() / "fast.json", R"({"instruments": [{}, {"rhythm": "fast"}]})");
  WriteText(dir.Path() / "number.json", R"({"instruments": [{"rhythm": 2}]})");
  WriteText(dir.Path() / "speech.json", R"({"instruments": [{"rhythm": "speech"}]})");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // Empty leaves the variable out of the run's options, as for the two bad values, which are
    // refused for the value itself.
    std::string lexicon;  // TONWRIT_LEXICON, when set
    std::string error;
  };
  const std::string nowhere = (dir.Path() / "no.out").string();
  const std::vector<Case> cases = {
      {"a value of its own",
       {"text.txt", "-e", "fast.json", "-o", "out.mid"},
       "",
       "tonwrit-cli: fast.json: instrument 1: \"rhythm\" must be \"even\" or \"speech\"\n"},
      {"a number",
       {"--check", "-e", "number.json"},
       "",
       "tonwrit-cli: number.json: instrument 0: \"rhythm\" must be \"even\" or \"speech\"\n"},
      {"speech without its lexicon",
       {"text.txt", "-e", "speech.json", "-o", "out.mid", "--score", "out.musicxml"},
       nowhere,
       "tonwrit-cli: speech.json: instrument 0: \"rhythm\": \"speech\" needs the pronouncing "
       "lexicon (install festlex-cmu, or name the file in TONWRIT_LEXICON): " +
           nowhere + ": cannot read the lexicon: No such file or directory\n"},
      {"explained without its lexicon",
       {"--explain", "text.txt", "-e", "speech.json"},
       nowhere,
       "tonwrit-cli: speech.json: instrument 0: \"rhythm\": \"speech\" needs the pronouncing "
       "lexicon (install festlex-cmu, or name the file in TONWRIT_LEXICON): " +
           nowhere + ": cannot read the lexicon: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so one case's lexicon path cannot carry over to the next.
    RunOptions options;
    if (!c.lexicon.empty())
      options.environment.emplace_back(std::string(kLexiconVariable), c.lexicon);
    const CliRun run = RunTool(dir.Path(), c.args, options);
    // 2 is the status of a refusal before the run; a failure after the MIDI file is written gives
    // 1 in the page and score tests.
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err, c.error);
    // The --explain case writes no file in any event, so this is the check that it printed no part
    // of its report.
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(dir.Path() / "out.mid"));
    EXPECT_FALSE(fs::exists(dir.Path() / "out.musicxml"));
  }
  // Even without the lexicon, "even" and no key at all need none.
  WriteText(dir.Path() / "even.json", R"({"instruments": [{"rhythm": "even"}, {}]})");
  RunOptions noLexicon;
  noLexicon.environment.emplace_back(std::string(kLexiconVariable), nowhere);
  EXPECT_EQ(RunTool(dir.Path(), {"text.txt", "-q", "-e", "even.json"}, noLexicon).exitStatus, 0);
}

TEST(SpeechCliTest, CheckAndExplainKnowTheRhythmAndCountTheWordsSpoken) {
  // The word counts below hold only with real entries to look up, so a machine without the lexicon
  // skips the whole test.
  if (!SharedLexicon().lexicon)
    GTEST_SKIP() << "no pronouncing lexicon (festlex-cmu): " << SharedLexicon().error;
  TempDir dir;
  const CliRun check = RunTool(dir.Path(), {"--check", "-e", kSpeech});
  EXPECT_EQ(check.exitStatus, 0) << check.err;
  EXPECT_EQ(check.out, kSpeech + ": 2 instruments, no filter syntax errors\n");

  const CliRun text = RunTool(dir.Path(), {"--explain", "3", kPoem, "-e", kSpeech});
  ASSERT_EQ(text.exitStatus, 0) << text.err;
  EXPECT_NE(text.out.find("notePlayLength to next char, program 0, pan 52, lyrics true, scale "
                          "natural minor, rhythm speech\n"),
            std::string::npos)
      << text.out;
  // The 76 and 1 belong to the example poem and the lexicon together: a change to the poem's words
  // can move them, here and in the JSON check below.
  EXPECT_NE(text.out.find("  Speech rhythm: 76 words from the lexicon, 1 by the vowel rule\n"),
            std::string::npos)
      << text.out;

  const CliRun json = RunTool(dir.Path(), {"--explain", "0", "--json", kPoem, "-e", kSpeech});
  ASSERT_EQ(json.exitStatus, 0) << json.err;
  const Json explained = Json::parse(json.out);
  for (const Json& instrument : explained["texts"][0]["instruments"]) {
    EXPECT_EQ(instrument["settings"]["rhythm"], "speech");
    // Compares the whole object, so an added or renamed key fails too. Both instruments speak the
    // same text and so share the counts, and --explain 0 gives the same totals as --explain 3
    // above.
    EXPECT_EQ(instrument["speech"], (Json{{"lexiconWords", 76}, {"fallbackWords", 1}}));
  }
  // The notes explained are the notes written, syllable chords and tidy notes included.
  const CliRun run = RunTool(dir.Path(), {kPoem, "-e", kSpeech, "-o", "poem.mid", "--json", "-q"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const Json summary = Json::parse(run.out);
  // Keyed by track name, so the two reports may list tracks in different orders; names must
  // differ, since a repeated one would overwrite the earlier count.
  std::map<std::string, std::int64_t> written;
  for (const Json& track : summary["files"][0]["tracks"])
    written[track["name"]] = track["notes"];
  std::map<std::string, std::int64_t> counted;
  for (const Json& instrument : explained["texts"][0]["instruments"])
    counted[instrument["settings"]["trackName"]] = instrument["notes"];
  // Equal maps need the same names as well as the same counts, so a track found in only one report
  // fails.
  EXPECT_EQ(counted, written);
}

}  // namespace
}  // namespace tonwrit::test
