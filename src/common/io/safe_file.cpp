#include "common/io/safe_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "common/io/file_identity.h"
#include "common/io/scratch_file.h"
#include "common/io/unique_fd.h"
#include "common/result.h"

namespace tonwrit {

namespace {

constexpr int kMaxSymlinkHops = 40;
constexpr int kTempNameAttempts = 100;
constexpr std::size_t kCopyBytes = 1 << 20;

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  if (slash == 0)
    return "/";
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
    if (n < 0 || static_cast<std::size_t>(n) >= target.size())
      return {};
    target.resize(static_cast<std::size_t>(n));
    path = (target.front() == '/') ? target : FolderOf(path) + "/" + target;
  }
  return {};
}

// The longest name the folder takes: any name it holds can then be replaced.
std::size_t LongestNameIn(const std::string& folder) {
  const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return longest > 0 && longest < NAME_MAX ? static_cast<std::size_t>(longest) : NAME_MAX;
}

// name cut to at most room bytes, never inside a UTF-8 character.
std::string CutName(const std::string& name, std::size_t room) {
  if (name.size() <= room)
    return name;
  std::size_t end = room;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
    --end;
  return name.substr(0, end);
}

constexpr std::size_t kTempLetters = 6;

// Names not likely to be taken: "FOLDER/.NAME.XXXXXX" and the suffix, NAME cut where the whole
// would be longer than the folder takes (a target's own name may be as long as that).
class TempNames {
 public:
  TempNames(const std::string& folder, const std::string& name, std::string suffix = {})
      : prefix(Prefix(folder, name, suffix.size())),
        suffix(std::move(suffix)),
        seed(static_cast<std::uint64_t>(
                 std::chrono::steady_clock::now().time_since_epoch().count()) ^
             (static_cast<std::uint64_t>(::getpid()) << 32) ^
             reinterpret_cast<std::uintptr_t>(this)) {}

  std::string Next() {
    static constexpr char kAlphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = prefix;
    for (std::size_t i = 0; i < kTempLetters; ++i) {
      // splitmix64 step
      seed += 0x9E3779B97F4A7C15ULL;
      std::uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
      z ^= z >> 31;
      name += kAlphabet[z % (sizeof(kAlphabet) - 1)];
    }
    return name + suffix;
  }

 private:
  static std::string Prefix(const std::string& folder, const std::string& name,
                            std::size_t suffixSize) {
    const std::size_t longest = LongestNameIn(folder);
    const std::size_t added = std::min(longest, 2 + kTempLetters + suffixSize);  // "." "." XXXXXX
    return folder + "/." + CutName(name, longest - added) + ".";
  }

  std::string prefix;
  std::string suffix;
  std::uint64_t seed;
};

// ---- Stop signals ----------------------------------------------------------------------
// The handler may only use what is safe in a signal handler: atomics, a list that only grows,
// unlink, sigaction and raise.

constexpr std::array<int, 3> kStopSignals = {SIGINT, SIGTERM, SIGHUP};

// A named file that a stop by signal removes. Nodes are never freed, only reused, so that the
// handler can walk the list while other threads add to it.
struct RemovalNode {
  std::atomic<bool> armed{false};
  RemovalNode* next = nullptr;  // set before the node is published, never changed after
  bool inUse = false;           // guarded by removalLock
  char path[PATH_MAX] = {};
};

std::atomic<RemovalNode*> removalHead{nullptr};
std::mutex removalLock;
std::vector<std::unique_ptr<RemovalNode>> removalNodes;  // owns the list; guarded by removalLock

std::array<struct sigaction, kStopSignals.size()> previousActions{};
std::array<bool, kStopSignals.size()> handled{};
std::once_flag handlersInstalled;

