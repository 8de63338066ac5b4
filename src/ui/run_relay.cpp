/*
 * Moves calls from a worker thread to the GUI thread through one locked queue, and keeps the list
 * box's calls apart in a log that is played back later. Post starts at most one delivery at a
 * time, and Deliver drains the queue until it finds it empty. Progress becomes status text that is
 * throttled by time and by the highest percentage shown.
 */
#include "ui/run_relay.h"

#include <algorithm>
#include <utility>

#include <QMetaObject>

namespace tonwrit {

namespace {

constexpr std::uint64_t kPercent = 100;

}  // namespace

RunRelay::RunRelay(RunSurface& gui, int entries, int selected, Clock clock)
    : gui(gui), clock(std::move(clock)), entries(entries), selected(selected) {}

RunRelay::~RunRelay() = default;

void RunRelay::Post(std::function<void()> call) {
  {
    const std::lock_guard lock(queueMutex);
    queue.push_back(std::move(call));
    if (deliveryPosted) {
      return;  // the delivery on its way, or under way, takes this one too
    }
    // Set under the same lock as the push, so a burst of calls posts a single Qt event.
    deliveryPosted = true;
  }
  QMetaObject::invokeMethod(
      &context, [this] { Deliver(); }, Qt::QueuedConnection);
}

void RunRelay::Deliver() {
  // A call that opens a message box runs an event loop of its own; the calls after it wait.
  if (delivering) {
    return;
  }
  delivering = true;
  for (;;) {
    std::function<void()> call;
    {
      const std::lock_guard lock(queueMutex);
      if (queue.empty()) {
        // Cleared while the lock still shows the queue empty; a Post straight after it starts a
        // new delivery, so no call is stranded.
        deliveryPosted = false;
        break;
      }
      call = std::move(queue.front());
      queue.pop_front();
    }
    // Runs with the lock released, since the call may itself lead to a Post.
    call();
  }
  delivering = false;
}

void RunRelay::Replay(InstrumentList& list) const {
  for (const auto& call : listCalls) {
    call(list);
  }
}

void RunRelay::SetStatusText(std::string_view text) {
  statusText = text;
  freshStatus = true;
  Post([this, text = statusText] { gui.SetStatusText(text); });
}

void RunRelay::ShowMessage(std::string_view text) {
  Post([this, text = std::string(text)] { gui.ShowMessage(text); });
}

void RunRelay::BeginWaitCursor() {
  ++openWaitCursors;
  Post([this] { gui.BeginWaitCursor(); });
}

void RunRelay::EndWaitCursor() {
  --openWaitCursors;
  Post([this] { gui.EndWaitCursor(); });
}

void RunRelay::Fail(std::string_view message) {
  ShowMessage(message);
  while (openWaitCursors > 0) {
    EndWaitCursor();
  }
}

void RunRelay::ReadProgress(std::uint64_t done, std::uint64_t total) {
  ShowPercent(done, total);
}

void RunRelay::WriteProgress(std::uint64_t bytesWritten, std::uint64_t totalBytes) {
  ShowPercent(bytesWritten, totalBytes);
}

void RunRelay::ShowPercent(std::uint64_t done, std::uint64_t total) {
  if (total == 0) {
    return;
  }
  // Capped at 100: 1 of 3 gives 33, 5 of 4 gives 100.
  const int percent = static_cast<int>(std::min(done, total) * kPercent / total);
  const auto now = clock();
  // Starts at -1 so that 0 percent counts as a rise.
  int& shown = shownPercent.try_emplace(statusText, -1).first->second;
  // The first percentage after a new status text shows at once.
  if (percent <= shown || (!freshStatus && now - shownAt < kProgressInterval)) {
    return;
  }
  shown = percent;
  freshStatus = false;
  shownAt = now;
  Post(
      [this, text = statusText + ' ' + std::to_string(percent) + '%'] { gui.SetStatusText(text); });
}

void RunRelay::ListResetContent() {
  entries = 0;
  selected = -1;
  listCalls.emplace_back([](InstrumentList& list) { list.ListResetContent(); });
}

void RunRelay::ListInsertString(int index, std::string_view text) {
  // The list box puts an entry beyond its end at the end; the selection moves with its entry.
  const int row = std::clamp(index, 0, entries);
  ++entries;
  if (selected >= row) {
    ++selected;
  }
  listCalls.emplace_back([index, text = std::string(text)](InstrumentList& list) {
    list.ListInsertString(index, text);
  });
}

void RunRelay::ListSetFocus() {
  listCalls.emplace_back([](InstrumentList& list) { list.ListSetFocus(); });
}

void RunRelay::ListSetCurSel(int index) {
  selected = index >= 0 && index < entries ? index : -1;
  listCalls.emplace_back([index](InstrumentList& list) { list.ListSetCurSel(index); });
}

}  // namespace tonwrit
