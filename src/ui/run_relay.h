// Carries a conversion run on a worker thread to the window on the GUI thread. The worker runs
// with the relay as its surface and list box: the surface's calls are queued and made on the
// GUI thread in order, each finished before the next starts (a message box's own event loop
// included); reading and writing progress shows as a percentage after the status text, one that
// only rises under it; the list box's calls are recorded and replayed once the run has ended.
//   RunRelay relay(dialog, listEntries, dialog.ListGetCurSel());
//   work.Run({.work = [&](std::stop_token) { playground.OnGenerate(relay, relay); }, ...});
//   ... while it waits, relay.RequestStop() cancels ...
//   relay.Deliver();  relay.Replay(dialog);
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QObject>

#include "conversion/instrument_list.h"
#include "conversion/run_surface.h"

namespace tonwrit {

class RunRelay final : public RunSurface, public InstrumentList {
 public:
  // A new percentage reaches the window at most once in this time (the first of a phase at once).
  static constexpr std::chrono::milliseconds kProgressInterval{250};

  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Made on the GUI thread, where gui gets the surface's calls. When the run starts the list box
  // has entries entries and the one at selected selected (negative: none). clock: what times
  // the percentages (tests give their own).
  RunRelay(RunSurface& gui, int entries, int selected,
           Clock clock = &std::chrono::steady_clock::now);
  RunRelay(const RunRelay&) = delete;
  RunRelay& operator=(const RunRelay&) = delete;
  ~RunRelay() override;

  // Any thread: call runs on the GUI thread after everything queued before it.
  void Post(std::function<void()> call);
  // GUI thread: makes the calls queued so far.
  void Deliver();
  // GUI thread, after the run: makes the recorded list box calls on list.
  void Replay(InstrumentList& list) const;
  // Any thread: the run ends as soon as it can.
  void RequestStop() noexcept { stop.store(true, std::memory_order_relaxed); }
  // After a run that threw, once its thread has ended: the message is queued, and the wait
  // cursor the run began is ended, as a run that fails by itself does.
  void Fail(std::string_view message);

  // RunSurface, on the worker thread.
  void SetStatusText(std::string_view text) override;
  void ShowMessage(std::string_view text) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  void ReadProgress(std::uint64_t done, std::uint64_t total) override;
  void WriteProgress(std::uint64_t bytesWritten, std::uint64_t totalBytes) override;
  [[nodiscard]] bool StopRequested() override { return stop.load(std::memory_order_relaxed); }

  // InstrumentList, on the worker thread: recorded; the selection is answered from the list
  // box as it will be when the calls so far are replayed.
  void ListResetContent() override;
  void ListInsertString(int index, std::string_view text) override;
  void ListSetFocus() override;
  [[nodiscard]] int ListGetCurSel() const override { return selected; }
  void ListSetCurSel(int index) override;

 private:
  // The status text with the percentage done, when it rose and the last update is old enough;
  // a smaller one under the same status text is never shown, not even when the text comes
  // again later in the run.
  void ShowPercent(std::uint64_t done, std::uint64_t total);

  RunSurface& gui;
  // Lives on the GUI thread; a delivery still posted to it goes with it.
  QObject context;
  std::atomic<bool> stop = false;

  std::mutex queueMutex;
  std::deque<std::function<void()>> queue;  // guarded by queueMutex
  bool deliveryPosted = false;              // guarded by queueMutex
  bool delivering = false;                  // GUI thread only

  // Worker thread only.
  const Clock clock;
  std::string statusText;
  int openWaitCursors = 0;   // begun and not yet ended
  bool freshStatus = false;  // no percentage shown since the status text was set
  std::unordered_map<std::string, int> shownPercent;  // the highest under each status text
  std::chrono::steady_clock::time_point shownAt;
  std::vector<std::function<void(InstrumentList&)>> listCalls;
  int entries;
  int selected;
};

}  // namespace tonwrit