// One word, so that the handler and the holders agree without a lock: how many hold the
// signals back, the signal that came meanwhile, and whether the process is on its way out.
std::atomic<std::uint32_t> stopState{0};
constexpr std::uint32_t kDepthMask = 0xFFFF;
constexpr std::uint32_t kPendingShift = 16;
constexpr std::uint32_t kPendingMask = 0xFFu << kPendingShift;
constexpr std::uint32_t kDying = 1u << 31;

void RemoveArmedFiles() {
  for (RemovalNode* node = removalHead.load(std::memory_order_acquire); node != nullptr;
       node = node->next) {
    if (node->armed.load(std::memory_order_acquire))
      ::unlink(node->path);
  }
}

std::size_t SignalIndex(int signal) {
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    if (kStopSignals[i] == signal)
      return i;
  }
  return 0;
}

// The stop goes on as it would have without us: the default ends the process, a handler of
// the program's own is called.
void PassOn(int signal, siginfo_t* info, void* context) {
  const struct sigaction& previous = previousActions[SignalIndex(signal)];
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(signal, info, context);
    return;
  }
  if (previous.sa_handler == SIG_IGN)
    return;
  if (previous.sa_handler != SIG_DFL) {
    previous.sa_handler(signal);
    return;
  }
  stopState.fetch_or(kDying, std::memory_order_acq_rel);
  RemoveArmedFiles();
  ::sigaction(signal, &previous, nullptr);
  ::raise(signal);
}

extern "C" void OnStopSignal(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  std::uint32_t state = stopState.load(std::memory_order_acquire);
  for (;;) {
    if ((state & kDepthMask) == 0)
      break;
    // Held back: remembered for the last holder, unless one is already waiting.
    const std::uint32_t next = (state & kPendingMask) != 0
                                   ? state
                                   : state | (static_cast<std::uint32_t>(signal) << kPendingShift);
    if (stopState.compare_exchange_weak(state, next, std::memory_order_acq_rel)) {
      errno = savedErrno;
      return;
    }
  }
  const struct sigaction& previous = previousActions[SignalIndex(signal)];
  if (previous.sa_handler == SIG_DFL && (previous.sa_flags & SA_SIGINFO) == 0) {
    // No holder may start from here on; the process ends.
    while (!stopState.compare_exchange_weak(state, state | kDying, std::memory_order_acq_rel)) {
      if ((state & kDepthMask) != 0) {
        // A holder came in between: it takes the signal.
        OnStopSignal(signal, info, context);
        return;
      }
    }
  } else {
    RemoveArmedFiles();
  }
  PassOn(signal, info, context);
  errno = savedErrno;
}

