// Every kind of output the tool writes, under the faults a user can bring on it: each gives
// its outcome, the target holds its old bytes or the whole new file, the folder keeps its
// names, and $TMPDIR is as empty afterwards as before.
#include <fcntl.h>
#include <pthread.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "audio/soundfont.h"
#include "cli_runner.h"
#include "mido_reader.h"
#include "small_disk.h"
#include "smf_validator.h"
#include "temp_dir.h"

namespace tonwrit::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Runs the tool once for each kind of output and each fault, and compares what is left with the
// bytes of an undisturbed run. A Kind turns a target name into arguments; the fixture's Run starts
// the tool with $TMPDIR in a scratch folder, and feeds the text through a pipe where the kind asks
// for it. The tests share the fixture's folder, so a round sets up its target and links first,
// lists the names next, runs the tool, and removes what it made before the following round.
constexpr uid_t kNobody = 65534;

// Called again and again while the tool changes the folder. With the error code, a folder that
// cannot be opened counts as having no such name instead of throwing.
bool HasNameEndingIn(const fs::path& folder, const std::string& end) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.path().filename().string().ends_with(end))
      return true;
  }
  return false;
}

// Directory order is unspecified; sorting lets two listings be compared with ==. Subfolders are
// listed by name only, not entered.
std::vector<std::string> NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// An empty path is taken by SetUp to mean that no font was found.
std::string SoundFont() {
  return audio::FindSoundFont("").path;
}

// A text long enough that a run can be caught while it makes its file.
std::string LongText() {
  // The sentence has 54 bytes, so the loop ends after 19419 copies, at 1048626 bytes: the first
  // whole sentence past 1 MiB.
  std::string text;
  while (text.size() < (1u << 20))
    text += "Every letter of this sentence sings, again and again. ";
  return text;
}

// One kind of output: the arguments that write it to `target` (a path in the folder).
struct Kind {
  const char* name;
  // Called anew for each run, so one kind can write to different targets.
  std::function<std::vector<std::string>(const std::string& target)> args;
  // Decides the target's extension and the error message expected, and tells the tests to remove
  // short.mid, which the run writes beside the audio.
  bool audio = false;
  // The target is then left out of the arguments, and the bytes are read from the run's output
  // instead of a file.
  bool toStandardOutput = false;
  bool fromPipe = false;  // the text comes through a pipe: the file is made in memory
};

std::vector<Kind> Kinds() {
  return {
      {"MIDI file",
       [](const std::string& t) {
         return std::vector<std::string>{"text.txt", "-o", t};
       }},
      {"MIDI file from a pipe",
       [](const std::string& t) {
         // The text is named "-", standard input, which Run connects to its named pipe.
         return std::vector<std::string>{"-", "-o", t};
       },
       false, false, true},
      {"standard output",
       [](const std::string&) {
         // The target name is ignored: a file of that name made by a test is only a bystander.
         return std::vector<std::string>{"text.txt", "-o", "-"};
       },
       false, true},
      {"audio file",
       [](const std::string& t) {
         // This kind writes two files, short.mid and the target. It reads the short text, not the
         // long one.
         return std::vector<std::string>{"short.txt", "-o",          "short.mid", "--audio",
                                         t,           "--soundfont", SoundFont(), "--force"};
       },
       true},
  };
}

// Every kind of file the tool writes, from the short text: the end of its name, the arguments
// that write it to target (the MIDI file, when it is not the target, beside it), the message of
// a failure, and whether two runs give the same bytes (an Ogg stream's serial number is random).
struct FileKind {
  const char* name;
  const char* extension;
  const char* option;  // nullptr: the MIDI file itself
  const char* failure;
  bool sameBytes = true;  // two runs write the same bytes (no random serial, no time stamp)

  [[nodiscard]] std::vector<std::string> Args(const std::string& target) const {
    if (option == nullptr)
      return {"-q", "short.txt", "-o", target};
    const fs::path midi = fs::path(target).parent_path() / "short.mid";
    std::vector<std::string> args = {"-q", "short.txt", "-o", midi.string(), option, target};
    if (std::string_view(option) != "--score") {
      args.emplace_back("--soundfont");
      args.push_back(SoundFont());
    }
    return args;
  }
};

std::vector<FileKind> FileKinds() {
  constexpr const char* kCantWriteAudio = "tonwrit-cli: Error: Can't write audio file\n";
  constexpr const char* kCantWriteScore = "tonwrit-cli: Error: Can't write score file\n";
  return {
      {"MIDI file", ".mid", nullptr, "tonwrit-cli: Error: Can't write MIDI file\n"},
      {"WAV audio", ".wav", "--audio", kCantWriteAudio},
      {"FLAC audio", ".flac", "--audio", kCantWriteAudio},
      {"Ogg audio", ".ogg", "--audio", kCantWriteAudio, false},
      {"MusicXML score", ".musicxml", "--score", kCantWriteScore},
      // Its archive dates its members: two runs a second apart differ there.
      {"compressed score", ".mxl", "--score", kCantWriteScore, false},
      {"page", ".html", "--page", "tonwrit-cli: Error: Can't write page file\n"},
  };
}

