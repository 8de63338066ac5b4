#include "midi/midi_file_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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
constexpr int kMaxSymlinkHops = 40;
constexpr int kTempNameAttempts = 100;

// Writes all of data, retrying on EINTR and partial writes.
bool WriteAll(FileOps& ops, int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const long written = ops.Write(fd, data, size);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  if (slash == 0) {
    return "/";
  }
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a path finally names: symbolic links are followed (also a dangling one, whose
// target is then created). Empty when the chain loops or a link cannot be read.
std::string ResolveLinks(std::string path, struct stat* info, bool* exists) {
  for (int hop = 0; hop < kMaxSymlinkHops; ++hop) {
    if (::lstat(path.c_str(), info) != 0) {
      *exists = false;
      return path;
    }
    if (!S_ISLNK(info->st_mode)) {
      *exists = true;
      return path;
    }
    std::string target(static_cast<std::size_t>(info->st_size > 0 ? info->st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) {
      return {};
    }
    target.resize(static_cast<std::size_t>(n));
    path = (target.front() == '/') ? target : FolderOf(path) + "/" + target;
  }
  return {};
}

// A name not likely to be taken, for a temporary file beside the target.
std::string TempNameFor(const std::string& target, std::uint64_t& seed) {
  static constexpr char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = FolderOf(target) + "/." + NameOf(target) + ".";
  for (int i = 0; i < 6; ++i) {
    // splitmix64 step
    seed += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = seed;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    name += kAlphabet[z % (sizeof(kAlphabet) - 1)];
  }
  return name;
}

}  // namespace

void MidiFileImage::FreeBytes::operator()(std::uint8_t* bytes) const noexcept {
  std::free(bytes);
}

int FileOps::Open(const char* path, int flags, unsigned mode) {
  return ::open(path, flags, static_cast<mode_t>(mode));
}
long FileOps::Write(int fd, const void* data, std::size_t size) {
  return static_cast<long>(::write(fd, data, size));
}
int FileOps::Fsync(int fd) {
  return ::fsync(fd);
}
int FileOps::Close(int fd) {
  return ::close(fd);
}
int FileOps::Rename(const char* from, const char* to) {
  return std::rename(from, to);
}
int FileOps::Unlink(const char* path) {
  return ::unlink(path);
}
int FileOps::Truncate(int fd, std::uint64_t size) {
  return ::ftruncate(fd, static_cast<off_t>(size));
}
int FileOps::SetUncached(int fd, bool on) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) {
    return -1;
  }
  return ::fcntl(fd, F_SETFL, on ? (flags | O_DIRECT) : (flags & ~O_DIRECT)) == 0 ? 0 : -1;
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
  if (!chunk) {
    return kFailed;
  }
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
  for (const auto& chunk : chunks) {
    total += chunk->size;
  }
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
  if (chunks.empty()) {
    return kOk;
  }
  // A chunk left without data would make a truncated file: refuse before touching the disk.
  for (const auto& chunk : chunks) {
    if (!chunk->HasData()) {
      return kNotOpen;
    }
  }

  struct stat info {};
  bool exists = false;
  const std::string target = ResolveLinks(path, &info, &exists);
  if (target.empty()) {
    return kNotOpen;
  }

  if (exists && !S_ISREG(info.st_mode)) {
    // A device or a pipe is written where it is; renaming over it would replace it.
    const int fd = ops.Open(target.c_str(), O_WRONLY | O_CLOEXEC, 0);
    if (fd < 0) {
      return kNotOpen;
    }
    const bool written = WriteTo(fd, ops) == kOk;
    const bool closed = ops.Close(fd) == 0;
    return written && closed ? kOk : kNotOpen;
  }

  // A regular or new file: write a temporary file beside it and rename it over the target
  // only when complete, so a failed write leaves an existing file as it was.
  auto seed =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (static_cast<std::uint64_t>(::getpid()) << 32) ^ reinterpret_cast<std::uintptr_t>(this);
  std::string tempPath;
  int fd = -1;
  for (int attempt = 0; attempt < kTempNameAttempts && fd < 0; ++attempt) {
    tempPath = TempNameFor(target, seed);
    // 0666 lets the umask decide the bits of a new file.
    fd = ops.Open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) {
      return kNotOpen;
    }
  }
  if (fd < 0) {
    return kNotOpen;
  }

  if (exists) {
    // Keep the replaced file's permission bits and, where allowed, its owner. A file system
    // without them still gets the bytes, so these two may fail.
    (void)::fchmod(fd, info.st_mode & 07777);
    if (::geteuid() == 0) {
      (void)::fchown(fd, info.st_uid, info.st_gid);
    }
  }

  bool ok = (GetTotalSize() >= kUncachedMinSize ? WriteUncached(fd, ops) : WriteTo(fd, ops)) == kOk;
  // Replacing a file: its new bytes must be on disk before the rename, or a crash could leave
  // neither the old file nor the new one. A new file puts nothing at risk and skips the wait.
  if (exists) {
    ok = ok && ops.Fsync(fd) == 0;
  }
  ok = ops.Close(fd) == 0 && ok;
  ok = ok && ops.Rename(tempPath.c_str(), target.c_str()) == 0;
  if (!ok) {
    ops.Unlink(tempPath.c_str());
    return kNotOpen;
  }
  return kOk;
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
  if (!block || ops.SetUncached(fd, true) != 0) {
    return WriteTo(fd, ops);
  }
  bool uncached = true;
  // Writes the block's first n bytes. A file system that takes the flag but refuses such a
  // write gets this block and the rest through the page cache.
  auto put = [&](std::size_t n) {
    if (uncached) {
      long written = ops.Write(fd, block.get(), n);
      while (written < 0 && errno == EINTR) {
        written = ops.Write(fd, block.get(), n);
      }
      if (written == static_cast<long>(n)) {
        return true;
      }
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
        if (!put(used)) {
          return kNotOpen;
        }
        used = 0;
      }
    }
  }
  if (used > 0) {
    // The last block is written whole, padded with zeros, and the file cut back to its size.
    const std::size_t padded =
        uncached ? (used + kUncachedAlign - 1) / kUncachedAlign * kUncachedAlign : used;
    std::memset(block.get() + used, 0, padded - used);
    if (!put(padded) || (padded != used && ops.Truncate(fd, total) != 0)) {
      return kNotOpen;
    }
  }
  cursor = chunks.size();
  return kOk;
}

