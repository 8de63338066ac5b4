/*
 * Checks the variable-length quantities of MIDI files at the values where their length changes,
 * and that VlqLength and VlqWrite agree. Values above 0x0FFFFFFF have no encoding and give length
 * 0.
 */
#include "midi/vlq.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace tonwrit {
namespace {

using ::testing::ElementsAreArray;

TEST(Vlq, EncodesEveryLengthBoundary) {
  struct Case {
    const char* name;
    std::uint32_t value;
    std::vector<std::uint8_t> bytes;
  };
  // Seven bits a byte, highest first, with the top bit set on all but the last: 192 is 1 * 128 +
  // 64, so 0x81 0x40.
  const Case cases[] = {
      {"zero", 0, {0x00}},
      {"largest one byte", 127, {0x7F}},
      {"smallest two bytes", 128, {0x81, 0x00}},
      {"one quarter note", 192, {0x81, 0x40}},
      {"largest two bytes", 16383, {0xFF, 0x7F}},
      {"smallest three bytes", 16384, {0x81, 0x80, 0x00}},
      {"largest three bytes", 2097151, {0xFF, 0xFF, 0x7F}},
      {"smallest four bytes", 2097152, {0x81, 0x80, 0x80, 0x00}},
      {"largest value", 0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
      {"one above the largest", 0x10000000, {}},
      {"largest 32-bit value", 0xFFFFFFFF, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Longer than the longest encoding of four bytes, so the byte after it can be checked for the
    // filling value.
    std::array<std::uint8_t, 6> buffer;
    buffer.fill(0xEE);
    const int written = VlqWrite(buffer.data(), c.value);
    EXPECT_EQ(VlqLength(c.value), static_cast<int>(c.bytes.size()));
    ASSERT_EQ(written, static_cast<int>(c.bytes.size()));
    EXPECT_THAT(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + written),
                ElementsAreArray(c.bytes));
    EXPECT_EQ(buffer[static_cast<std::size_t>(written)], 0xEE) << "wrote past its length";
  }
}

TEST(Vlq, NullBufferWritesNothing) {
  EXPECT_EQ(VlqWrite(nullptr, 192), 0);
}

}  // namespace
}  // namespace tonwrit
