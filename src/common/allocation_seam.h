// Lets tests make the core's larger allocations fail, to see what a run does when memory runs
// out. Nothing fails unless a test asks.
//   AllocationSeam::FailAfter(3);  ...run...  AllocationSeam::FailAfter(-1);
// The code counts each such allocation just before it:
//   AllocationSeam::Allocating();  buffer.resize(kBufferSize);
#pragma once

#include <atomic>
#include <new>

namespace tonwrit {

class AllocationSeam {
 public:
  // Lets n more allocations succeed and fails every one after; a negative n: none fails.
  static void FailAfter(long n) noexcept {
    remaining.store(n, std::memory_order_relaxed);
    armed.store(n >= 0, std::memory_order_relaxed);
  }
  // Counts one allocation: false when it is to fail.
  [[nodiscard]] static bool MayAllocate() noexcept {
    if (!armed.load(std::memory_order_relaxed))
      return true;
    return remaining.fetch_sub(1, std::memory_order_relaxed) > 0;
  }
  // Counts one allocation and throws std::bad_alloc, as the allocation itself would, when it is
  // to fail.
  static void Allocating() {
    if (!MayAllocate())
      throw std::bad_alloc();
  }

 private:
  static inline std::atomic<bool> armed{false};
  static inline std::atomic<long> remaining{0};
};

}  // namespace tonwrit
