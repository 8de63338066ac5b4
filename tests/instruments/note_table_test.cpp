/*
 * Pins down the note that NoteTable gives for a character code. The first test walks the 256 byte
 * values in ranges, so a changed entry shows up wherever it lies; the second names readable
 * characters, which makes a wrong letter or punctuation mark easy to spot.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "instruments/note_table.h"

namespace tonwrit {
namespace {

TEST(NoteTable, EveryCodeFollowsTheRanges) {
  struct Range {
    int first;
    int last;
    int offset;  // note = code + offset, or a fixed note when the range says so
    bool fixed;
    int note;
  };
  const Range ranges[] = {
      {0, 26, 0, true, 48},     {27, 27, 0, true, 36},    {28, 31, 0, true, 48},
      {32, 96, -11, false, 0},  {97, 122, -72, false, 0}, {123, 123, 0, true, 104},
      {124, 124, 0, true, 105}, {125, 125, 0, true, 106}, {126, 126, 0, true, 107},
      {127, 127, 0, true, 104}, {128, 128, 0, true, 105}, {129, 129, 0, true, 106},
      {130, 130, 0, true, 107}, {131, 132, 0, true, 48},  {133, 133, 0, true, 35},
      {134, 141, 0, true, 48},  {142, 142, 0, true, 27},  {143, 147, 0, true, 48},
      {148, 148, 0, true, 38},  {149, 152, 0, true, 48},  {153, 153, 0, true, 38},
      {154, 156, 0, true, 48},  {157, 255, 0, true, 48},
  };
  const NoteTable table;
  int checked = 0;
  for (const Range& r : ranges) {
    // The counter `checked` moves in step with `code`, so after {0, 26} it is 27 and the next
    // range must start there. A gap or an overlap in the list stops the test here.
    ASSERT_EQ(r.first, checked) << "ranges must cover every code once";
    for (int code = r.first; code <= r.last; ++code, ++checked) {
      // In the shifted ranges 'A' (65) gives 65 - 11 = 54 and 'a' (97) gives 97 - 72 = 25, the
      // values NamedCharacters expects as well.
      const int expected = r.fixed ? r.note : code + r.offset;
      EXPECT_EQ(table.NoteForChar(static_cast<std::uint8_t>(code)), expected) << "code " << code;
    }
  }
  EXPECT_EQ(checked, 256);
}

TEST(NoteTable, NamedCharacters) {
  struct Case {
    char c;
    std::int32_t note;
  };
  const Case cases[] = {{'A', 54}, {'a', 25},  {'Z', 79}, {'z', 50}, {'0', 37}, {'9', 46},
                        {'.', 35}, {',', 33},  {'!', 22}, {'?', 52}, {';', 48}, {':', 47},
                        {'-', 34}, {'\'', 28}, {'"', 23}, {'(', 29}, {')', 30}, {' ', 21}};
  const NoteTable table;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.c));
    EXPECT_EQ(table.NoteForChar(static_cast<std::uint8_t>(c.c)), c.note);
  }
}

}  // namespace
}  // namespace tonwrit