// A folder with the texts, a scratch folder for $TMPDIR, and the whole file each kind makes.
class OutputFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a font the whole test is skipped, not just the audio kind, as Kinds() puts the
    // font's path in its arguments.
    if (SoundFont().empty())
      GTEST_SKIP() << "no SoundFont installed";
    WriteText(dir.Path() / "text.txt", LongText());
    WriteText(dir.Path() / "short.txt", "A short poem. It sings a little.");
    fs::create_directories(Tmp());
  }

  // Lies inside the test folder, so "tmp" itself is in the name lists before and after a run; what
  // is in it has to be checked separately.
  [[nodiscard]] fs::path Tmp() const { return dir.Path() / "tmp"; }
  // Both names start with the four characters "out.", which Whole cuts off to get the extension.
  [[nodiscard]] std::string TargetName(const Kind& kind) const {
    return kind.audio ? "out.wav" : "out.mid";
  }

  // Runs the kind into target (relative to the folder) with the options given.
  CliRun Run(const Kind& kind, const std::string& target, RunOptions options = {}) {
    // A TMPDIR given by the caller wins: the full-disk test points it at its small disk.
    if (std::none_of(options.environment.begin(), options.environment.end(),
                     [](const auto& variable) { return variable.first == "TMPDIR"; }))
      options.environment.emplace_back("TMPDIR", Tmp().string());
    if (!kind.fromPipe)
      return RunTool(dir.Path(), kind.args(target), options);
    // The text goes into a pipe for as long as the tool reads it.
    const fs::path pipe = feed.Path() / "text";
    // A fresh pipe for each run, so nothing from an earlier run can be read by this one.
    fs::remove(pipe);
    EXPECT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    options.input = pipe;
    // Tells the feeder to stop waiting for a reader when the run has ended without opening the
    // pipe.
    std::atomic<bool> over{false};
    std::thread feeder([&] {
      sigset_t pipeSignal;
      sigemptyset(&pipeSignal);
      sigaddset(&pipeSignal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);  // a reader that goes away: EPIPE
      int fd = -1;
      while (fd < 0 && !over) {
        // With O_NONBLOCK, opening a pipe that has no reader fails at once instead of blocking, so
        // the loop can look at the flag between attempts.
        fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
          std::this_thread::yield();
      }
      // Still no descriptor means the run ended before a reader came. Otherwise the non-blocking
      // flag is cleared next, so that a write to a full pipe waits for the tool instead of failing
      // with EAGAIN.
      if (fd < 0)
        return;
      ::fcntl(fd, F_SETFL, 0);
      const std::string text = ReadText(dir.Path() / "text.txt");
      std::size_t done = 0;
      while (done < text.size()) {
        // A write may take only part of the text, so the next one goes on from done. When a
        // stopped tool has closed its end, the write fails and the feeder ends quietly.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
          break;
        done += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
    CliRun run = RunTool(dir.Path(), kind.args(target), options);
    // Must come before the join: a feeder still waiting for a reader would otherwise loop for
    // good.
    over = true;
    feeder.join();
    return run;
  }

  // The whole file the kind makes, once.
  std::string Whole(const Kind& kind) {
    // "out.wav" becomes "whole.wav", apart from the target the tests use afterwards.
    const CliRun run = Run(kind, "whole." + TargetName(kind).substr(4));
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // For standard output the bytes come from run.out, and this path merely gives the removal
    // below a name; fs::remove accepts one that does not exist.
    const fs::path made = kind.toStandardOutput
                              ? dir.Path() / ".whole-out"
                              : dir.Path() / ("whole." + TargetName(kind).substr(4));
    std::string bytes = kind.toStandardOutput ? run.out : ReadText(made);
    fs::remove(made);
    if (kind.audio)
      fs::remove(dir.Path() / "short.mid");
    return bytes;
  }

  // The list must be taken after the target and its links are made and before the run. An audio
  // run's short.mid has to be removed before this call, or it counts as litter.
  void ExpectNoLitter(const std::vector<std::string>& before) {
    EXPECT_EQ(NamesIn(dir.Path()), before) << "the folder keeps its names";
    EXPECT_THAT(NamesIn(Tmp()), ElementsAre()) << "nothing left in $TMPDIR";
  }

  TempDir dir;
  // Holds the named pipe in a folder of its own, so that it does not show up in the names compared
  // in dir.
  TempDir feed;
};

TEST_F(OutputFaultTest, AStopAtAnyMomentLeavesTheOldFileOrTheWholeNewOne) {
  // kStart sends the signal without waiting, kMaking once the tool has an unnamed file open, and
  // kPlacing once a name ending in ".old" appears in the folder. The values index the moments
  // array below, so the order of the two must agree.
  enum class Moment { kStart, kMaking, kPlacing };
  struct Case {
    Moment moment;
    int signal;
    bool hardLinked;  // written in place
  };
  // kPlacing is paired only with hard-linked targets, since those are written in place. The three
  // kinds that write a file take seven cases each and standard output the four without a link: 25
  // runs.
  const std::vector<Case> cases = {
      {Moment::kStart, SIGTERM, false}, {Moment::kMaking, SIGTERM, false},
      {Moment::kMaking, SIGINT, false}, {Moment::kMaking, SIGHUP, false},
      {Moment::kMaking, SIGTERM, true}, {Moment::kPlacing, SIGINT, true},
      {Moment::kPlacing, SIGHUP, true},
  };
  int runs = 0;
  int caughtRuns = 0;
  for (const Kind& kind : Kinds()) {
    const std::string whole = Whole(kind);
    for (const Case& c : cases) {
      if (kind.toStandardOutput && c.hardLinked)
        continue;
      const char* moments[] = {"at the start", "while it makes the file",
                               "while it copies in place"};
      SCOPED_TRACE(std::string(kind.name) + ", " + strsignal(c.signal) + " " +
                   moments[static_cast<int>(c.moment)] + (c.hardLinked ? ", hard-linked" : ""));
      const std::string target = TargetName(kind);
      WriteText(dir.Path() / target, "old");
      // A second name for the same file shows whether the tool wrote into the file or put a new
      // one under its name.
      if (c.hardLinked)
        fs::create_hard_link(dir.Path() / target, dir.Path() / "link");
      const std::vector<std::string> before = NamesIn(dir.Path());

      bool caught = false;
      RunOptions options;
      // The wait may end without the moment being seen, as when the tool finishes first. The
      // signal is sent either way, and caught decides how strict the checks after the run are.
      options.whileRunning = [&](pid_t pid) {
        switch (c.moment) {
          case Moment::kStart:
            caught = true;
            break;
          case Moment::kMaking:
            caught = WaitUntil(pid, [&] { return HasUnnamedFile(pid); });
            break;
          case Moment::kPlacing:
            caught = WaitUntil(pid, [&] { return HasNameEndingIn(dir.Path(), ".old"); });
            break;
        }
        ::kill(pid, c.signal);
      };
      const CliRun run = Run(kind, target, options);
      ++runs;
      caughtRuns += caught ? 1 : 0;
      // A caught run must report the signal: 143 for SIGTERM (15), 130 for SIGINT (2), 129 for
      // SIGHUP (1). A run that was not caught may also have finished with 0.
      if (caught) {
        EXPECT_EQ(run.exitStatus, 128 + c.signal) << run.err;
      } else {
        EXPECT_TRUE(run.exitStatus == 0 || run.exitStatus == 128 + c.signal) << run.exitStatus;
      }
      if (!kind.toStandardOutput) {
        const std::string left = ReadText(dir.Path() / target);
        EXPECT_TRUE(left == "old" || left == whole) << "a mixture of " << left.size() << " bytes";
        // The check above would accept "old" here too. Once the copy in place has begun, it must
        // be completed, so only the full size will do.
        if (c.moment == Moment::kPlacing && caught) {
          EXPECT_EQ(left.size(), whole.size()) << "a stop waits for the copy in place";
        }
        if (c.hardLinked) {
          // Both names must still show the same bytes; a new file put under the target's name
          // would leave "old" behind the link.
          EXPECT_EQ(ReadText(dir.Path() / "link"), left);
        }
      }
      if (kind.audio)
        fs::remove(dir.Path() / "short.mid");
      ExpectNoLitter(before);
      // Removed even if a check failed, as creating the hard link in a later round throws when its
      // name is taken. A missing name is no error.
      fs::remove(dir.Path() / target);
      fs::remove(dir.Path() / "link");
    }
  }
  // How many runs this machine let the test catch at their moment (the rest ended first).
  std::cout << "caught " << caughtRuns << " of " << runs << " runs at their moment\n";
}

TEST_F(OutputFaultTest, AFullDiskOrAFileSizeLimitKeepsTheOldFileAndTheFreeSpace) {
  enum class Fault { kTmpfs, kExt4, kFileSizeLimit, kDevFull };
  // Indexed by the value of Fault, so the order must match the enum.
  const char* faultNames[] = {"a full tmpfs", "a full ext4", "ulimit -f", "/dev/full"};
  for (const Kind& kind : Kinds()) {
    for (const Fault fault :
         {Fault::kTmpfs, Fault::kExt4, Fault::kFileSizeLimit, Fault::kDevFull}) {
      for (const bool hardLinked : {false, true}) {
        // /dev/full is a device outside the folder and gets no hard link here; the audio kind is
        // not tried on it. With the skip further down for standard output, 22 combinations remain
        // where the small disks can be mounted.
        if ((fault == Fault::kDevFull && (hardLinked || kind.audio)) ||
            (kind.toStandardOutput && hardLinked))
          continue;
        SCOPED_TRACE(std::string(kind.name) + " on " + faultNames[static_cast<int>(fault)] +
                     (hardLinked ? ", hard-linked" : ""));
        // Declared inside the loop, so each round has its own disk, which ends with the round,
        // also when the round is cut short by continue.
        std::optional<SmallDisk> disk;
        std::string target = TargetName(kind);
        RunOptions options;
        if (fault == Fault::kTmpfs || fault == Fault::kExt4) {
          disk.emplace(dir.Path() / "disk", fault == Fault::kExt4);
          if (!disk->Mounted()) {
            std::cout << "skipped: cannot mount a small file system here\n";
            continue;
          }
          target = "disk/" + target;
          // The target is not written by this kind, so the scratch folder is what has to be on the
          // full disk.
          if (kind.toStandardOutput)
            options.environment.emplace_back("TMPDIR", (dir.Path() / "disk").string());
        } else if (fault == Fault::kFileSizeLimit) {
          // 65536 bytes, a limit on the size of a file, not on the space of the disk.
          options.fileSizeLimit = 64 * 1024;
        } else {
          target = "/dev/full";
        }
        if (kind.toStandardOutput && fault != Fault::kTmpfs && fault != Fault::kExt4)
          continue;  // the standard output here is the runner's file; its scratch is what fails
        // An absolute target, /dev/full, is used as it is. The checks for a leading "/" keep the
        // test from writing "old" to the device, reading it back or removing it.
        const fs::path path = target.starts_with("/") ? fs::path(target) : dir.Path() / target;
        if (!target.starts_with("/")) {
          WriteText(path, "old");
          if (hardLinked)
            fs::create_hard_link(path, path.parent_path() / "link");
        }
        // The old file and its link are made before this, while there is room. Only 32768 bytes
        // stay free, and the free space and names are recorded after the filling, so that they
        // describe the disk as the tool finds it.
        if (disk)
          disk->FillBut(32 * 1024);
        const std::uint64_t freeBefore = disk ? disk->FreeBytes() : 0;
        const std::vector<std::string> before = NamesIn(dir.Path());
        const std::vector<std::string> diskBefore =
            disk ? NamesIn(dir.Path() / "disk") : std::vector<std::string>{};

        const CliRun run = Run(kind, target, options);
        // A failed write ends with 1; a refused command line, as in the last test, with 2.
        EXPECT_EQ(run.exitStatus, 1) << run.err;
        EXPECT_THAT(run.err, HasSubstr(kind.audio ? "Error: Can't write audio file"
                                                  : "Error: Can't write MIDI file"));
        if (!target.starts_with("/")) {
          EXPECT_EQ(ReadText(path), "old");
          if (hardLinked) {
            EXPECT_EQ(ReadText(path.parent_path() / "link"), "old");
          }
        }
        if (disk) {
          EXPECT_EQ(NamesIn(dir.Path() / "disk"), diskBefore);
          // Equal names alone would not show space still held by a file without a name; the free
          // bytes do.
          EXPECT_EQ(disk->FreeBytes(), freeBefore) << "the disk has its free space back";
        }
        if (kind.audio)
          fs::remove(dir.Path() / "short.mid");
        ExpectNoLitter(before);
        if (!target.starts_with("/")) {
          fs::remove(path);
          fs::remove(path.parent_path() / "link");
        }
      }
    }
  }
}

TEST_F(OutputFaultTest, LinksOwnersLockedFoldersAndPipesKeepWhatTheyAre) {
  for (const Kind& kind : Kinds()) {
    if (kind.toStandardOutput)
      continue;
    SCOPED_TRACE(kind.name);
    const std::string whole = Whole(kind);
    const std::string target = TargetName(kind);
    const fs::path path = dir.Path() / target;
    auto cleanUp = [&] {
      if (kind.audio)
        fs::remove(dir.Path() / "short.mid");
    };
    {
      SCOPED_TRACE("hard link");
      WriteText(path, "old");
      fs::create_hard_link(path, dir.Path() / "link");
      const ino_t inode = fs::status(path).type() == fs::file_type::regular
                              ? [&] { struct stat s {}; ::stat(path.c_str(), &s); return s.st_ino; }()
                              : 0;
      const CliRun run = Run(kind, target);
      EXPECT_EQ(run.exitStatus, 0) << run.err;
      EXPECT_EQ(ReadText(dir.Path() / "link"), whole);
      struct stat now {};
      ::stat(path.c_str(), &now);
      EXPECT_EQ(now.st_ino, inode);
      fs::remove(dir.Path() / "link");
      fs::remove(path);
      cleanUp();
    }
    if (::getuid() == 0) {
      SCOPED_TRACE("another user's file");
      WriteText(path, "old");
      ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
      const CliRun run = Run(kind, target);
      EXPECT_EQ(run.exitStatus, 0) << run.err;
      EXPECT_EQ(ReadText(path), whole);
      struct stat now {};
      ::stat(path.c_str(), &now);
      EXPECT_EQ(now.st_uid, kNobody) << "the file keeps its owner";
      fs::remove(path);
      cleanUp();
    }
    {
      SCOPED_TRACE("a dangling symbolic link");
      fs::create_directories(dir.Path() / "real");
      fs::create_symlink("real/" + target, path);
      const CliRun run = Run(kind, target);
      EXPECT_EQ(run.exitStatus, 0) << run.err;
      EXPECT_TRUE(fs::is_symlink(path));
      EXPECT_EQ(ReadText(dir.Path() / "real" / target), whole);
      fs::remove(path);
      fs::remove_all(dir.Path() / "real");
      cleanUp();
    }
    {
      SCOPED_TRACE("a named pipe");
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      std::string got;
      RunOptions options;
      options.whileRunning = [&](pid_t) { got = ReadText(path); };
      const CliRun run = Run(kind, target, options);
      EXPECT_EQ(run.exitStatus, 0) << run.err;
      EXPECT_EQ(got.size(), whole.size());
      EXPECT_TRUE(got == whole) << "the bytes that came through the pipe";
      EXPECT_TRUE(fs::is_fifo(path));
      fs::remove(path);
      cleanUp();
    }
    EXPECT_THAT(NamesIn(Tmp()), ElementsAre());
  }

  // Every kind of file: another user's write-protected file in a folder open to everyone (as
  // /tmp, sticky, and without the sticky bit) is refused as cp refuses it, and keeps its bytes
  // and its owner; a target whose name is as long as names may be is replaced, also in place.
  enum class Target { kTheirsSticky, kTheirsOpen, kLongName, kLongNameLinked };
  struct Row {
    const char* name;
    Target target;
  };
  const std::vector<Row> rows = {
      {"another user's write-protected file in a sticky folder open to everyone",
       Target::kTheirsSticky},
      {"another user's write-protected file in a folder open to everyone", Target::kTheirsOpen},
      {"an existing file with a name of 255 bytes", Target::kLongName},
      {"a hard-linked file with a name of 255 bytes", Target::kLongNameLinked},
  };
  const bool root = ::getuid() == 0;
  bool switchedUser = root;
  // Root may write anything: a copy of the tool (the build folder may be closed to others) runs
  // as an ordinary user in the open folders, where the text, the tool and $TMPDIR are open too.
  const fs::path tool = dir.Path() / "tonwrit-cli";
  fs::copy_file(TONWRIT_CLI, tool);
  fs::permissions(dir.Path(), fs::perms::others_exec | fs::perms::group_exec,
                  fs::perm_options::add);
  fs::permissions(Tmp(), fs::perms::all | fs::perms::sticky_bit);
  for (const auto& [folder, perms] :
       {std::pair{"sticky", fs::perms::all | fs::perms::sticky_bit},
        std::pair{"open", fs::perms::all}, std::pair{"long", fs::perms::owner_all}}) {
    fs::create_directories(dir.Path() / folder);
    fs::permissions(dir.Path() / folder, perms);
  }
  for (const FileKind& kind : FileKinds()) {
    const std::string whole = [&] {
      const std::string made = "long/whole" + std::string(kind.extension);
      const CliRun run = RunTool(dir.Path(), kind.Args(made));
      EXPECT_EQ(run.exitStatus, 0) << run.err;
      std::string bytes = ReadText(dir.Path() / made);
      fs::remove_all(dir.Path() / "long");
      fs::create_directories(dir.Path() / "long");
      return bytes;
    }();
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(kind.name) + ": " + row.name);
      const bool theirs = row.target == Target::kTheirsSticky || row.target == Target::kTheirsOpen;
      if (theirs && !switchedUser)
        continue;
      const fs::path folder = dir.Path() / (row.target == Target::kTheirsSticky ? "sticky"
                                            : row.target == Target::kTheirsOpen ? "open"
                                                                                : "long");
      const std::string name =
          theirs ? "theirs" + std::string(kind.extension)
                 : std::string(255 - std::strlen(kind.extension), 'n') + kind.extension;
      const fs::path path = folder / name;
      WriteText(path, "old");
      fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
      if (row.target == Target::kLongNameLinked)
        fs::create_hard_link(path, folder / "link");
      const std::vector<std::string> before = NamesIn(folder);
      RunOptions options{.environment = {{"TMPDIR", Tmp().string()}}};
      if (theirs) {
        options.asUser = kNobody;
        options.program = tool;
      }
      const CliRun run =
          RunTool(dir.Path(), kind.Args(path.lexically_relative(dir.Path()).string()), options);
      if (run.exitStatus == kCouldNotSwitchUser || run.exitStatus == kCouldNotStart) {
        switchedUser = false;
        continue;
      }
      std::vector<std::string> after = NamesIn(folder);
      std::erase(after, "short.mid");  // the run's MIDI file, when it is not the target
      EXPECT_EQ(after, before) << "the folder keeps its names";
      EXPECT_THAT(NamesIn(Tmp()), ElementsAre()) << "nothing left in $TMPDIR";
      if (theirs) {
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.err, kind.failure);
        EXPECT_EQ(ReadText(path), "old");
        struct stat now {};
        ASSERT_EQ(::stat(path.c_str(), &now), 0);
        EXPECT_EQ(now.st_uid, ::getuid()) << "the file keeps its owner";
        EXPECT_EQ(now.st_mode & 07777, 0644u);
      } else {
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const std::string left = ReadText(path);
        EXPECT_EQ(left.size(), whole.size());
        EXPECT_TRUE(kind.sameBytes ? left == whole : left.starts_with(whole.substr(0, 4)))
            << "the whole new file";
        if (row.target == Target::kLongNameLinked) {
          EXPECT_EQ(ReadText(folder / "link"), left);
        }
      }
      for (const std::string& left : NamesIn(folder))
        fs::remove(folder / left);
    }
  }
  if (!switchedUser)
    GTEST_SKIP() << "another user's file needs root to make and an ordinary user to run the "
                    "tool as: those rows were left out";
}

