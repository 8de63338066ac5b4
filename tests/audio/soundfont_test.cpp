/*
 * Checks which SoundFont file FindSoundFont settles on, what it reports about the files it passed
 * over, and how it words a failure. A chosen path stands alone; without one the environment
 * variable's file comes first, then the system list in its order. The tests pass the variable and
 * the list as arguments, so the result doesn't hang on what the machine has installed. Small files
 * in a temporary folder stand for the candidates.
 */
#include "audio/soundfont.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio_test_files.h"
#include "open_descriptors.h"

namespace tonwrit::audio {
namespace {

using test::TempDir;

// The first twelve bytes of a SoundFont: a RIFF file of the form "sfbk".
constexpr std::string_view kSoundFontHead{"RIFF\x10\0\0\0sfbk", 12};

TEST(SoundFontTest, FirstFoundWinsInItsOrder) {
  TempDir dir;
  test::WriteText(dir.Path() / "chosen.sf2", kSoundFontHead);
  // Four bytes are no whole SoundFont head, yet the cases expect env.sf2 and default.sf2 to be
  // found: the lookup doesn't judge their content, as it does for a chosen file.
  for (const char* name : {"env.sf2", "default.sf2", "other.sf2"})
    test::WriteText(dir.Path() / name, "RIFF");
  const std::string chosen = dir.File("chosen.sf2");
  const std::string env = dir.File("env.sf2");
  const std::string missing = dir.File("missing.sf2");
  const std::vector<std::string> systemOwned = {dir.File("gone.sf2"), dir.File("default.sf2"),
                                                dir.File("other.sf2")};
  // These views point into the strings of systemOwned, which must outlive them and stay unchanged.
  const std::vector<std::string_view> system(systemOwned.begin(), systemOwned.end());

  struct Case {
    const char* name;
    std::string chosen;
    // Null would mean that the variable is not set. The pointers borrow from env and missing, so
    // those strings must outlive the cases.
    const char* environment;
    std::string found;
    // Labels in the order tried: a system file by its path alone, the variable's with the
    // variable's name in front. An empty variable leaves no entry.
    std::vector<std::string> skipped;
  };
  const std::vector<Case> cases = {
      {"the chosen file", chosen, env.c_str(), chosen, {}},
      {"nothing chosen: the variable", "", env.c_str(), env, {}},
      {"the variable set empty counts as not set", "", "", systemOwned[1], {systemOwned[0]}},
      {"a missing variable's file: the system's",
       "",
       missing.c_str(),
       systemOwned[1],
       {"TONWRIT_SOUNDFONT=" + missing, systemOwned[0]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SoundFontSearch search = FindSoundFont(c.chosen, c.environment, system);
    EXPECT_TRUE(search.ok());
    EXPECT_EQ(search.path, c.found);
    // A search that found a file has no message, even if it passed over others; those show only in
    // Skipped().
    EXPECT_EQ(search.Message(), "");
    std::vector<std::string> skipped;
    for (const SoundFontCandidate& candidate : search.Skipped())
      skipped.push_back(candidate.label);
    EXPECT_EQ(skipped, c.skipped);
  }
}

// A chosen file is the only one looked at: what cannot be used is an error of its own, never
// exchanged for the variable's file or the system's.
TEST(SoundFontTest, AChosenFileIsUsedOrRefusedNeverPassedOver) {
  TempDir dir;
  test::WriteText(dir.Path() / "text.sf2", "RIFF, but a text");
  // Eleven of the twelve bytes: the form lacks its last letter.
  test::WriteText(dir.Path() / "short.sf2", std::string(kSoundFontHead).substr(0, 11));
  test::WriteText(dir.Path() / "env.sf2", kSoundFontHead);
  const std::string env = dir.File("env.sf2");
  // The same good file is offered as the variable's and as the system's, so falling back to either
  // would make the search succeed and the test fail.
  const std::vector<std::string_view> system = {env};
  for (const std::string& chosen : {dir.File("missing.sf2"), dir.Path().string(),
                                    dir.File("text.sf2"), dir.File("short.sf2")}) {
    SCOPED_TRACE(chosen);
    const SoundFontSearch search = FindSoundFont(chosen, env.c_str(), system);
    EXPECT_FALSE(search.ok());
    EXPECT_EQ(search.chosen, chosen);
    EXPECT_EQ(search.Message(), "Error: Can't read SoundFont file " + chosen);
    EXPECT_EQ(search.tried.size(), 1u);  // nothing else was looked at
  }
}

// A chosen file that opens but is no SoundFont (too short, another form) is closed again, ten
// times over.
TEST(SoundFontTest, AFileOpenedAndRefusedLeavesNoDescriptorOpen) {
  // Taken before the files are written and compared after each batch of ten, so one descriptor
  // left open at any point in between shows up.
  const std::optional<std::vector<int>> before = test::OpenDescriptors();
  if (!before)
    GTEST_SKIP() << "the open descriptors cannot be listed here (no /proc/self/fd)";
  TempDir dir;
  test::WriteText(dir.Path() / "text.sf2", "RIFF, but a text");
  test::WriteText(dir.Path() / "short.sf2", std::string(kSoundFontHead).substr(0, 11));
  for (const std::string& chosen : {dir.File("text.sf2"), dir.File("short.sf2")}) {
    SCOPED_TRACE(chosen);
    for (int i = 0; i < 10; ++i)
      EXPECT_FALSE(FindSoundFont(chosen, nullptr, {}).ok());
    EXPECT_EQ(test::OpenDescriptors(), before);
  }
}

TEST(SoundFontTest, NoneFoundNamesEverythingTried) {
  TempDir dir;
  const std::vector<std::string_view> system = {"/nonexistent/default-GM.sf2",
                                                "/nonexistent/TimGM6mb.sf2"};
  // Null is worded as "not set", while a variable that names a missing file, as in the second
  // search, is listed with its value. The empty choice isn't listed at all.
  const SoundFontSearch unset = FindSoundFont("", nullptr, system);
  EXPECT_FALSE(unset.ok());
  EXPECT_EQ(unset.Message(),
            "No SoundFont found; tried: TONWRIT_SOUNDFONT (not set), /nonexistent/default-GM.sf2, "
            "/nonexistent/TimGM6mb.sf2");

  const SoundFontSearch set = FindSoundFont("", "/nonexistent/env.sf2", system);
  EXPECT_EQ(set.Message(),
            "No SoundFont found; tried: TONWRIT_SOUNDFONT=/nonexistent/env.sf2, "
            "/nonexistent/default-GM.sf2, /nonexistent/TimGM6mb.sf2");
}

TEST(SoundFontTest, TheSystemListIsDebiansDefaultThenTheTwoPackages) {
  // Stops the test here if the count is wrong, before the indexing below could read past the end
  // of a shorter list.
  ASSERT_EQ(std::size(kSystemSoundFonts), 3u);
  EXPECT_EQ(kSystemSoundFonts[0], "/usr/share/sounds/sf2/default-GM.sf2");
  EXPECT_EQ(kSystemSoundFonts[1], "/usr/share/sounds/sf2/TimGM6mb.sf2");
  EXPECT_EQ(kSystemSoundFonts[2], "/usr/share/sounds/sf2/FluidR3_GM.sf2");
}

}  // namespace
}  // namespace tonwrit::audio