bool MidiFileImage::FlushStaging() {
  if (stagingUsed == 0) {
    return true;
  }
  const bool ok = WriteAll(*fileOps, file, staging.get(), stagingUsed);
  stagingUsed = 0;
  if (!ok) {
    writeFailed = true;
  }
  return ok;
}

int MidiFileImage::WriteNextChunk() {
  if (file < 0 || fileOps == nullptr || writeFailed || cursor >= chunks.size()) {
    return kFailed;
  }
  const ByteChunk& chunk = *chunks[cursor];
  if (!chunk.HasData()) {
    return kFailed;
  }

  const auto bytes = chunk.Bytes();
  if (staging && bytes.size() < kDirectWriteSize) {
    if (stagingUsed + bytes.size() > kStagingSize && !FlushStaging()) {
      return kFailed;
    }
    if (!bytes.empty()) {
      std::memcpy(staging.get() + stagingUsed, bytes.data(), bytes.size());
    }
    stagingUsed += bytes.size();
  } else {
    if (!FlushStaging()) {
      return kFailed;
    }
    if (!WriteAll(*fileOps, file, bytes.data(), bytes.size())) {
      writeFailed = true;
      return kFailed;
    }
  }
  ++cursor;
  return kOk;
}

void MidiFileHeader::SetTrackCount(std::uint16_t count) noexcept {
  bytes[10] = static_cast<std::uint8_t>(count >> 8);
  bytes[11] = static_cast<std::uint8_t>(count & 0xFF);
}

int MidiFileHeader::AddTo(MidiFileImage* image) const {
  if (image == nullptr) {
    return kFailed;
  }
  return image->AppendCopy(bytes);
}

}  // namespace tonwrit
