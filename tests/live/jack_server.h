// A JACK server of the test's own: jackd with the dummy driver under a private name (or
// PipeWire with its JACK library, under a private runtime folder), started and waited for by
// asking it, stopped by its process id. The dummy driver counts frames by periods, not by the
// wall clock, so frame times hold on a loaded machine.
//   JackServer server;  if (!server.Started()) GTEST_SKIP() << server.Why();
//   JackOptions options{.serverName = server.Name()};
#pragma once

#include <jack/jack.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tonwrit::test {

inline constexpr std::uint32_t kServerRate = 48000;
inline constexpr std::uint32_t kServerPeriod = 256;

// The first of the names found on PATH and in the usual folders; empty when none is.
inline std::string FindProgram(const std::string& name) {
  std::vector<std::string> folders;
  if (const char* path = std::getenv("PATH")) {
    std::stringstream list(path);
    for (std::string folder; std::getline(list, folder, ':');)
      folders.push_back(folder);
  }
  folders.insert(folders.end(), {"/usr/bin", "/usr/local/bin"});
  for (const std::string& folder : folders) {
    const std::filesystem::path candidate = std::filesystem::path(folder) / name;
    if (access(candidate.c_str(), X_OK) == 0)
      return candidate.string();
  }
  return {};
}

class JackServer {
 public:
  JackServer() {
    const std::string jackd = FindProgram("jackd");
    if (jackd.empty()) {
      why = "jackd is not installed (Debian: jackd2)";
      return;
    }
    static std::atomic<int> count{0};
    name = "tonwrit-test-" + std::to_string(getpid()) + "-" + std::to_string(count++);
    log = std::filesystem::temp_directory_path() / (name + ".log");
    // Synchronous, with a long timeout: on a loaded machine the server waits for a slow client
    // to finish its period rather than going on without it or dropping it.
    const std::vector<std::string> args{jackd,
                                        "--no-realtime",
                                        "--sync",
                                        "-t",
                                        "60000",
                                        "-n",
                                        name,
                                        "-d",
                                        "dummy",
                                        "-r",
                                        std::to_string(kServerRate),
                                        "-p",
                                        std::to_string(kServerPeriod)};
    Spawn(args, {{"JACK_NO_AUDIO_RESERVATION", "1"}});
    if (pid <= 0)
      return;
    // Up once a client can open on it; a server that ends has failed.
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
    while (!Ended()) {
      jack_status_t status{};
      jack_client_t* probe =
          jack_client_open("probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                           &status, name.c_str());
      if (probe != nullptr) {
        jack_client_close(probe);
        started = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    why = "jackd did not start: " + ReadLog();
    pid = -1;
  }
  ~JackServer() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      int status = 0;
      waitpid(pid, &status, 0);
    }
    std::error_code ignored;
    std::filesystem::remove(log, ignored);
  }
  JackServer(const JackServer&) = delete;
  JackServer& operator=(const JackServer&) = delete;

  [[nodiscard]] bool Started() const { return started; }
  [[nodiscard]] const std::string& Why() const { return why; }
  [[nodiscard]] const std::string& Name() const { return name; }

 private:
  void Spawn(const std::vector<std::string>& args,
             const std::vector<std::pair<std::string, std::string>>& environment) {
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& arg : copies)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid = fork();
    if (pid == 0) {
      // A test that dies takes its server along.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      const FILE* out = std::freopen(log.c_str(), "w", stdout);
      const FILE* err = std::freopen(log.c_str(), "a", stderr);
      if (out == nullptr || err == nullptr)
        _exit(127);
      for (const auto& [key, value] : environment)
        setenv(key.c_str(), value.c_str(), 1);
      execv(argv[0], argv.data());
      _exit(127);
    }
    if (pid < 0)
      why = "cannot start jackd";
  }
  bool Ended() {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
  }
  std::string ReadLog() const {
    std::ifstream in(log);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  pid_t pid = -1;
  bool started = false;
  std::string name;
  std::string why;
  std::filesystem::path log;
};

}  // namespace tonwrit::test
