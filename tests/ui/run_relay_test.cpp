// The relay between a run on a worker thread and the window, driven here from one thread: what
// the worker would call, then what the GUI thread's event loop would deliver.
#include "ui/run_relay.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <QCoreApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tonwrit::test {
namespace {

using ::testing::ElementsAre;

class WindowSurface final : public RunSurface {
 public:
  void SetStatusText(std::string_view text) override {
    log.push_back("status:" + std::string(text));
  }
  void ShowMessage(std::string_view text) override {
    log.push_back("message:" + std::string(text));
    if (whileShown) {
      whileShown();
    }
    log.emplace_back("message closed");
  }
  void BeginWaitCursor() override { log.emplace_back("wait:begin"); }
  void EndWaitCursor() override { log.emplace_back("wait:end"); }

  std::vector<std::string> log;
  std::function<void()> whileShown;
};

TEST(RunRelayTest, ProgressFollowsTheStatusTextWithEachNewPercentage) {
  WindowSurface window;
  RunRelay relay(window, 0, -1);
  relay.SetStatusText("Read text file...");
  relay.ReadProgress(455, 1000);
  relay.ReadProgress(459, 1000);  // still 45%
  relay.SetStatusText("Translate Midi signals...");
  relay.WriteProgress(0, 0);  // no size: nothing to show
  relay.WriteProgress(7, 4);  // more than the total counts as all
  relay.WriteProgress(4, 4);
  relay.SetStatusText("Ready writing Midi file.");
  relay.Deliver();
  EXPECT_THAT(window.log, ElementsAre("status:Read text file...", "status:Read text file... 45%",
                                      "status:Translate Midi signals...",
                                      "status:Translate Midi signals... 100%",
                                      "status:Ready writing Midi file."));

  // A text of unknown size (a pipe) shows no reading percentage.
  WindowSurface pipeWindow;
  RunRelay pipe(pipeWindow, 0, -1);
  pipe.SetStatusText("Read text file...");
  pipe.ReadProgress(65536, 0);
  pipe.Deliver();
  EXPECT_THAT(pipeWindow.log, ElementsAre("status:Read text file..."));
}

// However slow the run (a second between its reports, so that none waits for its turn), a
// percentage shows only when it rose under the status text.
TEST(RunRelayTest, APercentageNeverFallsUnderOneStatusText) {
  WindowSurface window;
  auto time = std::chrono::steady_clock::time_point();
  RunRelay relay(window, 0, -1, [&time] { return time += std::chrono::seconds(1); });
  relay.SetStatusText("Translate Midi signals...");
  for (const std::uint64_t done : {360, 30, 540, 540, 20})
    relay.WriteProgress(done, 1000);
  // The same text again later in the run goes on from where it was.
  relay.SetStatusText("   ");
  relay.SetStatusText("Translate Midi signals...");
  for (const std::uint64_t done : {30, 1000})
    relay.WriteProgress(done, 1000);
  relay.SetStatusText("Ready writing Midi file.");
  relay.Deliver();
  EXPECT_THAT(
      window.log,
      ElementsAre("status:Translate Midi signals...", "status:Translate Midi signals... 36%",
                  "status:Translate Midi signals... 54%",
                  "status:   ", "status:Translate Midi signals...",
                  "status:Translate Midi signals... 100%", "status:Ready writing Midi file."));
}

TEST(RunRelayTest, EachCallEndsBeforeTheNextStartsEvenWhileAMessageBoxWaits) {
  WindowSurface window;
  RunRelay relay(window, 0, -1);
  // While the message is shown, the run goes on posting and the box's event loop runs.
  window.whileShown = [&] {
    relay.EndWaitCursor();
    QCoreApplication::processEvents();
    relay.Deliver();
  };
  relay.BeginWaitCursor();
  relay.ShowMessage("Error: Can't read text file");
  QCoreApplication::processEvents();
  EXPECT_THAT(window.log, ElementsAre("wait:begin", "message:Error: Can't read text file",
                                      "message closed", "wait:end"));
}

}  // namespace
}  // namespace tonwrit::test
