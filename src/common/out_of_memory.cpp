#include "common/out_of_memory.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>

namespace tonwrit {

namespace {

// Set once, before any thread could end the process; kept in place of a std::string, which
// would be gone when a thread ends the process after main has returned.
std::array<char, 256> endLine{};
std::size_t endLineSize = 0;
int endStatus = 1;
std::terminate_handler before = nullptr;

[[noreturn]] void EndProcess() noexcept {
  bool outOfMemory = false;
  if (const std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      outOfMemory = IsOutOfMemory(e);
    } catch (...) {
    }
  }
  if (!outOfMemory) {
    if (before != nullptr)
      before();
    std::abort();
  }
  // Several threads may fail at once: the first says it, once.
  static std::atomic_flag said;
  if (!said.test_and_set()) {
    ssize_t written = ::write(STDERR_FILENO, endLine.data(), endLineSize);
    static_cast<void>(written);
    ::_exit(endStatus);
  }
  for (;;)
    ::pause();
}

}  // namespace

void EndOutOfMemoryWith(std::string_view line, int exitStatus) {
  endLineSize = std::min(line.size(), endLine.size() - 1);
  std::copy_n(line.begin(), endLineSize, endLine.begin());
  endLine[endLineSize++] = '\n';
  endStatus = exitStatus;
  before = std::set_terminate(EndProcess);
}

}  // namespace tonwrit
