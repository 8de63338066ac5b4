// A limit on the size of the files this process writes, as a full disk would set one: a write
// beyond it fails (EFBIG, the signal ignored), on every thread, until the guard goes.
//   { const FileSizeLimit limit(64 * 1024); ...write, and see it fail... }
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace tonwrit::test {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved);
    previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved{};
  void (*previous)(int) = nullptr;
};

}  // namespace tonwrit::test
