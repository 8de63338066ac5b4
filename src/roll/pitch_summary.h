// Which pitches sound in each stretch of a track's time, for drawing a zoomed-out roll: one
// mask per bucket of ticks and, above them, levels that each halve the count, so that any
// stretch costs a few masks per level. Its size follows what the track holds, not its ticks:
// when the track's end would need more buckets than it may have, the buckets grow (double)
// instead. A note marks the few buckets and levels that cover it exactly, whatever its length.
//   PitchSummary summary(maxBuckets);
//   summary.Add(start, last, pitch);  ...  summary.Finish(endTick);
//   PitchMask mask = summary.In(from, to);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tonwrit {

// Which of the 128 pitches sound somewhere in a stretch of time.
struct PitchMask {
  std::array<std::uint64_t, 2> bits{};

  void Set(std::uint8_t pitch) noexcept { bits[pitch >> 6] |= std::uint64_t{1} << (pitch & 63); }
  [[nodiscard]] bool Has(std::uint8_t pitch) const noexcept {
    return ((bits[pitch >> 6] >> (pitch & 63)) & 1) != 0;
  }
  PitchMask& operator|=(const PitchMask& other) noexcept {
    bits[0] |= other.bits[0];
    bits[1] |= other.bits[1];
    return *this;
  }
  [[nodiscard]] bool Empty() const noexcept { return (bits[0] | bits[1]) == 0; }
  friend bool operator==(const PitchMask&, const PitchMask&) = default;
};

class PitchSummary {
 public:
  // The finest bucket, in ticks.
  static constexpr unsigned kFinestShift = 11;  // 2048 ticks

  PitchSummary() = default;
  // At most maxBuckets buckets (at least one) in the finest level.
  explicit PitchSummary(std::size_t maxBuckets);

  // While the track is read: pitch sounds from tick first to tick last, both included.
  void Add(std::uint32_t first, std::uint32_t last, std::uint8_t pitch);
  // After the last Add: the track ends at endTick; the summary can be asked from then on.
  void Finish(std::uint32_t endTick);

  // The pitches sounding somewhere in [from, to): every one that does, and only ones that sound
  // in the buckets the stretch touches.
  [[nodiscard]] PitchMask In(std::uint32_t from, std::uint32_t to) const;
  [[nodiscard]] std::uint64_t BucketTicks() const noexcept { return std::uint64_t{1} << shift; }
  [[nodiscard]] std::size_t MemoryBytes() const noexcept;

 private:
  // Halves the buckets: each takes in its pair and what covered them whole.
  void Coarsen();
  PitchMask& At(std::size_t level, std::size_t index);

  std::size_t maxBuckets = 1;
  unsigned shift = kFinestShift;
  // levels[0]: one mask per bucket; levels[l][i] covers the buckets [i << l, (i + 1) << l).
  // While the track is read, a mask above the finest level holds the notes covering it whole;
  // Finish hands those down to the buckets and makes every mask the union of its buckets.
  std::vector<std::vector<PitchMask>> levels;
};

}  // namespace tonwrit
