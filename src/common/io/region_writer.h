// Writes bytes at places of one file on a thread of its own, so that the threads that make
// them never wait for the file: a file takes one write at a time, and a thread that waits for
// it cannot make the next bytes meanwhile. Holds at most a fixed number of blocks at once.
// Where no thread can be started (memory runs short), each Write writes before it returns.
//   RegionWriter writer(ops, fd);
//   writer.Write(bytes, offset);   // from any thread; waits only while every block is queued
//   if (!writer.Finish()) ...      // every byte written?
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "common/io/safe_file.h"

namespace tonwrit {

class RegionWriter {
 public:
  static constexpr std::size_t kBlockBytes = 256 * 1024;
  static constexpr std::size_t kBlocks = 32;

  RegionWriter(FileOps& ops, int fd);
  // Writes what is still queued, then ends the thread.
  ~RegionWriter();
  RegionWriter(const RegionWriter&) = delete;
  RegionWriter& operator=(const RegionWriter&) = delete;

  // Queues a copy of bytes to be written at offset: false once a write has failed (nothing
  // more is written then) or after Abandon.
  [[nodiscard]] bool Write(std::span<const std::uint8_t> bytes, std::uint64_t offset);
  // Waits until every queued byte is written: true when every write succeeded.
  [[nodiscard]] bool Finish();
  // Drops what is queued and takes nothing more (the file will not be kept).
  void Abandon();
  // Bytes written to the file so far.
  [[nodiscard]] std::uint64_t Written() const;

 private:
  struct Job {
    std::unique_ptr<std::uint8_t[]> block;
    std::size_t size = 0;
    std::uint64_t offset = 0;
  };
  void Run(const std::stop_token& stop);
  // Without a thread: writes on the caller's thread, as the thread would.
  [[nodiscard]] bool WriteNow(std::span<const std::uint8_t> bytes, std::uint64_t offset);

  FileOps& ops;
  const int fd;
  mutable std::mutex lock;
  std::condition_variable_any changed;
  std::vector<std::unique_ptr<std::uint8_t[]>> free;
  std::deque<Job> queued;
  std::size_t busy = 0;  // jobs taken by the thread and not yet done
  std::uint64_t written = 0;
  bool failed = false;
  bool abandoned = false;
  std::jthread thread;  // last: it starts once everything above is ready; none if none could
};

}  // namespace tonwrit
