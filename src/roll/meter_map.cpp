/*
 * Sorts the time signatures into segments that each hold one meter from its tick on, with the beat
 * length and first bar number worked out up front. A query then finds its segment by binary search
 * and gets bar and beat by division. The constructor sets up what the lookups rely on: segments in
 * strictly rising tick order, the first at 0.
 */
#include "roll/meter_map.h"

#include <algorithm>

namespace tonwrit {

MeterMap::MeterMap() : MeterMap(192, {}) {}

MeterMap::MeterMap(std::uint16_t ticksPerQuarter, std::span<const SmfMeter> meters) {
  std::vector<SmfMeter> sorted(meters.begin(), meters.end());
  // Stable, so that meters at one tick stay in the order listed and the later one replaces the
  // earlier in add.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const SmfMeter& a, const SmfMeter& b) { return a.tick < b.tick; });
  const auto add = [&](const SmfMeter& meter) {
    // A beat is a quarter note times 4 over the denominator, at least a tick.
    const std::uint64_t whole = std::uint64_t{ticksPerQuarter} * 4;
    const std::uint64_t beatTicks =
        meter.denominatorPower >= 32 ? 1
                                     : std::max<std::uint64_t>(whole >> meter.denominatorPower, 1);
    // At least one beat per bar, as barTicks and BeatIn divide by it.
    Segment segment{meter.tick, static_cast<std::uint32_t>(beatTicks),
                    std::max<std::uint32_t>(meter.numerator, 1), 1, meter};
    if (!segments.empty()) {
      const Segment& last = segments.back();
      const std::uint64_t barTicks = std::uint64_t{last.beatTicks} * last.beatsPerBar;
      // Rounds up, so a bar cut short still counts: at 192 ticks per quarter in 4/4, a change at
      // tick 1000 gives (1000 + 767) / 768 = 2, hence bar 3.
      segment.firstBar = last.firstBar + (meter.tick - last.tick + barTicks - 1) / barTicks;
    }
    if (!segments.empty() && segments.back().tick == meter.tick) {
      segment.firstBar = segments.back().firstBar;
      segments.back() = segment;
    } else {
      segments.push_back(segment);
    }
  };
  segments.clear();
  // Without a segment at 0, SegmentIndex would go below zero for earlier ticks.
  if (sorted.empty() || sorted.front().tick > 0)
    add(SmfMeter{});
  for (const SmfMeter& meter : sorted)
    add(meter);
}

std::size_t MeterMap::SegmentIndex(std::uint32_t tick) const noexcept {
  const auto after =
      std::upper_bound(segments.begin(), segments.end(), tick,
                       [](std::uint32_t t, const Segment& segment) { return t < segment.tick; });
  return static_cast<std::size_t>(after - segments.begin()) - 1;
}

const MeterMap::Segment& MeterMap::SegmentAt(std::uint32_t tick) const noexcept {
  return segments[SegmentIndex(tick)];
}

MeterMap::Beat MeterMap::BeatIn(const Segment& segment, std::uint64_t beats) noexcept {
  return Beat{static_cast<std::uint32_t>(segment.tick + beats * segment.beatTicks),
              segment.firstBar + beats / segment.beatsPerBar,
              static_cast<std::uint32_t>(beats % segment.beatsPerBar) + 1};
}

std::uint64_t MeterMap::Unit(const Segment& segment, std::uint64_t minTicks) noexcept {
  if (segment.beatTicks >= minTicks)
    return 1;
  const std::uint64_t bar = std::uint64_t{segment.beatTicks} * segment.beatsPerBar;
  for (std::uint64_t scale = 1;; scale *= 10) {
    for (const std::uint64_t bars : {1, 2, 4, 5}) {
      // With 768-tick bars and minTicks 2000, 2 bars (1536) fall short and 4 (3072) do, giving 16
      // beats. The bound on scale ends the search however large minTicks is.
      if (bar * bars * scale >= minTicks || scale >= (std::uint64_t{1} << 40))
        return segment.beatsPerBar * bars * scale;
    }
  }
}

MeterMap::Beat MeterMap::BeatAt(std::uint32_t tick) const noexcept {
  const Segment& segment = SegmentAt(tick);
  return BeatIn(segment, (tick - segment.tick) / segment.beatTicks);
}

SmfMeter MeterMap::MeterAt(std::uint32_t tick) const noexcept {
  return SegmentAt(tick).meter;
}

}  // namespace tonwrit
