// The process's open file descriptors, for tests that a failure after an open leaves none.
//   const auto before = test::OpenDescriptors();
//   ...fail...
//   EXPECT_EQ(test::OpenDescriptors(), before);
// Read from /proc/self/fd: an empty optional where that cannot be listed (the test then skips).
#pragma once

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace tonwrit::test {

[[nodiscard]] inline std::optional<std::vector<int>> OpenDescriptors() {
  const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir("/proc/self/fd"), ::closedir);
  if (!folder)
    return std::nullopt;
  std::vector<int> open;
  while (const dirent* entry = ::readdir(folder.get())) {
    if (entry->d_name[0] == '.')
      continue;
    const int fd = std::atoi(entry->d_name);
    // The listing's own descriptor is no one's leak.
    if (fd != ::dirfd(folder.get()))
      open.push_back(fd);
  }
  std::sort(open.begin(), open.end());
  return open;
}

}  // namespace tonwrit::test
