// Bars and beats of a MIDI file from its time signatures (4/4 until the first): where each bar
// and beat begins, and the bar and beat of a tick. A meter that changes within a bar begins a
// new bar where it changes.
//   const MeterMap meter(192, meters);
//   meter.ForEachBeat(from, to, [](const MeterMap::Beat& beat) { ... });
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tonwrit {

// A time signature event: numerator over 2 to the power denominatorPower.
struct SmfMeter {
  std::uint32_t tick = 0;
  std::uint8_t numerator = 4;
  std::uint8_t denominatorPower = 2;

  friend bool operator==(const SmfMeter&, const SmfMeter&) = default;
};

class MeterMap {
 public:
  // Where a beat begins: bar and beat count from 1.
  struct Beat {
    std::uint32_t tick = 0;
    std::uint64_t bar = 1;
    std::uint32_t beat = 1;
    [[nodiscard]] bool StartsBar() const noexcept { return beat == 1; }
  };

  // 4/4 at 192 ticks per quarter note.
  MeterMap();
  // From the meters of every track in any order; of two at one tick the one listed later holds.
  // A numerator of 0 counts as 1, and a beat never gets shorter than a tick.
  MeterMap(std::uint16_t ticksPerQuarter, std::span<const SmfMeter> meters);

  // The beat sounding at tick (the last to begin at or before it).
  [[nodiscard]] Beat BeatAt(std::uint32_t tick) const noexcept;
  // The meter in force at tick.
  [[nodiscard]] SmfMeter MeterAt(std::uint32_t tick) const noexcept;
  // Calls visit(const Beat&) for the beats beginning in [from, to), in order, that lie at least
  // minTicks apart: every beat where beats are that long, else the first beat of every bar, or
  // of every 2nd, 4th, 5th, 10th, 20th, 40th, 50th, 100th ... bar counted from the meter's
  // first. What a stretch costs follows the beats visited and the meters in it.
  // Returning false from visit stops.
  template <class Visit>
  void ForEachBeat(std::uint32_t from, std::uint32_t to, std::uint64_t minTicks, Visit visit) const;
  // Ticks per beat at tick.
  [[nodiscard]] std::uint32_t BeatTicksAt(std::uint32_t tick) const noexcept {
    return SegmentAt(tick).beatTicks;
  }

 private:
  // A meter from its tick on.
  struct Segment {
    std::uint32_t tick;
    std::uint32_t beatTicks;
    std::uint32_t beatsPerBar;
    std::uint64_t firstBar;  // the bar beginning at tick
    SmfMeter meter;
  };
  [[nodiscard]] const Segment& SegmentAt(std::uint32_t tick) const noexcept;
  [[nodiscard]] std::size_t SegmentIndex(std::uint32_t tick) const noexcept;
  [[nodiscard]] static Beat BeatIn(const Segment& segment, std::uint64_t beats) noexcept;
  // The beats from one visited to the next.
  [[nodiscard]] static std::uint64_t Unit(const Segment& segment, std::uint64_t minTicks) noexcept;

  std::vector<Segment> segments;  // in order of tick, the first at 0
};

template <class Visit>
void MeterMap::ForEachBeat(std::uint32_t from, std::uint32_t to, std::uint64_t minTicks,
                           Visit visit) const {
  for (std::size_t s = SegmentIndex(from); s < segments.size() && from < to; ++s) {
    const Segment& segment = segments[s];
    const std::uint64_t end = s + 1 < segments.size() ? segments[s + 1].tick : std::uint64_t{to};
    const std::uint64_t stop = std::min<std::uint64_t>(end, to);
    const std::uint64_t unit = Unit(segment, minTicks);
    if (unit > 0) {
      const std::uint64_t step = unit * segment.beatTicks;
      const std::uint64_t offset = from > segment.tick ? from - segment.tick : 0;
      std::uint64_t beats = (offset + step - 1) / step * unit;
      for (std::uint64_t tick = segment.tick + beats * segment.beatTicks; tick < stop;
           tick += step, beats += unit) {
        if (!visit(BeatIn(segment, beats)))
          return;
      }
    }
    from = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, 0xFFFFFFFFu));
  }
}

}  // namespace tonwrit
