// The output file in memory as an ordered list of byte chunks, and the "MThd" header chunk.
//   MidiFileImage image; MidiFileHeader header; header.SetTrackCount(n); header.AddTo(&image);
//   ...tracks...; image.WriteFile("poem.mid");
// WriteFile results: kOk when every byte was written, flushed and closed; kNotOpen when the file
// cannot be opened or any write, flush or close failed (an existing file at the path then stays as
// it was), or when a chunk holds no data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/io/safe_file.h"
#include "common/result.h"
#include "midi/smf_chunks.h"

namespace tonwrit {

// A piece of the file. Its bytes are either its own or a view kept alive by their owner
// (so a track's bytes are stored once, not copied into the image).
class ByteChunk {
 public:
  ByteChunk() = default;

  // Gives the chunk its own bytes.
  void SetData(std::vector<std::uint8_t> bytes);
  // Lets the chunk show size bytes at data, which owner keeps alive.
  void SetView(std::shared_ptr<const void> owner, const std::uint8_t* data, std::size_t size);

  [[nodiscard]] bool HasData() const noexcept { return data != nullptr || hasEmptyData; }
  [[nodiscard]] std::size_t GetSize() const noexcept { return size; }
  [[nodiscard]] std::span<const std::uint8_t> Bytes() const noexcept { return {data, size}; }

 private:
  friend class MidiFileImage;
  std::shared_ptr<const void> owner;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  bool hasEmptyData = false;
};

class MidiFileImage {
 public:
  MidiFileImage() = default;
  MidiFileImage(const MidiFileImage&) = delete;
  MidiFileImage& operator=(const MidiFileImage&) = delete;

  // A new empty chunk, not yet part of the image.
  [[nodiscard]] std::unique_ptr<ByteChunk> NewChunk();
  // Links the chunk behind the last one: kOk; a null chunk: kFailed.
  [[nodiscard]] int Append(std::unique_ptr<ByteChunk> chunk);
  // Appends a chunk holding a copy of bytes: kOk.
  [[nodiscard]] int AppendCopy(std::span<const std::uint8_t> bytes);
  // Appends a view of bytes that owner keeps alive: kOk. A view that continues the last chunk's
  // view of the same owner extends that chunk instead of adding one.
  [[nodiscard]] int AppendView(const std::shared_ptr<const void>& owner, const std::uint8_t* data,
                               std::size_t size);

  // Writes the whole image to path (see the results above) as WriteFileSafely writes a file
  // (common/io/safe_file.h): a replaced file is flushed to disk first, a symbolic link is
  // followed. An image without chunks: kOk, and no file is made.
  [[nodiscard]] int WriteFile(const std::string& path);
  [[nodiscard]] int WriteFile(const std::string& path, FileOps& ops);

  [[nodiscard]] std::size_t GetChunkCount() const noexcept { return chunks.size(); }
  [[nodiscard]] const ByteChunk& GetChunk(std::size_t index) const { return *chunks.at(index); }
  [[nodiscard]] std::uint64_t GetTotalSize() const noexcept;
  // The whole file as one byte vector (for tests and small files).
  [[nodiscard]] std::vector<std::uint8_t> ToBytes() const;

 private:
  struct FreeBytes {
    void operator()(std::uint8_t* bytes) const noexcept;
  };

  // Writes the chunk at the cursor to the file that WriteTo has open: kOk; kFailed when none
  // is left, the chunk has no data, or no file is open.
  [[nodiscard]] int WriteNextChunk();
  [[nodiscard]] int WriteTo(int fd, FileOps& ops);
  // As WriteTo, for a large image in a regular file: written past the page cache in aligned
  // blocks, so that the file does not take as much memory again on its way to the disk.
  [[nodiscard]] int WriteUncached(int fd, FileOps& ops);
  // Writes what the staging block holds; false (and writeFailed) when the write failed.
  [[nodiscard]] bool FlushStaging();

  std::vector<std::unique_ptr<ByteChunk>> chunks;
  std::size_t cursor = 0;
  // Set only while WriteFile runs.
  int file = -1;
  FileOps* fileOps = nullptr;
  bool writeFailed = false;
  // Small chunks are gathered here so the file gets large writes (none if it cannot be had).
  std::unique_ptr<std::uint8_t, FreeBytes> staging;
  std::size_t stagingUsed = 0;
};

// The 14-byte "MThd" chunk: format 1, division 192, and a track count (2 until set).
class MidiFileHeader {
 public:
  MidiFileHeader() = default;
  void SetTrackCount(std::uint16_t count) noexcept;
  // Appends a copy of the 14 bytes as a chunk of the image: kOk; a null image: kFailed.
  [[nodiscard]] int AddTo(MidiFileImage* image) const;
  [[nodiscard]] const std::array<std::uint8_t, kSmfHeaderChunkBytes>& Bytes() const noexcept {
    return bytes;
  }

 private:
  std::array<std::uint8_t, kSmfHeaderChunkBytes> bytes = SmfHeaderChunk(2);
};

}  // namespace tonwrit
