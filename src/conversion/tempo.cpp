/*
 * Turns a bpm number into whole hundredths, and those into the file's microseconds per quarter,
 * text and seconds. Both factories end in the range check of FromHundredths, so the values they
 * make hold 2000 to 30000 hundredths and the division by them never meets zero.
 */
#include "conversion/tempo.h"

#include <cmath>

#include "midi/read/tempo_map.h"

namespace tonwrit {

std::optional<Tempo> Tempo::FromBpm(double bpm) noexcept {
  if (!std::isfinite(bpm))
    return std::nullopt;
  const double scaled = bpm * 100.0;
  const double whole = std::round(scaled);
  // Decimal fractions are not exact in binary: 92.57 * 100 is 9256.999...
  if (std::abs(scaled - whole) > 1e-6 * std::max(1.0, std::abs(scaled)))
    return std::nullopt;
  // Checked while still a double: a huge bpm such as 1e300 passes the rounding test, and casting
  // it to an integer would be undefined.
  if (whole < kMinTempoBpm * 100.0 || whole > kMaxTempoBpm * 100.0)
    return std::nullopt;
  return FromHundredths(static_cast<std::int64_t>(whole));
}

std::optional<Tempo> Tempo::FromHundredths(std::int64_t hundredths) noexcept {
  if (hundredths < kMinTempoBpm * 100 || hundredths > kMaxTempoBpm * 100)
    return std::nullopt;
  return Tempo(static_cast<std::int32_t>(hundredths));
}

std::uint32_t Tempo::MicrosecondsPerQuarter() const noexcept {
  constexpr std::uint64_t kMicrosecondHundredthsPerMinute = 6'000'000'000;
  const auto h = static_cast<std::uint64_t>(hundredths);
  // Adding half the divisor rounds to nearest: for 9250, 6,000,004,625 / 9250 gives 648649, where
  // plain division gives 648648.
  return static_cast<std::uint32_t>((kMicrosecondHundredthsPerMinute + h / 2) / h);
}

std::string Tempo::Text() const {
  std::string text = std::to_string(hundredths / 100);
  const std::int32_t fraction = hundredths % 100;
  if (fraction != 0) {
    text += '.';
    // The tens digit stays even when zero: 9205 gives "92.05", not "92.5".
    text += static_cast<char>('0' + fraction / 10);
    if (fraction % 10 != 0)
      text += static_cast<char>('0' + fraction % 10);
  }
  return text;
}

double TicksToSeconds(AbsoluteTicks ticks, const std::optional<Tempo>& tempo) {
  static_assert(kDefaultMicrosPerQuarter == 60'000'000 / kDefaultTempoBpm);
  // The tempo event the run writes at the start (none: the player's default, the same).
  const SmfTempo written[] = {
      {0, tempo ? tempo->MicrosecondsPerQuarter() : kDefaultMicrosPerQuarter}};
  return TempoMap(kTicksPerQuarter, written).SecondsAt(ticks);
}

std::string TempoText(const std::optional<Tempo>& tempo) {
  return tempo ? tempo->Text() : std::to_string(kDefaultTempoBpm);
}

}  // namespace tonwrit
