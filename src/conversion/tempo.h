// The tempo of a file in beats (quarter notes) per minute, kept in hundredths so that what
// the user typed ("120", "92.5") is what is saved again.
//   auto tempo = Tempo::FromBpm(92.5);   // 9250 hundredths, 648649 microseconds per quarter
//   tempo->Text() == "92.5"
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

#include "midi/ticks.h"

namespace tonwrit {

inline constexpr std::int32_t kMinTempoBpm = 20;
inline constexpr std::int32_t kMaxTempoBpm = 300;
// What players take when a file holds no tempo.
inline constexpr std::int32_t kDefaultTempoBpm = 120;

class Tempo {
 public:
  // bpm from kMinTempoBpm to kMaxTempoBpm with at most two decimals; none for anything else.
  [[nodiscard]] static std::optional<Tempo> FromBpm(double bpm) noexcept;
  [[nodiscard]] static std::optional<Tempo> FromHundredths(std::int64_t hundredths) noexcept;

  [[nodiscard]] std::int32_t Hundredths() const noexcept { return hundredths; }
  [[nodiscard]] double Bpm() const noexcept { return hundredths / 100.0; }
  // As the set-tempo event holds it: 60,000,000 / bpm, rounded.
  [[nodiscard]] std::uint32_t MicrosecondsPerQuarter() const noexcept;
  // The shortest decimal text: "120", "92.5", "99.99".
  [[nodiscard]] std::string Text() const;

  auto operator<=>(const Tempo&) const = default;

 private:
  explicit Tempo(std::int32_t hundredths) noexcept : hundredths(hundredths) {}
  std::int32_t hundredths;
};

// The seconds that ticks last at the tempo (kDefaultTempoBpm when none): the written file's
// TempoMap, as the player times it, to the last bit.
[[nodiscard]] double TicksToSeconds(AbsoluteTicks ticks, const std::optional<Tempo>& tempo);
// The tempo's text, or that of kDefaultTempoBpm when none: for "... seconds at 120 bpm".
[[nodiscard]] std::string TempoText(const std::optional<Tempo>& tempo);

}  // namespace tonwrit
