/*
 * Passes bytes from its callers to one writing thread through a queue. Write copies them into
 * blocks and queues these; Run takes each job out, writes it at its offset without holding the
 * lock and gives the block back for reuse; Finish waits until nothing is queued or being written.
 * The mutex guards the queue, the counters and the flags, and changed wakes whoever waits on them.
 */
#include "common/io/region_writer.h"

#include <algorithm>
#include <cstring>

#include "common/out_of_memory.h"

namespace tonwrit {

RegionWriter::RegionWriter(FileOps& ops, int fd) : ops(ops), fd(fd) {
  // Room for every block there can be: the thread takes blocks back without allocating, as it
  // could not report a failure.
  free.reserve(kBlocks);
  try {
    thread = std::jthread([this](const std::stop_token& stop) { Run(stop); });
  } catch (const std::exception& e) {
    if (!IsOutOfMemory(e))
      throw;
    // No thread to be had: the callers write themselves, which is slower but no failure.
  }
}

RegionWriter::~RegionWriter() {
  static_cast<void>(Finish());
  thread.request_stop();
  changed.notify_all();
}

bool RegionWriter::Write(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  if (!thread.joinable())
    return WriteNow(bytes, offset);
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
    // Each pass queues one block at most: 600 KiB go as 256, 256 and 88 KiB, the offset moving
    // along with them.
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
  return true;
}

bool RegionWriter::WriteNow(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  {
    const std::lock_guard guard(lock);
    if (failed || abandoned)
      return false;
    // Counted like a job of the thread, so that Finish waits for this write too.
    ++busy;
  }
  // Each caller writes its own place of the file: they need not wait for each other.
  const bool ok = WriteAllAt(ops, fd, bytes.data(), bytes.size(), offset);
  {
    const std::lock_guard guard(lock);
    --busy;
    if (ok)
      written += bytes.size();
    else
      failed = true;
  }
  changed.notify_all();
  return ok;
}

void RegionWriter::Run(const std::stop_token& stop) {
  for (;;) {
    Job job;
    {
      std::unique_lock guard(lock);
      // A stop request ends the wait but not the work: jobs still queued are written first, and
      // the loop ends on an empty queue.
      changed.wait(guard, stop, [this] { return !queued.empty(); });
      if (queued.empty())
        return;  // asked to stop, nothing left
      job = std::move(queued.front());
      queued.pop_front();
      // Raised under the same lock as the pop: otherwise Finish could find the queue empty and
      // nothing busy while this job is still unwritten.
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
    // A job the thread has already taken is still written, but Finish returns false all the same.
    queued.clear();
  }
  changed.notify_all();
}

std::uint64_t RegionWriter::Written() const {
  const std::lock_guard guard(lock);
  return written;
}

}  // namespace tonwrit
