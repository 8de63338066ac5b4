#include "roll/pitch_summary.h"

#include <algorithm>

namespace tonwrit {

PitchSummary::PitchSummary(std::size_t fine, std::size_t coarse)
    : fine(fine), coarse(std::max<std::size_t>(coarse, 1)), shift(0) {}

PitchMask& PitchSummary::At(std::size_t level, std::size_t index) {
  if (level >= levels.size())
    levels.resize(level + 1);
  std::vector<PitchMask>& masks = levels[level];
  if (index >= masks.size())
    masks.resize(std::max(index + 1, masks.size() * 2));
  return masks[index];
}

void PitchSummary::AddAcross(std::uint32_t first, std::uint32_t last, std::uint8_t pitch) {
  while (TooFine(last))
    Coarsen();
  std::uint64_t b0 = first >> shift;
  std::uint64_t b1 = last >> shift;
  // The few aligned blocks of buckets that make up [b0, b1], at most two per level.
  for (std::size_t level = 0; b0 <= b1; ++level) {
    if (b0 == b1) {
      At(level, b0).Set(pitch);
      break;
    }
    if (b0 % 2 == 1)
      At(level, b0++).Set(pitch);
    if (b1 % 2 == 0)
      At(level, b1--).Set(pitch);
    if (b0 > b1)
      break;
    b0 /= 2;
    b1 /= 2;
  }
}

void PitchSummary::Coarsen() {
  ++shift;
  if (levels.empty())
    return;
  std::vector<PitchMask> finest((levels[0].size() + 1) / 2);
  for (std::size_t i = 0; i < levels[0].size(); ++i)
    finest[i / 2] |= levels[0][i];
  if (levels.size() > 1) {
    for (std::size_t i = 0; i < levels[1].size() && i < finest.size(); ++i)
      finest[i] |= levels[1][i];
    if (levels[1].size() > finest.size())
      finest.insert(finest.end(), levels[1].begin() + static_cast<std::ptrdiff_t>(finest.size()),
                    levels[1].end());
    levels.erase(levels.begin());
  }
  levels[0] = std::move(finest);
}

void PitchSummary::Finish(std::uint32_t endTick) {
  while (TooFine(endTick))
    Coarsen();
  // Every level at its full size, up to the one mask of the whole track.
  std::size_t count = (std::uint64_t{endTick} >> shift) + 1;
  for (std::size_t level = 0;; ++level) {
    if (level >= levels.size())
      levels.emplace_back();
    levels[level].resize(count);
    if (count == 1) {
      levels.resize(level + 1);
      break;
    }
    count = (count + 1) / 2;
  }
  // What covers a block whole sounds in each of its buckets...
  for (std::size_t level = levels.size() - 1; level > 0; --level) {
    const std::vector<PitchMask>& above = levels[level];
    std::vector<PitchMask>& below = levels[level - 1];
    for (std::size_t i = 0; i < below.size(); ++i)
      below[i] |= above[i / 2];
  }
  // ...and each mask above the buckets is the union of its two halves.
  for (std::size_t level = 1; level < levels.size(); ++level) {
    const std::vector<PitchMask>& below = levels[level - 1];
    std::vector<PitchMask>& above = levels[level];
    for (std::size_t i = 0; i < above.size(); ++i) {
      above[i] = below[2 * i];
      if (2 * i + 1 < below.size())
        above[i] |= below[2 * i + 1];
    }
  }
  for (std::vector<PitchMask>& level : levels)
    level.shrink_to_fit();
}

PitchMask PitchSummary::In(std::uint32_t from, std::uint32_t to) const {
  PitchMask mask;
  if (to <= from || levels.empty())
    return mask;
  std::uint64_t first = from >> shift;
  std::uint64_t last = (to - 1) >> shift;  // inclusive
  // Climb while whole pairs are covered, so that any stretch costs a few masks per level.
  for (const std::vector<PitchMask>& level : levels) {
    last = std::min<std::uint64_t>(last, level.size() - 1);
    if (first > last)
      break;
    if (last - first < 4) {
      for (std::uint64_t b = first; b <= last; ++b)
        mask |= level[b];
      break;
    }
    if (first % 2 == 1)
      mask |= level[first++];
    if (last % 2 == 0)
      mask |= level[last--];
    first /= 2;
    last /= 2;
  }
  return mask;
}

std::size_t PitchSummary::MemoryBytes() const noexcept {
  std::size_t total = levels.capacity() * sizeof(std::vector<PitchMask>);
  for (const std::vector<PitchMask>& level : levels)
    total += level.capacity() * sizeof(PitchMask);
  return total;
}

}  // namespace tonwrit
