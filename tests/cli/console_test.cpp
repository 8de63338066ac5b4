/*
 * Checks the exact text the command line tool shows a person. ConsoleSurface writes into a string
 * stream here, so one comparison at the end covers the order of status texts, progress and
 * messages as well as their wording. Calls on a surface build on each other: a progress line stays
 * open until a status text or EndWaitCursor clears it. FormatSummary is checked on its own and
 * turns a list of tracks straight into text.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "cli/console_surface.h"

namespace tonwrit::cli {
namespace {

TEST(ConsoleSurfaceTest, WritesStatusTextsWithoutTheirSpacesAndMessagesAsErrors) {
  std::ostringstream err;
  ConsoleSurface surface(err, {});
  // Texts of nothing but spaces leave no line at all, not even an empty one.
  surface.SetStatusText(std::string(31, ' '));
  surface.SetStatusText(std::string(21, ' '));
  surface.SetStatusText("Read text file...");
  surface.SetStatusText("  two leading spaces");
  surface.ShowMessage("Error: Can't write MIDI file");
  EXPECT_EQ(err.str(),
            "Read text file...\n"
            "two leading spaces\n"
            "tonwrit-cli: Error: Can't write MIDI file\n");
}

TEST(ConsoleSurfaceTest, QuietKeepsOnlyMessages) {
  std::ostringstream err;
  // Both flags are set to show that quiet wins: neither the status text nor the 50% appears.
  ConsoleSurface surface(err, {.quiet = true, .showProgress = true});
  surface.SetStatusText("Read text file...");
  surface.ReadProgress(50, 100);
  surface.ShowMessage("Error: Can't read text file");
  EXPECT_EQ(err.str(), "tonwrit-cli: Error: Can't read text file\n");
}

TEST(ConsoleSurfaceTest, ShowsProgressOnlyWhenThePercentageRisesAndClearsItsLine) {
  std::ostringstream err;
  ConsoleSurface surface(err, {.showProgress = true});
  surface.SetStatusText("Read text file...");
  surface.ReadProgress(0, 1000);
  surface.ReadProgress(9, 1000);  // still 0%
  // 505 and 509 of 1000 both come to 50%, so the second adds nothing.
  surface.ReadProgress(505, 1000);
  surface.ReadProgress(509, 1000);
  surface.ReadProgress(300, 1000);  // less than shown: never shown under one status text
  surface.ReadProgress(1000, 1000);
  surface.ReadProgress(1200, 1000);  // more than the total counts as all
  surface.ReadProgress(0, 0);        // no size: nothing to show
  surface.SetStatusText("Translate Midi signals...");
  // A new status text counts from 0% again.
  surface.WriteProgress(0, 4000);
  surface.WriteProgress(2000, 4000);
  surface.WriteProgress(4000, 4000);
  surface.EndWaitCursor();
  EXPECT_EQ(err.str(),
            "Read text file...\n"
            "\r  0% read\r  50% read\r  100% read\r\x1b[K"
            "Translate Midi signals...\n"
            "\r  0% written\r  50% written\r  100% written\r\x1b[K");

  std::ostringstream notTerminal;
  ConsoleSurface plain(notTerminal, {.showProgress = false});
  plain.ReadProgress(500, 1000);
  plain.EndWaitCursor();
  EXPECT_EQ(notTerminal.str(), "");
}

TEST(SummaryTest, NamesEveryTrackWithChannelNotesAndLength) {
  const std::vector<TrackSummary> tracks = {
      {.trackName = "Lead",
       .instrumentName = "Piano",
       .channel = 3,
       .noteOns = 6,
       .endTime = 800,
       .tokenStarts = {}},
      {.trackName = "Quiet\x1b[31m",
       .instrumentName = "",
       .channel = 7,
       .noteOns = 1,
       .endTime = 1,
       .tokenStarts = {}},
  };
  // The length is the latest endTime, 800 here, not the sum: 800 ticks / 192 per beat * 0.5 s =
  // 2.08 s. The escape byte in a name must come out as the four characters \x1b, or the terminal
  // would take it as a colour code.
  EXPECT_EQ(FormatSummary("out/poem.mid", tracks),
            "Output: out/poem.mid\n"
            "Track 1: \"Lead\" (instrument \"Piano\"), channel 3, 6 notes\n"
            "Track 2: \"Quiet\\x1b[31m\" (instrument \"\"), channel 7, 1 note\n"
            "Length: 800 ticks, 2.08 seconds at 120 bpm\n");
  EXPECT_EQ(FormatSummary("x.mid", {}),
            "Output: x.mid\nLength: 0 ticks, 0.00 seconds at 120 bpm\n");
}

}  // namespace
}  // namespace tonwrit::cli