void InstallHandlers() {
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    struct sigaction current {};
    if (::sigaction(kStopSignals[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
      continue;  // an ignored signal stops nothing, and stays ignored
    previousActions[i] = current;
    struct sigaction action {};
    action.sa_sigaction = OnStopSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int other : kStopSignals)
      sigaddset(&action.sa_mask, other);
    handled[i] = ::sigaction(kStopSignals[i], &action, nullptr) == 0;
  }
}

// While it lives, a stop by signal removes the file at path.
class RemovalOnStop {
 public:
  RemovalOnStop() = default;
  explicit RemovalOnStop(const std::string& path) { Arm(path); }
  ~RemovalOnStop() { Disarm(); }
  RemovalOnStop(const RemovalOnStop&) = delete;
  RemovalOnStop& operator=(const RemovalOnStop&) = delete;

  void Arm(const std::string& path) {
    Disarm();
    std::call_once(handlersInstalled, InstallHandlers);
    if (path.size() >= PATH_MAX)
      return;
    const std::lock_guard hold(removalLock);
    for (const auto& candidate : removalNodes) {
      if (!candidate->inUse) {
        node = candidate.get();
        break;
      }
    }
    if (node == nullptr) {
      auto added = std::make_unique<RemovalNode>();
      added->next = removalHead.load(std::memory_order_relaxed);
      node = added.get();
      removalNodes.push_back(std::move(added));
      removalHead.store(node, std::memory_order_release);
    }
    node->inUse = true;
    std::memcpy(node->path, path.c_str(), path.size() + 1);
    node->armed.store(true, std::memory_order_release);
  }
  void Disarm() {
    if (node == nullptr)
      return;
    node->armed.store(false, std::memory_order_release);
    const std::lock_guard hold(removalLock);
    node->inUse = false;
    node = nullptr;
  }

 private:
  RemovalNode* node = nullptr;
};

// ---- Files -----------------------------------------------------------------------------

// An open descriptor, closed (and its name, if it has one, removed) when dropped.
class TempFile {
 public:
  TempFile() = default;
  ~TempFile() { Drop(); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // An unnamed file in folder, or where the file system has none, a named ".NAME.XXXXXX"
  // that a stop removes. 0666 lets the umask decide the bits.
  bool Open(FileOps& ops, const std::string& folder, const std::string& name) {
    where = folder;
    fd.Reset(ops.Open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
    if (fd)
      return true;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
      return false;
    TempNames names(folder, name);
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
      const std::string candidate = names.Next();
      removal.Arm(candidate);
      fd.Reset(ops.Open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
      if (fd) {
        path = candidate;
        return true;
      }
      removal.Disarm();
      if (errno != EEXIST)
        return false;
    }
    return false;
  }
  // In folder, else in $TMPDIR.
  bool OpenNearOrScratch(FileOps& ops, const std::string& folder, const std::string& name) {
    return Open(ops, folder, name) || Open(ops, ScratchFolder(), name);
  }

  // Gives an unnamed file a name from names (a named one keeps its own); fails only when it
  // can't. The name is no longer removed by a stop.
  bool Name(FileOps& ops, TempNames& names) {
    if (!path.empty()) {
      removal.Disarm();
      return true;
    }
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
      const std::string candidate = names.Next();
      if (ops.Link(fd.Get(), candidate.c_str()) == 0) {
        path = candidate;
        return true;
      }
      if (errno != EEXIST)
        return false;
    }
    return false;
  }
  // Forgets the name without removing it: the file has taken its place.
  void Keep() {
    removal.Disarm();
    path.clear();
  }
  // Through ops, whose answer counts (the last chance to hear of a failed write).
  bool Close(FileOps& ops) { return !fd || ops.Close(fd.Release()) == 0; }
  void Drop() {
    fd.Reset();
    if (!path.empty())
      (void)::unlink(path.c_str());
    path.clear();
    removal.Disarm();
  }

  [[nodiscard]] int Fd() const noexcept { return fd.Get(); }
  [[nodiscard]] const std::string& Path() const noexcept { return path; }
  [[nodiscard]] bool Named() const noexcept { return !path.empty(); }
  [[nodiscard]] const std::string& Folder() const noexcept { return where; }

 private:
  UniqueFd fd;
  std::string where;
  std::string path;
  RemovalOnStop removal;
};

// The bytes of a file: none when it cannot be told.
std::optional<std::uint64_t> SizeOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0)
    return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

// Copies from's first size bytes to to: at its position (front to back) or, with at, there.
bool Copy(FileOps& ops, int from, int to, std::uint64_t size, std::optional<std::uint64_t> at) {
  const std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kCopyBytes]);
  if (!buffer)
    return false;
  std::uint64_t done = 0;
  while (done < size) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kCopyBytes, size - done));
    const ssize_t got = ::pread(from, buffer.get(), want, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return false;
    const auto n = static_cast<std::size_t>(got);
    const bool written =
        at ? WriteAllAt(ops, to, buffer.get(), n, *at + done) : WriteAll(ops, to, buffer.get(), n);
    if (!written)
      return false;
    done += n;
  }
  return true;
}

