// Which pitches sound in each stretch of a track's time, for drawing a zoomed-out roll: one
// mask per bucket of ticks and, above them, levels that each halve the count, so that any
// stretch costs a few masks per level. Its size follows what the track holds, not its ticks:
// buckets are 2048 ticks, finer (down to one tick) where the track's size allows it for its
// length in ticks (a short time crowded with events), coarser where its end lies far beyond
// what its size could fill. A note marks the few buckets and levels that cover it exactly,
// whatever its length.
//   PitchSummary summary(fine, coarse);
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
  // Buckets of 2048 ticks, unless the counts below say otherwise.
  static constexpr unsigned kShift = 11;

  PitchSummary() = default;
  // Buckets finer than 2048 ticks while their count stays below fine; coarser than 2048 ticks
  // while their count would reach coarse (at least one bucket, whatever the counts).
  PitchSummary(std::size_t fine, std::size_t coarse);

  // While the track is read: pitch sounds from tick first to tick last, both included.
  void Add(std::uint32_t first, std::uint32_t last, std::uint8_t pitch) {
    // Most notes fall in one bucket the summary already has.
    const std::uint64_t bucket = std::uint64_t{last} >> shift;
    if ((std::uint64_t{first} >> shift) == bucket && !levels.empty() && bucket < levels[0].size() &&
        !TooFine(last)) {
      levels[0][bucket].Set(pitch);
      return;
    }
    AddAcross(first, last, pitch);
  }
  // After the last Add: the track ends at endTick; the summary can be asked from then on.
  void Finish(std::uint32_t endTick);

  // The pitches sounding somewhere in [from, to): every one that does, and only ones that sound
  // in the buckets the stretch touches.
  [[nodiscard]] PitchMask In(std::uint32_t from, std::uint32_t to) const;
  [[nodiscard]] std::uint64_t BucketTicks() const noexcept { return std::uint64_t{1} << shift; }
  [[nodiscard]] std::size_t MemoryBytes() const noexcept;

 private:
  // Add for a note that needs more than the buckets at hand.
  void AddAcross(std::uint32_t first, std::uint32_t last, std::uint8_t pitch);
  // Halves the buckets: each takes in its pair and what covered them whole.
  void Coarsen();
  // Whether the buckets must grow for one to hold tick.
  [[nodiscard]] bool TooFine(std::uint32_t tick) const noexcept {
    return (std::uint64_t{tick} >> shift) >= (shift < kShift ? fine : coarse);
  }
  PitchMask& At(std::size_t level, std::size_t index);

  std::size_t fine = 0;
  std::size_t coarse = 1;
  unsigned shift = kShift;
  // levels[0]: one mask per bucket; levels[l][i] covers the buckets [i << l, (i + 1) << l).
  // While the track is read, a mask above the finest level holds the notes covering it whole;
  // Finish hands those down to the buckets and makes every mask the union of its buckets.
  std::vector<std::vector<PitchMask>> levels;
};

}  // namespace tonwrit
