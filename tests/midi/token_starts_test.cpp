#include "midi/token_starts.h"

#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace tonwrit {
namespace {

// Ticks across several strides, with tokens that take no time, long and 32-bit gaps.
std::vector<AbsoluteTicks> SampleTicks() {
  std::vector<AbsoluteTicks> ticks;
  AbsoluteTicks tick = 0;
  for (int i = 0; i < 300; ++i) {
    ticks.push_back(tick);
    if (i % 7 == 3)
      continue;  // the next token starts together with this one
    tick += i == 150 ? 0x7FFFFFFFu : static_cast<AbsoluteTicks>(96 + i * 31);
  }
  ticks.push_back(0xFFFFFFFFu);
  return ticks;
}

TEST(TokenStarts, GivesBackEveryStartAndTheTokenAtEveryTick) {
  const std::vector<AbsoluteTicks> ticks = SampleTicks();
  TokenStarts starts;
  EXPECT_EQ(starts.TokenAt(0), std::nullopt);
  for (const AbsoluteTicks tick : ticks)
    starts.Append(tick);
  ASSERT_EQ(starts.size(), ticks.size());
  for (std::size_t k = 0; k < ticks.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(starts.StartOf(k), ticks[k]);
    // The last of the tokens starting at this tick plays there and until the next start.
    std::size_t last = k;
    while (last + 1 < ticks.size() && ticks[last + 1] == ticks[k])
      ++last;
    EXPECT_EQ(starts.TokenAt(ticks[k]), last);
    if (last + 1 < ticks.size() && ticks[last + 1] > ticks[k] + 1) {
      EXPECT_EQ(starts.TokenAt(ticks[last + 1] - 1), last);
    }
  }

  starts.Clear();
  EXPECT_TRUE(starts.empty());
  starts.Append(50);
  EXPECT_EQ(starts.TokenAt(49), std::nullopt);
  EXPECT_EQ(starts.TokenAt(50), 0U);
}

}  // namespace
}  // namespace tonwrit
