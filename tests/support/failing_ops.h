// File system calls that fail at one place: the call numbered failAt (from 0, whatever its
// kind) fails with EIO, every other is the real one. Running a write once for each failAt
// until one gets through fails every call it makes in turn.
//   for (long at = 0;; ++at) { FailingCallOps ops(at); write(ops); if (!ops.Failed()) break; }
// A failing close closes all the same, as Linux does. Any thread.
#pragma once

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "common/io/safe_file.h"

namespace tonwrit::test {

class FailingCallOps : public FileOps {
 public:
  // Without unnamed files, Open refuses O_TMPFILE as such a file system does (not counted).
  enum class Unnamed { kYes, kNo };
  explicit FailingCallOps(long failAt, Unnamed unnamed = Unnamed::kYes)
      : failAt(failAt), unnamed(unnamed) {}

  [[nodiscard]] bool Failed() const noexcept { return calls > failAt; }

  int Open(const char* path, int flags, unsigned mode) override {
    if (unnamed == Unnamed::kNo && (flags & O_TMPFILE) == O_TMPFILE) {
      errno = EOPNOTSUPP;
      return -1;
    }
    return Next() ? FileOps::Open(path, flags, mode) : Fail();
  }
  long Write(int fd, const void* data, std::size_t size) override {
    return Next() ? FileOps::Write(fd, data, size) : Fail();
  }
  long WriteAt(int fd, const void* data, std::size_t size, std::uint64_t offset) override {
    return Next() ? FileOps::WriteAt(fd, data, size, offset) : Fail();
  }
  int Fsync(int fd) override { return Next() ? FileOps::Fsync(fd) : Fail(); }
  int Close(int fd) override {
    const int closed = FileOps::Close(fd);
    return Next() ? closed : Fail();
  }
  int Rename(const char* from, const char* to) override {
    return Next() ? FileOps::Rename(from, to) : Fail();
  }
  int Unlink(const char* path) override { return Next() ? FileOps::Unlink(path) : Fail(); }
  int Truncate(int fd, std::uint64_t size) override {
    return Next() ? FileOps::Truncate(fd, size) : Fail();
  }
  int SetUncached(int fd, bool on) override {
    return Next() ? FileOps::SetUncached(fd, on) : Fail();
  }
  int Link(int fd, const char* path) override { return Next() ? FileOps::Link(fd, path) : Fail(); }

 private:
  // Counts the call: false for the one that fails.
  bool Next() noexcept { return calls++ != failAt; }
  static int Fail() noexcept {
    errno = EIO;
    return -1;
  }

  long failAt;
  Unnamed unnamed;
  std::atomic<long> calls{0};  // writers may call from several threads
};

}  // namespace tonwrit::test
