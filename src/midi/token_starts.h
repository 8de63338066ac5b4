// The tick at which an instrument starts each token of the text, kept compact: the link from
// a track's notes back to the text costs a byte or two per token, not per note.
//   TokenStarts starts; starts.Append(0); starts.Append(96);   // token 0 at 0, token 1 at 96
//   starts.TokenAt(100) == 1;   starts.StartOf(1) == 96;
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "midi/ticks.h"

namespace tonwrit {

class TokenStarts {
 public:
  // Ticks come in order: each at least the one before (a silent token may take no time).
  void Append(AbsoluteTicks tick);
  void Clear() noexcept;

  [[nodiscard]] std::size_t size() const noexcept { return count; }
  [[nodiscard]] bool empty() const noexcept { return count == 0; }
  // The start of token index (below size()).
  [[nodiscard]] AbsoluteTicks StartOf(std::size_t index) const;
  // The token playing at tick: the last one starting at or before it (of tokens starting
  // together, the last took the time); none before the first token.
  [[nodiscard]] std::optional<std::size_t> TokenAt(AbsoluteTicks tick) const;
  // Bytes held, for the view's memory budget.
  [[nodiscard]] std::size_t MemoryBytes() const noexcept;

 private:
  // Every kStride-th token's tick and the place of the next delta, for a binary search.
  static constexpr std::size_t kStride = 64;
  struct Checkpoint {
    AbsoluteTicks tick;
    std::uint32_t offset;
  };

  std::vector<std::uint8_t> deltas;  // variable-length, from the previous token's start
  std::vector<Checkpoint> checkpoints;
  AbsoluteTicks last = 0;
  std::size_t count = 0;
};

}  // namespace tonwrit