// The calls of another FileOps, but never past the page cache: for pipes, devices and the
// standard output, whose open file others share.
class PlainOps : public FileOps {
 public:
  explicit PlainOps(FileOps& inner) : inner(inner) {}
  int Open(const char* path, int flags, unsigned mode) override {
    return inner.Open(path, flags, mode);
  }
  long Write(int fd, const void* data, std::size_t size) override {
    return inner.Write(fd, data, size);
  }
  long WriteAt(int fd, const void* data, std::size_t size, std::uint64_t offset) override {
    return inner.WriteAt(fd, data, size, offset);
  }
  int Fsync(int fd) override { return inner.Fsync(fd); }
  int Close(int fd) override { return inner.Close(fd); }
  int Rename(const char* from, const char* to) override { return inner.Rename(from, to); }
  int Unlink(const char* path) override { return inner.Unlink(path); }
  int Truncate(int fd, std::uint64_t size) override { return inner.Truncate(fd, size); }
  int SetUncached(int, bool) override {
    errno = EINVAL;
    return -1;
  }
  int Link(int fd, const char* path) override { return inner.Link(fd, path); }

 private:
  FileOps& inner;
};

// A pipe, a device or an open descriptor: front to back, through a scratch file when the body
// writes at places.
int WriteStream(int fd, const std::string& name, const FileBody& body, FileOps& ops,
                Seeking seeking) {
  PlainOps plain(ops);
  if (seeking == Seeking::kNo)
    return body(fd, plain) ? kOk : kNotOpen;
  TempFile scratch;
  if (!scratch.Open(ops, ScratchFolder(), name) || !body(scratch.Fd(), ops))
    return kNotOpen;
  const std::optional<std::uint64_t> size = SizeOf(scratch.Fd());
  return size && Copy(plain, scratch.Fd(), fd, *size, std::nullopt) ? kOk : kNotOpen;
}

// Whether the file belongs to another user (root may act for every user).
bool OtherOwner(const struct stat& info) {
  return info.st_uid != ::geteuid() && ::geteuid() != 0;
}

// Another user's file that we may not write is not ours to replace: renaming over it, as an
// open folder allows, would take it from its owner. Refused as cp refuses it. Our own
// write-protected file is still replaced (its bits kept), as before.
bool NotOursToWrite(const std::string& target, const struct stat& info) {
  return OtherOwner(info) && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 &&
         errno == EACCES;
}

// Replacing the file would lose something: its folder takes no new name, it has other names
// (hard links), or it would change hands.
bool ReplacingLoses(const std::string& target, const struct stat& info, bool* folderLocked) {
  *folderLocked = ::faccessat(AT_FDCWD, FolderOf(target).c_str(), W_OK, AT_EACCESS) != 0;
  return *folderLocked || info.st_nlink > 1 || OtherOwner(info);
}

// A descriptor opened through ops and closed through it, however its use ends; a close whose
// answer counts takes the descriptor out first.
struct OpsClosed {
  FileOps& ops;
  UniqueFd file;
  ~OpsClosed() {
    if (file)
      (void)ops.Close(file.Release());
  }
};

struct InPlaceResult {
  int result = kNotOpen;
  bool couldNotOpen = false;
};

