#include "common/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "common/result.h"

namespace tonwrit {

namespace {

constexpr int kMaxSymlinkHops = 40;
constexpr int kTempNameAttempts = 100;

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

// Names not likely to be taken, for a temporary file beside the target.
class TempNames {
 public:
  explicit TempNames(const std::string& target)
      : prefix(FolderOf(target) + "/." + NameOf(target) + "."),
        seed(static_cast<std::uint64_t>(
                 std::chrono::steady_clock::now().time_since_epoch().count()) ^
             (static_cast<std::uint64_t>(::getpid()) << 32) ^
             reinterpret_cast<std::uintptr_t>(this)) {}

  std::string Next() {
    static constexpr char kAlphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = prefix;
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

 private:
  std::string prefix;
  std::uint64_t seed;
};

// Named temporary files that a stop by signal removes. The handler may only use what is safe
// in a signal handler: fixed slots, atomics, unlink, sigaction and raise.
constexpr std::array<int, 3> kStopSignals = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kRemovalSlots = 32;
constexpr std::size_t kRemovalPathBytes = 4096;

struct RemovalSlot {
  std::atomic<bool> claimed{false};
  std::atomic<bool> armed{false};
  char path[kRemovalPathBytes] = {};
};

std::array<RemovalSlot, kRemovalSlots> removalSlots;
std::array<struct sigaction, kStopSignals.size()> previousActions{};
std::once_flag handlersInstalled;

extern "C" void RemoveTemporaryFilesAndStop(int signal) {
  for (RemovalSlot& slot : removalSlots) {
    if (slot.armed.load(std::memory_order_acquire)) {
      ::unlink(slot.path);
    }
  }
  // The stop goes on as it would have without us.
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    if (kStopSignals[i] == signal) {
      ::sigaction(signal, &previousActions[i], nullptr);
    }
  }
  ::raise(signal);
}

void InstallHandlers() {
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    struct sigaction current {};
    if (::sigaction(kStopSignals[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
      continue;  // an ignored signal stops nothing
    }
    previousActions[i] = current;
    struct sigaction action {};
    action.sa_handler = RemoveTemporaryFilesAndStop;
    sigemptyset(&action.sa_mask);
    for (const int other : kStopSignals) {
      sigaddset(&action.sa_mask, other);
    }
    ::sigaction(kStopSignals[i], &action, nullptr);
  }
}

// While it lives, a stop by signal removes the file at path.
class RemovalOnStop {
 public:
  explicit RemovalOnStop(const std::string& path) {
    std::call_once(handlersInstalled, InstallHandlers);
    if (path.size() >= kRemovalPathBytes) {
      return;
    }
    for (RemovalSlot& candidate : removalSlots) {
      bool expected = false;
      if (candidate.claimed.compare_exchange_strong(expected, true)) {
        std::memcpy(candidate.path, path.c_str(), path.size() + 1);
        candidate.armed.store(true, std::memory_order_release);
        slot = &candidate;
        return;
      }
    }
  }
  ~RemovalOnStop() {
    if (slot != nullptr) {
      slot->armed.store(false, std::memory_order_release);
      slot->claimed.store(false, std::memory_order_release);
    }
  }
  RemovalOnStop(const RemovalOnStop&) = delete;
  RemovalOnStop& operator=(const RemovalOnStop&) = delete;

 private:
  RemovalSlot* slot = nullptr;
};

// Replacing the file would lose something: its folder takes no new name, it has other names
// (hard links), or it would change hands.
bool ReplacingLoses(const std::string& target, const struct stat& info, bool* folderLocked) {
  *folderLocked = ::faccessat(AT_FDCWD, FolderOf(target).c_str(), W_OK, AT_EACCESS) != 0;
  const bool otherOwner = info.st_uid != ::geteuid() && ::geteuid() != 0;
  return *folderLocked || info.st_nlink > 1 || otherOwner;
}

struct InPlaceResult {
  int result = kNotOpen;
  bool couldNotOpen = false;
  bool cannotReserve = false;
};

// Writes over the file where it is. With reserve, its new size is reserved first and the old
// tail cut off after.
InPlaceResult WriteInPlace(const std::string& target, std::optional<std::uint64_t> reserve,
                           const FileBody& body, FileOps& ops) {
  InPlaceResult outcome;
  const int fd = ops.Open(target.c_str(), O_WRONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    outcome.couldNotOpen = true;
    return outcome;
  }
  if (reserve && *reserve > 0 && ops.Allocate(fd, *reserve) != 0) {
    outcome.cannotReserve = errno == EOPNOTSUPP;
    ops.Close(fd);
    return outcome;
  }
  bool ok = body(fd, ops);
  if (reserve) {
    ok = ok && ops.Truncate(fd, *reserve) == 0 && ops.Fsync(fd) == 0;
  }
  ok = ops.Close(fd) == 0 && ok;
  outcome.result = ok ? kOk : kNotOpen;
  return outcome;
}

// Writes a new file beside the target and renames it over the target when complete.
int Replace(const std::string& target, bool exists, const struct stat& info, const FileBody& body,
            FileOps& ops) {
  TempNames names(target);
  std::optional<RemovalOnStop> removal;
  std::string tempPath;
  // 0666 lets the umask decide the bits of a new file.
  int fd = ops.Open(FolderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  const bool unnamed = fd >= 0;
  if (!unnamed) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return kNotOpen;
    }
    for (int attempt = 0; attempt < kTempNameAttempts && fd < 0; ++attempt) {
      tempPath = names.Next();
      removal.emplace(tempPath);
      fd = ops.Open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) {
        removal.reset();
        if (errno != EEXIST) {
          return kNotOpen;
        }
      }
    }
    if (fd < 0) {
      return kNotOpen;
    }
  }

