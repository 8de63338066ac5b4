// Long work of the desktop (a conversion run, an audio export) on a worker thread, while the
// GUI thread waits for it in an event loop of its own: the windows go on answering, so that
// progress shows and Cancel works. One job at a time.
//
// Owns the worker thread and the job's stop request. However the wait ends (the job returned,
// the application quits, the helper is destroyed from an event the wait delivered), the job is
// asked to stop and its thread joined before Run returns or the destructor ends.
// An exception out of the job, or a thread that can't be started, never ends the program: the
// job fails with one message, "Error: Not enough memory" for memory that ran out (a thread
// without a stack included), the job's own failure message for anything else.
//
// Threads: Job::work runs on the worker thread; every member function, and Job::showMessage,
// is called on the GUI thread.
//   BackgroundWork work;
//   const auto end = work.Run({.work = [&](std::stop_token stop) { ... },
//                              .failureMessage = kMsgCantWrite,
//                              .showMessage = [&](std::string_view text) { ... }});
//   ... and from an event the wait delivers (Cancel): work.RequestStop();
#pragma once

#include <functional>
#include <stop_token>
#include <string_view>
#include <thread>

class QEventLoop;

namespace tonwrit {

class BackgroundWork final {
 public:
  // What a job does when no thread can be started for it for lack of memory.
  enum class WithoutThread {
    kFail,      // it fails with "Error: Not enough memory"
    kWorkHere,  // the work runs on the GUI thread, and the windows wait with it
  };

  struct Job {
    // The work. stop is requested by RequestStop, and when the wait ends before the work does;
    // the work then ends as soon as it can.
    std::function<void(std::stop_token stop)> work;
    // Shown when the work throws anything but lack of memory, or no thread can be started.
    std::string_view failureMessage;
    // Shows the message of a job that failed (the events the wait delivered came first).
    std::function<void(std::string_view text)> showMessage;
    WithoutThread withoutThread = WithoutThread::kFail;
  };

  enum class End {
    kReturned,   // the work returned; whether it stopped early is for it to tell
    kFailed,     // it threw, or could not be started: its message has been shown
    kRefused,    // another job was under way: nothing was done
    kAbandoned,  // the helper was destroyed while it waited, after stopping and joining the
                 // job: nothing of the helper, nor of what went with it, may be touched
  };

  BackgroundWork() = default;
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;
  ~BackgroundWork();

  // Runs the job and waits for it, processing events meanwhile.
  [[nodiscard]] End Run(const Job& job);
  // The job under way, if any, is asked to stop.
  void RequestStop() noexcept;
  // Between the start of Run and its return.
  [[nodiscard]] bool Busy() const noexcept { return busy; }

 private:
  std::stop_source stop;
  std::jthread worker;
  bool busy = false;
  QEventLoop* waiting = nullptr;  // Run's event loop while it waits
  bool* abandoned = nullptr;      // Run's flag for a helper destroyed while it waits
};

}  // namespace tonwrit
