// Writing a whole file so that no failure and no stop leaves it half written: the bytes go to
// an unnamed file beside the target, which takes the target's name only when complete.
//   FileOps ops;
//   int r = WriteFileSafely("poem.mid", bytes.size(),
//                           [&](int fd, FileOps& o) { return WriteAll(o, fd, data, size); }, ops);
// Results: kOk when every byte was written and the file has its name; kNotOpen otherwise, and
// then the old file at the path is as it was (but see in-place writing below).
//
// Where the file system has no unnamed files, a named temporary file is used and removed when
// the process is stopped by SIGINT, SIGTERM or SIGHUP meanwhile. A target that cannot be
// replaced without loss (its folder is not writable, it has other hard links, or it belongs to
// another user) is written in place, after its whole new size was reserved, so that a full disk
// is found before any old byte is touched. A device or a pipe is written in place as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tonwrit {

// The file system calls the writer uses; tests replace them to inject failures.
class FileOps {
 public:
  virtual ~FileOps() = default;
  // As the POSIX calls of the same names.
  [[nodiscard]] virtual int Open(const char* path, int flags, unsigned mode);
  [[nodiscard]] virtual long Write(int fd, const void* data, std::size_t size);
  // As pwrite: from several threads at once, each at its own place of the file.
  [[nodiscard]] virtual long WriteAt(int fd, const void* data, std::size_t size,
                                     std::uint64_t offset);
  [[nodiscard]] virtual int Fsync(int fd);
  [[nodiscard]] virtual int Close(int fd);
  [[nodiscard]] virtual int Rename(const char* from, const char* to);
  [[nodiscard]] virtual int Unlink(const char* path);
  [[nodiscard]] virtual int Truncate(int fd, std::uint64_t size);
  // Turns writing past the page cache (O_DIRECT) on or off: 0, or -1 where the file system
  // does not offer it.
  [[nodiscard]] virtual int SetUncached(int fd, bool on);
  // Gives the unnamed file open at fd the name path: 0, or -1.
  [[nodiscard]] virtual int Link(int fd, const char* path);
  // Reserves the disk space of the file's first size bytes: 0, or -1 (errno EOPNOTSUPP where
  // the file system cannot).
  [[nodiscard]] virtual int Allocate(int fd, std::uint64_t size);
};

// Writes all of data, retrying on EINTR and partial writes: false when a write failed.
[[nodiscard]] bool WriteAll(FileOps& ops, int fd, const std::uint8_t* data, std::size_t size);

// As WriteAll, at offset and on, leaving the file position alone.
[[nodiscard]] bool WriteAllAt(FileOps& ops, int fd, const std::uint8_t* data, std::size_t size,
                              std::uint64_t offset);

// Writes the file's bytes to fd (positioned at 0) through ops: true when all were written.
using FileBody = std::function<bool(int fd, FileOps& ops)>;

// size: the bytes body will write, for the reservation of an in-place write.
[[nodiscard]] int WriteFileSafely(const std::string& path, std::uint64_t size, const FileBody& body,
                                  FileOps& ops);
[[nodiscard]] int WriteFileSafely(const std::string& path, std::uint64_t size,
                                  const FileBody& body);

}  // namespace tonwrit