TEST_F(OutputFaultTest, AnOutputIsNeverAnInput) {
  WriteText(dir.Path() / "band.json", R"({"instruments": [{}]})");
  WriteText(dir.Path() / "poem.wav", "A text whose name ends like audio.");
  // A copy, so that the output names a font in the test folder and not the installed one.
  fs::copy_file(SoundFont(), dir.Path() / "font.sf2");
  fs::create_symlink("band.json", dir.Path() / "alias.mid");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"-o naming the ensemble",
       {"short.txt", "-e", "band.json", "-o", "band.json"},
       "the output band.json would overwrite the ensemble file band.json"},
      {"-o naming the ensemble through a link",
       {"short.txt", "-e", "band.json", "-o", "alias.mid"},
       "the output alias.mid would overwrite the ensemble file band.json"},
      {"-o naming the SoundFont",
       {"short.txt", "-o", "font.sf2", "--audio", "x.wav", "--soundfont", "font.sf2"},
       "the output font.sf2 would overwrite the SoundFont font.sf2"},
      {"--audio naming the text",
       {"poem.wav", "-o", "poem.mid", "--audio", "poem.wav"},
       "the output poem.wav would overwrite the text poem.wav"},
      {"--audio naming the ensemble",
       {"short.txt", "-e", "band.json", "--audio", "./band.json.wav"},
       nullptr},
  };
  // Makes the last case's audio target another name for the ensemble. It must exist before the
  // loop, as each round lists the names. That case has no message to compare: the exit status and
  // the untouched files decide.
  fs::create_symlink("band.json", dir.Path() / "band.json.wav");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> before = NamesIn(dir.Path());
    const std::string ensemble = ReadText(dir.Path() / "band.json");
    // Calls RunTool directly, as these arguments belong to no Kind, and therefore sets TMPDIR
    // itself.
    const CliRun refused =
        RunTool(dir.Path(), c.args, {.environment = {{"TMPDIR", Tmp().string()}}});
    EXPECT_EQ(refused.exitStatus, 2) << refused.err;
    if (c.message != nullptr) {
      EXPECT_THAT(refused.err, HasSubstr(c.message));
    }
    EXPECT_EQ(ReadText(dir.Path() / "band.json"), ensemble);
    EXPECT_EQ(ReadText(dir.Path() / "poem.wav"), "A text whose name ends like audio.");
    EXPECT_EQ(fs::file_size(dir.Path() / "font.sf2"), fs::file_size(SoundFont()));
    // Also shows that the other output of a refused run, such as x.wav or poem.mid, was not left
    // behind.
    ExpectNoLitter(before);
  }
}

