// How many threads the program runs at once, decided in one place: one per core the process may
// use, and fewer where the memory it may use is small, since every thread takes a stack and the
// work it does. A thread that cannot be started inside a library (oneTBB's workers start each
// other) ends the process, so the number has to be right before the first one starts.
//   int main() { const ThreadBudget budget;  ... budget.Workers() ... }
//   ConvertFiles(..., {.jobs = asked != 0 ? budget.Bounded(asked) : budget.Workers()});
#pragma once

#include <cstdint>
#include <optional>

namespace tonwrit {

// What the process may use, as the system sets it.
struct MachineShare {
  unsigned cores = 1;  // the cores it may run on (its affinity)
  // The smallest of RLIMIT_AS and RLIMIT_DATA; none when both are unlimited.
  std::optional<std::uint64_t> addressSpace{};
  // The cgroup's memory.max; none when it is "max" or there is no cgroup.
  std::optional<std::uint64_t> memory{};
};

// Room one thread may come to need: its stack (4 MB for oneTBB's, 8 MB for others) and what it
// works on (a text reader, the blocks of a file being written).
inline constexpr std::uint64_t kBytesPerThread = std::uint64_t{32} << 20;
// Address space each allocator arena of glibc reserves when it is made.
inline constexpr std::uint64_t kBytesPerArena = std::uint64_t{64} << 20;

// Reads the share from the system (the affinity mask, the limits, the cgroup).
[[nodiscard]] MachineShare ReadMachineShare();

// Threads at the most, however many are asked for: one per kBytesPerThread of the tighter
// memory limit, at least one; none (no bound) without a limit.
[[nodiscard]] std::optional<unsigned> MostThreadsFor(const MachineShare& share);
// Threads at once by default: a core each, within MostThreadsFor.
[[nodiscard]] unsigned WorkersFor(const MachineShare& share);
// glibc's arenas (M_ARENA_MAX) under an address-space limit: their reservations take at most a
// quarter of it, at least one; none (glibc's default) without that limit.
[[nodiscard]] std::optional<int> ArenasFor(const MachineShare& share);

// Reads the share once and applies it for the rest of the process: oneTBB runs at most
// MostThreads threads, and glibc's arenas are bounded under an address-space limit. One per
// program, in main, before any other thread starts.
class ThreadBudget {
 public:
  ThreadBudget();
  explicit ThreadBudget(const MachineShare& share);

  [[nodiscard]] unsigned Workers() const noexcept { return workers; }
  // asked, or fewer where memory bounds the threads.
  [[nodiscard]] unsigned Bounded(unsigned asked) const noexcept {
    return mostThreads && *mostThreads < asked ? *mostThreads : asked;
  }

 private:
  unsigned workers = 1;
  std::optional<unsigned> mostThreads;
};

// The threads work started here may run on: the oneTBB arena's, within the live budget. For
// splitting work, and for a library's own pool of threads.
[[nodiscard]] unsigned ThreadsAtHand();

}  // namespace tonwrit
