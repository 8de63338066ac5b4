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
#include "small_disk.h"
#include "temp_dir.h"

namespace tonwrit::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr uid_t kNobody = 65534;

bool HasNameEndingIn(const fs::path& folder, const std::string& end) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.path().filename().string().ends_with(end))
      return true;
  }
  return false;
}

std::vector<std::string> NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string SoundFont() {
  return audio::FindSoundFont("").path;
}

// A text long enough that a run can be caught while it makes its file.
std::string LongText() {
  std::string text;
  while (text.size() < (1u << 20))
    text += "Every letter of this sentence sings, again and again. ";
  return text;
}

// One kind of output: the arguments that write it to `target` (a path in the folder).
struct Kind {
  const char* name;
  std::function<std::vector<std::string>(const std::string& target)> args;
  bool audio = false;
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
         return std::vector<std::string>{"-", "-o", t};
       },
       false, false, true},
      {"standard output",
       [](const std::string&) {
         return std::vector<std::string>{"text.txt", "-o", "-"};
       },
       false, true},
      {"audio file",
       [](const std::string& t) {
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
  bool sameBytes = true;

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
      {"compressed score", ".mxl", "--score", kCantWriteScore},
      {"page", ".html", "--page", "tonwrit-cli: Error: Can't write page file\n"},
  };
}

// A folder with the texts, a scratch folder for $TMPDIR, and the whole file each kind makes.
class OutputFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (SoundFont().empty())
      GTEST_SKIP() << "no SoundFont installed";
    WriteText(dir.Path() / "text.txt", LongText());
    WriteText(dir.Path() / "short.txt", "A short poem. It sings a little.");
    fs::create_directories(Tmp());
  }

  [[nodiscard]] fs::path Tmp() const { return dir.Path() / "tmp"; }
  [[nodiscard]] std::string TargetName(const Kind& kind) const {
    return kind.audio ? "out.wav" : "out.mid";
  }

  // Runs the kind into target (relative to the folder) with the options given.
  CliRun Run(const Kind& kind, const std::string& target, RunOptions options = {}) {
    if (std::none_of(options.environment.begin(), options.environment.end(),
                     [](const auto& variable) { return variable.first == "TMPDIR"; }))
      options.environment.emplace_back("TMPDIR", Tmp().string());
    if (!kind.fromPipe)
      return RunTool(dir.Path(), kind.args(target), options);
    // The text goes into a pipe for as long as the tool reads it.
    const fs::path pipe = feed.Path() / "text";
    fs::remove(pipe);
    EXPECT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    options.input = pipe;
    std::atomic<bool> over{false};
    std::thread feeder([&] {
      sigset_t pipeSignal;
      sigemptyset(&pipeSignal);
      sigaddset(&pipeSignal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);  // a reader that goes away: EPIPE
      int fd = -1;
      while (fd < 0 && !over) {
        fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
          std::this_thread::yield();
      }
      if (fd < 0)
        return;
      ::fcntl(fd, F_SETFL, 0);
      const std::string text = ReadText(dir.Path() / "text.txt");
      std::size_t done = 0;
      while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
          break;
        done += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
    CliRun run = RunTool(dir.Path(), kind.args(target), options);
    over = true;
    feeder.join();
    return run;
  }

  // The whole file the kind makes, once.
  std::string Whole(const Kind& kind) {
    const CliRun run = Run(kind, "whole." + TargetName(kind).substr(4));
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const fs::path made = kind.toStandardOutput
                              ? dir.Path() / ".whole-out"
                              : dir.Path() / ("whole." + TargetName(kind).substr(4));
    std::string bytes = kind.toStandardOutput ? run.out : ReadText(made);
    fs::remove(made);
    if (kind.audio)
      fs::remove(dir.Path() / "short.mid");
    return bytes;
  }

  void ExpectNoLitter(const std::vector<std::string>& before) {
    EXPECT_EQ(NamesIn(dir.Path()), before) << "the folder keeps its names";
    EXPECT_THAT(NamesIn(Tmp()), ElementsAre()) << "nothing left in $TMPDIR";
  }

  TempDir dir;
  TempDir feed;
};

TEST_F(OutputFaultTest, AStopAtAnyMomentLeavesTheOldFileOrTheWholeNewOne) {
  enum class Moment { kStart, kMaking, kPlacing };
  struct Case {
    Moment moment;
    int signal;
    bool hardLinked;  // written in place
  };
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
      if (c.hardLinked)
        fs::create_hard_link(dir.Path() / target, dir.Path() / "link");
      const std::vector<std::string> before = NamesIn(dir.Path());

      bool caught = false;
      RunOptions options;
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
      if (caught) {
        EXPECT_EQ(run.exitStatus, 128 + c.signal) << run.err;
      } else {
        EXPECT_TRUE(run.exitStatus == 0 || run.exitStatus == 128 + c.signal) << run.exitStatus;
      }
      if (!kind.toStandardOutput) {
        const std::string left = ReadText(dir.Path() / target);
        EXPECT_TRUE(left == "old" || left == whole) << "a mixture of " << left.size() << " bytes";
        if (c.moment == Moment::kPlacing && caught) {
          EXPECT_EQ(left.size(), whole.size()) << "a stop waits for the copy in place";
        }
        if (c.hardLinked) {
          EXPECT_EQ(ReadText(dir.Path() / "link"), left);
        }
      }
      if (kind.audio)
        fs::remove(dir.Path() / "short.mid");
      ExpectNoLitter(before);
      fs::remove(dir.Path() / target);
      fs::remove(dir.Path() / "link");
    }
  }
  // How many runs this machine let the test catch at their moment (the rest ended first).
  std::cout << "caught " << caughtRuns << " of " << runs << " runs at their moment\n";
}

