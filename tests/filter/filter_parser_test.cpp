/*
 * Compiles filter texts and checks the sets, the reports and the stored text that result. Describe
 * turns the sections that hold anything into one line, so a table case can state the whole outcome
 * as a string. Syntax errors do not make Compile fail: it returns kOk, keeps the items it could
 * read and sends messages to the sink in the reporting modes, while FindSyntaxErrors gives the
 * places. A null text does fail, and it leaves the program as it was.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "common/message_sink.h"
#include "filter/filter_program.h"
#include "recording_sink.h"

namespace tonwrit {
namespace {

using test::RecordingSink;

// Describe indexes this by the FilterSection value, so the order must match that enumeration, with
// a name for each of the kSectionCount sections.
constexpr const char* kSectionNames[] = {"PLAY",     "ON",     "OFF",    "POSSPEED",
                                         "NEGSPEED", "POSDYN", "NEGDYN", "RESET"};

// Every section that holds anything, e.g. "PLAY[pos=0 chars=e] POSSPEED[amount=20]".
std::string Describe(const FilterProgram& f) {
  std::string out;
  for (std::size_t s = 0; s < kSectionCount; ++s) {
    const FilterSet& set = f.GetSet(static_cast<FilterSection>(s));
    // IsEmpty ignores the amount, so a section with an amount alone, such as "POSSPEED 15", is
    // shown only because of the second check.
    if (set.IsEmpty() && set.GetAmount() == 0) {
      continue;
    }
    std::string parts;
    // Adds name=items to parts, and nothing for an empty list, so the expected strings name only
    // what a set holds.
    const auto part = [&parts](std::string_view name, const std::string& items) {
      if (items.empty()) {
        return;
      }
      parts += (parts.empty() ? "" : " ") + std::string(name) + "=" + items;
    };
    std::string items;
    for (std::int32_t p : set.GetPositions()) {
      items += (items.empty() ? "" : ",") + std::to_string(p);
    }
    part("pos", items);
    items.clear();
    for (const std::string& w : set.GetWords()) {
      items += (items.empty() ? "" : ",") + w;
    }
    part("words", items);
    items.clear();
    for (std::uint8_t c : set.GetChars()) {
      // Characters are stored as bytes; the cast makes each print as itself and not as a number.
      items += (items.empty() ? "" : ",") + std::string(1, static_cast<char>(c));
    }
    part("chars", items);
    // An amount of 0 looks the same as none here, so a table case cannot tell the two apart.
    part("amount", set.GetAmount() == 0 ? "" : std::to_string(set.GetAmount()));
    out += (out.empty() ? "" : " ") + std::string(kSectionNames[s]) + "[" + parts + "]";
  }
  return out;
}

TEST(FilterParser, SectionsItemsAndSyntaxErrors) {
  struct Case {
    const char* name;
    const char* text;
    const char* sets;
    std::size_t errors;
  };
  // The first number after POSSPEED or NEGSPEED is the amount, unless a quoted item, a plain word
  // or ON comes before it. PLAY and RESET leave the amount still expected, so "POSSPEED PLAY 15"
  // gives the 15 to PLAY as its amount. After POSDYN or NEGDYN that first number is dropped. A
  // quoted item of one character goes to the characters, and a longer one to the words.
  const Case cases[] = {
      {"worked example", "PLAY 0 'e' ON 'start' OFF 'stop' POSSPEED 20 'a' NEGSPEED 20 '.'",
       "PLAY[pos=0 chars=e] ON[words=start] OFF[words=stop] POSSPEED[chars=a amount=20] "
       "NEGSPEED[chars=. amount=20]",
       0},
      {"empty text", "", "", 0},
      {"text before any keyword goes to PLAY", "4 'x'", "PLAY[pos=4 chars=x]", 0},
      {"keyword in small letters", "on 3", "ON[pos=3]", 0},
      {"keyword in mixed case", "pOsSpEeD 7", "POSSPEED[amount=7]", 0},
      {"a longer word is no keyword", "OFF PLAYS 3", "OFF[pos=3]", 0},
      {"sections accumulate", "ON 1 PLAY 2 ON 3 PLAY 4", "PLAY[pos=2,4] ON[pos=1,3]", 0},
      {"amount after POSSPEED", "POSSPEED 15", "POSSPEED[amount=15]", 0},
      {"amount then position", "NEGSPEED 15 16", "NEGSPEED[pos=16 amount=15]", 0},
      {"a later amount replaces", "POSSPEED 10 POSSPEED 30", "POSSPEED[amount=30]", 0},
      {"quote ends the amount", "POSSPEED 'x' 15", "POSSPEED[pos=15 chars=x]", 0},
      {"word ends the amount", "NEGSPEED fast 15", "NEGSPEED[pos=15]", 0},
      {"PLAY keeps the amount", "POSSPEED PLAY 15", "PLAY[amount=15]", 0},
      {"RESET keeps the amount", "NEGSPEED RESET 9", "RESET[amount=9]", 0},
      {"ON ends the amount", "POSSPEED ON 15", "ON[pos=15]", 0},
      {"dynamic number dropped", "POSDYN 40 'z'", "POSDYN[chars=z]", 0},
      {"second dynamic number is a position", "NEGDYN 5 6", "NEGDYN[pos=6]", 0},
      {"quoted digit is a character", "'5' '12'", "PLAY[words=12 chars=5]", 0},
      {"quoted keyword is a word", "' ON '", "PLAY[words=ON]", 0},
      {"quoted mark", "'.'", "PLAY[chars=.]", 0},
      {"three quotes", "'''", "PLAY[chars=']", 0},
      {"words are case-sensitive", "ON 'Start' 'start'", "ON[words=Start,start]", 0},
      {"line end separates", "PLAY\r\n0\t1", "PLAY[pos=0,1]", 0},
      {"quote at the end", "PLAY 'ab", "", 1},
      {"lone quote", "'", "", 1},
      {"item not closed", "'ab cd'", "PLAY[words=ab]", 2},
      {"item kept before a later error", "'ab' 'cd", "PLAY[words=ab]", 1},
      {"closing position is used up", "'a' 'b 7", "PLAY[chars=a,b]", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FilterProgram f;
    RecordingSink sink;
    EXPECT_EQ(f.Compile(c.text, 10, &sink), kOk);
    EXPECT_TRUE(f.IsCompiled());
    EXPECT_EQ(f.GetText(), c.text);
    EXPECT_EQ(Describe(f), c.sets);
    EXPECT_EQ(sink.messages.size(), c.errors);
    for (const std::string& m : sink.messages) {
      EXPECT_EQ(m, "Syntax error in Filter");
    }
  }
}

TEST(FilterParser, SyntaxErrorsReportedOnlyInModes3And10) {
  struct Case {
    const char* name;
    std::int16_t mode;
    std::size_t reports;
  };
  const Case cases[] = {
      {"silent mode 0", 0, 0}, {"mode 3", 3, 2},          {"mode 10", 10, 2},
      {"silent mode 2", 2, 0}, {"silent mode 11", 11, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FilterProgram f;
    RecordingSink sink;
    // This text holds two errors. A blank stands where the quote after ab should be, so ab is kept
    // and cd is skipped; the last quote then opens an item with nothing after it.
    EXPECT_EQ(f.Compile("'ab cd'", c.mode, &sink), kOk);
    EXPECT_EQ(sink.messages.size(), c.reports);
    EXPECT_EQ(Describe(f), "PLAY[words=ab]");
  }
  // A reporting mode without a sink must still parse and keep the same items.
  FilterProgram noSink;
  EXPECT_EQ(noSink.Compile("'ab cd'", 10, nullptr), kOk);
  EXPECT_EQ(Describe(noSink), "PLAY[words=ab]");
}

TEST(FilterParser, HugeNumbersSaturate) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  FilterProgram f;
  ASSERT_EQ(
      f.Compile("PLAY 2147483647 2147483648 99999999999999999999999 0000000000000000000042", 0),
      kOk);
  // Numbers that are too large become the largest value, and the repeats are all kept. Leading
  // zeros do not count towards the size, so the last number is plain 42.
  EXPECT_EQ(f.GetSet(kPlay).GetPositions(), (std::vector<std::int32_t>{kMax, kMax, kMax, 42}));

  // The amount is the low 16 bits of the saturated value, read as signed.
  struct Case {
    const char* text;
    std::int16_t amount;
  };
  // 65556 is 65536 + 20, which leaves 20. 99999999999999 first saturates to 2147483647, whose low
  // 16 bits are all ones, which gives -1.
  const Case cases[] = {
      {"POSSPEED 32767", 32767},
      {"POSSPEED 32768", -32768},
      {"POSSPEED 65556", 20},
      {"POSSPEED 99999999999999", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(f.Compile(c.text, 0), kOk);
    EXPECT_EQ(f.GetSet(kPosSpeed).GetAmount(), c.amount);
  }
}

TEST(FilterParser, FullListsRefuseFurtherItems) {
  std::string text = "PLAY";
  // Each round adds a position, a word and a character, the first being 0 'w0' 'A', and 105 rounds
  // go past the capacity of 101. The letters repeat after 26 rounds, so the full character list
  // checked below shows that duplicates take up places too.
  for (int i = 0; i < 105; ++i) {
    text += " " + std::to_string(i) + " 'w" + std::to_string(i) + "' '" +
            static_cast<char>('A' + i % 26) + "'";
  }
  FilterProgram f;
  RecordingSink sink;
  ASSERT_EQ(f.Compile(text, 10, &sink), kOk);
  // Items refused by a full list are dropped without a report, even in mode 10.
  EXPECT_TRUE(sink.messages.empty());
  const FilterSet& play = f.GetSet(kPlay);
  EXPECT_EQ(play.GetPositionCount(), kFilterListCapacity);
  EXPECT_EQ(play.GetWordCount(), kFilterListCapacity);
  EXPECT_EQ(play.GetCharCount(), kFilterListCapacity);
  EXPECT_TRUE(play.HasPosition(100));
  EXPECT_FALSE(play.HasPosition(101));
  EXPECT_TRUE(play.HasWord("w100"));
  EXPECT_FALSE(play.HasWord("w101"));
  // PassesWord must agree with the stored list: w101 was dropped, so it does not play whole.
  EXPECT_TRUE(f.PassesWord("w0"));
  EXPECT_TRUE(f.PassesWord("w100"));
  EXPECT_FALSE(f.PassesWord("w101"));
}

TEST(FilterParser, NullTextChangesNothing) {
  FilterProgram f;
  EXPECT_EQ(f.Compile(static_cast<const char*>(nullptr), 0), kFailed);
  EXPECT_FALSE(f.IsCompiled());

  ASSERT_EQ(f.Compile("PLAY 1", 0), kOk);
  // Neither failed call may touch the text, the sets or the compiled state left by the last
  // success.
  EXPECT_EQ(f.Compile(static_cast<const char*>(nullptr), 0), kFailed);
  EXPECT_EQ(f.Parse(static_cast<const char*>(nullptr), 0), kFailed);
  EXPECT_EQ(f.GetText(), "PLAY 1");
  EXPECT_EQ(Describe(f), "PLAY[pos=1]");
  EXPECT_TRUE(f.IsCompiled());
}

TEST(FilterParser, RecompilingReplacesEverySet) {
  FilterProgram f;
  ASSERT_EQ(f.Compile("PLAY 0 'ab' ON 'x' POSSPEED 20 'a' RESET 4", 0), kOk);
  ASSERT_EQ(f.Compile("OFF 'stop'", 0), kOk);
  EXPECT_EQ(Describe(f), "OFF[words=stop]");
  // Describe reads only the lists, so the lookups are asked as well, in case old entries linger
  // there.
  EXPECT_FALSE(f.GetSet(kPlay).HasWord("ab"));
  EXPECT_FALSE(f.GetSet(kOn).HasChar('x'));
  EXPECT_EQ(f.GetText(), "OFF 'stop'");

  // Parse alone rebuilds the sets but leaves the text.
  ASSERT_EQ(f.Parse("PLAY 5", 0), kOk);
  EXPECT_EQ(Describe(f), "PLAY[pos=5]");
  EXPECT_EQ(f.GetText(), "OFF 'stop'");
}

// Each error Compile reports, with its place: the count matches the reports above.
TEST(FilterParser, SyntaxErrorsKnowTheirPlaceAndItem) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<FilterSyntaxError> errors;
  };
  // Lines and columns count from 1. In the second case the quote is the seventh byte of its line.
  // A carriage return with a line feed ends one line, not two. The two-byte letter in the last
  // case puts the open quote at column 6, where counting letters would give 5.
  const Case cases[] = {
      {"none", "PLAY 0 'e' ON 'start'", {}},
      {"quote at the end", "PLAY  'ab", {{1, 7, "'ab"}}},
      {"lone quote", "'", {{1, 1, "'"}}},
      {"item not closed, then a lone quote", "'ab cd'", {{1, 1, "'ab cd"}, {1, 7, "'"}}},
      {"on a later line", "PLAY 'a'\nON\r\n  'b c'", {{3, 3, "'b c"}, {3, 7, "'"}}},
      {"UTF-8 counts bytes", "'\xc3\xa9' 'x", {{1, 6, "'x"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FilterProgram f;
    RecordingSink sink;
    // 1 is the value of kOk and not a count of errors: the texts with two errors return it as
    // well.
    ASSERT_EQ(f.Compile(c.text, 10, &sink), 1);
    EXPECT_EQ(f.FindSyntaxErrors(), c.errors);
    EXPECT_EQ(sink.messages.size(), c.errors.size());
  }
}

}  // namespace
}  // namespace tonwrit
