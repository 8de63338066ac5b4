#include "roll/pitch_summary.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace tonwrit {
namespace {

struct Sound {
  std::uint32_t first;
  std::uint32_t last;  // included
  std::uint8_t pitch;
};

// The summary against the sounds themselves: every pitch sounding in a stretch is there, and
// only pitches sounding in the buckets the stretch touches.
void ExpectExactToBuckets(const PitchSummary& summary, const std::vector<Sound>& sounds,
                          std::uint32_t from, std::uint32_t to) {
  const std::uint64_t bucket = summary.BucketTicks();
  const std::uint64_t b0 = from / bucket * bucket;
  const std::uint64_t b1 = (std::uint64_t{to} - 1) / bucket * bucket + bucket - 1;
  PitchMask sounding, bucketed;
  for (const Sound& s : sounds) {
    if (s.first < to && s.last >= from)
      sounding.Set(s.pitch);
    if (s.first <= b1 && s.last >= b0)
      bucketed.Set(s.pitch);
  }
  const PitchMask mask = summary.In(from, to);
  for (int pitch = 0; pitch < 128; ++pitch) {
    const auto p = static_cast<std::uint8_t>(pitch);
    EXPECT_TRUE(!sounding.Has(p) || mask.Has(p)) << pitch << " missing in " << from << ".." << to;
    EXPECT_TRUE(!mask.Has(p) || bucketed.Has(p)) << pitch << " extra in " << from << ".." << to;
  }
}

TEST(PitchSummary, LongSoundsMarkFewMasksAndStayExactToTheirBuckets) {
  const std::vector<Sound> sounds = {
      {0, 0, 1},         {2047, 2048, 2},       {5000, 900000, 3},
      {100, 4194303, 4}, {4194304, 4194304, 5}, {123456, 123456, 6},
      {70000, 70000, 7}, {3000000, 4000000, 8},
  };
  PitchSummary summary(0, 1 << 20);
  for (const Sound& s : sounds)
    summary.Add(s.first, s.last, s.pitch);
  summary.Finish(4194304);
  EXPECT_EQ(summary.BucketTicks(), 2048U);
  for (const std::uint32_t from : {0u, 1u, 2047u, 2048u, 5000u, 900000u, 900001u, 4194303u}) {
    for (const std::uint32_t width : {1u, 2u, 2048u, 10000u, 1000000u, 5000000u}) {
      SCOPED_TRACE(testing::Message() << from << " + " << width);
      ExpectExactToBuckets(summary, sounds, from, from + width);
    }
  }
  // A few masks per level of the summary however long the sounds, not one per bucket.
  EXPECT_LE(summary.MemoryBytes(), 2 * (4194304 / 2048 + 1) * sizeof(PitchMask) + 1024);
}

TEST(PitchSummary, BucketsGrowWhenTheEndIsFarBeyondWhatTheyMayCover) {
  const std::vector<Sound> sounds = {{0, 10, 60},
                                     {1u << 20, 1u << 30, 61},
                                     {0xFFFFFFF0u, 0xFFFFFFFFu, 62},
                                     {1u << 31, 1u << 31, 63}};
  PitchSummary summary(0, 64);
  for (const Sound& s : sounds)
    summary.Add(s.first, s.last, s.pitch);
  summary.Finish(0xFFFFFFFFu);
  // 2^32 ticks in 64 buckets at most.
  EXPECT_EQ(summary.BucketTicks(), std::uint64_t{1} << 26);
  EXPECT_LE(summary.MemoryBytes(), 2 * 64 * sizeof(PitchMask) + 1024);
  for (const std::uint32_t from : {0u, 11u, 1u << 20, (1u << 30) + 1, 1u << 31, 0xFFFFFFF0u}) {
    for (const std::uint32_t width : {1u, 1000u, 1u << 27, 0xFFFFFFFFu}) {
      const std::uint32_t to = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(std::uint64_t{from} + width, 0xFFFFFFFFu));
      if (to > from) {
        SCOPED_TRACE(testing::Message() << from << " .. " << to);
        ExpectExactToBuckets(summary, sounds, from, to);
      }
    }
  }
}

// Many events in few ticks: buckets down to a tick, so that a view crowded with events and
// drawn from the summary still shows each note where it sounds.
TEST(PitchSummary, BucketsShrinkWhereFewTicksHoldMuch) {
  const std::vector<Sound> sounds = {
      {1000, 1999, 10}, {2000, 2000, 11}, {0, 3499, 12}, {3000, 3000, 13}};
  PitchSummary summary(4000, 40000);
  for (const Sound& s : sounds)
    summary.Add(s.first, s.last, s.pitch);
  summary.Finish(3510);
  EXPECT_EQ(summary.BucketTicks(), 1U);
  EXPECT_EQ(summary.In(2000, 2001), [] {
    PitchMask mask;
    mask.Set(11);
    mask.Set(12);
    return mask;
  }());
  for (const std::uint32_t from : {0u, 999u, 1000u, 1999u, 2000u, 2001u, 3000u, 3499u}) {
    for (const std::uint32_t width : {1u, 2u, 3u, 1000u, 5000u}) {
      SCOPED_TRACE(testing::Message() << from << " + " << width);
      ExpectExactToBuckets(summary, sounds, from, from + width);
    }
  }
  // Where the same size holds a longer time, the buckets are no finer than they need be.
  PitchSummary longer(4000, 40000);
  longer.Add(0, 100000, 1);
  longer.Finish(100000);
  EXPECT_EQ(longer.BucketTicks(), 32U);
}

TEST(PitchSummary, AnEmptyTrackHasNoPitches) {
  PitchSummary summary(0, 1);
  summary.Finish(0);
  EXPECT_TRUE(summary.In(0, 0xFFFFFFFFu).Empty());
  PitchSummary unfinished;
  EXPECT_TRUE(unfinished.In(0, 10).Empty());
}

}  // namespace
}  // namespace tonwrit
