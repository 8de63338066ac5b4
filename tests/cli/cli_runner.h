// Runs the built tonwrit-cli as a separate process, as a user would.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "temp_dir.h"

namespace tonwrit::test {

struct CliRun {
  int exitStatus = -1;
  std::string out;
  std::string err;
};

struct RunOptions {
  // When set, the tool runs as this user id; only root can do that for another user, and
  // elsewhere the run ends at once with kCouldNotSwitchUser (CannotActAsAnotherUser() says why).
  std::optional<uid_t> asUser{};
  // Another copy of the tool to run.
  std::optional<std::filesystem::path> program{};
  // When set, no file the tool writes can grow past this many bytes, as on a full disk.
  std::optional<rlim_t> fileSizeLimit{};
  // When set (with asUser), the user may have this many processes and threads: 1 lets the tool
  // start no thread at all, as when memory is short.
  std::optional<rlim_t> processLimit{};
  // Variables set in the tool's environment.
  std::vector<std::pair<std::string, std::string>> environment{};
  // When set, the tool's standard input reads this file.
  std::optional<std::filesystem::path> input{};
  // Called with the tool's process id once it runs, before the wait for its end: to wait for
  // a moment of the run and stop it there, or to read what it writes into a pipe.
  std::function<void(pid_t)> whileRunning{};
  // When set, the tool's standard output goes to this file (/dev/full, say) instead of being
  // kept for CliRun::out.
  std::optional<std::filesystem::path> output{};
  // When set, the tool may map at most this many bytes (RLIMIT_AS, as `ulimit -v` sets it).
  std::optional<rlim_t> addressSpaceLimit{};
  // When set, the tool runs on at most this many of the cores it could run on (as `taskset`).
  std::optional<unsigned> cores{};
};

// Exit statuses of the child when it could not become the user or start the tool.
inline constexpr int kCouldNotSwitchUser = 126;
inline constexpr int kCouldNotStart = 127;

// Runs the tool with args in folder; its standard streams go to files in the folder.
inline CliRun RunTool(const std::filesystem::path& folder, const std::vector<std::string>& args,
                      const RunOptions& options = {}) {
  namespace fs = std::filesystem;
  const fs::path outFile = folder / ".stdout";
  const fs::path errFile = folder / ".stderr";
  const std::optional<uid_t> asUser = options.asUser;
  const std::optional<rlim_t> fileSizeLimit = options.fileSizeLimit;
  const std::optional<rlim_t> processLimit = options.processLimit;
  const std::optional<fs::path> input = options.input;
  const std::optional<fs::path> output = options.output;
  std::vector<char*> argv;
  std::string program = options.program ? options.program->string() : TONWRIT_CLI;
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (std::string& arg : copies)
    argv.push_back(arg.data());
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    const int out =
        open(output ? output->c_str() : outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (asUser && *asUser != getuid() &&
        (getuid() != 0 || setgid(*asUser) != 0 || setuid(*asUser) != 0))
      _exit(kCouldNotSwitchUser);
    if (processLimit) {
      const rlimit limit{*processLimit, *processLimit};
      if (setrlimit(RLIMIT_NPROC, &limit) != 0)
        _exit(kCouldNotStart);
    }
    if (out < 0 || err < 0 || chdir(folder.c_str()) != 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
      _exit(kCouldNotStart);
    if (input) {
      const int in = open(input->c_str(), O_RDONLY);
      if (in < 0 || dup2(in, 0) < 0)
        _exit(kCouldNotStart);
    }
    if (fileSizeLimit) {
      const rlimit limit{*fileSizeLimit, *fileSizeLimit};
      // Writing past the limit then fails with an error instead of ending the process.
      if (std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &limit) != 0)
        _exit(kCouldNotStart);
    }
    for (const auto& [name, value] : options.environment)
      setenv(name.c_str(), value.c_str(), 1);
    if (options.cores) {
      cpu_set_t allowed;
      cpu_set_t chosen;
      CPU_ZERO(&chosen);
      if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        _exit(kCouldNotStart);
      unsigned taken = 0;
      for (int cpu = 0; cpu < CPU_SETSIZE && taken < *options.cores; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
          CPU_SET(cpu, &chosen);
          ++taken;
        }
      }
      if (sched_setaffinity(0, sizeof chosen, &chosen) != 0)
        _exit(kCouldNotStart);
    }
    // Last: nothing the child itself does should meet the limit.
    if (options.addressSpaceLimit) {
      const rlimit limit{*options.addressSpaceLimit, *options.addressSpaceLimit};
      if (setrlimit(RLIMIT_AS, &limit) != 0)
        _exit(kCouldNotStart);
    }
    execv(argv[0], argv.data());
    _exit(kCouldNotStart);
  }
  CliRun run;
  int status = 0;
  if (child > 0 && options.whileRunning)
    options.whileRunning(child);
  if (child > 0 && waitpid(child, &status, 0) == child) {
    // A stop by signal shows as 128 + the signal, as a shell shows it.
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  run.out = ReadText(outFile);
  run.err = ReadText(errFile);
  fs::remove(outFile);
  fs::remove(errFile);
  return run;
}

// Whether the process has ended (without reaping it: RunTool does that).
inline bool Ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Waits until test() holds or the process has ended: true for the first.
inline bool WaitUntil(pid_t pid, const std::function<bool()>& test) {
  while (!Ended(pid)) {
    if (test())
      return true;
    std::this_thread::yield();
  }
  return false;
}

// Whether the process has a file open that has no name: the file it is making.
inline bool HasUnnamedFile(pid_t pid) {
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code ignored;
    if (std::filesystem::read_symlink(entry.path(), ignored).string().ends_with(" (deleted)"))
      return true;
  }
  return false;
}

}  // namespace tonwrit::test
