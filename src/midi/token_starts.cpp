/*
 * Keeps the start ticks of tokens compactly, as varint differences with a full tick at every
 * kStride-th token. A lookup goes to a checkpoint and adds up fewer than kStride differences from
 * there; TokenAt's binary search relies on Append keeping the starts in ascending order.
 */
#include "midi/token_starts.h"

#include <algorithm>

#include "midi/varint.h"

namespace tonwrit {

void TokenStarts::Append(AbsoluteTicks tick) {
  // A tick before the previous start is raised to it: 90 after 100 is stored as 100.
  const AbsoluteTicks delta = tick >= last ? tick - last : 0;
  if (count % kStride == 0) {
    // This token writes no varint, so the offset is where the next token's difference will go.
    checkpoints.push_back({last + delta, static_cast<std::uint32_t>(deltas.size())});
  } else {
    // Full 32-bit deltas: five groups of seven bits at most.
    std::uint8_t bytes[detail::kMaxVarintLength];
    deltas.insert(deltas.end(), bytes, bytes + detail::PutVarint(bytes, delta));
  }
  last += delta;
  ++count;
}

void TokenStarts::Clear() noexcept {
  deltas.clear();
  checkpoints.clear();
  last = 0;
  count = 0;
}

// index must be below the number of tokens appended.
AbsoluteTicks TokenStarts::StartOf(std::size_t index) const {
  const Checkpoint& checkpoint = checkpoints[index / kStride];
  AbsoluteTicks tick = checkpoint.tick;
  const std::uint8_t* p = deltas.data() + checkpoint.offset;
  for (std::size_t i = index % kStride; i > 0; --i)
    tick += static_cast<AbsoluteTicks>(detail::GetVarint(p));
  return tick;
}

std::optional<std::size_t> TokenStarts::TokenAt(AbsoluteTicks tick) const {
  // The last checkpoint at or before tick, then forward through its stride.
  const auto after = std::upper_bound(
      checkpoints.begin(), checkpoints.end(), tick,
      [](AbsoluteTicks t, const Checkpoint& checkpoint) { return t < checkpoint.tick; });
  if (after == checkpoints.begin())
    return std::nullopt;
  const auto block = static_cast<std::size_t>(after - checkpoints.begin()) - 1;
  std::size_t index = block * kStride;
  AbsoluteTicks start = checkpoints[block].tick;
  const std::uint8_t* p = deltas.data() + checkpoints[block].offset;
  // The last block may be only partly filled, so count limits it too.
  const std::size_t end = std::min(count, index + kStride);
  while (index + 1 < end) {
    const AbsoluteTicks next = start + static_cast<AbsoluteTicks>(detail::GetVarint(p));
    // An equal start moves on, so of several tokens starting at one tick the last is found.
    if (next > tick)
      break;
    start = next;
    ++index;
  }
  return index;
}

std::size_t TokenStarts::MemoryBytes() const noexcept {
  return deltas.capacity() + checkpoints.capacity() * sizeof(Checkpoint) + sizeof(*this);
}

}  // namespace tonwrit
