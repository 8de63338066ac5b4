// Scores against files checked by hand: each folder of tests/data/scores holds text.txt,
// ensemble.json and expected.musicxml, and is named for what it shows; meter and key come
// from the table below.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "common/result.h"
#include "conversion/ensemble_file.h"
#include "score_harness.h"
#include "temp_dir.h"

namespace tonwrit {
namespace {

namespace fs = std::filesystem;

// An empty member is handed on as it is, so the score is made without a given meter or key.
struct Terms {
  std::optional<Meter> meter;
  std::optional<Key> key;
};

TEST(GoldenScoreTest, EachCaseGivesItsExpectedScore) {
  const std::map<std::string, Terms> terms = {
      {"melody-next-char-lyrics-3-4", {Meter{3, 4}, ParseKey("Eb major")}},
      {"chords-word-end", {std::nullopt, std::nullopt}},
      {"percussion-kit", {Meter{2, 4}, std::nullopt}},
      {"speed-changes-100-ticks-scaled", {Meter{6, 8}, ParseKey("E minor")}},
  };
  const fs::path root = fs::path(TONWRIT_TEST_DATA_DIR) / "scores";
  std::size_t cases = 0;
  for (const auto& entry : fs::directory_iterator(root)) {
    const fs::path folder = entry.path();
    SCOPED_TRACE(folder.filename().string());
    ++cases;
    const Ensemble ensemble = ReadEnsembleFile((folder / "ensemble.json").string());
    ASSERT_EQ(ensemble.error, "");
    const auto found = terms.find(folder.filename().string());
    // A folder without a row in the table ends the whole test here, before the lookup's result is
    // dereferenced below.
    ASSERT_NE(found, terms.end());
    test::ScoreCase c;
    c.text = test::ReadText(folder / "text.txt");
    c.instruments = ensemble.instruments;
    // An ensemble that names no tempo leaves bpm at the default of ScoreCase.
    if (ensemble.tempo)
      c.bpm = ensemble.tempo->Bpm();
    c.markers = ensemble.markers;
    c.meter = found->second.meter;
    c.key = found->second.key;
    test::TempDir dir;
    const test::MadeScore made = test::MakeScore(dir, c, "score.musicxml");
    ASSERT_EQ(made.result, kOk);
    EXPECT_EQ(test::ReadText(made.score), test::ReadText(folder / "expected.musicxml"));
    // The expected file is validated rather than the made one, which the comparison above already
    // holds to the same text. Output that starts with kMissingProgram passes, as empty output
    // does.
    const std::string valid = test::ValidateScore(folder / "expected.musicxml");
    EXPECT_TRUE(valid.empty() || valid.rfind(test::kMissingProgram, 0) == 0) << valid;
  }
  // The lookup in the loop catches a folder without a row; this count catches a row without a
  // folder.
  EXPECT_EQ(cases, terms.size());
}

}  // namespace
}  // namespace tonwrit
