#include "common/out_of_memory.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace tonwrit {

namespace {

std::string endLine;  // set once, before any thread could end the process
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
    ssize_t written = ::write(STDERR_FILENO, endLine.data(), endLine.size());
    static_cast<void>(written);
    ::_exit(endStatus);
  }
  for (;;)
    ::pause();
}

}  // namespace

void EndOutOfMemoryWith(std::string_view line, int exitStatus) {
  endLine = std::string(line) + '\n';
  endStatus = exitStatus;
  before = std::set_terminate(EndProcess);
}

}  // namespace tonwrit