// Writes over the file where it is: the new bytes complete in a scratch file first, the old
// ones in a backup, then the copy with the stop signals held back; any failure of the copy
// puts the old bytes back. Writers of one file take turns on its lock.
InPlaceResult WriteInPlace(const std::string& target, bool folderLocked, const FileBody& body,
                           FileOps& ops) {
  InPlaceResult outcome;
  // Closed through ops, which also lets go of the lock.
  OpsClosed opened{ops, UniqueFd(ops.Open(target.c_str(), O_RDWR | O_CLOEXEC, 0))};
  if (!opened.file) {
    outcome.couldNotOpen = true;
    return outcome;
  }
  const int fd = opened.file.Get();
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR)
      return outcome;
  }

  const std::string folder = FolderOf(target);
  const std::string name = NameOf(target);
  const std::string near = folderLocked ? ScratchFolder() : folder;
  TempFile scratch;
  if (!scratch.OpenNearOrScratch(ops, near, name) || !body(scratch.Fd(), ops))
    return outcome;
  const std::optional<std::uint64_t> newSize = SizeOf(scratch.Fd());
  const std::optional<std::uint64_t> oldSize = SizeOf(fd);
  TempFile backup;
  if (!newSize || !oldSize || !backup.OpenNearOrScratch(ops, near, name) ||
      !Copy(ops, fd, backup.Fd(), *oldSize, std::uint64_t{0}) || ops.Fsync(backup.Fd()) != 0)
    return outcome;

  {
    const HeldStopSignals held;
    // From here until the old bytes are not needed, they have a name that outlives SIGKILL.
    TempNames backupNames(backup.Folder(), name, ".old");
    if (!backup.Name(ops, backupNames))
      return outcome;
    const bool written = Copy(ops, scratch.Fd(), fd, *newSize, std::uint64_t{0}) &&
                         ops.Truncate(fd, *newSize) == 0 && ops.Fsync(fd) == 0;
    if (written) {
      outcome.result = kOk;
    } else {
      // Cutting first gives back what the new bytes took beyond the old end.
      const bool restored = ops.Truncate(fd, *oldSize) == 0 &&
                            Copy(ops, backup.Fd(), fd, *oldSize, std::uint64_t{0}) &&
                            ops.Fsync(fd) == 0;
      if (!restored)
        backup.Keep();  // the old bytes live on in the backup
    }
    // Before a held stop goes on.
    backup.Drop();
    scratch.Drop();
  }
  return outcome;
}

// Writes a new file beside the target and gives it the target's name when complete.
int Replace(const std::string& target, bool exists, const struct stat& info, const FileBody& body,
            FileOps& ops) {
  const std::string folder = FolderOf(target);
  const std::string name = NameOf(target);
  TempFile file;
  if (!file.Open(ops, folder, name))
    return kNotOpen;
  if (exists) {
    // Keep the replaced file's permission bits and, where allowed, its owner. A file system
    // without them still gets the bytes, so these two may fail.
    (void)::fchmod(file.Fd(), info.st_mode & 07777);
    if (::geteuid() == 0)
      (void)::fchown(file.Fd(), info.st_uid, info.st_gid);
  }
  bool ok = body(file.Fd(), ops);
  // Replacing a file: its new bytes must be on disk before the rename, or a crash could leave
  // neither the old file nor the new one. A new file puts nothing at risk and skips the wait.
  if (exists)
    ok = ok && ops.Fsync(file.Fd()) == 0;
  if (!ok)
    return kNotOpen;

  const HeldStopSignals held;
  if (!exists && !file.Named() && ops.Link(file.Fd(), target.c_str()) == 0) {
    // A new file takes its name at once, complete.
    return file.Close(ops) ? kOk : kNotOpen;
  }
  TempNames names(folder, name);
  ok = file.Name(ops, names) && file.Close(ops) &&
       ops.Rename(file.Path().c_str(), target.c_str()) == 0;
  if (ok)
    file.Keep();
  file.Drop();  // before a held stop goes on
  return ok ? kOk : kNotOpen;
}

}  // namespace

HeldStopSignals::HeldStopSignals() {
  std::call_once(handlersInstalled, InstallHandlers);
  std::uint32_t state = stopState.load(std::memory_order_acquire);
  for (;;) {
    if ((state & kDying) != 0) {
      // The process is ending by a signal: nothing new may start.
      for (;;)
        ::pause();
    }
    if (stopState.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel))
      return;
  }
}

HeldStopSignals::~HeldStopSignals() {
  std::uint32_t state = stopState.load(std::memory_order_acquire);
  int pending = 0;
  for (;;) {
    std::uint32_t next = state - 1;
    pending = 0;
    if ((next & kDepthMask) == 0 && (next & kPendingMask) != 0) {
      pending = static_cast<int>((next & kPendingMask) >> kPendingShift);
      next &= ~kPendingMask;
    }
    if (stopState.compare_exchange_weak(state, next, std::memory_order_acq_rel))
      break;
  }
  if (pending != 0)
    ::raise(pending);  // the handler takes it now, as if it had just come
}

