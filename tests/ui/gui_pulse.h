// The rule that the GUI thread never works more than 50 ms without turning its event loop,
// measured as the bench measures it: a 1 ms timer ticks whenever the loop turns, and the longest
// stretch is the most CPU time the thread used between two ticks (the call that starts the work
// counts in the first). CPU time, not the clock: on a loaded machine the thread waits for a
// processor too, and that is no work of the window's.
//   GuiPulse pulse;  window.Open(path);  ...wait for an event...
//   EXPECT_LE(pulse.LongestMs(), GuiPulse::kMostMs);   // where GuiPulse::kMeasures
#pragma once

#include <ctime>

#include <algorithm>

#include <QObject>
#include <QTimer>

namespace tonwrit::test {

#if defined(__SANITIZE_ADDRESS__)
#define TONWRIT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TONWRIT_SANITIZED 1
#endif
#endif

class GuiPulse {
 public:
  static constexpr double kMostMs = 50;
#ifdef TONWRIT_SANITIZED
  // The sanitizers make every call several times slower: what the window does in a turn is
  // then no measure of the program.
  static constexpr bool kMeasures = false;
#else
  static constexpr bool kMeasures = true;
#endif

  GuiPulse() : last(CpuNanoseconds()) {
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [this] { Tick(); });
    timer.start();
  }

  // The longest stretch so far, the one under way included.
  [[nodiscard]] double LongestMs() {
    Tick();
    return static_cast<double>(longest) / 1e6;
  }

 private:
  static long long CpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
  }
  void Tick() {
    const long long now = CpuNanoseconds();
    longest = std::max(longest, now - last);
    last = now;
  }

  QTimer timer;
  long long last;
  long long longest = 0;
};

}  // namespace tonwrit::test
