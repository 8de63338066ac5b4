/*
 * Runs WriteFileSafely on real files in a fresh temporary folder and checks the text, inode and
 * names it leaves behind. Subclasses of FileOps go between it and the system calls: they raise a
 * signal at a chosen point, refuse unnamed files or refuse to reserve space, and pass the other
 * calls on. Where the writer must die or give up its rights, it runs in a forked child, so the
 * test process lives on to look at the folder.
 */
#include "common/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "common/result.h"
#include "temp_dir.h"

namespace tonwrit {
namespace {

using ::testing::ElementsAre;
namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// The lambda holds its own copy of the text, so a body made from a temporary string stays valid
// for as long as the body itself.
FileBody BodyOf(const std::string& text) {
  return [text](int fd, FileOps& ops) {
    return WriteAll(ops, fd, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };
}

// A path that cannot be read gives 0, so two missing files would look like one inode; the tests
// read the text through the path as well.
ino_t InodeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Where a stop by signal can come; Open can also refuse unnamed files.
class StoppingOps : public FileOps {
 public:
  enum class At { kBody, kLink, kRename };
  StoppingOps(At at, int signal, bool unnamedFiles)
      : at(at), signal(signal), unnamed(unnamedFiles) {}

  int Open(const char* path, int flags, unsigned mode) override {
    // O_TMPFILE on Linux includes the bit of O_DIRECTORY, so the whole mask is compared; a test
    // for any common bit would also refuse to open a plain folder.
    if ((flags & O_TMPFILE) == O_TMPFILE && !unnamed) {
      errno = EOPNOTSUPP;
      return -1;
    }
    return FileOps::Open(path, flags, mode);
  }
  int Link(int fd, const char* path) override {
    Stop(At::kLink);
    return FileOps::Link(fd, path);
  }
  int Rename(const char* from, const char* to) override {
    Stop(At::kRename);
    return FileOps::Rename(from, to);
  }
  // raise returns only if the signal does not end the process. Signal 0 sends nothing, so ops
  // built with it run through to the end.
  void Stop(At here) const {
    if (here == at)
      ::raise(signal);
  }

 private:
  At at;
  int signal;
  bool unnamed;
};

// Runs fn in a child process; its exit status, or 128 + the signal that ended it.
int InChild(const std::function<int()>& fn) {
  const pid_t pid = ::fork();
  // The child must leave through _exit: it would otherwise go on with the parent's tests, or flush
  // its copy of the parent's buffers a second time.
  if (pid == 0)
    ::_exit(fn());
  int status = 0;
  ::waitpid(pid, &status, 0);
  // SIGTERM is 15, so a child it ended gives 143. The children here exit with 0, 1 or 99, which
  // cannot be mistaken for a signal.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

TEST(SafeFileTest, AStopBySignalLeavesTheOldFileAndNoTemporaryFile) {
  using At = StoppingOps::At;
  struct Case {
    const char* name;
    At at;
    int signal;
    bool unnamed;
  };
  const std::vector<Case> cases = {
      {"unnamed file, halfway through the bytes", At::kBody, SIGTERM, true},
      {"unnamed file, while it gets its name", At::kLink, SIGTERM, true},
      {"unnamed file, named, before the rename", At::kRename, SIGINT, true},
      {"named file, halfway through the bytes", At::kBody, SIGTERM, false},
      {"named file, before the rename", At::kRename, SIGHUP, false},
  };
  // 4,194,304 bytes: the body stops after 2,097,152 of them, with the file half written.
  const std::string big(4 << 20, 'n');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = dir.File("out.mid");
    test::WriteText(path, "old");
    const int status = InChild([&] {
      StoppingOps ops(c.at, c.signal, c.unnamed);
      const FileBody body = [&](int fd, FileOps& o) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(big.data());
        const bool first = WriteAll(o, fd, data, big.size() / 2);
        // Stop is called on the captured ops, since the parameter is a plain FileOps and has no
        // such method.
        ops.Stop(At::kBody);
        return first && WriteAll(o, fd, data, big.size() - big.size() / 2);
      };
      return WriteFileSafely(path, big.size(), body, ops) == kOk ? 0 : 1;
    });
    // Also proves that the stop was reached: a child that finished its write would give 0, and the
    // old text below would then say nothing about signals.
    EXPECT_EQ(status, 128 + c.signal);
    EXPECT_EQ(test::ReadText(path), "old");
    EXPECT_THAT(dir.Names(), ElementsAre("out.mid"));
  }
}

TEST(SafeFileTest, ANewOrReplacedFileGetsItsNameOnlyWhenComplete) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed temporary file" : "named temporary file");
    test::TempDir dir;
    const std::string path = dir.File("out.mid");
    StoppingOps ops(StoppingOps::At::kBody, 0, unnamed);  // signal 0: no stop
    ASSERT_EQ(WriteFileSafely(path, 3, BodyOf("new"), ops), kOk);
    EXPECT_EQ(test::ReadText(path), "new");
    const ino_t first = InodeOf(path);
    ASSERT_EQ(WriteFileSafely(path, 5, BodyOf("newer"), ops), kOk);
    EXPECT_EQ(test::ReadText(path), "newer");
    // Old and new file exist side by side until the rename, so the new one cannot have been given
    // the old one's inode number.
    EXPECT_NE(InodeOf(path), first) << "an ordinary file is replaced";
    EXPECT_THAT(dir.Names(), ElementsAre("out.mid"));
  }
}

