/*
 * Pins down the exact wording around an audio export: first the two formatting functions on their
 * boundary values, then the messages of a whole run made in this process through RunCli, which
 * gets string streams for its output. That run is made twice with the same arguments, and only the
 * terminal flag differs.
 */
#include "cli/audio_export.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "temp_dir.h"

namespace tonwrit::cli {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

// A duration is cut to whole seconds, not rounded, so 59.99 stays 0:59. Hours have no upper bound:
// 270012 = 75 * 3600 + 12 reads 75:00:12. The kB and MB values have one decimal, the GB value two.
TEST(AudioExportTest, DurationsAndSizesReadAsAPersonWouldSayThem) {
  struct Duration {
    double seconds;
    const char* shown;
  };
  for (const Duration& c : std::vector<Duration>{{0, "0:00"},
                                                 {59.99, "0:59"},
                                                 {60, "1:00"},
                                                 {3599.5, "59:59"},
                                                 {3600, "1:00:00"},
                                                 {270012, "75:00:12"}})
    EXPECT_EQ(FormatDuration(c.seconds), c.shown) << c.seconds;

  struct Size {
    std::uint64_t bytes;
    const char* shown;
  };
  for (const Size& c : std::vector<Size>{{0, "0 bytes"},
                                         {999, "999 bytes"},
                                         {1000, "1.0 kB"},
                                         {999949, "999.9 kB"},
                                         {1000000, "1.0 MB"},
                                         {47630000000, "47.63 GB"}})
    EXPECT_EQ(FormatBytes(c.bytes), c.shown) << c.bytes;
}

TEST(AudioExportTest, ProgressShowsOnATerminalAndIsClearedAfter) {
  test::TempDir dir;
  test::WriteText(dir.Path() / "hi.txt", "Hi there.");
  const std::string text = dir.File("hi.txt");
  const std::string audio = dir.File("hi.wav");
  const char* argv[] = {"tonwrit-cli", text.c_str(), "--audio", audio.c_str()};
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(RunCli(4, argv, out, err, /*errIsTerminal=*/true), kExitWritten) << err.str();
  EXPECT_THAT(err.str(), HasSubstr("Render audio file...\n\r  0% rendered"));
  // The last \r\x1b[K goes back to the first column and erases the line, so no percentage is left
  // beside the next status line.
  EXPECT_THAT(err.str(), EndsWith("\r  100% rendered\r\x1b[KReady writing audio file.\n"));

  // Not on a terminal: the status lines only.
  std::ostringstream plainErr;
  ASSERT_EQ(RunCli(4, argv, out, plainErr, /*errIsTerminal=*/false), kExitWritten);
  EXPECT_THAT(plainErr.str(), EndsWith("\nRender audio file...\nReady writing audio file.\n"));
}

}  // namespace
}  // namespace tonwrit::cli
