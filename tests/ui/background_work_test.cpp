// The helper that runs the desktop's long work on a worker thread: whatever the job throws
// becomes a message and the program goes on, and however the wait ends the job is stopped and
// joined. Jobs here wait for events the test sends, never for time to pass.
#include "ui/background_work.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tonwrit::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::string_view kFailure = "Error: Can't write MIDI file";

// Runs call on the GUI thread, queued behind the events posted before it.
void OnGuiThread(std::function<void()> call) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
}

// A job that tells the GUI thread it has started, then waits until it is asked to stop. A job
// never asked is let go after a while, so that its test fails instead of hanging.
class StoppableJob {
 public:
  explicit StoppableJob(std::function<void()> onStarted) : onStarted(std::move(onStarted)) {}

  void operator()(std::stop_token stop) {
    OnGuiThread(onStarted);
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    static_cast<void>(wake.wait_for(lock, stop, std::chrono::seconds(30), [] { return false; }));
    stopped = stop.stop_requested();
    returned = true;
  }

  std::function<void()> onStarted;
  bool stopped = false;   // read after the join
  bool returned = false;  // read after the join
};

struct Shown {
  std::vector<std::string> log;
  [[nodiscard]] std::function<void(std::string_view)> Sink() {
    return [this](std::string_view text) { log.push_back("message:" + std::string(text)); };
  }
};

TEST(BackgroundWorkTest, AnythingTheJobThrowsBecomesOneMessageAndTheNextJobRuns) {
  const struct {
    const char* name;
    std::function<void()> toss;
    std::string_view message;
  } cases[] = {
      {"a thread without a stack", [] { throw std::system_error(EAGAIN, std::generic_category()); },
       "Error: Not enough memory"},
      {"no memory", [] { throw std::bad_alloc(); }, "Error: Not enough memory"},
      {"a system error", [] { throw std::system_error(EPERM, std::generic_category()); }, kFailure},
      {"a runtime error", [] { throw std::runtime_error("broken"); }, kFailure},
      {"no exception at all", [] { throw 42; }, kFailure},
  };
  BackgroundWork work;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shown shown;
    // The calls the job posted before it threw are made before its message shows.
    const BackgroundWork::End end =
        work.Run({.work =
                      [&](std::stop_token) {
                        OnGuiThread([&] { shown.log.emplace_back("posted"); });
                        c.toss();
                      },
                  .failureMessage = kFailure,
                  .showMessage = shown.Sink()});
    EXPECT_EQ(end, BackgroundWork::End::kFailed);
    EXPECT_THAT(shown.log, ElementsAre("posted", "message:" + std::string(c.message)));
    EXPECT_FALSE(work.Busy());

    Shown next;
    bool ran = false;
    EXPECT_EQ(work.Run({.work = [&](std::stop_token) { ran = true; },
                        .failureMessage = kFailure,
                        .showMessage = next.Sink()}),
              BackgroundWork::End::kReturned);
    EXPECT_TRUE(ran);
    EXPECT_THAT(next.log, IsEmpty());
  }
}

// The wait delivers events: the job's own calls, a Cancel that stops it, a second job, which
// is refused while the first works.
TEST(BackgroundWorkTest, TheWaitAnswersEventsAndStopsTheJobWhenAsked) {
  BackgroundWork work;
  Shown shown;
  BackgroundWork::End second = BackgroundWork::End::kReturned;
  bool secondRan = false;
  StoppableJob job([&] {
    EXPECT_TRUE(work.Busy());
    second = work.Run({.work = [&](std::stop_token) { secondRan = true; },
                       .failureMessage = kFailure,
                       .showMessage = shown.Sink()});
    work.RequestStop();
  });
  EXPECT_EQ(
      work.Run({.work = std::ref(job), .failureMessage = kFailure, .showMessage = shown.Sink()}),
      BackgroundWork::End::kReturned);
  EXPECT_TRUE(job.stopped);
  EXPECT_TRUE(job.returned);
  EXPECT_EQ(second, BackgroundWork::End::kRefused);
  EXPECT_FALSE(secondRan);
  EXPECT_THAT(shown.log, IsEmpty());
}

TEST(BackgroundWorkTest, QuittingTheApplicationStopsTheJobAndJoinsIt) {
  BackgroundWork work;
  Shown shown;
  StoppableJob job([] { QCoreApplication::exit(0); });
  BackgroundWork::End end = BackgroundWork::End::kFailed;
  bool returnedWhenRunDid = false;
  // The application's own event loop, as in the program, which the quit ends too.
  QTimer::singleShot(0, [&] {
    end =
        work.Run({.work = std::ref(job), .failureMessage = kFailure, .showMessage = shown.Sink()});
    returnedWhenRunDid = job.returned;
  });
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_EQ(end, BackgroundWork::End::kReturned);
  EXPECT_TRUE(job.stopped);
  EXPECT_TRUE(returnedWhenRunDid);
  EXPECT_FALSE(work.Busy());
  EXPECT_THAT(shown.log, IsEmpty());
}

TEST(BackgroundWorkTest, DestroyingTheHelperWhileItWaitsStopsTheJobAndJoinsIt) {
  auto work = std::make_unique<BackgroundWork>();
  Shown shown;
  bool returnedWhenDestroyed = false;
  StoppableJob job([&] {
    work.reset();
    returnedWhenDestroyed = job.returned;
  });
  EXPECT_EQ(
      work->Run({.work = std::ref(job), .failureMessage = kFailure, .showMessage = shown.Sink()}),
      BackgroundWork::End::kAbandoned);
  EXPECT_FALSE(work);
  EXPECT_TRUE(job.stopped);
  EXPECT_TRUE(returnedWhenDestroyed);
  EXPECT_THAT(shown.log, IsEmpty());
}

}  // namespace
}  // namespace tonwrit::test
