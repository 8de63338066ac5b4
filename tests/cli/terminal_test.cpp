// What the tool does when its standard output is a terminal: no MIDI bytes there, and colour
// for --explain.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cli/cli_app.h"
#include "temp_dir.h"

namespace tonwrit::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(TerminalTest, MidiBytesAreNotWrittenToATerminal) {
  // RunCli gets the argument count, both streams and the terminal state from its caller, so this
  // runs in the test's own process and needs no real terminal.
  test::TempDir dir;
  test::WriteText(dir.Path() / "hi.txt", "Hi there.");
  const std::string text = dir.File("hi.txt");
  const char* argv[] = {"tonwrit-cli", text.c_str(), "-o", "-"};
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(RunCli(4, argv, out, err, {.outIsTerminal = true}), kExitUsage);
  EXPECT_EQ(err.str(),
            "tonwrit-cli: the standard output is a terminal, which cannot show a MIDI file; "
            "redirect it (-o - > FILE, or into a pipe) or name a file with -o\n");
  EXPECT_EQ(out.str(), "");
  // The listing proves that "-" was not taken for a file name either: a file called "-" would show
  // up here.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"hi.txt"});
}

TEST(TerminalTest, ExplainMarksPlayedCharactersInColourOnlyWhenAsked) {
  test::TempDir dir;
  test::WriteText(dir.Path() / "hi.txt", "Hi there.");
  const std::string text = dir.File("hi.txt");
  const char* argv[] = {"tonwrit-cli", "--explain", text.c_str()};
  // outIsTerminal is true in both passes, so a terminal alone must not switch colour on.
  for (const bool colour : {false, true}) {
    SCOPED_TRACE(colour);
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(RunCli(3, argv, out, err, {.outIsTerminal = true, .colour = colour}), 0);
    if (colour) {
      // Bold green opens before a played word and is reset right after it, so the space between
      // the two words stays plain.
      EXPECT_THAT(out.str(), HasSubstr("\x1b[1;32mHi\x1b[0m \x1b[1;32mthere\x1b[0m"));
    } else {
      EXPECT_THAT(out.str(), HasSubstr("    [Hi] [there] [.]\n"));
      // The substring above could match with escape codes elsewhere in the output; this rules them
      // out.
      EXPECT_THAT(out.str(), Not(HasSubstr("\x1b")));
    }
  }
}

}  // namespace
}  // namespace tonwrit::cli
