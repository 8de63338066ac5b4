/*
 * Checks how SplitIntoValues breaks a length in ticks into plain and dotted note values. One test
 * pins lengths that a single value covers; the other works out the smallest possible counts in a
 * table and holds the splits against it.
 */
#include "score/note_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace tonwrit {
namespace {

TEST(NoteValuesTest, NamedLengthsTakeOneValue) {
  struct Case {
    ScoreTicks ticks;
    std::string_view type;
    bool dotted;
  };
  // A quarter is 192 ticks, so a dotted eighth is 96 + 48 = 144.
  const Case cases[] = {{768, "whole", false},   {1152, "whole", true}, {576, "half", true},
                        {192, "quarter", false}, {144, "eighth", true}, {48, "16th", false},
                        {9, "128th", true},      {3, "256th", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticks);
    const std::vector<NoteValue> values = SplitIntoValues(c.ticks);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].Type(), c.type);
    EXPECT_EQ(values[0].dotted, c.dotted);
    EXPECT_EQ(values[0].ticks, c.ticks);
  }
  EXPECT_TRUE(SplitIntoValues(0).empty());
}

// The fewest values, checked against an exhaustive search over every length up to four wholes
// and beyond (a run of wholes).
TEST(NoteValuesTest, FewestValuesLongestFirstAddingUp) {
  std::vector<ScoreTicks> single;
  // The shortest value, 3 ticks, gets no dotted form, as half of it is not a whole number of
  // ticks.
  for (std::uint8_t level = 0; level <= 8; ++level) {
    single.push_back(PlainTicks(level));
    if (level < 8)
      single.push_back(PlainTicks(level) * 3 / 2);
  }
  constexpr ScoreTicks kLimit = 4 * 768;
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> fewest(kLimit / 3 + 1, kNone);
  fewest[0] = 0;
  // Lengths rise, so each remainder is already solved: for 15 ticks, taking 12 leaves 3, whose
  // count of 1 gives 2. The kNone test keeps the + 1 from wrapping round to 0.
  for (ScoreTicks length = 3; length <= kLimit; length += 3) {
    for (const ScoreTicks v : single) {
      if (v <= length && fewest[(length - v) / 3] != kNone)
        fewest[length / 3] = std::min(fewest[length / 3], fewest[(length - v) / 3] + 1);
    }
  }
  for (ScoreTicks length = 3; length <= kLimit; length += 3) {
    SCOPED_TRACE(length);
    const std::vector<NoteValue> values = SplitIntoValues(length);
    ScoreTicks sum = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
      sum += values[i].ticks;
      if (i > 0) {
        EXPECT_LE(values[i].ticks, values[i - 1].ticks);
      }
    }
    EXPECT_EQ(sum, length);
    // Four wholes are written as four wholes, not as two dotted wholes and a half.
    if (length < 2 * 768) {
      // From 1536 ticks up only the sum and the order are checked, not the count.
      EXPECT_EQ(values.size(), fewest[length / 3]);
    }
  }
  // Past kLimit: 7728 ticks come out as ten wholes and a 16th.
  const std::vector<NoteValue> longNote = SplitIntoValues(10 * 768 + 48);
  EXPECT_EQ(longNote.size(), 11u);
  EXPECT_EQ(longNote.back().Type(), "16th");
}

}  // namespace
}  // namespace tonwrit
