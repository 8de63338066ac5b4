/*
 * Checks the worker, thread and arena counts worked out from machine shares filled in by hand, so
 * the results do not depend on the machine, and then that the share read from the real one is
 * plausible.
 */
#include "common/thread_budget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tonwrit {
namespace {

constexpr std::uint64_t kMB = std::uint64_t{1} << 20;

// Threads and arenas from cores and limits, at the edges of each step.
TEST(ThreadBudgetTest, ThreadsFollowTheCoresWithinTheTighterLimit) {
  struct Case {
    std::string name;
    MachineShare share;
    unsigned workers;
    std::optional<unsigned> most;
    std::optional<int> arenas;
  };
  // The rows fit one thread for each full 32 MB of the tighter limit and one arena for each full
  // 256 MB of address space, rounded down but at least 1. So 1024 MB gives 32 and 4, a byte less
  // gives 31 and 3, and 100 MB of memory gives 3 threads. Workers are also held to the cores.
  const std::vector<Case> cases = {
      {"no limit: a thread a core", {.cores = 15}, 15, std::nullopt, std::nullopt},
      {"no cores read: one", {.cores = 0}, 1, std::nullopt, std::nullopt},
      {"below one thread's room: one", {.cores = 15, .addressSpace = 31 * kMB}, 1, 1, 1},
      {"256 MB: eight", {.cores = 15, .addressSpace = 256 * kMB}, 8, 8, 1},
      {"256 MB on 2 cores: two", {.cores = 2, .addressSpace = 256 * kMB}, 2, 8, 1},
      {"1 GB: four arenas", {.cores = 64, .addressSpace = 1024 * kMB}, 32, 32, 4},
      {"1 GB less a byte: three", {.cores = 64, .addressSpace = 1024 * kMB - 1}, 31, 31, 3},
      {"the cgroup bounds threads, not arenas",
       {.cores = 15, .memory = 100 * kMB},
       3,
       3,
       std::nullopt},
      {"the tighter of both",
       {.cores = 15, .addressSpace = 512 * kMB, .memory = 64 * kMB},
       2,
       2,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WorkersFor(c.share), c.workers);
    EXPECT_EQ(MostThreadsFor(c.share), c.most);
    EXPECT_EQ(ArenasFor(c.share), c.arenas);
  }
}

TEST(ThreadBudgetTest, ReadsAShareTheProcessHas) {
  const MachineShare share = ReadMachineShare();
  EXPECT_GE(share.cores, 1u);
  // A count that wrapped below zero would be huge and fail here.
  EXPECT_LE(share.cores, 1u << 16);
}

}  // namespace
}  // namespace tonwrit