// ==== Outputs of one run against each other, the standard output by its names, a text that
// changes during the run. (A block of its own: other blocks of this file grow apart from it.)

// Each output of a run, with a file name it takes.
struct RunOutput {
  const char* kind;  // as messages name it
  const char* option;
  const char* file;
};
const std::vector<RunOutput> kRunOutputs = {{"MIDI", "-o", "out.mid"},
                                            {"audio", "--audio", "out.wav"},
                                            {"score", "--score", "out.musicxml"},
                                            {"page", "--page", "out.html"}};

// Every pair of outputs of one run, the later made to be the earlier by a link of each kind, is
// refused before anything is written, with the message that names both.
TEST_F(OutputFaultTest, AnOutputIsNeverAnotherOutputOfTheRun) {
  enum class Link {
    kHard,                 // the later's name is a hard link of the earlier's file
    kToMade,               // the later's name is a symbolic link to the earlier's file
    kToUnmade,             // ... to where the earlier's file will be made
    kFromEarlier,          // the earlier's name is a symbolic link to the later's file
    kFromEarlierToUnmade,  // ... to where the later's file will be made
  };
  const char* linkNames[] = {"a hard link", "a symbolic link to it",
                             "a symbolic link to where it will be",
                             "its name a symbolic link to the other",
                             "its name a symbolic link to where the other will be"};
  int cases = 0;
  for (std::size_t e = 0; e < kRunOutputs.size(); ++e) {
    for (std::size_t l = e + 1; l < kRunOutputs.size(); ++l) {
      const RunOutput& earlier = kRunOutputs[e];
      const RunOutput& later = kRunOutputs[l];
      for (const Link link : {Link::kHard, Link::kToMade, Link::kToUnmade, Link::kFromEarlier,
                              Link::kFromEarlierToUnmade}) {
        SCOPED_TRACE(std::string(later.kind) + " file and " + earlier.kind + " file, " +
                     linkNames[static_cast<int>(link)]);
        ++cases;
        const fs::path earlierPath = dir.Path() / earlier.file;
        const fs::path laterPath = dir.Path() / later.file;
        // A symbolic link is one output's name, leading to the other's file (made or not).
        const bool fromEarlier = link == Link::kFromEarlier || link == Link::kFromEarlierToUnmade;
        const fs::path& linkPath = fromEarlier ? earlierPath : laterPath;
        const char* target = fromEarlier ? later.file : earlier.file;
        if (link == Link::kHard) {
          WriteText(earlierPath, "old");
          fs::create_hard_link(earlierPath, laterPath);
        } else {
          if (link == Link::kToMade || link == Link::kFromEarlier)
            WriteText(dir.Path() / target, "old");
          fs::create_symlink(target, linkPath);
        }
        std::vector<std::string> args{"short.txt", earlier.option, earlier.file, later.option,
                                      later.file};
        if (std::string(earlier.option) == "--audio" || std::string(later.option) == "--audio" ||
            std::string(later.option) == "--page")
          args.insert(args.end(), {"--soundfont", SoundFont()});
        const std::vector<std::string> before = NamesIn(dir.Path());

        const CliRun run = RunTool(dir.Path(), args, {.environment = {{"TMPDIR", Tmp().string()}}});
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.err, "tonwrit-cli: The " + std::string(later.kind) + " file can't be the " +
                               earlier.kind + " file\n");
        EXPECT_EQ(run.out, "");
        for (const fs::path& path : {earlierPath, laterPath}) {
          if (fs::exists(path)) {
            EXPECT_EQ(ReadText(path), "old") << path.filename();
          }
        }
        EXPECT_EQ(fs::is_symlink(linkPath), link != Link::kHard);
        ExpectNoLitter(before);
        fs::remove(earlierPath);
        fs::remove(laterPath);
      }
    }
  }
  EXPECT_EQ(cases, 30);
}

