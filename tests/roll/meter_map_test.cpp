#include "roll/meter_map.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "smf_bytes.h"

namespace tonwrit {
namespace {

// "bar:beat@tick" for each beat visited.
std::string Beats(const MeterMap& meter, std::uint32_t from, std::uint32_t to,
                  std::uint64_t minTicks = 1) {
  std::string out;
  meter.ForEachBeat(from, to, minTicks, [&](const MeterMap::Beat& beat) {
    out += std::to_string(beat.bar) + ":" + std::to_string(beat.beat) + "@" +
           std::to_string(beat.tick) + " ";
    return true;
  });
  return out;
}

TEST(MeterMap, BeatsAndBarsFollowTheTimeSignatures) {
  // 4/4 until 3/4 at bar 3 (tick 1536), then 6/8 at bar 5 (tick 2688), at 192 per quarter.
  const std::vector<SmfMeter> meters = {{2688, 6, 3}, {1536, 3, 2}};
  const MeterMap meter(192, meters);
  EXPECT_EQ(Beats(meter, 1344, 1920), "2:4@1344 3:1@1536 3:2@1728 ");
  EXPECT_EQ(Beats(meter, 2500, 2900), "5:1@2688 5:2@2784 5:3@2880 ");
  // Bars alone when beats are too close, every other bar when bars are too.
  EXPECT_EQ(Beats(meter, 0, 3000, 500), "1:1@0 2:1@768 3:1@1536 4:1@2112 5:1@2688 ");
  EXPECT_EQ(Beats(meter, 0, 3000, 800), "1:1@0 3:1@1536 5:1@2688 ");
  EXPECT_EQ(Beats(meter, 0, 6000, 2000), "1:1@0 3:1@1536 5:1@2688 9:1@4992 ");
  const struct {
    std::uint32_t tick;
    std::uint64_t bar;
    std::uint32_t beat;
  } cases[] = {{0, 1, 1},    {767, 1, 4},  {768, 2, 1},  {1535, 2, 4}, {1536, 3, 1}, {2111, 3, 3},
               {2112, 4, 1}, {2688, 5, 1}, {2783, 5, 1}, {2784, 5, 2}, {3264, 6, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tick);
    const MeterMap::Beat at = meter.BeatAt(c.tick);
    EXPECT_EQ(at.bar, c.bar);
    EXPECT_EQ(at.beat, c.beat);
  }
  EXPECT_EQ(meter.MeterAt(2000), (SmfMeter{1536, 3, 2}));
}

TEST(MeterMap, WithoutTimeSignaturesItIsFourFour) {
  const MeterMap meter(96, {});
  EXPECT_EQ(Beats(meter, 0, 480), "1:1@0 1:2@96 1:3@192 1:4@288 2:1@384 ");
  // A meter changed within a bar begins a new bar there; a later one at the same tick holds.
  const std::vector<SmfMeter> meters = {{100, 2, 2}, {100, 3, 2}};
  const MeterMap changed(96, meters);
  EXPECT_EQ(Beats(changed, 0, 400), "1:1@0 1:2@96 2:1@100 2:2@196 2:3@292 3:1@388 ");
}

// The model reads the time signatures of every track.
TEST(MeterMap, TheModelTakesTheFilesTimeSignatures) {
  std::vector<test::TrackSpec> tracks(2);
  tracks[0].events = {{0, {0xFF, 0x58, 4, 3, 2, 24, 8}}};
  tracks[1].notes = {{0, 192, 60, 90, 0}};
  tracks[1].events = {{1152, {0xFF, 0x58, 4, 2, 2, 24, 8}}};
  tracks[1].endTick = 2000;
  const RollModel model = test::ModelOf(tracks);
  EXPECT_EQ(model.Meter().BeatAt(576).bar, 2U);
  EXPECT_EQ(model.Meter().BeatAt(1152).bar, 3U);
  EXPECT_EQ(model.Meter().BeatAt(1536).bar, 4U);
}

}  // namespace
}  // namespace tonwrit
