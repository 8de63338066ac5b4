#include "midi/read/tempo_map.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace tonwrit {
namespace {

constexpr std::uint64_t kLastTick = std::numeric_limits<std::uint64_t>::max();

TEST(TempoMap, SecondsCountEveryChangeBeforeATick) {
  struct Case {
    const char* name;
    std::uint16_t ticksPerQuarter;
    std::vector<SmfTempo> tempos;
    std::vector<std::pair<std::uint64_t, double>> seconds;  // tick, seconds
  };
  const std::vector<Case> cases = {
      {"none: 120 per minute", 192, {}, {{0, 0.0}, {96, 0.25}, {192, 0.5}, {1920, 5.0}}},
      {"one at the start", 192, {{0, 1000000}}, {{0, 0.0}, {192, 1.0}, {576, 3.0}}},
      {"one on the way", 192, {{192, 250000}}, {{96, 0.25}, {192, 0.5}, {384, 0.75}}},
      {"three, given out of order",
       192,
       {{384, 2000000}, {0, 1000000}, {192, 500000}},
       {{96, 0.5}, {192, 1.0}, {288, 1.25}, {384, 1.5}, {576, 3.5}}},
      {"two at one tick: the later holds",
       192,
       {{192, 2000000}, {192, 250000}},
       {{192, 0.5}, {384, 0.75}}},
      {"another division", 96, {{96, 1000000}}, {{48, 0.25}, {96, 0.5}, {192, 1.5}}},
      {"a tempo of 0 stops the time until the next",
       192,
       {{192, 0}, {384, 500000}},
       {{192, 0.5}, {300, 0.5}, {384, 0.5}, {576, 1.0}}},
      {"beyond 32 bits", 1, {}, {{std::uint64_t{1} << 40, 549755813888.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempoMap map(c.ticksPerQuarter, c.tempos);
    EXPECT_EQ(map.TicksPerQuarter(), c.ticksPerQuarter);
    for (const auto& [tick, seconds] : c.seconds)
      EXPECT_DOUBLE_EQ(map.SecondsAt(tick), seconds) << "tick " << tick;
  }
  EXPECT_DOUBLE_EQ(TempoMap().SecondsAt(192), 0.5);
}

// Ticks times whole microseconds per quarter note, divided once: where dividing by a million and
// by the division one after the other, or the ticks first, misses the last bit.
TEST(TempoMap, SecondsAreTheTickMicrosecondsDividedOnce) {
  struct Case {
    const char* name;
    std::vector<SmfTempo> tempos;
    std::uint64_t tick;
    double seconds;  // the nearest double to the exact quotient
  };
  const Case cases[] = {
      // 1441956 * 1858736 / 192e6 is 13959.455873 exactly; the stepwise forms give ...872999999.
      {"32.28 per minute", {{0, 1858736}}, 1441956, 0x1.b43ba5a0be511p+13},
      {"162.09 per minute", {{0, 370165}}, 7015765, 0x1.a6aff19cf1efep+13},
      {"168.49 per minute", {{0, 356104}}, 6066346, 0x1.5f9a6b7a27552p+13},
      {"two tempos summed whole",
       {{0, 5738745}, {978605, 2549878}},
       1491320,
       0x1.19b5f8aa52696p+15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TempoMap(192, c.tempos).SecondsAt(c.tick), c.seconds);
  }
  // Beyond 2^64 tick-microseconds the time stands, never going back.
  const TempoMap slowest(1, std::vector<SmfTempo>{{0, 16777215}});
  EXPECT_EQ(slowest.SecondsAt(kLastTick), slowest.SecondsAt(kLastTick / 2));
  EXPECT_LE(slowest.SecondsAt(std::uint64_t{1} << 40), slowest.SecondsAt(kLastTick));
}

// A time a player gives for a tick leads back to that tick, whatever rounding the tempos bring:
// the tick is the last one whose time is not later.
TEST(TempoMap, TickAtIsTheExactInverseOfSecondsAt) {
  struct Case {
    const char* name;
    std::uint16_t ticksPerQuarter;
    std::vector<SmfTempo> tempos;
  };
  const std::vector<Case> cases = {
      {"none", 192, {}},
      {"92.5 per minute and back", 192, {{0, 648649}, {1000, 500000}, {5000, 648649}}},
      {"odd tempos and division", 7, {{3, 999999}, {10, 1}, {11, 16777215}, {4000000, 333333}}},
      {"a large division", 32767, {{0, 1}, {100000, 7}, {3000000000, 16777215}}},
      {"one tick a quarter note", 1, {{1, 16777215}, {2, 123457}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempoMap map(c.ticksPerQuarter, c.tempos);
    std::vector<std::uint64_t> ticks;
    for (std::uint64_t tick = 0; tick < 3000; ++tick)
      ticks.push_back(tick);
    for (const SmfTempo& tempo : c.tempos) {
      for (std::uint64_t near = tempo.tick > 500 ? tempo.tick - 500 : 0; near < tempo.tick + 500;
           ++near)
        ticks.push_back(near);
    }
    for (std::uint64_t tick = 3000; tick < std::uint64_t{1} << 34; tick = tick * 3 + 1)
      ticks.push_back(tick);
    for (const std::uint64_t tick : ticks) {
      const double seconds = map.SecondsAt(tick);
      ASSERT_EQ(map.TickAt(seconds), tick) << "tick " << tick << " at " << seconds << " s";
      // Between two ticks' times: the earlier tick.
      const double between = std::nextafter(map.SecondsAt(tick + 1), 0.0);
      if (between >= seconds) {
        ASSERT_EQ(map.TickAt(between), tick) << "after tick " << tick;
      }
    }
  }
}

TEST(TempoMap, TickAtBeforeTheStartAndOnceTheTimeStops) {
  const TempoMap map(192, std::vector<SmfTempo>{{192, 0}});
  EXPECT_EQ(map.TickAt(0.0), 0U);
  EXPECT_EQ(map.TickAt(-1.0), 0U);
  EXPECT_EQ(map.TickAt(std::nan("")), 0U);
  EXPECT_EQ(map.TickAt(0.499), 191U);
  // From tick 192 on the time stands at half a second: every later tick is as late.
  EXPECT_EQ(map.TickAt(0.5), kLastTick);
  EXPECT_EQ(map.TickAt(1e300), kLastTick);

  const TempoMap stopped(192, std::vector<SmfTempo>{{192, 0}, {384, 500000}});
  EXPECT_EQ(stopped.TickAt(0.5), 384U);
  EXPECT_EQ(stopped.TickAt(0.75), 480U);
  EXPECT_EQ(TempoMap().TickAt(std::numeric_limits<double>::infinity()), kLastTick);
}

}  // namespace
}  // namespace tonwrit