TEST_F(OutputFaultTest, AFullDiskOrAFileSizeLimitKeepsTheOldFileAndTheFreeSpace) {
  enum class Fault { kTmpfs, kExt4, kFileSizeLimit, kDevFull };
  const char* faultNames[] = {"a full tmpfs", "a full ext4", "ulimit -f", "/dev/full"};
  for (const Kind& kind : Kinds()) {
    for (const Fault fault :
         {Fault::kTmpfs, Fault::kExt4, Fault::kFileSizeLimit, Fault::kDevFull}) {
      for (const bool hardLinked : {false, true}) {
        if ((fault == Fault::kDevFull && (hardLinked || kind.audio)) ||
            (kind.toStandardOutput && hardLinked))
          continue;
        SCOPED_TRACE(std::string(kind.name) + " on " + faultNames[static_cast<int>(fault)] +
                     (hardLinked ? ", hard-linked" : ""));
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
          if (kind.toStandardOutput)
            options.environment.emplace_back("TMPDIR", (dir.Path() / "disk").string());
        } else if (fault == Fault::kFileSizeLimit) {
          options.fileSizeLimit = 64 * 1024;
        } else {
          target = "/dev/full";
        }
        if (kind.toStandardOutput && fault != Fault::kTmpfs && fault != Fault::kExt4)
          continue;  // the standard output here is the runner's file; its scratch is what fails
        const fs::path path = target.starts_with("/") ? fs::path(target) : dir.Path() / target;
        if (!target.starts_with("/")) {
          WriteText(path, "old");
          if (hardLinked)
            fs::create_hard_link(path, path.parent_path() / "link");
        }
        if (disk)
          disk->FillBut(32 * 1024);
        const std::uint64_t freeBefore = disk ? disk->FreeBytes() : 0;
        const std::vector<std::string> before = NamesIn(dir.Path());
        const std::vector<std::string> diskBefore =
            disk ? NamesIn(dir.Path() / "disk") : std::vector<std::string>{};

        const CliRun run = Run(kind, target, options);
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
  fs::create_symlink("band.json", dir.Path() / "band.json.wav");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> before = NamesIn(dir.Path());
    const std::string ensemble = ReadText(dir.Path() / "band.json");
    const CliRun refused =
        RunTool(dir.Path(), c.args, {.environment = {{"TMPDIR", Tmp().string()}}});
    EXPECT_EQ(refused.exitStatus, 2) << refused.err;
    if (c.message != nullptr) {
      EXPECT_THAT(refused.err, HasSubstr(c.message));
    }
    EXPECT_EQ(ReadText(dir.Path() / "band.json"), ensemble);
    EXPECT_EQ(ReadText(dir.Path() / "poem.wav"), "A text whose name ends like audio.");
    EXPECT_EQ(fs::file_size(dir.Path() / "font.sf2"), fs::file_size(SoundFont()));
    ExpectNoLitter(before);
  }
}

}  // namespace
}  // namespace tonwrit::test
