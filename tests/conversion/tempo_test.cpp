/*
 * Checks the range and precision a tempo accepts, the microseconds and text derived from it, and
 * the time computed from ticks. A refused value comes back as an empty optional, while
 * TicksToSeconds and TempoText read an empty optional as 120 bpm.
 */
#include "conversion/tempo.h"

#include <gtest/gtest.h>
#include <limits>

#include <optional>
#include <string>
#include <vector>

namespace tonwrit {
namespace {

TEST(TempoTest, TakesBoundedTemposWithTwoDecimalsAtMost) {
  struct Case {
    const char* name;
    double bpm;
    std::optional<std::int32_t> hundredths;
  };
  // 120.125 is exact in binary, so its refusal comes from the third decimal and not from rounding
  // noise, while 92.57 must be taken despite its inexact binary form.
  const std::vector<Case> cases = {
      {"the lowest", 20, 2000},
      {"the highest", 300, 30000},
      {"two decimals that binary cannot hold", 92.57, 9257},
      {"one decimal", 92.5, 9250},
      {"just below the lowest", 19.99, std::nullopt},
      {"just above the highest", 300.01, std::nullopt},
      {"three decimals", 120.125, std::nullopt},
      {"zero", 0, std::nullopt},
      {"negative", -120, std::nullopt},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), std::nullopt},
      {"infinite", std::numeric_limits<double>::infinity(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Tempo> tempo = Tempo::FromBpm(c.bpm);
    ASSERT_EQ(tempo.has_value(), c.hundredths.has_value());
    if (tempo) {
      EXPECT_EQ(tempo->Hundredths(), *c.hundredths);
    }
  }
}

TEST(TempoTest, MicrosecondsAndTextAreWhatTheFileAndTheUserSee) {
  struct Case {
    double bpm;
    std::uint32_t microseconds;
    std::string text;
  };
  // Microseconds are 60,000,000 divided by the tempo, rounded to the nearest: 92.5 gives
  // 648648.65, so 648649, and 60.05 gives 999167.36, so 999167.
  const std::vector<Case> cases = {
      {120, 500000, "120"},       {20, 3000000, "20"},      {300, 200000, "300"},
      {92.5, 648649, "92.5"},     {99.99, 600060, "99.99"}, {60.05, 999167, "60.05"},
      {133.33, 450011, "133.33"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<Tempo> tempo = Tempo::FromBpm(c.bpm);
    ASSERT_TRUE(tempo);
    EXPECT_EQ(tempo->MicrosecondsPerQuarter(), c.microseconds);
    EXPECT_EQ(tempo->Text(), c.text);
  }
}

TEST(TempoTest, SecondsFollowTheWrittenTempo) {
  // A quarter is 192 ticks, so 53064 ticks are 276.375 quarters of half a second each.
  EXPECT_DOUBLE_EQ(TicksToSeconds(53064, std::nullopt), 138.1875);
  EXPECT_DOUBLE_EQ(TicksToSeconds(192 * 60, Tempo::FromBpm(60)), 60.0);
  // One quarter lasts the rounded 648649 microseconds, not the exact quotient, so times agree with
  // MicrosecondsPerQuarter.
  EXPECT_DOUBLE_EQ(TicksToSeconds(192, Tempo::FromBpm(92.5)), 0.648649);
  EXPECT_EQ(TempoText(std::nullopt), "120");
}

}  // namespace
}  // namespace tonwrit
