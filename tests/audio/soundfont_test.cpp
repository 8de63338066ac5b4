#include "audio/soundfont.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "audio_test_files.h"

namespace tonwrit::audio {
namespace {

using test::TempDir;

TEST(SoundFontTest, FirstFoundWinsInItsOrder) {
  TempDir dir;
  for (const char* name : {"chosen.sf2", "env.sf2", "default.sf2", "other.sf2"})
    test::WriteText(dir.Path() / name, "RIFF");
  const std::string chosen = dir.File("chosen.sf2");
  const std::string env = dir.File("env.sf2");
  const std::string missing = dir.File("missing.sf2");
  const std::vector<std::string> systemOwned = {dir.File("gone.sf2"), dir.File("default.sf2"),
                                                dir.File("other.sf2")};
  const std::vector<std::string_view> system(systemOwned.begin(), systemOwned.end());

  struct Case {
    const char* name;
    std::string chosen;
    const char* environment;
    std::string found;
    std::vector<std::string> skipped;
  };
  const std::vector<Case> cases = {
      {"the chosen file", chosen, env.c_str(), chosen, {}},
      {"nothing chosen: the variable", "", env.c_str(), env, {}},
      {"a missing chosen file: the variable", missing, env.c_str(), env, {missing}},
      {"the variable set empty counts as not set", "", "", systemOwned[1], {systemOwned[0]}},
      {"a missing variable's file: the system's",
       "",
       missing.c_str(),
       systemOwned[1],
       {"TONWRIT_SOUNDFONT=" + missing, systemOwned[0]}},
      {"a folder is no SoundFont",
       dir.Path().string(),
       nullptr,
       systemOwned[1],
       {dir.Path().string(), systemOwned[0]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SoundFontSearch search = FindSoundFont(c.chosen, c.environment, system);
    EXPECT_TRUE(search.ok());
    EXPECT_EQ(search.path, c.found);
    EXPECT_EQ(search.Message(), "");
    std::vector<std::string> skipped;
    for (const SoundFontCandidate& candidate : search.Skipped())
      skipped.push_back(candidate.label);
    EXPECT_EQ(skipped, c.skipped);
  }
}

TEST(SoundFontTest, NoneFoundNamesEverythingTried) {
  TempDir dir;
  const std::vector<std::string_view> system = {"/nonexistent/default-GM.sf2",
                                                "/nonexistent/TimGM6mb.sf2"};
  const SoundFontSearch unset = FindSoundFont(dir.File("my.sf2"), nullptr, system);
  EXPECT_FALSE(unset.ok());
  EXPECT_EQ(unset.Message(), "No SoundFont found; tried: " + dir.File("my.sf2") +
                                 ", TONWRIT_SOUNDFONT (not set), /nonexistent/default-GM.sf2, "
                                 "/nonexistent/TimGM6mb.sf2");

  const SoundFontSearch set = FindSoundFont("", "/nonexistent/env.sf2", system);
  EXPECT_EQ(set.Message(),
            "No SoundFont found; tried: TONWRIT_SOUNDFONT=/nonexistent/env.sf2, "
            "/nonexistent/default-GM.sf2, /nonexistent/TimGM6mb.sf2");
}

TEST(SoundFontTest, TheSystemListIsDebiansDefaultThenTheTwoPackages) {
  ASSERT_EQ(std::size(kSystemSoundFonts), 3u);
  EXPECT_EQ(kSystemSoundFonts[0], "/usr/share/sounds/sf2/default-GM.sf2");
  EXPECT_EQ(kSystemSoundFonts[1], "/usr/share/sounds/sf2/TimGM6mb.sf2");
  EXPECT_EQ(kSystemSoundFonts[2], "/usr/share/sounds/sf2/FluidR3_GM.sf2");
}

}  // namespace
}  // namespace tonwrit::audio
