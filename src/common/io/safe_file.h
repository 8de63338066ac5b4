// Every file the program writes goes through here: MIDI and audio files, ensembles, and what
// it sends to the standard output.
//   int r = WriteFileSafely("poem.mid", size,
//                           [&](int fd, FileOps& o) { return WriteAll(o, fd, data, size); });
// Results: kOk when every byte was written and the file has its name; kNotOpen otherwise.
//
// The promise, for every kind of output:
// - A complete new file or the old one, never a mixture: on failure the target is as it was,
//   and an old file never grows.
// - A stop by SIGINT, SIGTERM or SIGHUP leaves nothing behind. The new bytes live in an
//   unnamed file until they are complete; the short steps that give them their place (a
//   rename, a copy in place) hold these signals back until done, then the stop goes on. A
//   signal the process ignores stays ignored.
// - After SIGKILL or a crash at most this is left: during the instant between naming the
//   complete new file and renaming it over the old one, the new file as ".NAME.XXXXXX" beside
//   the target; while a file that must keep its place is overwritten, its old bytes as
//   ".NAME.XXXXXX.old" beside it (or in $TMPDIR when its folder takes no new names); and on a
//   file system without unnamed files, the half-written ".NAME.XXXXXX" (in $TMPDIR for
//   scratch files).
// - Targets:
//   * A symbolic link is followed, also a dangling one (its target is created).
//   * A regular file is replaced by the new one, keeping its permission bits (and owner, as
//     root). One that cannot be replaced without loss (other hard links, another owner, a
//     folder that takes no new names) keeps its place: the new bytes are made complete first,
//     then copied over it while its old bytes wait in a backup that restores them on any
//     failure. Writers of one such file take turns.
//   * Another user's file that the process may not write is refused (kNotOpen), as cp refuses
//     it: it keeps its bytes and its owner. Its own write-protected file is replaced.
//   * Every name the folder takes can be replaced: the temporaries' NAME is cut to fit.
//   * A pipe, a device, the standard output ("/dev/stdout", "/dev/fd/N", "/proc/self/fd/N":
//     the open descriptor itself) is written front to back with plain writes. A body that
//     writes at places (Seeking::kYes) writes a scratch file in $TMPDIR first, unnamed, which
//     then needs room for the whole file.
//   * A file that the process reads just now (an InputFile) is never written.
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
  // does not offer it or the file is no regular file.
  [[nodiscard]] virtual int SetUncached(int fd, bool on);
  // Gives the unnamed file open at fd the name path: 0, or -1.
  [[nodiscard]] virtual int Link(int fd, const char* path);
};

// Writes all of data, retrying on EINTR and partial writes: false when a write failed.
[[nodiscard]] bool WriteAll(FileOps& ops, int fd, const std::uint8_t* data, std::size_t size);

// As WriteAll, at offset and on, leaving the file position alone.
[[nodiscard]] bool WriteAllAt(FileOps& ops, int fd, const std::uint8_t* data, std::size_t size,
                              std::uint64_t offset);

// Writes the file's bytes to fd (positioned at 0) through ops: true when all were written.
using FileBody = std::function<bool(int fd, FileOps& ops)>;

// Whether a body writes at places of its file or reopens it (kYes), or only front to back.
enum class Seeking { kNo, kYes };

// size: the bytes body will write (a hint; the file is as long as body makes it).
[[nodiscard]] int WriteFileSafely(const std::string& path, std::uint64_t size, const FileBody& body,
                                  FileOps& ops, Seeking seeking = Seeking::kNo);
[[nodiscard]] int WriteFileSafely(const std::string& path, std::uint64_t size, const FileBody& body,
                                  Seeking seeking = Seeking::kNo);

// The open descriptor a path names by itself ("/dev/stdout", "/dev/fd/N", "/proc/self/fd/N"),
// or -1.
[[nodiscard]] int DescriptorNamedBy(const std::string& path);

// Holds SIGINT, SIGTERM and SIGHUP back while it lives (in every thread); one that came
// meanwhile takes effect when the last holder ends. Nests; any thread.
class HeldStopSignals {
 public:
  HeldStopSignals();
  ~HeldStopSignals();
  HeldStopSignals(const HeldStopSignals&) = delete;
  HeldStopSignals& operator=(const HeldStopSignals&) = delete;
};

}  // namespace tonwrit
