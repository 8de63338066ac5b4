/*
 * Feeds XmlText markup, control characters and broken UTF-8, and compares the result byte for
 * byte.
 */
#include "score/xml_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tonwrit {
namespace {

TEST(XmlTextTest, MakesAnyBytesValidCharacterData) {
  struct Case {
    const char* name;
    // A std::string, because one row contains a NUL, at which a plain C string would end.
    std::string in;
    std::string out;
  };
  // EF BF BD is U+FFFD. Malformed input gives one for each byte, so the cut E6 97 gives two;
  // U+FFFE is well formed but barred from XML, and its three bytes give one.
  const Case cases[] = {
      {"markup", "a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
      {"kept UTF-8", "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xB5",
       "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xB5"},
      {"forbidden controls dropped",
       std::string("a\x01\x08\x0B\x0C\x1F", 6) + std::string(1, '\0') + "b", "ab"},
      {"white space kept as references", "a\tb\nc\rd", "a&#9;b&#10;c&#13;d"},
      {"DEL and C1 are XML characters", "\x7F\xC2\x85", "\x7F\xC2\x85"},
      {"stray continuation", "a\x80z", "a\xEF\xBF\xBDz"},
      {"cut sequence at the end", "a\xE6\x97", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"non-characters", "\xEF\xBF\xBE\xEF\xBF\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"Latin-1 byte", "na\xEFve", "na\xEF\xBF\xBDve"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(XmlText(c.in), c.out);
  }
}

}  // namespace
}  // namespace tonwrit