  if (exists) {
    // Keep the replaced file's permission bits and, where allowed, its owner. A file system
    // without them still gets the bytes, so these two may fail.
    (void)::fchmod(fd, info.st_mode & 07777);
    if (::geteuid() == 0) {
      (void)::fchown(fd, info.st_uid, info.st_gid);
    }
  }

  bool ok = body(fd, ops);
  // Replacing a file: its new bytes must be on disk before the rename, or a crash could leave
  // neither the old file nor the new one. A new file puts nothing at risk and skips the wait.
  if (exists) {
    ok = ok && ops.Fsync(fd) == 0;
  }
  if (ok && unnamed) {
    // The complete file gets a hidden name only for the moment until the rename.
    ok = false;
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
      tempPath = names.Next();
      removal.emplace(tempPath);
      if (ops.Link(fd, tempPath.c_str()) == 0) {
        ok = true;
        break;
      }
      removal.reset();
      tempPath.clear();
      if (errno != EEXIST) {
        break;
      }
    }
  }
  ok = ops.Close(fd) == 0 && ok;
  ok = ok && ops.Rename(tempPath.c_str(), target.c_str()) == 0;
  if (!ok && !tempPath.empty()) {
    ops.Unlink(tempPath.c_str());
  }
  return ok ? kOk : kNotOpen;
}

}  // namespace

int FileOps::Open(const char* path, int flags, unsigned mode) {
  return ::open(path, flags, static_cast<mode_t>(mode));
}
long FileOps::Write(int fd, const void* data, std::size_t size) {
  return static_cast<long>(::write(fd, data, size));
}
long FileOps::WriteAt(int fd, const void* data, std::size_t size, std::uint64_t offset) {
  return static_cast<long>(::pwrite(fd, data, size, static_cast<off_t>(offset)));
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
int FileOps::Link(int fd, const char* path) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0) {
    return 0;
  }
  if (errno == EEXIST) {
    return -1;
  }
  // Without /proc: the descriptor itself, which needs the right to look up any file.
  return ::linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH);
}
int FileOps::Allocate(int fd, std::uint64_t size) {
  return ::fallocate(fd, 0, 0, static_cast<off_t>(size));
}

namespace {

// Calls write(data, size, done) until every byte is taken, retrying on EINTR: false when a
// write failed or took nothing.
template <typename Write>
bool WriteInPieces(const std::uint8_t* data, std::size_t size, Write write) {
  std::uint64_t done = 0;
  while (size > 0) {
    const long written = write(data, size, done);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
    done += static_cast<std::uint64_t>(written);
  }
  return true;
}

}  // namespace

bool WriteAll(FileOps& ops, int fd, const std::uint8_t* data, std::size_t size) {
  return WriteInPieces(data, size, [&](const std::uint8_t* p, std::size_t n, std::uint64_t) {
    return ops.Write(fd, p, n);
  });
}

bool WriteAllAt(FileOps& ops, int fd, const std::uint8_t* data, std::size_t size,
                std::uint64_t offset) {
  return WriteInPieces(data, size, [&](const std::uint8_t* p, std::size_t n, std::uint64_t done) {
    return ops.WriteAt(fd, p, n, offset + done);
  });
}

int WriteFileSafely(const std::string& path, std::uint64_t size, const FileBody& body) {
  FileOps ops;
  return WriteFileSafely(path, size, body, ops);
}

int WriteFileSafely(const std::string& path, std::uint64_t size, const FileBody& body,
                    FileOps& ops) {
  struct stat info {};
  bool exists = false;
  const std::string target = ResolveLinks(path, &info, &exists);
  if (target.empty()) {
    return kNotOpen;
  }
  if (exists && !S_ISREG(info.st_mode)) {
    // A device or a pipe is written where it is; renaming over it would replace it.
    return WriteInPlace(target, std::nullopt, body, ops).result;
  }
  bool folderLocked = false;
  if (exists && ReplacingLoses(target, info, &folderLocked)) {
    const InPlaceResult inPlace = WriteInPlace(target, size, body, ops);
    // Where the file itself is closed to us or its size cannot be reserved, replacing it is
    // what is left, when the folder allows it.
    const bool replaceInstead = (inPlace.couldNotOpen || inPlace.cannotReserve) && !folderLocked;
    if (!replaceInstead) {
      return inPlace.result;
    }
  }
  return Replace(target, exists, info, body, ops);
}

}  // namespace tonwrit
