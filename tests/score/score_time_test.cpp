/*
 * Checks how step lengths in ticks become written note lengths, where a quarter is 192 ticks.
 * Steps() builds the settings, and ScoreTime derives a common step, a plain step and a grid from
 * them. ToScore then multiplies a time by plain over common and rounds it to the grid, while
 * WrittenBpm changes the tempo in proportion so that the music lasts as long as before.
 */
#include "score/score_time.h"

#include <gtest/gtest.h>

#include <vector>

namespace tonwrit {
namespace {

StepSettings Steps(std::int32_t length, std::optional<std::int32_t> faster = std::nullopt,
                   std::optional<std::int32_t> slower = std::nullopt) {
  return {length, faster, slower};
}

TEST(ScoreTimeTest, TheRuleChoosesScaleAndGrid) {
  struct Case {
    const char* name;
    std::vector<StepSettings> steps;
    bool scaled;
    std::int64_t common;
    // Nearness is by ratio: 72 lies 24 ticks from both 48 and 96, but 96/72 is 1.33 and 72/48 is
    // 1.5, so 96 wins.
    std::int64_t plain;
    // Halved from 48 until it fits the shortest written step: 100 with an amount of 20 can fall to
    // 40, written 38.4, which gives 24.
    ScoreTicks grid;
  };
  const Case cases[] = {
      {"multiples of a 16th are written as they are",
       {Steps(96), Steps(144, 48), Steps(192)},
       false,
       96,
       96,
       48},
      {"a speed amount off the 16ths scales", {Steps(96, 20)}, true, 96, 96, 24},
      {"100 ticks become eighths", {Steps(100), Steps(100), Steps(150)}, true, 100, 96, 48},
      {"the most shared length is the common step",
       {Steps(150), Steps(100), Steps(150)},
       true,
       150,
       192,
       48},
      {"the shorter of two equally shared", {Steps(300), Steps(100)}, true, 100, 96, 48},
      {"12 ticks become 16ths", {Steps(12)}, true, 12, 48, 48},
      {"10000 ticks become wholes", {Steps(10000)}, true, 10000, 768, 48},
      {"72 is nearer to 96 than to 48 by ratio", {Steps(72)}, true, 72, 96, 48},
      {"67 is nearer to 48", {Steps(67)}, true, 67, 48, 48},
      {"a short instrument beside a common step gets a fine grid",
       {Steps(100), Steps(100), Steps(25)},
       true,
       100,
       96,
       24},
      {"POSSPEED alone steps down by its amount above 30", {Steps(100, 20)}, true, 100, 96, 24},
      {"NEGSPEED wrapped below 0 shortens", {Steps(100, std::nullopt, -90)}, true, 100, 96, 6},
      {"unless the step would go below a tick",
       {Steps(100, std::nullopt, -32000)},
       true,
       100,
       96,
       48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScoreTime time(c.steps, Meter{});
    EXPECT_EQ(time.Scaled(), c.scaled);
    EXPECT_EQ(time.CommonStep(), c.common);
    EXPECT_EQ(time.PlainStep(), c.plain);
    EXPECT_EQ(time.Grid(), c.grid);
  }
}

TEST(ScoreTimeTest, ShortestStepBoundsEverySpeedChange) {
  EXPECT_EQ(ShortestStep(Steps(100)), 100);
  EXPECT_EQ(ShortestStep(Steps(100, 20)), 40);   // 100 80 60 40, then 20 is refused
  EXPECT_EQ(ShortestStep(Steps(100, 70)), 100);  // 30 would be too short
  // Mixing both amounts gets closer to the limit than 20 alone: 100 - 8 * 20 + 13 * 7 = 31.
  EXPECT_EQ(ShortestStep(Steps(100, 20, 7)), 31);
  EXPECT_EQ(ShortestStep(Steps(20, 5)), 20);                   // too short already for POSSPEED
  EXPECT_EQ(ShortestStep(Steps(100, std::nullopt, -30)), 10);  // 100 70 40 10
  // A lower bound, not a step that occurs: 100, 5 and 30 only make multiples of 5.
  EXPECT_EQ(ShortestStep(Steps(100, 5, -30)), 1);
  EXPECT_EQ(ShortestStep(Steps(100, std::nullopt, -32000)), 100);  // never applies
}

TEST(ScoreTimeTest, AbsoluteTimesRoundToTheGridAndNeverDrift) {
  const std::vector<StepSettings> steps = {Steps(100), Steps(100), Steps(80)};
  const ScoreTime time(steps, Meter{3, 4});
  ASSERT_EQ(time.Grid(), 48u);
  EXPECT_EQ(time.MeasureTicks(), 576u);
  EXPECT_EQ(time.Divisions(), 4);
  // Steps of 100 land exactly on eighths; steps of 80 (76.8 written) alternate.
  for (std::uint64_t i = 0; i < 1000; ++i) {
    EXPECT_EQ(time.ToScore(100 * i), 96 * i);
    // Rounding the absolute time keeps errors from adding up: 80, 160 and 240 are 76.8, 153.6 and
    // 230.4 written, and land on 96, 144 and 240.
    const ScoreTicks at = time.ToScore(80 * i);
    EXPECT_EQ(at % 48, 0u);
    EXPECT_LE(at > 76.8 * i ? at - 76.8 * i : 76.8 * i - at, 24.0);
  }
  // The ull suffix keeps the expected product in 64 bits; 4294967295 * 96 would overflow 32.
  EXPECT_EQ(time.ToScore(4294967295u), (4294967295ull * 96 / 100 + 24) / 48 * 48);
}

TEST(ScoreTimeTest, WrittenTempoKeepsTheLength) {
  const std::vector<StepSettings> steps = {Steps(100)};
  const ScoreTime time(steps, Meter{});
  // With no lengths given the ratio is plain over common: 120 * 96 / 100.
  EXPECT_DOUBLE_EQ(time.WrittenBpm(120, 0, 0), 115.2);
  EXPECT_DOUBLE_EQ(time.WrittenBpm(120, 1000, 960), 115.2);
  EXPECT_DOUBLE_EQ(time.WrittenBpm(100, 1010, 960), 100.0 * 960 / 1010);
  const std::vector<StepSettings> plain = {Steps(96)};
  EXPECT_DOUBLE_EQ(ScoreTime(plain, Meter{}).WrittenBpm(96, 960, 960), 96.0);
  EXPECT_EQ(ScoreTime(plain, Meter{6, 8}).MeasureTicks(), 576u);
  // A 1/32 measure is 24 ticks, shorter than the usual 48, so a quarter needs 192 / 24 = 8
  // divisions.
  EXPECT_EQ(ScoreTime(plain, Meter{1, 32}).Divisions(), 8);
}

}  // namespace
}  // namespace tonwrit
