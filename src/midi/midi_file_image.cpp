#include "midi/midi_file_image.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/result.h"

namespace tonwrit {

namespace {

// Small chunks are gathered into one block of this size before a write; chunks of at least
// kDirectWriteSize skip the copy.
constexpr std::size_t kStagingSize = std::size_t{1} << 20;
constexpr std::size_t kDirectWriteSize = kStagingSize / 4;
// Images from this size on are written past the page cache, in blocks of kUncachedBlock
// bytes aligned to kUncachedAlign (a multiple of every usual logical block size).
constexpr std::uint64_t kUncachedMinSize = std::uint64_t{16} << 20;
constexpr std::size_t kUncachedBlock = std::size_t{8} << 20;
constexpr std::size_t kUncachedAlign = 4096;

}  // namespace

void MidiFileImage::FreeBytes::operator()(std::uint8_t* bytes) const noexcept {
  std::free(bytes);
}

void ByteChunk::SetData(std::vector<std::uint8_t> bytes) {
  auto held = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
  data = held->data();
  size = held->size();
  hasEmptyData = true;
  owner = std::move(held);
}

void ByteChunk::SetView(std::shared_ptr<const void> viewOwner, const std::uint8_t* viewData,
                        std::size_t viewSize) {
  owner = std::move(viewOwner);
  data = viewData;
  size = viewData != nullptr ? viewSize : 0;
  // A null pointer with bytes to show is no data at all.
  hasEmptyData = viewData != nullptr || viewSize == 0;
}

std::unique_ptr<ByteChunk> MidiFileImage::NewChunk() {
  return std::make_unique<ByteChunk>();
}

int MidiFileImage::Append(std::unique_ptr<ByteChunk> chunk) {
  if (!chunk)
    return kFailed;
  chunks.push_back(std::move(chunk));
  return kOk;
}

int MidiFileImage::AppendCopy(std::span<const std::uint8_t> bytes) {
  auto chunk = NewChunk();
  chunk->SetData(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  return Append(std::move(chunk));
}

int MidiFileImage::AppendView(const std::shared_ptr<const void>& owner, const std::uint8_t* data,
                              std::size_t size) {
  if (!chunks.empty() && owner && data != nullptr) {
    ByteChunk& last = *chunks.back();
    if (last.owner == owner && last.data != nullptr && last.data + last.size == data) {
      last.size += size;
      return kOk;
    }
  }
  auto chunk = NewChunk();
  chunk->SetView(owner, data, size);
  return Append(std::move(chunk));
}

std::uint64_t MidiFileImage::GetTotalSize() const noexcept {
  std::uint64_t total = 0;
  for (const auto& chunk : chunks)
    total += chunk->size;
  return total;
}

std::vector<std::uint8_t> MidiFileImage::ToBytes() const {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(GetTotalSize()));
  for (const auto& chunk : chunks) {
    const auto view = chunk->Bytes();
    bytes.insert(bytes.end(), view.begin(), view.end());
  }
  return bytes;
}

int MidiFileImage::WriteFile(const std::string& path) {
  FileOps ops;
  return WriteFile(path, ops);
}

int MidiFileImage::WriteFile(const std::string& path, FileOps& ops) {
  if (chunks.empty())
    return kOk;
  // A chunk left without data would make a truncated file: refuse before touching the disk.
  for (const auto& chunk : chunks) {
    if (!chunk->HasData())
      return kNotOpen;
  }

  const std::uint64_t size = GetTotalSize();
  return WriteFileSafely(
      path, size,
      [this, size](int fd, FileOps& fileOps) {
        return (size >= kUncachedMinSize ? WriteUncached(fd, fileOps) : WriteTo(fd, fileOps)) ==
               kOk;
      },
      ops);
}

int MidiFileImage::WriteTo(int fd, FileOps& ops) {
  file = fd;
  fileOps = &ops;
  writeFailed = false;
  cursor = 0;
  staging.reset(static_cast<std::uint8_t*>(std::malloc(kStagingSize)));
  stagingUsed = 0;

  while (WriteNextChunk() == kOk) {
  }
  const bool complete = cursor == chunks.size() && FlushStaging() && !writeFailed;

  staging.reset();
  file = -1;
  fileOps = nullptr;
  return complete ? kOk : kNotOpen;
}

int MidiFileImage::WriteUncached(int fd, FileOps& ops) {
  const std::unique_ptr<std::uint8_t, FreeBytes> block(
      static_cast<std::uint8_t*>(std::aligned_alloc(kUncachedAlign, kUncachedBlock)));
  if (!block || ops.SetUncached(fd, true) != 0)
    return WriteTo(fd, ops);
  bool uncached = true;
  // Writes the block's first n bytes. A file system that takes the flag but refuses such a
  // write gets this block and the rest through the page cache.
  auto put = [&](std::size_t n) {
    if (uncached) {
      long written = ops.Write(fd, block.get(), n);
      while (written < 0 && errno == EINTR)
        written = ops.Write(fd, block.get(), n);
      if (written == static_cast<long>(n))
        return true;
      if (written >= 0 || errno != EINVAL || ops.SetUncached(fd, false) != 0) {
        // A short uncached write leaves the file at an offset the next block cannot continue
        // from: report it, as a failed write.
        return false;
      }
      uncached = false;
    }
    return WriteAll(ops, fd, block.get(), n);
  };

  std::uint64_t total = 0;
  std::size_t used = 0;
  for (const auto& chunk : chunks) {
    auto bytes = chunk->Bytes();
    total += bytes.size();
    while (!bytes.empty()) {
      const std::size_t n = std::min(bytes.size(), kUncachedBlock - used);
      std::memcpy(block.get() + used, bytes.data(), n);
      used += n;
      bytes = bytes.subspan(n);
      if (used == kUncachedBlock) {
        if (!put(used))
          return kNotOpen;
        used = 0;
      }
    }
  }
  if (used > 0) {
    // The last block is written whole, padded with zeros, and the file cut back to its size.
    const std::size_t padded =
        uncached ? (used + kUncachedAlign - 1) / kUncachedAlign * kUncachedAlign : used;
    std::memset(block.get() + used, 0, padded - used);
    if (!put(padded) || (padded != used && ops.Truncate(fd, total) != 0))
      return kNotOpen;
  }
  cursor = chunks.size();
  return kOk;
}

bool MidiFileImage::FlushStaging() {
  if (stagingUsed == 0)
    return true;
  const bool ok = WriteAll(*fileOps, file, staging.get(), stagingUsed);
  stagingUsed = 0;
  if (!ok)
    writeFailed = true;
  return ok;
}

int MidiFileImage::WriteNextChunk() {
  if (file < 0 || fileOps == nullptr || writeFailed || cursor >= chunks.size())
    return kFailed;
  const ByteChunk& chunk = *chunks[cursor];
  if (!chunk.HasData())
    return kFailed;

  const auto bytes = chunk.Bytes();
  if (staging && bytes.size() < kDirectWriteSize) {
    if (stagingUsed + bytes.size() > kStagingSize && !FlushStaging())
      return kFailed;
    if (!bytes.empty())
      std::memcpy(staging.get() + stagingUsed, bytes.data(), bytes.size());
    stagingUsed += bytes.size();
  } else {
    if (!FlushStaging())
      return kFailed;
    if (!WriteAll(*fileOps, file, bytes.data(), bytes.size())) {
      writeFailed = true;
      return kFailed;
    }
  }
  ++cursor;
  return kOk;
}

void MidiFileHeader::SetTrackCount(std::uint16_t count) noexcept {
  bytes = SmfHeaderChunk(count);
}

int MidiFileHeader::AddTo(MidiFileImage* image) const {
  if (image == nullptr)
    return kFailed;
  return image->AppendCopy(bytes);
}

}  // namespace tonwrit
