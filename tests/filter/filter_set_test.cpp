/*
 * Checks a set's positions, words, characters and amount, and the digit test IsNumber. Entries go
 * in through the Add methods and are asked for through the Has methods, and the getters and counts
 * must agree with both. Each list holds kFilterListCapacity entries and refuses more. The values
 * sit where a lookup could go wrong: near neighbours, extremes, and positions too wide for 32
 * bits.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "filter/filter_set.h"

namespace tonwrit {
namespace {

TEST(FilterSet, AdditionsBeyondCapacityAreRefused) {
  FilterSet set;
  // Multiples of 1000 keep 7 out of the positions, and the character values stay below 200, so the
  // refused items are not present already and the lookups below can show that they left no trace.
  for (std::size_t i = 0; i < kFilterListCapacity; ++i) {
    ASSERT_EQ(set.AddPosition(static_cast<std::int32_t>(i) * 1000), kOk);
    ASSERT_EQ(set.AddWord("w" + std::to_string(i)), kOk);
    ASSERT_EQ(set.AddChar(static_cast<std::uint8_t>(i)), kOk);
  }
  EXPECT_EQ(set.AddPosition(7), kFailed);
  EXPECT_EQ(set.AddWord("extra"), kFailed);
  EXPECT_EQ(set.AddChar(200), kFailed);
  EXPECT_EQ(set.GetPositionCount(), kFilterListCapacity);
  EXPECT_EQ(set.GetWordCount(), kFilterListCapacity);
  EXPECT_EQ(set.GetCharCount(), kFilterListCapacity);
  EXPECT_FALSE(set.HasPosition(7));
  EXPECT_FALSE(set.HasWord("extra"));
  EXPECT_FALSE(set.HasChar(200));
  // This is the entry at index 100, 100 * 1000, so a full list must still find its late entries.
  EXPECT_TRUE(set.HasPosition(100000));
}

TEST(FilterSet, LookupsMatchExactly) {
  FilterSet set;
  // Words sharing lengths and first bytes, so that every lookup has near neighbours.
  const std::vector<std::string> words = {"ab", "ac", "abc", "abd", "b",        "ba",
                                          "A",  "Ab", "",    "ab ", "\xFC\x01", "abcdefghij"};
  for (const std::string& w : words) {
    ASSERT_EQ(set.AddWord(w), kOk);
  }
  for (const std::string& w : words) {
    SCOPED_TRACE(w);
    EXPECT_TRUE(set.HasWord(w));
  }
  // The misses lie close to stored words: abe differs from abc in its last byte, abcdefghijk is
  // one byte longer than a stored word, and the single byte FC begins a stored word of two bytes.
  for (const char* miss : {"a", "aB", "abe", "bb", "abcdefghik", "abcdefghijk", "\xFC", "c"}) {
    SCOPED_TRACE(miss);
    EXPECT_FALSE(set.HasWord(miss));
  }
  EXPECT_EQ(set.AddWord(static_cast<const char*>(nullptr)), kFailed);
  EXPECT_FALSE(set.HasWord(static_cast<const char*>(nullptr)));
  // Words come back in the order they were added, and the refused null left no entry.
  EXPECT_EQ(set.GetWords(), words);

  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  for (std::int32_t p : {0, 255, 256, 70000, -1, kMin, kMax}) {
    ASSERT_EQ(set.AddPosition(p), kOk);
  }
  struct Case {
    std::int64_t position;
    bool found;
  };
  // The lookup takes 64 bits and must not narrow them: one above the largest 32-bit value would
  // wrap to the smallest, which is stored, and be found wrongly.
  const Case positions[] = {
      {0, true},
      {255, true},
      {256, true},
      {70000, true},
      {-1, true},
      {kMin, true},
      {kMax, true},
      {1, false},
      {254, false},
      {257, false},
      {69999, false},
      {-2, false},
      {std::int64_t{kMax} + 1, false},
      {std::int64_t{kMin} - 1, false},
      {(std::int64_t{1} << 32) + 255, false},  // 255 if narrowed to 32 bits
      {(std::int64_t{1} << 32) + 70000, false},
  };
  for (const Case& c : positions) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(set.HasPosition(c.position), c.found);
  }

  for (std::uint8_t b : {0, 63, 64, 255}) {
    ASSERT_EQ(set.AddChar(b), kOk);
  }
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and the loop would not
  // end.
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(set.HasChar(static_cast<std::uint8_t>(b)), b == 0 || b == 63 || b == 64 || b == 255)
        << b;
  }
}

TEST(FilterSet, ClearForgetsEverythingAndCopiesStandAlone) {
  FilterSet copy;
  {
    // This set is cleared and then destroyed before the copy is asked, so the copy must own its
    // entries.
    FilterSet set;
    EXPECT_EQ(set.AddPosition(3), kOk);
    EXPECT_EQ(set.AddPosition(300), kOk);
    EXPECT_EQ(set.AddWord("stop"), kOk);
    EXPECT_EQ(set.AddChar('x'), kOk);
    set.SetAmount(20);
    copy = set;
    set.Clear();
    EXPECT_TRUE(set.IsEmpty());
    EXPECT_EQ(set.GetAmount(), 0);
    EXPECT_FALSE(set.HasPosition(3));
    EXPECT_FALSE(set.HasPosition(300));
    EXPECT_FALSE(set.HasWord("stop"));
    EXPECT_FALSE(set.HasChar('x'));
  }
  EXPECT_TRUE(copy.HasWord("stop"));
  EXPECT_TRUE(copy.HasPosition(300));
  EXPECT_TRUE(copy.HasChar('x'));
  EXPECT_EQ(copy.GetAmount(), 20);

  // The amount alone does not make a set non-empty.
  FilterSet amountOnly;
  amountOnly.SetAmount(5);
  EXPECT_TRUE(amountOnly.IsEmpty());
}

TEST(FilterSet, AmountIsTheLow16BitsSigned) {
  struct Case {
    std::int64_t value;
    std::int16_t amount;
  };
  // 65556 is 65536 + 20 and gives 20, 32768 has only the sign bit of the 16 set and gives -32768,
  // and 0x12345678 keeps 0x5678.
  const Case cases[] = {{0, 0},      {32767, 32767},   {32768, -32768},
                        {65535, -1}, {65536, 0},       {65556, 20},
                        {-20, -20},  {2147483647, -1}, {0x12345678, 0x5678}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    FilterSet set;
    set.SetAmount(c.value);
    EXPECT_EQ(set.GetAmount(), c.amount);
  }
}

TEST(FilterSet, IsNumberTakesDigitsOnly) {
  struct Case {
    const char* text;
    bool number;
  };
  // A sign, a blank or a point makes a text no number, so "-1" is refused here although
  // AddPosition takes -1.
  const Case cases[] = {{"0", true},   {"0123456789", true}, {"", true},     {"12a", false},
                        {"-1", false}, {" 1", false},        {"1.5", false}, {"x", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsNumber(c.text), c.number);
    EXPECT_EQ(IsNumber(std::string_view(c.text)), c.number);
  }
  EXPECT_FALSE(IsNumber(static_cast<const char*>(nullptr)));
}

}  // namespace
}  // namespace tonwrit
