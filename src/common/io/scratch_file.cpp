/*
 * Makes scratch files without a name, in $TMPDIR or /tmp; a named file is the fallback where the
 * folder's file system has no O_TMPFILE.
 */
#include "common/io/scratch_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tonwrit {

std::string ScratchFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? std::string(folder) : std::string("/tmp");
}

UniqueFd OpenUnnamedFile(FileOps& ops, const std::string& folder) {
  return UniqueFd(ops.Open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
}

UniqueFd OpenScratchFile(FileOps& ops, const std::string& folder, std::string_view purpose) {
  UniqueFd fd = OpenUnnamedFile(ops, folder);
  // These errors mean unnamed files are not supported; after others, such as a full disk, no name
  // is tried.
  if (fd || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
    return fd;
  std::string pattern = folder + "/.tonwrit-" + std::string(purpose) + "-XXXXXX";
  fd.Reset(::mkostemp(pattern.data(), O_CLOEXEC));
  // A file whose name stays would outlive the program, so it is not handed out.
  if (fd && ops.Unlink(pattern.c_str()) != 0)
    fd.Reset();
  return fd;
}

}  // namespace tonwrit
