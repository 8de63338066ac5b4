/*
 * Runs WriteFileSafely against real files, pipes, devices and descriptors and checks what is left:
 * the bytes, the names in the folder, owners, inodes and open descriptors. A FileBody supplies the
 * bytes, while FileOps subclasses stand between the writer and the system to refuse a call or
 * raise a signal at a chosen step. Writes that may be ended by a signal, or that give up the
 * user's rights, run in a forked child, since they would end or change the test process. The
 * parent waits for the child's status and then inspects the folder they share.
 */
#include "common/io/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/io/file_identity.h"
#include "common/result.h"
#include "failing_ops.h"
#include "open_descriptors.h"
#include "other_user.h"
#include "temp_dir.h"

namespace tonwrit {
namespace {

using ::testing::ElementsAre;
namespace fs = std::filesystem;

// Serves as user id, group id and expected owner in the tests that give up their rights.
constexpr uid_t kNobody = 65534;

// The body holds its own copy of the text, so it stays usable after a temporary string passed in
// is gone, as with BodyOf(std::string(9000, 'x')).
FileBody BodyOf(const std::string& text) {
  return [text](int fd, FileOps& ops) {
    return WriteAll(ops, fd, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };
}

// Tells a replaced file from one written in place: a rename brings in another inode, a write into
// the file keeps it. If stat fails the result is 0.
ino_t InodeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Where a stop by signal can come; Open can also refuse unnamed files.
class StoppingOps : public FileOps {
 public:
  // Link and Rename raise their stops themselves. For kBody no override does it: the test's body
  // has to call Stop.
  enum class At { kBody, kLink, kRename };
  StoppingOps(At at, int signal, bool unnamedFiles)
      : at(at), signal(signal), unnamed(unnamedFiles) {}

  int Open(const char* path, int flags, unsigned mode) override {
    // O_TMPFILE is made of several bits, one shared with O_DIRECTORY, so the whole mask is
    // compared; a plain & would also catch opens of a folder. EOPNOTSUPP is the answer of a file
    // system without unnamed files, which makes the writer use a named one.
    if ((flags & O_TMPFILE) == O_TMPFILE && !unnamed) {
      errno = EOPNOTSUPP;
      return -1;
    }
    return FileOps::Open(path, flags, mode);
  }
  int Link(int fd, const char* path) override {
    // Raised before the real call, so at that moment the file does not have the name yet.
    Stop(At::kLink);
    return FileOps::Link(fd, path);
  }
  int Rename(const char* from, const char* to) override {
    Stop(At::kRename);
    return FileOps::Rename(from, to);
  }
  // raise signals the calling thread, so the stop comes exactly at this step. Nothing is
  // remembered: the signal is raised again whenever the chosen step is reached, unlike in
  // FullDiskOps below.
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
  // _exit leaves without unwinding the test's stack, of which the child has a copy. Otherwise the
  // copied TempDir would be destroyed here too, while the parent still needs the folder.
  if (pid == 0)
    ::_exit(fn());
  int status = 0;
  ::waitpid(pid, &status, 0);
  // SIGTERM is 15, so a child it ended gives 143, while a child that returned 1 gives 1. The two
  // kinds cannot be mixed up as long as fn returns small numbers.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

TEST(SafeFileTest, AStopBySignalLeavesTheOldOrTheWholeNewFileAndNoTemporaryFile) {
  using At = StoppingOps::At;
  struct Case {
    const char* name;
    At at;
    int signal;
    bool unnamed;
    const char* left;  // what the target holds after the stop
  };
  // A stop while the complete file takes its name waits until it has.
  const std::string big(4 << 20, 'n');
  const std::vector<Case> cases = {
      {"unnamed file, halfway through the bytes", At::kBody, SIGTERM, true, "old"},
      {"unnamed file, while it gets its name", At::kLink, SIGTERM, true, "new"},
      {"unnamed file, named, before the rename", At::kRename, SIGINT, true, "new"},
      {"named file, halfway through the bytes", At::kBody, SIGTERM, false, "old"},
      {"named file, before the rename", At::kRename, SIGHUP, false, "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = dir.File("out.mid");
    test::WriteText(path, "old");
    const int status = InChild([&] {
      StoppingOps ops(c.at, c.signal, c.unnamed);
      const FileBody body = [&](int fd, FileOps& o) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(big.data());
        // Half of the 4 MiB is written before the stop, so a temporary file with bytes in it
        // exists when the signal comes. Both halves are taken from the start of data, which makes
        // no difference as big holds one repeated letter.
        const bool first = WriteAll(o, fd, data, big.size() / 2);
        ops.Stop(At::kBody);
        return first && WriteAll(o, fd, data, big.size() - big.size() / 2);
      };
      return WriteFileSafely(path, big.size(), body, ops) == kOk ? 0 : 1;
    });
    // The child has to die of the signal itself. A writer that caught it and merely returned would
    // give 0 or 1 here.
    EXPECT_EQ(status, 128 + c.signal);
    // The word "new" in the table stands for the 4 MiB text. The std::string makes this a
    // comparison of characters, not of pointers.
    EXPECT_EQ(test::ReadText(path), c.left == std::string("old") ? "old" : big);
    EXPECT_THAT(dir.Names(), ElementsAre("out.mid"));
  }
}

TEST(SafeFileTest, AnIgnoredSignalStaysIgnored) {
  test::TempDir dir;
  const std::string path = dir.File("out.mid");
  const int status = InChild([&] {
    // Set in the child, so the test process keeps its own handling of SIGHUP.
    std::signal(SIGHUP, SIG_IGN);
    StoppingOps ops(StoppingOps::At::kRename, SIGHUP, true);
    const bool first = WriteFileSafely(path, 3, BodyOf("one"), ops) == kOk;
    // The second write also checks what the first left behind: had it put the default action back
    // in place of SIG_IGN, this SIGHUP would end the child and the status would be 129 instead of
    // 0.
    StoppingOps again(StoppingOps::At::kBody, SIGHUP, true);
    const FileBody body = [&](int fd, FileOps& o) {
      again.Stop(StoppingOps::At::kBody);
      return WriteAll(o, fd, reinterpret_cast<const std::uint8_t*>("two"), 3);
    };
    return first && WriteFileSafely(path, 3, body, again) == kOk ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(test::ReadText(path), "two");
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
    // The old file keeps its inode until the new one takes its name, so both exist for a moment
    // and a replaced file cannot show the old number again.
    EXPECT_NE(InodeOf(path), first) << "an ordinary file is replaced";
    EXPECT_THAT(dir.Names(), ElementsAre("out.mid"));
  }
}

// Two names for one file: out.mid and other.mid.
struct LinkedPair {
  // Must stay the first member: path and other are initialized from it, and members are
  // initialized in the order of their declaration.
  test::TempDir dir;
  std::string path = dir.File("out.mid");
  std::string other = dir.File("other.mid");
  explicit LinkedPair(const std::string& old) {
    test::WriteText(path, old);
    // The second hard link is what makes the writer go in place: a rename would give path a new
    // file and leave other with the old one.
    EXPECT_EQ(::link(path.c_str(), other.c_str()), 0);
  }
};

TEST(SafeFileTest, AFileWithOtherNamesIsWrittenInPlaceAndKeepsThem) {
  // 23 old bytes against 3 new ones: a write in place that did not cut the file would leave 20 old
  // bytes after "new".
  LinkedPair pair("the old and longer text");
  const ino_t inode = InodeOf(pair.path);
  ASSERT_EQ(WriteFileSafely(pair.path, 3, BodyOf("new")), kOk);
  EXPECT_EQ(test::ReadText(pair.path), "new");
  EXPECT_EQ(test::ReadText(pair.other), "new");
  EXPECT_EQ(InodeOf(pair.path), inode);
  EXPECT_THAT(pair.dir.Names(), ElementsAre("other.mid", "out.mid"));
}

// The disk has room for `room` bytes beyond the target's end: writes to it past that fail as
// on a full disk. A stop can be raised at the first write to it.
class FullDiskOps : public FileOps {
 public:
  FullDiskOps(std::string target, std::uint64_t room, int signal = 0)
      : target(std::move(target)), room(room), signal(signal) {}
  int Open(const char* path, int flags, unsigned mode) override {
    const int fd = FileOps::Open(path, flags, mode);
    // Only an open with exactly the target's path is watched, so a backup or a temporary file
    // beside it has no limit. For a target of 5014 bytes and a room of 100 the limit is 5114.
    // UINT64_MAX stands for no limit and is kept as it is, since adding the size would wrap around
    // to a small number.
    if (fd >= 0 && target == path) {
      targetFd = fd;
      limit = room == UINT64_MAX ? room : fs::file_size(target) + room;
    }
    return fd;
  }
  long WriteAt(int fd, const void* data, std::size_t size, std::uint64_t offset) override {
    if (fd == targetFd) {
      // The exchange clears the signal before it is raised, so it comes once. If the writer holds
      // it back, the copy goes on through the later writes; SIGKILL cannot be held back and ends
      // the process before this write.
      if (signal != 0)
        ::raise(std::exchange(signal, 0));
      // A write that crosses the limit is refused whole, not cut to fit. With a limit of 5114,
      // 5000 bytes at offset 0 go through and 5000 more at offset 5000 do not.
      if (offset + size > limit) {
        errno = ENOSPC;
        return -1;
      }
    }
    return FileOps::WriteAt(fd, data, size, offset);
  }

 private:
  std::string target;
  std::uint64_t room;
  int signal;
  int targetFd = -1;
  std::uint64_t limit = 0;
};

TEST(SafeFileTest, InPlaceAFailedCopyPutsTheOldBytesBackAndLeavesNothing) {
  const std::string old = "the old text, " + std::string(5000, 'o');
  // The old text has 5014 bytes, so the limits are 5014, 5114 and 8014. All are below the 9000
  // bytes to be written, and with a room of 0 the target cannot grow by a single byte.
  for (const std::uint64_t room : {0u, 100u, 3000u}) {
    SCOPED_TRACE(room);
    LinkedPair pair(old);
    FullDiskOps full(pair.path, room);
    EXPECT_EQ(WriteFileSafely(pair.path, 9000, BodyOf(std::string(9000, 'x')), full), kNotOpen);
    EXPECT_EQ(test::ReadText(pair.path), old);
    EXPECT_EQ(fs::file_size(pair.path), old.size()) << "the old file does not grow";
    EXPECT_EQ(test::ReadText(pair.other), old);
    EXPECT_THAT(pair.dir.Names(), ElementsAre("other.mid", "out.mid"));
  }
}

TEST(SafeFileTest, InPlaceAStopWaitsForTheCopyAndSigkillLeavesTheOldBytesNamed) {
  // A process can hold back the first three signals until its copy is done, but not SIGKILL. That
  // case therefore expects the backup instead of a finished file.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(signal);
    LinkedPair pair("old");
    const std::string big(3 << 20, 'n');
    const int status = InChild([&] {
      FullDiskOps ops(pair.path, UINT64_MAX, signal);
      return WriteFileSafely(pair.path, big.size(), BodyOf(big), ops) == kOk ? 0 : 1;
    });
    EXPECT_EQ(status, 128 + signal);
    const std::vector<std::string> names = pair.dir.Names();
    if (signal == SIGKILL) {
      // Killed in the middle of the copy: the old bytes wait beside it, under a hidden name.
      ASSERT_EQ(names.size(), 3u);
      // A dot sorts before letters, so the hidden name comes first. It is a dot, the target's
      // name, six random characters and ".old".
      EXPECT_THAT(names[0], ::testing::MatchesRegex("\\.out\\.mid\\.[A-Za-z0-9]{6}\\.old"));
      EXPECT_EQ(test::ReadText(pair.dir.Path() / names[0]), "old");
      continue;
    }
    EXPECT_EQ(test::ReadText(pair.path), big);
    EXPECT_EQ(test::ReadText(pair.other), big);
    EXPECT_THAT(names, ElementsAre("other.mid", "out.mid"));
  }
}

TEST(SafeFileTest, InPlaceWritersOfOneFileTakeTurns) {
  LinkedPair pair("old");
  const std::string a(2 << 20, 'a');
  const std::string b(1 << 20, 'b');
  // Forked by hand, because InChild waits for its child and the two writers have to overlap. They
  // use different names of one file, so taking turns by path would not be enough.
  const pid_t first = ::fork();
  if (first == 0)
    ::_exit(WriteFileSafely(pair.path, a.size(), BodyOf(a)) == kOk ? 0 : 1);
  const int second =
      InChild([&] { return WriteFileSafely(pair.other, b.size(), BodyOf(b)) == kOk ? 0 : 1; });
  int status = 0;
  ::waitpid(first, &status, 0);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string left = test::ReadText(pair.path);
  // Either writer may come last. Without turns the file could hold 1 MiB of b followed by 1 MiB of
  // a, which equals neither text.
  EXPECT_TRUE(left == a || left == b) << "a mixture of " << left.size() << " bytes";
  EXPECT_THAT(pair.dir.Names(), ElementsAre("other.mid", "out.mid"));
}

// As an unprivileged user: a writable file in a folder that takes no new names, and a file
// of another user in a folder that does.
TEST(SafeFileTest, InPlaceForAFolderClosedToUsAndForAnotherUsersFile) {
  test::TempDir dir;
  if (const std::string why = test::CannotActAsAnotherUser(dir.Path()); !why.empty())
    GTEST_SKIP() << why;
  const fs::path locked = dir.Path() / "locked";
  const fs::path shared = dir.Path() / "shared";
  fs::create_directories(locked);
  fs::create_directories(shared);
  test::WriteText(locked / "out.mid", "old");
  test::WriteText(shared / "out.mid", "old");
  // Leaves mode 0666, so the child may write the bytes of a file that belongs to someone else.
  for (const fs::path& file : {locked / "out.mid", shared / "out.mid"})
    fs::permissions(file, fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec &
                              ~fs::perms::others_exec);
  // The child has to pass through this folder to reach the two inside after it has given up its
  // rights.
  fs::permissions(dir.Path(), fs::perms::all);
  // Closed after out.mid was put inside, and held until the test ends, so the folder is closed
  // while the child writes.
  const test::LockedFolder closed(locked);
  fs::permissions(shared, fs::perms::all);

  const int status = InChild([&] {
    // The group goes first: after setuid the process may no longer change its group. The 99 is
    // kept apart from 0 and 1, so the parent can tell a skip from a failed write.
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
      return 99;
    // In the locked folder no temporary file can be made beside the target, which leaves writing
    // in place. In the shared one it could be made, but the replacement would belong to the
    // child's user, which the owner check below would show.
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
  EXPECT_EQ(info.st_uid, 0u) << "the file keeps its owner";
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(shared))
    names.push_back(entry.path().filename().string());
  EXPECT_THAT(names, ElementsAre("out.mid"));
}

// As an unprivileged user in folders open to everyone: another user's file that we may not
// write is refused and keeps its bytes and owner, sticky folder or not; a write-protected file
// of our own is replaced and keeps its bits.
TEST(SafeFileTest, AnotherUsersWriteProtectedFileIsRefusedAndOurOwnIsReplaced) {
  test::TempDir dir;
  if (const std::string why = test::CannotActAsAnotherUser(dir.Path()); !why.empty())
    GTEST_SKIP() << why;
  fs::permissions(dir.Path(), fs::perms::all);
  struct Case {
    const char* name;
    const char* folder;
    uid_t owner;
    fs::perms perms;
    int result;
    const char* left;
  };
  constexpr fs::perms kReadOnly =
      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  // In the open folder the system itself would let anyone rename a file over another user's, so
  // the refusal has to come from the writer. For our own file the missing write bit does not stand
  // in the way of a rename, which asks for rights on the folder.
  const std::vector<Case> cases = {
      {"another user's file, sticky folder", "sticky", 0, kReadOnly | fs::perms::owner_write,
       kNotOpen, "old"},
      {"another user's file, open folder", "open", 0, kReadOnly | fs::perms::owner_write, kNotOpen,
       "old"},
      {"another user's file without any write bit", "open", 0, kReadOnly, kNotOpen, "old"},
      {"our own write-protected file, sticky folder", "sticky", kNobody, kReadOnly, kOk, "new"},
      {"our own write-protected file, open folder", "open", kNobody, kReadOnly, kOk, "new"},
  };
  for (const auto& [folder, perms] : {std::pair{"sticky", fs::perms::all | fs::perms::sticky_bit},
                                      std::pair{"open", fs::perms::all}}) {
    fs::create_directories(dir.Path() / folder);
    // Set explicitly, because the umask can take bits from a folder as it is created.
    fs::permissions(dir.Path() / folder, perms);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir.Path() / c.folder / "out.mid";
    test::WriteText(path, "old");
    ASSERT_EQ(::chown(path.c_str(), c.owner, c.owner), 0);
    fs::permissions(path, c.perms);
    const int status = InChild([&] {
      if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
        return 99;
      // Compared with the result the case expects, so a status of 0 also stands for a refusal that
      // was wanted.
      return WriteFileSafely(path.string(), 3, BodyOf("new")) == c.result ? 0 : 1;
    });
    if (status == 99)
      GTEST_SKIP() << "cannot act as another user here";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(test::ReadText(path), c.left);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, c.owner) << "the file keeps its owner";
    // The mask drops the file type from st_mode and keeps the permission, set-id and sticky bits,
    // so a file of mode 0444 has to show exactly 0444.
    EXPECT_EQ(info.st_mode & 07777, static_cast<mode_t>(c.perms)) << "and its bits";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path.parent_path()))
      names.push_back(entry.path().filename().string());
    EXPECT_THAT(names, ElementsAre("out.mid"));
    // Several cases share a folder; the next one has to create its own out.mid, with its own owner
    // and bits.
    fs::remove(path);
  }
}

// A name as long as the folder takes is replaced, and written in place, with unnamed temporary
// files or named ones; a name cut for a temporary keeps whole UTF-8 characters.
TEST(SafeFileTest, AnyNameTheFolderTakesCanBeReplaced) {
  const std::string ascii = std::string(251, 'n') + ".mid";  // 255 bytes
  std::string accented;
  // Ends at 250 bytes, which is 125 characters of two bytes each.
  while (accented.size() + 2 <= 250)
    accented += "\xC3\xA9";  // é
  accented += ".mid";        // 254 bytes: the temporaries' cuts fall inside a character
  for (const std::string& name : {ascii, accented}) {
    for (const bool unnamed : {true, false}) {
      for (const bool linked : {false, true}) {
        SCOPED_TRACE(std::to_string(name.size()) + " bytes" +
                     (unnamed ? ", unnamed temporaries" : ", named temporaries") +
                     (linked ? ", hard-linked" : ""));
        test::TempDir dir;
        const std::string path = dir.File(name);
        test::WriteText(path, "old");
        if (linked) {
          ASSERT_EQ(::link(path.c_str(), dir.File("other.mid").c_str()), 0);
        }
        // Taken after the optional link, so one comparison serves both cases and any leftover
        // temporary file shows up as an extra name.
        const std::vector<std::string> before = dir.Names();
        StoppingOps ops(StoppingOps::At::kBody, 0, unnamed);  // signal 0: no stop
        EXPECT_EQ(WriteFileSafely(path, 3, BodyOf("new"), ops), kOk);
        EXPECT_EQ(test::ReadText(path), "new");
        if (linked) {
          EXPECT_EQ(test::ReadText(dir.File("other.mid")), "new");
        }
        EXPECT_EQ(dir.Names(), before);
      }
    }
    // Killed while it copies in place, the backup's name is cut to fit, between characters.
    test::TempDir dir;
    const std::string path = dir.File(name);
    test::WriteText(path, "old");
    ASSERT_EQ(::link(path.c_str(), dir.File("other.mid").c_str()), 0);
    const std::string big(3 << 20, 'n');
    const int status = InChild([&] {
      FullDiskOps ops(path, UINT64_MAX, SIGKILL);
      return WriteFileSafely(path, big.size(), BodyOf(big), ops) == kOk ? 0 : 1;
    });
    EXPECT_EQ(status, 128 + SIGKILL);
    const std::vector<std::string> names = dir.Names();
    ASSERT_EQ(names.size(), 3u);
    const std::string& backup = names[0];
    EXPECT_LE(backup.size(), 255u);
    EXPECT_TRUE(backup.ends_with(".old")) << backup;
    // Takes off the leading dot and the 11 bytes of ".XXXXXX.old". In a name of at most 255 bytes
    // that leaves at most 243 for the target's name. In the accented name byte 243 falls inside a
    // character, so the cut has to move back to an even number such as 242.
    const std::string kept = backup.substr(1, backup.size() - 1 - 1 - 6 - 4);  // .NAME.XXXXXX.old
    EXPECT_TRUE(name.starts_with(kept)) << backup;
    // For the ASCII name the divisor is 1 and the check holds for any length; for the accented one
    // an odd length would mean half a character.
    EXPECT_EQ(kept.size() % (name == ascii ? 1 : 2), 0u) << "whole characters only";
    EXPECT_EQ(test::ReadText(dir.Path() / backup), "old");
  }
}

// Any number of writers at once on a file system without unnamed files: a stop removes every
// named temporary file.
TEST(SafeFileTest, AStopRemovesTheTemporaryFilesOfManyWritersAtOnce) {
  constexpr int kWriters = 40;
  test::TempDir dir;
  const int status = InChild([&] {
    std::atomic<int> waiting{0};
    std::vector<std::thread> writers;
    for (int i = 0; i < kWriters; ++i) {
      writers.emplace_back([&, i] {
        // With unnamed files refused, the temporary files have names in the folder, and a stop has
        // to remove them.
        StoppingOps ops(StoppingOps::At::kBody, 0, false);
        const FileBody body = [&](int fd, FileOps& o) {
          const bool ok = WriteAll(o, fd, reinterpret_cast<const std::uint8_t*>("x"), 1);
          // fetch_add gives the count before the addition, so exactly one thread, the fortieth,
          // sees 39 + 1. By then every writer is inside its body and its temporary file exists.
          if (waiting.fetch_add(1) + 1 == kWriters)
            ::raise(SIGTERM);
          // pause returns once a handler has run, hence the loop. No body ever finishes, so no
          // target can get its name and the child can end only by the signal.
          for (;;)
            ::pause();
          return ok;
        };
        (void)WriteFileSafely(dir.File("out" + std::to_string(i) + ".mid"), 1, body, ops);
      });
    }
    for (std::thread& writer : writers)
      writer.join();
    return 0;
  });
  EXPECT_EQ(status, 128 + SIGTERM);
  // Neither a temporary file nor a target: no write was complete when the stop came.
  EXPECT_THAT(dir.Names(), ElementsAre());
}

// Pipes and open descriptors get plain writes front to back, never past the page cache;
// a body that writes at places goes through an unnamed scratch file in $TMPDIR.
TEST(SafeFileTest, PipesAndDescriptorsAreWrittenFrontToBack) {
  for (const Seeking seeking : {Seeking::kNo, Seeking::kYes}) {
    for (const bool byDescriptor : {false, true}) {
      SCOPED_TRACE(std::string(seeking == Seeking::kYes ? "seeking" : "front to back") +
                   (byDescriptor ? ", /dev/fd/N" : ", a named pipe"));
      test::TempDir dir;
      test::TempDir scratch;
      const std::string fifo = dir.File("out.mid");
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
      // More than a Linux pipe holds by default, which is 64 KiB, so the writer has to go on while
      // the parent reads.
      const std::string bytes(300000, 'p');
      // Not InChild, which would wait for the child before anything reads the pipe.
      const pid_t writer = ::fork();
      if (writer == 0) {
        ::setenv("TMPDIR", scratch.Path().c_str(), 1);
        std::string path = fifo;
        if (byDescriptor) {
          // Waits until the parent opens the pipe for reading in ReadText below.
          const int fd = ::open(fifo.c_str(), O_WRONLY);
          path = "/dev/fd/" + std::to_string(fd);
        }
        const FileBody body = [&](int fd, FileOps& o) {
          if (seeking == Seeking::kNo && o.SetUncached(fd, true) == 0)
            return false;  // O_DIRECT on a pipe would make it a packet pipe
          // The seeking body writes 299900 bytes at offset 100 and then the first 100 at offset 0.
          // A pipe cannot take them in that order, so the right result shows that they were put in
          // order elsewhere first.
          if (seeking == Seeking::kNo)
            return WriteAll(o, fd, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                            bytes.size());
          // the end first, then the front
          return WriteAllAt(o, fd, reinterpret_cast<const std::uint8_t*>(bytes.data()) + 100,
                            bytes.size() - 100, 100) &&
                 WriteAllAt(o, fd, reinterpret_cast<const std::uint8_t*>(bytes.data()), 100, 0);
        };
        ::_exit(WriteFileSafely(path, bytes.size(), body, seeking) == kOk ? 0 : 1);
      }
      // Reads until the child has closed its end, and so has to come before waitpid: a child stuck
      // on a full pipe would not exit, and the parent would wait forever.
      const std::string got = test::ReadText(fifo);
      int status = 0;
      ::waitpid(writer, &status, 0);
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(got, bytes);
      EXPECT_THAT(scratch.Names(), ElementsAre());
      EXPECT_THAT(dir.Names(), ElementsAre("out.mid"));
    }
  }
}

TEST(SafeFileTest, AFileThatIsReadJustNowIsNeverWritten) {
  test::TempDir dir;
  const std::string text = dir.File("poem.txt");
  const std::string link = dir.File("link.mid");
  test::WriteText(text, "a poem");
  fs::create_symlink(text, link);
  {
    // For as long as this object lives, writes to the file have to be refused, by whatever way
    // they reach it. The target is named once through a symbolic link and once through a
    // descriptor, so comparing paths would not find it.
    const InputFile input(text);
    EXPECT_EQ(WriteFileSafely(link, 3, BodyOf("new")), kNotOpen);
    // Opened without O_TRUNC, so the open itself does not touch the text that is checked below.
    const int fd = ::open(text.c_str(), O_WRONLY | O_APPEND);
    EXPECT_EQ(WriteFileSafely("/dev/fd/" + std::to_string(fd), 3, BodyOf("new")), kNotOpen);
    ::close(fd);
    EXPECT_EQ(test::ReadText(text), "a poem");
  }
  // The reader is gone, so the same write now succeeds. It goes through the link to poem.txt, and
  // the link stays.
  EXPECT_EQ(WriteFileSafely(link, 3, BodyOf("new")), kOk);
  EXPECT_EQ(test::ReadText(text), "new");
  EXPECT_THAT(dir.Names(), ElementsAre("link.mid", "poem.txt"));
}

// Every kind of target, each with what its folder holds before the write.
struct TargetKind {
  const char* name;
  std::string path;
  // Passed both to the body and to WriteFileSafely, which have to agree: a body that writes at
  // places needs a target prepared for it.
  Seeking seeking = Seeking::kNo;
  test::FailingCallOps::Unnamed unnamed = test::FailingCallOps::Unnamed::kYes;
  std::vector<std::string> names;  // in the folder before and after a failed write
};

std::vector<TargetKind> TargetKinds(const test::TempDir& dir) {
  using Unnamed = test::FailingCallOps::Unnamed;
  const std::string path = dir.File("out.mid");
  test::WriteText(dir.File("old.mid"), "old");
  EXPECT_EQ(::link(dir.File("old.mid").c_str(), dir.File("linked.mid").c_str()), 0);
  // out.mid is missing on purpose: a write that fails must not leave it behind.
  const std::vector<std::string> all = {"linked.mid", "old.mid"};
  return {
      {"a new file", path, Seeking::kNo, Unnamed::kYes, all},
      {"a new file, no unnamed files", path, Seeking::kNo, Unnamed::kNo, all},
      {"a file replaced", dir.File("old.mid"), Seeking::kNo, Unnamed::kYes, all},
      {"a file replaced, no unnamed files", dir.File("old.mid"), Seeking::kNo, Unnamed::kNo, all},
      {"a file with another name, in place", dir.File("linked.mid"), Seeking::kNo, Unnamed::kYes,
       all},
      {"a device", "/dev/null", Seeking::kNo, Unnamed::kYes, all},
      {"a device, through a scratch file", "/dev/null", Seeking::kYes, Unnamed::kYes, all},
  };
}

// Writes 5000 bytes, at places when seeking; then, when told to, throws as an allocation that
// finds no memory does.
FileBody BodyThatMayThrow(Seeking seeking, bool throws) {
  return [seeking, throws](int fd, FileOps& ops) {
    const std::string bytes(5000, 'b');
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const bool written = seeking == Seeking::kYes ? WriteAllAt(ops, fd, data, bytes.size(), 0)
                                                  : WriteAll(ops, fd, data, bytes.size());
    // Thrown after the bytes are written, so the writer has its descriptors open and a filled file
    // in hand when the exception passes through.
    if (throws)
      throw std::bad_alloc();
    return written;
  };
}

// Each descriptor the writer opens (the target, an unnamed or named file beside it, a backup,
// a scratch file) is closed however the write ends: a failing call, each in turn, or a body
// that runs out of memory.
TEST(SafeFileTest, AFailureAfterAnOpenLeavesNoDescriptorOpen) {
  // Taken as a list to compare with, since the test process has descriptors of its own open.
  const std::optional<std::vector<int>> before = test::OpenDescriptors();
  if (!before)
    GTEST_SKIP() << "the open descriptors cannot be listed here (no /proc/self/fd)";
  test::TempDir scratch;
  // Sends scratch files to a folder that the last check can look into.
  ASSERT_EQ(::setenv("TMPDIR", scratch.Path().c_str(), 1), 0);
  for (const bool throws : {false, true}) {
    // A fresh folder for each pass, with old.mid and linked.mid as TargetKinds makes them.
    test::TempDir dir;
    for (const TargetKind& target : TargetKinds(dir)) {
      SCOPED_TRACE(std::string(target.name) + (throws ? ", the body throws" : ", a call fails"));
      if (throws) {
        test::FailingCallOps ops(-1, target.unnamed);
        // The exception has to reach the caller unchanged, after the writer has closed its
        // descriptors and removed what it made.
        EXPECT_THROW(
            static_cast<void>(WriteFileSafely(
                target.path, 5000, BodyThatMayThrow(target.seeking, true), ops, target.seeking)),
            std::bad_alloc);
        EXPECT_EQ(test::OpenDescriptors(), before);
        EXPECT_EQ(dir.Names(), target.names);
        EXPECT_EQ(test::ReadText(dir.File("old.mid")), "old");
        continue;
      }
      // Fails call 0, then call 1 and so on. A write that makes 7 calls fails in rounds 0 to 6; in
      // round 7 no call is left to fail, so the write has to succeed and the loop ends.
      for (long at = 0;; ++at) {
        SCOPED_TRACE("call " + std::to_string(at) + " fails");
        test::FailingCallOps ops(at, target.unnamed);
        const int written = WriteFileSafely(
            target.path, 5000, BodyThatMayThrow(target.seeking, false), ops, target.seeking);
        EXPECT_EQ(test::OpenDescriptors(), before);
        if (!ops.Failed()) {
          EXPECT_EQ(written, kOk);
          break;
        }
        // Bounds the loop in case every round still meets a failing call.
        ASSERT_LT(at, 1000) << "the write never got through";
      }
    }
  }
  EXPECT_THAT(scratch.Names(), ElementsAre());
  ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace tonwrit
