// How the MIDI file's exact ticks become the score's readable note values (the time rule).
//   ScoreTime time(steps, meter);                 // steps: each instrument's StepSettings
//   ScoreTicks at = time.ToScore(midiTicks);      // on the score's grid
//   double bpm = time.WrittenBpm(96, lastEnd, time.ToScore(lastEnd));
//
// The rule. The common step S is the note length the most instruments share (the shorter of
// two equally shared). When every note length and every POSSPEED and NEGSPEED amount that can
// apply is a multiple of 48 ticks (a 16th), every step is one, and time is written as it is: a
// quarter is 192 ticks (in speech rhythm, where a secondary stress takes one and a half steps,
// a multiple of 96, so that this holds too). Otherwise time is scaled by f = V / S, where V is the
// plain value from a 16th to a whole (48 to 768 ticks) nearest to S (by ratio): a step of S is
// written as V, and the written tempo is f times the file's, so that the score lasts as long.
// Scaled times are put on a grid: the longest of a 16th, 32nd, ... 256th that is no longer than
// the shortest step any instrument can take (scaled), so that two distinct times of a part
// always land on distinct grid points and no note vanishes. Absolute times are rounded, never
// durations, so errors do not add up: each time is off by at most half a grid step, in seconds
// too at the written tempo bpm * f (WrittenBpm without a last note; given one, it fits the
// last note's end instead).
// Given the file's tempo, a written tempo that would leave kLowestWrittenBpm..kHighestWrittenBpm
// (what notation programs play) is brought back by writing every value twice as long or half
// as long, as often as needed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "instruments/musical_terms.h"
#include "midi/ticks.h"
#include "score/note_values.h"

namespace tonwrit {

// What of an instrument decides the lengths of its steps.
struct StepSettings {
  std::int32_t noteLength = 100;
  // The POSSPEED and NEGSPEED amounts as the filter holds them, each only when its section
  // lists an item (an amount without items never applies).
  std::optional<std::int32_t> posSpeed;
  std::optional<std::int32_t> negSpeed;
  // Speech rhythm: a byte may also take one and a half or two steps (never less than one).
  bool spoken = false;
};

// The shortest step the instrument can ever take: POSSPEED never takes a step to 30 ticks or
// less; an amount the filter holds below 0 (a number past 32767 wraps) turns the section
// around.
[[nodiscard]] std::int64_t ShortestStep(const StepSettings& steps) noexcept;

inline constexpr double kLowestWrittenBpm = 5;
inline constexpr double kHighestWrittenBpm = 999;

class ScoreTime {
 public:
  ScoreTime(std::span<const StepSettings> instruments, Meter meter,
            std::optional<double> bpm = std::nullopt);

  [[nodiscard]] bool Scaled() const noexcept { return scaled; }
  // S, and V (S itself when time is not scaled): f = PlainStep() / CommonStep().
  [[nodiscard]] std::int64_t CommonStep() const noexcept { return common; }
  [[nodiscard]] std::int64_t PlainStep() const noexcept { return plain; }
  [[nodiscard]] ScoreTicks Grid() const noexcept { return grid; }
  [[nodiscard]] ScoreTicks MeasureTicks() const noexcept { return measure; }
  [[nodiscard]] const Meter& GetMeter() const noexcept { return meter; }
  // MusicXML's divisions per quarter: every duration the score writes is a whole number of
  // them.
  [[nodiscard]] std::int64_t Divisions() const noexcept {
    return static_cast<std::int64_t>(kScoreTicksPerQuarter / unit);
  }
  [[nodiscard]] std::int64_t InDivisions(ScoreTicks ticks) const noexcept {
    return static_cast<std::int64_t>(ticks / unit);
  }

  // The grid point nearest to the MIDI time scaled (the time itself when not scaled).
  [[nodiscard]] ScoreTicks ToScore(std::uint64_t midiTicks) const noexcept;
  // The tempo to write for a file played at bpm: bpm * lastEndScore / lastEnd, where lastEnd is
  // the end of the MIDI file's last note and lastEndScore its place in the score; bpm * f when
  // there is no note.
  [[nodiscard]] double WrittenBpm(double bpm, std::uint64_t lastEnd,
                                  ScoreTicks lastEndScore) const noexcept;

 private:
  Meter meter;
  bool scaled = false;
  std::int64_t common = kTicksPerQuarter;
  std::int64_t plain = kTicksPerQuarter;
  ScoreTicks grid = 48;
  ScoreTicks measure = 4 * kScoreTicksPerQuarter;
  ScoreTicks unit = 48;  // the ticks of one division
};

}  // namespace tonwrit
