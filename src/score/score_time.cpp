#include "score/score_time.h"

#include <algorithm>
#include <map>
#include <numeric>

namespace tonwrit {

namespace {

constexpr std::int64_t kPlainStep = 48;  // a 16th: the multiple that needs no scaling
constexpr std::int64_t kLongestPlain = 768;
// POSSPEED leaves a step alone that it would take to this or less.
constexpr std::int64_t kShortestSpedUp = 31;

// The plain value from a 16th to a whole nearest to step by ratio.
std::int64_t NearestPlain(std::int64_t step) {
  std::int64_t value = kPlainStep;
  // Between v and 2v, step / v < 2v / step exactly when step * step < 2 * v * v.
  while (value < kLongestPlain && step * step >= 2 * value * value)
    value *= 2;
  return value;
}

}  // namespace

std::int64_t ShortestStep(const StepSettings& steps) noexcept {
  const std::int64_t length = steps.noteLength;
  const std::int64_t faster = steps.posSpeed.value_or(0);
  const std::int64_t slower = steps.negSpeed.value_or(0);
  std::int64_t shortest = length;
  // A NEGSPEED below 0 shortens down to a tick; with POSSPEED also at work, anything may
  // follow.
  if (slower < 0)
    return faster != 0 ? 1 : std::min(shortest, (length - 1) % -slower + 1);
  if (faster > 0 && length > kShortestSpedUp) {
    // Alone, POSSPEED steps down by its amount as long as the step stays above 30; with
    // NEGSPEED between, any step above 30 may be met.
    shortest =
        slower > 0 ? kShortestSpedUp : length - faster * ((length - kShortestSpedUp) / faster);
  }
  return std::max<std::int64_t>(shortest, 1);
}

ScoreTime::ScoreTime(std::span<const StepSettings> instruments, Meter meter,
                     std::optional<double> bpm)
    : meter(meter) {
  measure =
      static_cast<ScoreTicks>(4 * kScoreTicksPerQuarter * meter.numerator / meter.denominator);
  std::map<std::int64_t, int> shared;
  bool plainSteps = true;
  std::int64_t shortest = kLongestPlain;
  for (const StepSettings& s : instruments) {
    ++shared[s.noteLength];
    // Spoken bytes take 1, 1.5 or 2 steps: with every step a multiple of 96, each is whole 16ths.
    const std::int64_t multiple = s.spoken ? 2 * kPlainStep : kPlainStep;
    plainSteps = plainSteps && s.noteLength % multiple == 0 &&
                 s.posSpeed.value_or(0) % multiple == 0 && s.negSpeed.value_or(0) % multiple == 0;
    shortest = std::min(shortest, ShortestStep(s));
  }
  int most = 0;
  for (const auto& [length, count] : shared) {
    if (count > most) {  // the map is ordered: the shorter of two equally shared stays
      most = count;
      common = length;
    }
  }
  scaled = !plainSteps && common > 0;
  plain = scaled ? NearestPlain(common) : common;
  if (scaled && bpm) {
    // Halving V halves the written tempo's factor; the grid below follows V down to a 256th.
    while (*bpm * static_cast<double>(plain) / static_cast<double>(common) > kHighestWrittenBpm &&
           plain > static_cast<std::int64_t>(kFinestValueTicks))
      plain /= 2;
    while (*bpm * static_cast<double>(plain) / static_cast<double>(common) < kLowestWrittenBpm)
      plain *= 2;
  }
  if (scaled) {
    // The longest grid that the shortest step, scaled, still spans.
    const double shortestScaled = static_cast<double>(shortest) * plain / common;
    grid = kPlainStep;
    while (grid > kFinestValueTicks && static_cast<double>(grid) > shortestScaled)
      grid /= 2;
  }
  unit = std::gcd(grid, measure);
}

ScoreTicks ScoreTime::ToScore(std::uint64_t midiTicks) const noexcept {
  if (!scaled)
    return midiTicks;
  // Rounded to the nearest grid point, half up, in whole numbers: ticks below 2^32 times V up
  // to 768 stay far below 2^64.
  const std::uint64_t over = static_cast<std::uint64_t>(common) * grid;
  const std::uint64_t points =
      (2 * midiTicks * static_cast<std::uint64_t>(plain) + over) / (2 * over);
  return points * grid;
}

double ScoreTime::WrittenBpm(double bpm, std::uint64_t lastEnd,
                             ScoreTicks lastEndScore) const noexcept {
  if (lastEnd == 0 || lastEndScore == 0)
    return bpm * static_cast<double>(plain) / static_cast<double>(common);
  return bpm * static_cast<double>(lastEndScore) / static_cast<double>(lastEnd);
}

}  // namespace tonwrit
