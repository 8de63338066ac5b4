// Where a score part keeps its written measures until the file is assembled: an unnamed file,
// which the kernel drops however the program ends, filled through a small buffer.
//   Spool spool(ops, folder);
//   spool.Text() += "<note>...";  spool.Commit();       // writes out once the buffer is full
//   if (!spool.Flush()) fail();   spool.ReadAt(0, block);  // then read back from any place
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "common/io/safe_file.h"
#include "common/io/unique_fd.h"

namespace tonwrit {

class Spool {
 public:
  // The file is made at the first write: in folder (an unnamed file only), or in $TMPDIR
  // (/tmp) where folder takes none or is empty.
  Spool(FileOps& ops, std::string folder);
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // The buffer to append to; Commit writes it out when it has grown past its size.
  [[nodiscard]] std::string& Text() noexcept { return buffer; }
  void Commit() {
    if (buffer.size() >= kBufferBytes)
      static_cast<void>(Flush());
  }
  // The score this spool belongs to is lost as soon as one of its spools fails: each spool then
  // gives its disk space back at its next write, so that the MIDI file being written beside it
  // gets the room (flag: shared by the score's spools, outliving them).
  void ShareFailure(std::atomic<bool>* flag) noexcept { scoreFailed = flag; }
  // Writes the buffer out: false when this or an earlier write failed (the bytes are lost).
  [[nodiscard]] bool Flush();
  [[nodiscard]] bool Failed() const noexcept { return failed; }
  // The bytes written so far, the buffer included.
  [[nodiscard]] std::uint64_t Size() const noexcept { return written + buffer.size(); }
  // Writes spaces over length bytes from offset on (flushing first): false on failure.
  [[nodiscard]] bool Blank(std::uint64_t offset, std::uint64_t length);
  // Reads flushed bytes from offset on into block: how many (0 at the end), or -1.
  [[nodiscard]] long ReadAt(std::uint64_t offset, std::span<std::uint8_t> block) const;

  static constexpr std::size_t kBufferBytes = 64 * 1024;

 private:
  [[nodiscard]] bool Open();

  FileOps& ops;
  std::string folder;
  UniqueFd fd;
  std::string buffer;
  std::uint64_t written = 0;
  bool failed = false;
  std::atomic<bool>* scoreFailed = nullptr;
};

}  // namespace tonwrit
