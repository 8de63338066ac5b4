// Which exceptions mean that memory ran out: the user sees "Error: Not enough memory" for each,
// and the text of any other.
#include "common/out_of_memory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <exception>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace tonwrit {
namespace {

TEST(OutOfMemoryTest, AllocationsAndThreadsThatCouldNotStartButNothingElse) {
  struct Case {
    const char* name;
    // Held as a function so that the exception is thrown inside the loop's try block, not while
    // the table is built.
    std::function<void()> raise;
    bool outOfMemory;
  };
  const auto system = [](int code) { return std::system_error(code, std::generic_category()); };
  // std::system_error is itself a std::runtime_error, so the type alone settles nothing: EAGAIN
  // counts and EPERM does not. For oneTBB both type and text matter, because the bare
  // "pthread_create" and the logic_error with "has failed" are refused.
  const std::vector<Case> cases = {
      {"an allocation", [] { throw std::bad_alloc(); }, true},
      {"an array too large", [] { throw std::bad_array_new_length(); }, true},
      {"std::thread without a stack", [&] { throw system(EAGAIN); }, true},
      {"no memory for a system call", [&] { throw system(ENOMEM); }, true},
      {"oneTBB without a worker",
       [] {
         throw std::runtime_error("pthread_create has failed: Resource temporarily unavailable");
       },
       true},
      {"a thread not permitted", [&] { throw system(EPERM); }, false},
      {"another runtime error", [] { throw std::runtime_error("pthread_create"); }, false},
      {"a logic error", [] { throw std::logic_error("pthread_create has failed"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.raise();
      // FAIL returns from the test without throwing, so the handler below does not see it.
      FAIL() << "nothing thrown";
    } catch (const std::exception& e) {
      // Caught by reference, the exception keeps its real type for IsOutOfMemory to look at.
      EXPECT_EQ(IsOutOfMemory(e), c.outOfMemory);
    }
  }
}

}  // namespace
}  // namespace tonwrit
