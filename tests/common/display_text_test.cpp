/*
 * Runs EscapeForDisplay over a table of byte strings and compares each result with the text a
 * terminal may show.
 */
#include "common/display_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tonwrit {
namespace {

TEST(DisplayTextTest, EscapesWhatCouldDisturbATerminal) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string shown;
  };
  // The zero byte needs the explicit length 3, since a string built from the bare literal would
  // end after "a". Two literals side by side, as in "\xC2\x9B" "31m", end the hex escape, which
  // would otherwise take the digits 31 as its own.
  const std::vector<Case> cases = {
      {"plain text", "Piano 1", "Piano 1"},
      {"UTF-8 of two, three and four bytes", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5",
       "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5"},
      {"line breaks and tabs", "a\nb\rc\td", "a\\nb\\rc\\td"},
      {"escape and delete", "\x1b[2J\x7f", "\\x1b[2J\\x7f"},
      {"a zero byte", std::string("a\0b", 3), "a\\x00b"},
      {"quote and backslash", "say \"\\\"", "say \\\"\\\\\\\""},
      {"a C1 control as UTF-8",
       "\xC2\x9B"
       "31m",
       "\\u{9b}31m"},
      {"the first printable after C1", "\xC2\xA0", "\xC2\xA0"},
      {"a stray byte",
       "a\xFF"
       "b",
       "a\\xffb"},
      {"a sequence cut short at the end", "a\xC3", "a\\xc3"},
      {"an overlong form", "\xC0\xAF", "\\xc0\\xaf"},
      {"a surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EscapeForDisplay(c.bytes), c.shown);
  }
}

}  // namespace
}  // namespace tonwrit
