/*
 * Checks the MIDI variable-length quantity code from both sides: exact bytes and lengths from the
 * writer, then values, faults and pointer movement from the reader. The reader is tried on
 * hand-written bytes first and then on the writer's own output, so a mistake shared by both would
 * still show against the fixed tables.
 */
#include "midi/vlq.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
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
  // Seven bits go in each byte, high group first, with the top bit set on all but the last: 192 is
  // 1 * 128 + 64, so 0x81 then 0x40. Empty bytes mean the value is refused with length 0.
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
    std::array<std::uint8_t, 6> buffer;
    // The filler shows any byte written beyond the reported length; for a refused value that is
    // buffer[0].
    buffer.fill(0xEE);
    const int written = VlqWrite(buffer.data(), c.value);
    EXPECT_EQ(VlqLength(c.value), static_cast<int>(c.bytes.size()));
    // Must stop the test on a mismatch, because the count is used below as a range end and an
    // index.
    ASSERT_EQ(written, static_cast<int>(c.bytes.size()));
    EXPECT_THAT(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + written),
                ElementsAreArray(c.bytes));
    EXPECT_EQ(buffer[static_cast<std::size_t>(written)], 0xEE) << "wrote past its length";
  }
}

// The one reader, for files from anywhere: at most four bytes, within the bytes given; on a
// fault it stays where it was.
TEST(Vlq, ReadsWhatTheWriterWritesAndNamesEveryFault) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    VlqFault fault;
    std::uint32_t value;
    std::ptrdiff_t read;  // bytes moved past
  };
  // Four continuation bytes are too long even where the input ends, while fewer are cut.
  const Case cases[] = {
      {"one byte, more after it", {0x40, 0x90}, VlqFault::kNone, 0x40, 1},
      {"largest value", {0xFF, 0xFF, 0xFF, 0x7F, 0x00}, VlqFault::kNone, kVlqMax, 4},
      {"leading zero groups", {0x80, 0x80, 0x01}, VlqFault::kNone, 1, 3},
      {"five bytes", {0x81, 0x80, 0x80, 0x80, 0x00}, VlqFault::kTooLong, 0, 0},
      {"four continuation bytes at the end", {0xFF, 0xFF, 0xFF, 0xFF}, VlqFault::kTooLong, 0, 0},
      {"cut by the end", {0x81, 0x80}, VlqFault::kCut, 0, 0},
      {"nothing", {}, VlqFault::kCut, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint8_t* p = c.bytes.data();
    std::uint32_t value = 0;
    EXPECT_EQ(VlqRead(p, c.bytes.data() + c.bytes.size(), value), c.fault);
    EXPECT_EQ(p - c.bytes.data(), c.read);
    if (c.fault == VlqFault::kNone) {
      // On a fault the row's value is only a filler, so it is not compared.
      EXPECT_EQ(value, c.value);
    }
  }
  for (const std::uint32_t value : {0u, 127u, 128u, 16383u, 16384u, 2097151u, 2097152u, kVlqMax}) {
    std::array<std::uint8_t, 4> buffer{};
    const int length = VlqWrite(buffer.data(), value);
    const std::uint8_t* p = buffer.data();
    // This overload returns the value itself and still advances p.
    EXPECT_EQ(VlqRead(p, buffer.data() + length), value);
    EXPECT_EQ(p, buffer.data() + length);
  }
}

TEST(Vlq, NullBufferWritesNothing) {
  EXPECT_EQ(VlqWrite(nullptr, 192), 0);
}

}  // namespace
}  // namespace tonwrit
