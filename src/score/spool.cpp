/*
 * Text gathers in a memory buffer and goes to a file that is made only when there is something to
 * write. Flush moves the buffer there, and written counts the bytes that have arrived; Blank and
 * ReadAt check their offsets against that count. A failure is final for the spool: from then on
 * Flush drops what is buffered and returns false.
 */
#include "score/spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "common/io/scratch_file.h"

namespace tonwrit {

Spool::Spool(FileOps& ops, std::string folder) : ops(ops), folder(std::move(folder)) {
  // Commit flushes only at 65536 bytes or more, so the text may overshoot; the spare quarter lets
  // it reach 81920 bytes before the string must reallocate.
  buffer.reserve(kBufferBytes + kBufferBytes / 4);
}

bool Spool::Open() {
  if (fd)
    return true;
  // Beside the score no name is ever made, not even for an instant.
  if (!folder.empty())
    fd = OpenUnnamedFile(ops, folder);
  if (!fd)
    fd = OpenScratchFile(ops, ScratchFolder(), "score");
  return static_cast<bool>(fd);
}

bool Spool::Flush() {
  if (!failed && scoreFailed != nullptr && scoreFailed->load(std::memory_order_relaxed))
    failed = true;
  if (failed) {
    buffer.clear();  // lost already: the buffer must not grow on
    // Nothing of it will be read: its room on the disk is given back.
    if (fd && written > 0 && ops.Truncate(fd.Get(), 0) == 0)
      written = 0;
    return false;
  }
  if (buffer.empty())
    return true;
  if (!Open() || !WriteAll(ops, fd.Get(), reinterpret_cast<const std::uint8_t*>(buffer.data()),
                           buffer.size())) {
    failed = true;
    buffer.clear();
    if (scoreFailed != nullptr)
      scoreFailed->store(true, std::memory_order_relaxed);
    if (fd && ops.Truncate(fd.Get(), 0) == 0)
      written = 0;
    return false;
  }
  written += buffer.size();
  buffer.clear();
  return true;
}

bool Spool::Blank(std::uint64_t offset, std::uint64_t length) {
  if (!Flush() || offset + length > written)
    return false;
  // At most 4096 spaces are held: 10000 bytes go out as 4096, 4096 and 1808.
  const std::string spaces(static_cast<std::size_t>(std::min<std::uint64_t>(length, 4096)), ' ');
  while (length > 0) {
    const std::size_t size =
        static_cast<std::size_t>(std::min<std::uint64_t>(length, spaces.size()));
    if (!WriteAllAt(ops, fd.Get(), reinterpret_cast<const std::uint8_t*>(spaces.data()), size,
                    offset)) {
      failed = true;
      return false;
    }
    offset += size;
    length -= size;
  }
  return true;
}

long Spool::ReadAt(std::uint64_t offset, std::span<std::uint8_t> block) const {
  if (offset >= written)
    return 0;
  const std::size_t size =
      static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), written - offset));
  for (;;) {
    // pread takes its own offset and leaves the file position where it was. Getting 0 bytes counts
    // as an error, since offset lies below written.
    const ssize_t got = ::pread(fd.Get(), block.data(), size, static_cast<off_t>(offset));
    if (got >= 0 || errno != EINTR)
      return got > 0 ? static_cast<long>(got) : -1;
  }
}

}  // namespace tonwrit
