/*
 * Copies the caller's bytes into blocks that a background thread writes at their offsets, so the
 * caller seldom waits for the disk. Write queues the blocks, Run writes them in order and returns
 * them for reuse, and Finish waits for the last. One lock guards the queue and the flags; after a
 * failed write or Abandon, Finish returns false.
 */
#include "common/region_writer.h"

#include <algorithm>
#include <cstring>

namespace tonwrit {

RegionWriter::RegionWriter(FileOps& ops, int fd)
    : ops(ops), fd(fd), thread([this](const std::stop_token& stop) { Run(stop); }) {}

RegionWriter::~RegionWriter() {
  static_cast<void>(Finish());
  thread.request_stop();
  changed.notify_all();
}

bool RegionWriter::Write(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    std::unique_ptr<std::uint8_t[]> block;
    {
      std::unique_lock guard(lock);
      changed.wait(guard, [this] {
        return failed || abandoned || !free.empty() || busy + queued.size() < kBlocks;
      });
      if (failed || abandoned)
        return false;
      if (!free.empty()) {
        block = std::move(free.back());
        free.pop_back();
      }
    }
    if (!block)
      block = std::make_unique_for_overwrite<std::uint8_t[]>(kBlockBytes);
    // Two and a half blocks of bytes become three jobs, the last half full, each with its own
    // offset.
    const std::size_t size = std::min(bytes.size(), kBlockBytes);
    std::memcpy(block.get(), bytes.data(), size);
    {
      const std::lock_guard guard(lock);
      queued.push_back({std::move(block), size, offset});
    }
    changed.notify_all();
    bytes = bytes.subspan(size);
    offset += size;
  }
  // True means queued, not written: a later failure shows in Finish.
  return true;
}

void RegionWriter::Run(const std::stop_token& stop) {
  for (;;) {
    Job job;
    {
      std::unique_lock guard(lock);
      // A stop request ends the wait too, but jobs still queued are written first.
      changed.wait(guard, stop, [this] { return !queued.empty(); });
      if (queued.empty())
        return;  // asked to stop, nothing left
      job = std::move(queued.front());
      queued.pop_front();
      // Counted under the lock that took the job, so Finish never sees it as neither queued nor
      // busy.
      ++busy;
    }
    const bool ok = WriteAllAt(ops, fd, job.block.get(), job.size, job.offset);
    {
      const std::lock_guard guard(lock);
      --busy;
      if (ok)
        written += job.size;
      else
        failed = true;
      if (failed)
        queued.clear();
      free.push_back(std::move(job.block));
    }
    // Wakes all, since Write and Finish wait on the same condition.
    changed.notify_all();
  }
}

bool RegionWriter::Finish() {
  std::unique_lock guard(lock);
  changed.wait(guard, [this] { return queued.empty() && busy == 0; });
  return !failed && !abandoned;
}

void RegionWriter::Abandon() {
  {
    const std::lock_guard guard(lock);
    abandoned = true;
    queued.clear();
  }
  changed.notify_all();
}

std::uint64_t RegionWriter::Written() const {
  const std::lock_guard guard(lock);
  return written;
}

}  // namespace tonwrit
