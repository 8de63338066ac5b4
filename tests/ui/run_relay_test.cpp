// The relay between a run on a worker thread and the window, driven here from one thread: what
// the worker would call, then what the GUI thread's event loop would deliver.
#include "ui/run_relay.h"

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
  RunRelay relay(window, 0, -1, 1000);
  relay.SetStatusText("Read text file...");
  relay.ReadProgress(455);
  relay.ReadProgress(459);  // still 45%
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
  RunRelay pipe(pipeWindow, 0, -1, 0);
  pipe.SetStatusText("Read text file...");
  pipe.ReadProgress(65536);
  pipe.Deliver();
  EXPECT_THAT(pipeWindow.log, ElementsAre("status:Read text file..."));
}

TEST(RunRelayTest, EachCallEndsBeforeTheNextStartsEvenWhileAMessageBoxWaits) {
  WindowSurface window;
  RunRelay relay(window, 0, -1, 0);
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
