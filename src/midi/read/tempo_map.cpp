#include "midi/read/tempo_map.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tonwrit {

TempoMap::TempoMap(std::uint16_t ticksPerQuarter, std::span<const SmfTempo> tempos)
    : ticksPerQuarter(ticksPerQuarter) {
  const auto byTick = [](const SmfTempo& a, const SmfTempo& b) { return a.tick < b.tick; };
  std::vector<SmfTempo> sorted;
  if (!std::is_sorted(tempos.begin(), tempos.end(), byTick)) {
    sorted.assign(tempos.begin(), tempos.end());
    std::stable_sort(sorted.begin(), sorted.end(), byTick);
    tempos = sorted;
  }
  segments.reserve(tempos.size());
  for (const SmfTempo& tempo : tempos) {
    const Segment& last = segments.empty() ? kStart : segments.back();
    if (!segments.empty() && last.tick == tempo.tick) {
      segments.back().microsPerQuarter = tempo.microsPerQuarter;
    } else {
      const std::uint64_t units = UnitsIn(last, tempo.tick);
      segments.push_back({tempo.tick, tempo.microsPerQuarter, units, Seconds(units)});
    }
  }
}

std::uint64_t TempoMap::UnitsIn(const Segment& segment, std::uint64_t tick) noexcept {
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t ticks = tick - segment.tick;
  if (segment.microsPerQuarter != 0 && ticks > (kMost - segment.units) / segment.microsPerQuarter)
    return kMost;
  return segment.units + ticks * segment.microsPerQuarter;
}

double TempoMap::Seconds(std::uint64_t units) const noexcept {
  // One division by a divisor a double holds exactly: the only rounding below 2^53 units.
  return static_cast<double>(units) / (1e6 * ticksPerQuarter);
}

double TempoMap::SecondsAt(std::uint64_t tick) const noexcept {
  const auto after =
      std::upper_bound(segments.begin(), segments.end(), tick,
                       [](std::uint64_t t, const Segment& segment) { return t < segment.tick; });
  return SecondsIn(after == segments.begin() ? kStart : *(after - 1), tick);
}

std::uint64_t TempoMap::TickAt(double seconds) const noexcept {
  if (!(seconds > 0))
    return 0;
  // The last segment that begins by then holds the tick: a later one begins after it.
  const auto after =
      std::upper_bound(segments.begin(), segments.end(), seconds,
                       [](double s, const Segment& segment) { return s < segment.seconds; });
  const Segment& segment = after == segments.begin() ? kStart : *(after - 1);
  std::uint64_t last =
      after == segments.end() ? std::numeric_limits<std::uint64_t>::max() : after->tick - 1;
  if (segment.microsPerQuarter == 0)
    return last;
  // A division would miss by a tick where rounding falls the other way: search the ticks
  // themselves, from the segment's first (which is in time) to its last.
  std::uint64_t first = segment.tick;
  while (first < last) {
    const std::uint64_t middle = first + (last - first) / 2 + 1;
    if (SecondsIn(segment, middle) <= seconds)
      first = middle;
    else
      last = middle - 1;
  }
  return first;
}

std::size_t TempoMap::MemoryBytes() const noexcept {
  return segments.capacity() * sizeof(Segment);
}

}  // namespace tonwrit
