/*
 * Tells files apart by device and inode rather than by path, and keeps one process-wide list of
 * the files marked as being read. An InputFile looks its identity up once, adds it to the list and
 * takes that same identity out when destroyed; IsInput searches the list. A mutex guards the list,
 * and the stat calls run outside it.
 */
#include "common/io/file_identity.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace tonwrit {

namespace {

std::mutex inputsLock;
// A handful at a time: a text, an ensemble, a SoundFont, a MIDI file being rendered.
std::vector<FileIdentity> inputs;

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}

std::optional<FileIdentity> IdentityOfDescriptor(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0)
    return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}

std::optional<FileVersion> VersionOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return std::nullopt;
  constexpr std::int64_t kNsPerSecond = 1'000'000'000;
  // Seconds and nanoseconds become one number: 2 s and 5 ns give 2'000'000'005.
  const auto ns = [](const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * kNsPerSecond + time.tv_nsec;
  };
  return FileVersion{.identity = {info.st_dev, info.st_ino},
                     .size = info.st_size,
                     .modifiedNs = ns(info.st_mtim),
                     .changedNs = ns(info.st_ctim)};
}

InputFile::InputFile(const std::string& path) : identity(IdentityOf(path)) {
  if (!identity)
    return;
  const std::lock_guard hold(inputsLock);
  inputs.push_back(*identity);
}

InputFile::~InputFile() {
  if (!identity)
    return;
  const std::lock_guard hold(inputsLock);
  // Takes out one entry, not every equal one: with two marks on a file, the first to go leaves the
  // other in force.
  if (const auto it = std::find(inputs.begin(), inputs.end(), *identity); it != inputs.end())
    inputs.erase(it);
}

bool IsInput(const std::optional<FileIdentity>& identity) {
  if (!identity)
    return false;
  const std::lock_guard hold(inputsLock);
  return std::find(inputs.begin(), inputs.end(), *identity) != inputs.end();
}

}  // namespace tonwrit
