// The time of any tick of a MIDI file and the tick of any time, from its ticks per quarter note
// and its tempo changes (120 quarter notes per minute until the first). Player and view share it,
// so a time one of them gives leads the other to the same tick.
//   const TempoMap tempo(content.ticksPerQuarter, content.tempos);
//   const double seconds = tempo.SecondsAt(tick);  // tempo.TickAt(seconds) == tick
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tonwrit {

// Microseconds per quarter note when a file sets no tempo: 120 quarter notes per minute.
inline constexpr std::uint32_t kDefaultMicrosPerQuarter = 500000;

// A set-tempo event.
struct SmfTempo {
  std::uint64_t tick = 0;  // absolute
  std::uint32_t microsPerQuarter = 0;

  friend bool operator==(const SmfTempo&, const SmfTempo&) = default;
};

class TempoMap {
 public:
  // 192 ticks per quarter note at 120 quarter notes per minute throughout.
  TempoMap() = default;
  // From the tempo events of every track in any order of ticks; of two at one tick the one
  // listed later holds. ticksPerQuarter is above 0.
  TempoMap(std::uint16_t ticksPerQuarter, std::span<const SmfTempo> tempos);

  [[nodiscard]] std::uint16_t TicksPerQuarter() const noexcept { return ticksPerQuarter; }
  // Seconds from the start to tick, through every tempo change before it; never less for a
  // later tick. The sum of ticks times microseconds per quarter note is kept whole, so a time is
  // rounded once: exact to the last bit below 2^53 tick-microseconds (at 192 ticks a quarter
  // note and 20 quarter notes a minute, 3 billion ticks). A time past 2^64 of them (millennia)
  // stands still.
  [[nodiscard]] double SecondsAt(std::uint64_t tick) const noexcept;
  // The last tick whose SecondsAt is at most seconds; 0 before the start (and for NaN). Exactly
  // the inverse of SecondsAt: TickAt(SecondsAt(t)) == t wherever time moves on after t, and
  // the largest tick once a last tempo of 0 microseconds has stopped the time.
  [[nodiscard]] std::uint64_t TickAt(double seconds) const noexcept;

  // Bytes it takes besides its own size.
  [[nodiscard]] std::size_t MemoryBytes() const noexcept;

 private:
  // A tempo from its tick on, and when it takes effect: in ticks times microseconds per quarter
  // note, and in seconds.
  struct Segment {
    std::uint64_t tick;
    std::uint32_t microsPerQuarter;
    std::uint64_t units;
    double seconds;
  };
  static constexpr Segment kStart{0, kDefaultMicrosPerQuarter, 0, 0.0};

  [[nodiscard]] static std::uint64_t UnitsIn(const Segment& segment, std::uint64_t tick) noexcept;
  [[nodiscard]] double Seconds(std::uint64_t units) const noexcept;
  [[nodiscard]] double SecondsIn(const Segment& segment, std::uint64_t tick) const noexcept {
    return Seconds(UnitsIn(segment, tick));
  }

  std::vector<Segment> segments;  // in order of tick (and of seconds); kStart before the first
  std::uint16_t ticksPerQuarter = 192;
};

}  // namespace tonwrit