// -o -, /dev/stdout, /dev/fd/1, /proc/self/fd/1 and the name of the file the standard output
// goes to: the standard output takes the MIDI file alone, the bytes of a run into a file, and
// the summary goes to the error stream; what the MIDI file there cannot go with is refused.
TEST_F(OutputFaultTest, TheStandardOutputByAnyNameTakesTheMidiFileAlone) {
  const CliRun plain = RunTool(dir.Path(), {"short.txt", "-o", "plain.mid"});
  ASSERT_EQ(plain.exitStatus, 0) << plain.err;
  const std::string midi = ReadText(dir.Path() / "plain.mid");
  ASSERT_EQ(ValidateSmf({reinterpret_cast<const std::uint8_t*>(midi.data()), midi.size()}), "");
  const nlohmann::json plainMido = ReadWithMido(dir.Path() / "plain.mid");
  ASSERT_FALSE(plainMido.contains("error")) << plainMido.dump();
  ASSERT_TRUE(plain.out.starts_with("Output: plain.mid\n"));
  const std::string tracks = plain.out.substr(plain.out.find('\n') + 1);
  const std::string statusLines =
      "Read text file...\nTranslate Midi signals...\nReady writing Midi file.\n";

  struct Name {
    std::string name;
    bool ownName = false;  // the name of the file the standard output goes to
  };
  const std::vector<Name> names = {
      {"-"}, {"/dev/stdout"}, {"/dev/fd/1"}, {"/proc/self/fd/1"}, {"taken.mid", true}};
  for (const Name& n : names) {
    SCOPED_TRACE("-o " + n.name);
    const std::vector<std::string> before = NamesIn(dir.Path());
    RunOptions options{.environment = {{"TMPDIR", Tmp().string()}}};
    if (n.ownName)
      options.output = dir.Path() / n.name;
    const CliRun run = RunTool(dir.Path(), {"short.txt", "-o", n.name}, options);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, statusLines + "Output: " + n.name + "\n" + tracks);
    const fs::path got = dir.Path() / "got.mid";
    WriteText(got, n.ownName ? ReadText(dir.Path() / n.name) : run.out);
    const std::string bytes = ReadText(got);
    EXPECT_TRUE(bytes == midi) << bytes.size() << " bytes, not the plain run's " << midi.size();
    EXPECT_EQ(ValidateSmf({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}), "");
    EXPECT_EQ(ReadWithMido(got), plainMido);
    fs::remove(got);
    if (n.ownName) {
      fs::remove(dir.Path() / n.name);
      EXPECT_EQ(NamesIn(dir.Path()), before);
    } else {
      ExpectNoLitter(before);
    }
  }

  // A score named to go where the MIDI file goes.
  fs::create_symlink("/dev/stdout", dir.Path() / "out.musicxml");
  fs::create_symlink("/proc/self/fd/1", dir.Path() / "out.xml");
  const std::string hint = "Run \"tonwrit-cli --help\" for the usage.\n";
  struct Refusal {
    std::string name;  // given to -o
    std::vector<std::string> more;
    std::string err;
  };
  const std::vector<Refusal> refusals = {
      {"-", {"--json"}, "tonwrit-cli: --json cannot go with -o -\n" + hint},
      {"/dev/stdout", {"--json"}, "tonwrit-cli: --json cannot go with -o /dev/stdout\n" + hint},
      {"/dev/fd/1", {"--json"}, "tonwrit-cli: --json cannot go with -o /dev/fd/1\n" + hint},
      {"/proc/self/fd/1",
       {"--audio", "a.wav", "--soundfont", SoundFont()},
       "tonwrit-cli: --audio takes one TEXT_FILE and a MIDI file to write\n" + hint},
      {"/dev/stdout",
       {"--page", "a.html", "--soundfont", SoundFont()},
       "tonwrit-cli: --page needs a MIDI file to write, not -o /dev/stdout\n"},
      {"/dev/fd/1",
       {"text.txt"},
       "tonwrit-cli: -o /dev/fd/1 writes one MIDI file; give one "
       "TEXT_FILE\n" +
           hint},
      {"-", {"--score", "out.musicxml"}, "tonwrit-cli: The score file can't be the MIDI file\n"},
      {"/dev/fd/1", {"--score", "out.xml"}, "tonwrit-cli: The score file can't be the MIDI file\n"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE("-o " + r.name + " " + r.more.front());
    const std::vector<std::string> before = NamesIn(dir.Path());
    std::vector<std::string> args{"short.txt", "-o", r.name};
    args.insert(args.end(), r.more.begin(), r.more.end());
    const CliRun run = RunTool(dir.Path(), args, {.environment = {{"TMPDIR", Tmp().string()}}});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err, r.err);
    EXPECT_EQ(run.out, "");
    ExpectNoLitter(before);
  }
}

