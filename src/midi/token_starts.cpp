/*
 * Keeps rising ticks as a byte stream of deltas, with each 64th token's tick stored whole as a
 * checkpoint instead. Append builds both in step. The lookups start from a checkpoint and add up
 * deltas, at most 63 of them.
 */
#include "midi/token_starts.h"

#include <algorithm>

namespace tonwrit {

void TokenStarts::Append(AbsoluteTicks tick) {
  // An earlier tick counts as no time passed, which keeps the checkpoints sorted for TokenAt's
  // binary search.
  const AbsoluteTicks delta = tick >= last ? tick - last : 0;
  // Token 64 writes no delta; its checkpoint points to where token 65's will go.
  if (count % kStride == 0) {
    checkpoints.push_back({last + delta, static_cast<std::uint32_t>(deltas.size())});
  } else {
    // Full 32-bit deltas: five groups of seven bits at most.
    std::uint32_t rest = delta;
    // A delta of 200 becomes 0xC8, 0x01.
    while (rest >= 0x80) {
      deltas.push_back(static_cast<std::uint8_t>(0x80 | (rest & 0x7F)));
      rest >>= 7;
    }
    deltas.push_back(static_cast<std::uint8_t>(rest));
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

namespace {

// Little-endian groups: the writer above puts the low seven bits first.
AbsoluteTicks ReadDelta(const std::uint8_t*& p) noexcept {
  AbsoluteTicks value = 0;
  int shift = 0;
  while ((*p & 0x80) != 0) {
    value |= static_cast<AbsoluteTicks>(*p++ & 0x7F) << shift;
    shift += 7;
  }
  return value | (static_cast<AbsoluteTicks>(*p++) << shift);
}

}  // namespace

AbsoluteTicks TokenStarts::StartOf(std::size_t index) const {
  const Checkpoint& checkpoint = checkpoints[index / kStride];
  AbsoluteTicks tick = checkpoint.tick;
  const std::uint8_t* p = deltas.data() + checkpoint.offset;
  // Token 130 is checkpoint 2 plus two deltas.
  for (std::size_t i = index % kStride; i > 0; --i)
    tick += ReadDelta(p);
  return tick;
}

std::optional<std::size_t> TokenStarts::TokenAt(AbsoluteTicks tick) const {
  // The last checkpoint at or before tick, then forward through its stride.
  const auto after = std::upper_bound(
      checkpoints.begin(), checkpoints.end(), tick,
      [](AbsoluteTicks t, const Checkpoint& checkpoint) { return t < checkpoint.tick; });
  // Also the way out when nothing was appended.
  if (after == checkpoints.begin())
    return std::nullopt;
  const auto block = static_cast<std::size_t>(after - checkpoints.begin()) - 1;
  std::size_t index = block * kStride;
  AbsoluteTicks start = checkpoints[block].tick;
  const std::uint8_t* p = deltas.data() + checkpoints[block].offset;
  const std::size_t end = std::min(count, index + kStride);
  // Stops at the block's last token: the delta after it, if there is one, belongs to the next
  // block.
  while (index + 1 < end) {
    const AbsoluteTicks next = start + ReadDelta(p);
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
