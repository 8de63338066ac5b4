// Whether a test may run a child as another (unprivileged) user on its folder: that takes root,
// and a way in to the folder for everyone. A test that needs it skips, saying why:
//   if (const std::string why = CannotActAsAnotherUser(dir.Path()); !why.empty())
//     GTEST_SKIP() << why;
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace tonwrit::test {

// Why a child cannot act as another user in folder, or "" when it can. The folder itself is the
// test's to open; every folder above it must let others through ($TMPDIR may not).
inline std::string CannotActAsAnotherUser(const std::filesystem::path& folder) {
  if (::getuid() != 0)
    return "running a child as another user needs root";
  const std::filesystem::path absolute = std::filesystem::absolute(folder);
  for (std::filesystem::path above = absolute.parent_path();; above = above.parent_path()) {
    struct stat info {};
    if (::stat(above.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
      return "the folder " + above.string() +
             " is closed to other users (is $TMPDIR private?): a child running as another user "
             "cannot reach the test's folder";
    }
    if (above == above.root_path())
      break;
  }
  return "";
}

}  // namespace tonwrit::test
