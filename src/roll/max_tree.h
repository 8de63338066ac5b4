// A sequence of values with the largest of each group of kGroup and, above the groups, of each
// pair: the places whose value reaches a bound are found without looking at the others.
//   GroupMaxTree tree(std::move(lastTicks));
//   tree.ForEachAtLeast(count, from, [&](std::size_t i) { ... });  // in order
//   std::size_t i = tree.LastAtLeast(lo, hi, from);                 // hi when none
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tonwrit {

class GroupMaxTree {
 public:
  static constexpr std::size_t kGroup = 16;

  GroupMaxTree() = default;
  explicit GroupMaxTree(std::vector<std::uint32_t> newValues) : values(std::move(newValues)) {
    const std::size_t groups = (values.size() + kGroup - 1) / kGroup;
    leaves = std::bit_ceil(std::max<std::size_t>(groups, 1));
    tree.assign(2 * leaves, 0);
    for (std::size_t i = 0; i < values.size(); ++i)
      tree[leaves + i / kGroup] = std::max(tree[leaves + i / kGroup], values[i]);
    for (std::size_t node = leaves; node-- > 1;)
      tree[node] = std::max(tree[2 * node], tree[2 * node + 1]);
  }

  [[nodiscard]] std::size_t Size() const noexcept { return values.size(); }
  [[nodiscard]] std::uint32_t Value(std::size_t i) const noexcept { return values[i]; }

  // Calls f(i) for each i below count whose value is at least bound, in order.
  template <class F>
  void ForEachAtLeast(std::size_t count, std::uint32_t bound, F&& f) const {
    if (count > 0)
      Visit(1, 0, leaves, count, bound, f);
  }

  // The last i in [lo, hi) whose value is at least bound; hi when there is none.
  [[nodiscard]] std::size_t LastAtLeast(std::size_t lo, std::size_t hi, std::uint32_t bound) const {
    if (lo >= hi)
      return hi;
    const std::size_t found = Last(1, 0, leaves, lo, hi, bound);
    return found == kNone ? hi : found;
  }

  [[nodiscard]] std::size_t MemoryBytes() const noexcept {
    return (values.capacity() + tree.capacity()) * sizeof(std::uint32_t);
  }

 private:
  static constexpr std::size_t kNone = ~std::size_t{0};

  // node covers the groups [first, first + width).
  template <class F>
  void Visit(std::size_t node, std::size_t first, std::size_t width, std::size_t count,
             std::uint32_t bound, F& f) const {
    if (first * kGroup >= count || tree[node] < bound)
      return;
    if (width > 1) {
      Visit(2 * node, first, width / 2, count, bound, f);
      Visit(2 * node + 1, first + width / 2, width / 2, count, bound, f);
      return;
    }
    const std::size_t end = std::min(count, (first + 1) * kGroup);
    for (std::size_t i = first * kGroup; i < end; ++i) {
      if (values[i] >= bound)
        f(i);
    }
  }

  std::size_t Last(std::size_t node, std::size_t first, std::size_t width, std::size_t lo,
                   std::size_t hi, std::uint32_t bound) const {
    if (first * kGroup >= hi || (first + width) * kGroup <= lo || tree[node] < bound)
      return kNone;
    if (width > 1) {
      const std::size_t right = Last(2 * node + 1, first + width / 2, width / 2, lo, hi, bound);
      return right != kNone ? right : Last(2 * node, first, width / 2, lo, hi, bound);
    }
    const std::size_t begin = std::max(lo, first * kGroup);
    for (std::size_t i = std::min(hi, (first + 1) * kGroup); i-- > begin;) {
      if (values[i] >= bound)
        return i;
    }
    return kNone;
  }

  std::vector<std::uint32_t> values;
  std::vector<std::uint32_t> tree;  // tree[1] is the root, the groups from tree[leaves] on
  std::size_t leaves = 0;
};

}  // namespace tonwrit
