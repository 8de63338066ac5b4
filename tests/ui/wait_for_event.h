// Waiting in a desktop test for something the program does in the background, however long the
// machine takes: a wait that never ends is ended by the test runner's time limit, never by a
// bound of the test's own.
#pragma once

#include <QTest>

#include <limits>

namespace tonwrit::test {

// Runs the event loop until done() holds: true then (false only if it never does).
template <typename Done>
[[nodiscard]] bool WaitForEvent(Done done) {
  return QTest::qWaitFor(done, std::numeric_limits<int>::max());
}

}  // namespace tonwrit::test
