// Whole conversions against files checked by hand: each folder of tests/data/conversions holds
// text.txt, ensemble.json and expected.mid, and is named for what it shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "conversion/ensemble_file.h"
#include "conversion/playground.h"
#include "recording_surface.h"
#include "smf_validator.h"
#include "temp_dir.h"

namespace tonwrit {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;

TEST(GoldenConversionTest, EachCaseGivesItsExpectedBytes) {
  const fs::path root = fs::path(TONWRIT_TEST_DATA_DIR) / "conversions";
  std::vector<fs::path> cases;
  for (const auto& entry : fs::directory_iterator(root))
    cases.push_back(entry.path());
  std::sort(cases.begin(), cases.end());
  ASSERT_FALSE(cases.empty());

  test::TempDir dir;
  for (const fs::path& folder : cases) {
    SCOPED_TRACE(folder.filename().string());
    const Ensemble ensemble = ReadEnsembleFile((folder / "ensemble.json").string());
    ASSERT_EQ(ensemble.error, "");
    const std::vector<std::uint8_t> expected = ReadBytes(folder / "expected.mid");
    EXPECT_EQ(test::ValidateSmf(expected), "");
    // Both ways of holding the tracks: written as they are made, and whole in memory.
    for (const bool whole : {false, true}) {
      SCOPED_TRACE(whole ? "whole in memory" : "streamed");
      Playground playground;
      playground.SetTextPath((folder / "text.txt").string());
      playground.SetMidiPath(dir.File(folder.filename().string() + ".mid"));
      playground.SetWholeInMemory(whole);
      LoadEnsemble(ensemble, playground, nullptr);
      test::RecordingSurface surface;
      playground.OnGenerate(surface);
      ASSERT_EQ(playground.GetLastOutcome(), RunOutcome::kWritten);
      EXPECT_EQ(ReadBytes(playground.GetMidiPath()), expected);
    }
  }
}

}  // namespace
}  // namespace tonwrit
