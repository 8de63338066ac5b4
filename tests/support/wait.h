// Waiting for something another thread does, however long the machine takes: a wait that
// never ends is ended by the test runner's time limit, never by a bound of the test's own.
#pragma once

#include <chrono>
#include <thread>

namespace tonwrit::test {

// Returns once done() holds, asking it every millisecond (the thread gives way in between).
template <typename Done>
void WaitFor(Done&& done) {
  while (!done())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace tonwrit::test