int DescriptorNamedBy(const std::string& path) {
  int fd = -1;
  if (path == "/dev/stdout") {
    fd = STDOUT_FILENO;
  } else if (path == "/dev/stderr") {
    fd = STDERR_FILENO;
  } else {
    for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
      if (!path.starts_with(prefix))
        continue;
      const char* first = path.data() + prefix.size();
      const char* last = path.data() + path.size();
      const auto [end, error] = std::from_chars(first, last, fd);
      if (error != std::errc() || end != last || first == last)
        fd = -1;
    }
  }
  return fd >= 0 && ::fcntl(fd, F_GETFD) != -1 ? fd : -1;
}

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
  struct stat info {};
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  return ::fcntl(fd, F_SETFL, on ? (flags | O_DIRECT) : (flags & ~O_DIRECT)) == 0 ? 0 : -1;
}
int FileOps::Link(int fd, const char* path) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0)
    return 0;
  if (errno == EEXIST)
    return -1;
  // Without /proc: the descriptor itself, which needs the right to look up any file.
  return ::linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH);
}

namespace {

// Calls write(data, size, done) until every byte is taken, retrying on EINTR: false when a
// write failed or took nothing.
template <typename Write>
bool WriteInPieces(const std::uint8_t* data, std::size_t size, Write write) {
  std::uint64_t done = 0;
  while (size > 0) {
    const long written = write(data, size, done);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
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

int WriteFileSafely(const std::string& path, std::uint64_t size, const FileBody& body,
                    Seeking seeking) {
  FileOps ops;
  return WriteFileSafely(path, size, body, ops, seeking);
}

int WriteFileSafely(const std::string& path, std::uint64_t /*size*/, const FileBody& body,
                    FileOps& ops, Seeking seeking) {
  // Scratch files and named temporaries must be removable by a stop from the start.
  std::call_once(handlersInstalled, InstallHandlers);
  if (const int named = DescriptorNamedBy(path); named >= 0) {
    struct stat info {};
    if (::fstat(named, &info) != 0 ||
        (!S_ISCHR(info.st_mode) && IsInput(IdentityOfDescriptor(named))))
      return kNotOpen;
    return WriteStream(named, "out", body, ops, seeking);
  }
  struct stat info {};
  bool exists = false;
  const std::string target = ResolveLinks(path, &info, &exists);
  if (target.empty())
    return kNotOpen;
  if (exists && !S_ISCHR(info.st_mode) && IsInput(FileIdentity{info.st_dev, info.st_ino}))
    return kNotOpen;
  if (exists && !S_ISREG(info.st_mode)) {
    // A device or a pipe is written where it is; renaming over it would replace it.
    if (S_ISDIR(info.st_mode))
      return kNotOpen;
    OpsClosed device{ops, UniqueFd(ops.Open(target.c_str(), O_WRONLY | O_CLOEXEC, 0))};
    if (!device.file)
      return kNotOpen;
    const int result = WriteStream(device.file.Get(), NameOf(target), body, ops, seeking);
    return ops.Close(device.file.Release()) == 0 ? result : kNotOpen;
  }
  if (exists && NotOursToWrite(target, info))
    return kNotOpen;
  bool folderLocked = false;
  if (exists && ReplacingLoses(target, info, &folderLocked)) {
    const InPlaceResult inPlace = WriteInPlace(target, folderLocked, body, ops);
    // Where our own file is closed to us, replacing it is what is left, when the folder allows
    // it; another user's file never changes hands.
    if (!(inPlace.couldNotOpen && !folderLocked && !OtherOwner(info)))
      return inPlace.result;
  }
  return Replace(target, exists, info, body, ops);
}

}  // namespace tonwrit