// Whether the process reads the text just now and has not read it to its end: the offset of
// its descriptor for the text is below the text's size.
bool ReadsTextMidway(pid_t pid, const fs::path& text) {
  const std::string proc = "/proc/" + std::to_string(pid);
  const fs::path wanted = fs::canonical(text);
  const std::uintmax_t size = fs::file_size(text);
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(proc + "/fd", error)) {
    std::error_code ignored;
    if (fs::read_symlink(entry.path(), ignored) != wanted)
      continue;
    const std::string info = ReadText(proc + "/fdinfo/" + entry.path().filename().string());
    const std::size_t pos = info.find("pos:");
    if (pos != std::string::npos && std::stoull(info.substr(pos + 4)) < size)
      return true;
  }
  return false;
}

// Stops the process, and gives true once it is stopped; false when it ended first.
bool Stop(pid_t pid) {
  ::kill(pid, SIGSTOP);
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT) == 0 &&
         info.si_code == CLD_STOPPED;
}

// A text written to while the run makes its MIDI file: the run (or the page, which reads the
// text again once the music is made) says that the text changed, and nothing is made of it.
TEST_F(OutputFaultTest, ATextThatChangesDuringTheRunIsSaidToHaveChanged) {
  enum class Change { kCut, kSameBytes };
  struct Case {
    const char* name;
    std::vector<std::string> more;
    Change change;
    bool midiWritten;  // the run could not tell; the page could
  };
  const std::vector<Case> cases = {
      {"the MIDI file, the text cut short", {}, Change::kCut, false},
      {"the page, the text cut short",
       {"--page", "out.html", "--soundfont", SoundFont()},
       Change::kCut,
       false},
      {"the page, the text written again with its own bytes",
       {"--page", "out.html", "--soundfont", SoundFont(), "--to", "1"},
       Change::kSameBytes,
       true},
  };
  const std::string text = ReadText(dir.Path() / "text.txt");
  const std::string message = "tonwrit-cli: Error: The text file changed during the run\n";
  int caughtRuns = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(dir.Path() / "out.mid", "old");
    const std::vector<std::string> before = NamesIn(dir.Path());
    std::vector<std::string> args{"-q", "text.txt", "-o", "out.mid"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    bool caught = false;
    RunOptions options{.environment = {{"TMPDIR", Tmp().string()}}};
    options.whileRunning = [&](pid_t pid) {
      // While the MIDI file is being made, from the text's last reading.
      while (!caught && WaitUntil(pid, [&] {
        return HasUnnamedFile(pid) && ReadsTextMidway(pid, dir.Path() / "text.txt");
      })) {
        if (!Stop(pid))
          break;
        caught = HasUnnamedFile(pid) && ReadsTextMidway(pid, dir.Path() / "text.txt");
        if (caught)
          WriteText(dir.Path() / "text.txt", c.change == Change::kCut ? "Changed." : text);
        ::kill(pid, SIGCONT);
      }
    };
    const CliRun run = RunTool(dir.Path(), args, options);
    caughtRuns += caught ? 1 : 0;
    if (caught) {
      EXPECT_EQ(run.exitStatus, 1);
      EXPECT_EQ(run.err, message);
      if (c.midiWritten) {
        EXPECT_THAT(run.out, HasSubstr("Output: out.mid\n"));
        EXPECT_NE(ReadText(dir.Path() / "out.mid"), "old");
      } else {
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(ReadText(dir.Path() / "out.mid"), "old");
      }
      EXPECT_FALSE(fs::exists(dir.Path() / "out.html")) << "no page of another text";
    } else {
      std::cout << "skipped: the run ended before the text could be changed\n";
    }
    fs::remove(dir.Path() / "out.html");
    ExpectNoLitter(before);
    WriteText(dir.Path() / "text.txt", text);
  }
  std::cout << "caught " << caughtRuns << " of " << cases.size() << " runs at their moment\n";
}

// ==== End of the block of outputs against each other.

}  // namespace
}  // namespace tonwrit::test
