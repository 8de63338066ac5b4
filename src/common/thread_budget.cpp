#include "common/thread_budget.h"

#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace tonwrit {

namespace {

unsigned AffinityCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

std::optional<std::uint64_t> SoftLimit(int resource) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return std::nullopt;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

std::optional<std::uint64_t> Smaller(std::optional<std::uint64_t> a,
                                     std::optional<std::uint64_t> b) {
  if (a && b)
    return std::min(*a, *b);
  return a ? a : b;
}

// The cgroup (v2) the process is in, from "0::/path" in /proc/self/cgroup: its memory.max.
std::optional<std::uint64_t> CgroupMemory() {
  std::ifstream groups("/proc/self/cgroup");
  std::string line;
  while (std::getline(groups, line)) {
    if (!line.starts_with("0::"))
      continue;
    std::ifstream max("/sys/fs/cgroup" + line.substr(3) + "/memory.max");
    std::string value;
    std::uint64_t bytes = 0;
    if (max >> value &&
        std::from_chars(value.data(), value.data() + value.size(), bytes).ec == std::errc())
      return bytes;
    return std::nullopt;  // "max", or no memory controller
  }
  return std::nullopt;
}

}  // namespace

MachineShare ReadMachineShare() {
  return {.cores = AffinityCores(),
          .addressSpace = Smaller(SoftLimit(RLIMIT_AS), SoftLimit(RLIMIT_DATA)),
          .memory = CgroupMemory()};
}

std::optional<unsigned> MostThreadsFor(const MachineShare& share) {
  const std::optional<std::uint64_t> memory = Smaller(share.addressSpace, share.memory);
  if (!memory)
    return std::nullopt;
  return static_cast<unsigned>(std::clamp<std::uint64_t>(*memory / kBytesPerThread, 1, 1u << 16));
}

unsigned WorkersFor(const MachineShare& share) {
  const unsigned cores = std::max(1u, share.cores);
  const std::optional<unsigned> most = MostThreadsFor(share);
  return most ? std::min(cores, *most) : cores;
}

std::optional<int> ArenasFor(const MachineShare& share) {
  if (!share.addressSpace)
    return std::nullopt;
  return static_cast<int>(
      std::clamp<std::uint64_t>(*share.addressSpace / (4 * kBytesPerArena), 1, 1u << 16));
}

namespace {

// oneTBB's bound, kept until the process ends: lifting it as main returns would have oneTBB
// start the workers it was refused while the process ends, with no memory for them.
tbb::global_control* lastingBound = nullptr;

}  // namespace

ThreadBudget::ThreadBudget() : ThreadBudget(ReadMachineShare()) {}

ThreadBudget::ThreadBudget(const MachineShare& share)
    : workers(WorkersFor(share)), mostThreads(MostThreadsFor(share)) {
  // Each thread's first allocation would otherwise reserve an arena of its own, up to eight a
  // core: under an address-space limit those reservations leave no room for the next stack.
  if (const std::optional<int> arenas = ArenasFor(share))
    static_cast<void>(::mallopt(M_ARENA_MAX, *arenas));
  if (mostThreads && lastingBound == nullptr)
    lastingBound = std::make_unique<tbb::global_control>(
                       tbb::global_control::max_allowed_parallelism, *mostThreads)
                       .release();
}

unsigned ThreadsAtHand() {
  const auto arena = static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
  const std::size_t allowed =
      tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
  return static_cast<unsigned>(std::max<std::size_t>(1, std::min(arena, allowed)));
}

}  // namespace tonwrit