TEST(SafeFileTest, AFileWithOtherNamesIsWrittenInPlaceAndKeepsThem) {
  test::TempDir dir;
  const std::string path = dir.File("out.mid");
  const std::string other = dir.File("other.mid");
  // Longer than the new text on purpose: if the file were not cut to 3 bytes, the tail of the old
  // text would show through both names.
  test::WriteText(path, "the old and longer text");
  ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
  const ino_t inode = InodeOf(path);

  ASSERT_EQ(WriteFileSafely(path, 3, BodyOf("new")), kOk);
  EXPECT_EQ(test::ReadText(path), "new");
  EXPECT_EQ(test::ReadText(other), "new");
  EXPECT_EQ(InodeOf(path), inode);
  EXPECT_THAT(dir.Names(), ElementsAre("other.mid", "out.mid"));
}

// Refuses the reservation of disk space, as a full disk or a file system without it does.
class NoSpaceOps : public FileOps {
 public:
  explicit NoSpaceOps(int error) : error(error) {}
  int Allocate(int, std::uint64_t) override {
    errno = error;
    return -1;
  }
  long Write(int fd, const void* data, std::size_t size) override {
    // Counted before the call, so an attempt that fails counts too; the text alone could not tell
    // an untouched file from one written and put back.
    ++writes;
    return FileOps::Write(fd, data, size);
  }
  int writes = 0;

 private:
  int error;
};

TEST(SafeFileTest, InPlaceAFullDiskIsFoundBeforeAnyOldByteIsTouched) {
  test::TempDir dir;
  const std::string path = dir.File("out.mid");
  const std::string other = dir.File("other.mid");
  test::WriteText(path, "old");
  ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);

  NoSpaceOps full(ENOSPC);
  EXPECT_EQ(WriteFileSafely(path, 1000, BodyOf(std::string(1000, 'x')), full), kNotOpen);
  EXPECT_EQ(full.writes, 0);
  EXPECT_EQ(test::ReadText(path), "old");
  EXPECT_THAT(dir.Names(), ElementsAre("other.mid", "out.mid"));

  // Where space cannot be reserved at all, replacing (and cutting the link) is left.
  NoSpaceOps unsupported(EOPNOTSUPP);
  EXPECT_EQ(WriteFileSafely(path, 3, BodyOf("new"), unsupported), kOk);
  EXPECT_EQ(test::ReadText(path), "new");
  EXPECT_EQ(test::ReadText(other), "old");
}

// As an unprivileged user: a writable file in a folder that takes no new names, and a file
// of another user in a folder that does.
TEST(SafeFileTest, InPlaceForAFolderClosedToUsAndForAnotherUsersFile) {
  if (::getuid() != 0)
    GTEST_SKIP() << "needs root to act as another user";
  test::TempDir dir;
  const fs::path locked = dir.Path() / "locked";
  const fs::path shared = dir.Path() / "shared";
  fs::create_directories(locked);
  fs::create_directories(shared);
  test::WriteText(locked / "out.mid", "old");
  test::WriteText(shared / "out.mid", "old");
  // All rights but the three for execution, which is 0666: the other user may write both files,
  // whoever owns them.
  for (const fs::path& file : {locked / "out.mid", shared / "out.mid"})
    fs::permissions(file, fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec &
                              ~fs::perms::others_exec);
  // The child has to pass through this folder to reach the two below it.
  fs::permissions(dir.Path(), fs::perms::all);
  // 0755 and owned by root: the other user can enter and list the folder, but cannot make or
  // rename a file in it.
  fs::permissions(locked, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(shared, fs::perms::all);

  const int status = InChild([&] {
    // The group goes first, because after setuid the process no longer has the right to change it.
    // Both are given up in the child, since the parent could not get them back.
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
      return 99;
    const bool lockedOk = WriteFileSafely((locked / "out.mid").string(), 3, BodyOf("new")) == kOk;
    const bool sharedOk = WriteFileSafely((shared / "out.mid").string(), 5, BodyOf("newer")) == kOk;
    return lockedOk && sharedOk ? 0 : 1;
  });
  if (status == 99)
    GTEST_SKIP() << "cannot act as another user here";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(test::ReadText(locked / "out.mid"), "new");
  EXPECT_EQ(test::ReadText(shared / "out.mid"), "newer");
  struct stat info {};
  ASSERT_EQ(::stat((shared / "out.mid").c_str(), &info), 0);
  // The folder would have let the child put a new file in place, but that file would belong to the
  // child's user; owner 0 shows that the old one was written.
  EXPECT_EQ(info.st_uid, 0u) << "the file keeps its owner";
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(shared))
    names.push_back(entry.path().filename().string());
  EXPECT_THAT(names, ElementsAre("out.mid"));
}

}  // namespace
}  // namespace tonwrit
