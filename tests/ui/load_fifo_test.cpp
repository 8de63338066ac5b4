// "Load.." of an ensemble file that never ends, a named pipe: the main dialog goes on answering,
// the read can be given up, and what a writer sends is loaded, the size limit included.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "conversion/ensemble_file.h"
#include "gui_pulse.h"
#include "playground_fixture.h"
#include "ui/notes_window.h"
#include "wait_for_event.h"

namespace tonwrit::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The dialog's progress of the read, once it shows.
QProgressDialog* ShownProgress(const cPlayground& dialog) {
  for (QProgressDialog* progress : dialog.findChildren<QProgressDialog*>()) {
    if (progress->isVisible())
      return progress;
  }
  return nullptr;
}

// Sends text down the pipe whose reader is open, and closes it: the reader then finds the end.
// A reader that gives up early makes the write fail, never the test end.
void Send(const std::string& fifo, const std::string& text) {
  struct sigaction ignore {};
  struct sigaction before {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &before), 0);
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0) << "no reader";
  ASSERT_EQ(fcntl(fd, F_SETFL, 0), 0);  // the rest blocks while the pipe is full
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n <= 0)
      break;
    at += static_cast<std::size_t>(n);
  }
  ::close(fd);
  sigaction(SIGPIPE, &before, nullptr);
}

class LoadFifoTest : public PlaygroundDlgTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    fifo = dir.filePath(QStringLiteral("band.json")).toStdString();
    if (::mkfifo(fifo.c_str(), 0600) != 0)
      GTEST_SKIP() << "no named pipe can be made here";
  }

  QTemporaryDir dir;
  std::string fifo;
};

TEST_F(LoadFifoTest, TheDialogAnswersWhileANamedPipeIsReadAndTheReadCanBeGivenUp) {
  const std::string tooLarge(kMaxEnsembleBytes + 1, ' ');
  const struct {
    const char* name;
    // What the user does once the read's progress shows.
    std::function<void(cPlayground&, QProgressDialog&)> act;
    std::vector<std::string> entries;
    std::vector<QString> messages;
  } cases[] = {
      {"Escape in the progress",
       [](cPlayground&, QProgressDialog& progress) { QTest::keyClick(&progress, Qt::Key_Escape); },
       {},
       {}},
      {"its Cancel button",
       [](cPlayground&, QProgressDialog& progress) {
         QPushButton* cancel = progress.findChild<QPushButton*>();
         ASSERT_NE(cancel, nullptr);
         QTest::mouseClick(cancel, Qt::LeftButton);
       },
       {},
       {}},
      {"Escape in the dialog",
       [](cPlayground& dialog, QProgressDialog&) { QTest::keyClick(&dialog, Qt::Key_Escape); },
       {},
       {}},
      {"a writer's ensemble",
       [this](cPlayground&, QProgressDialog&) {
         Send(fifo, R"({"instruments": [{"instrumentName": "Piped"}]})");
       },
       {"Piped"},
       {}},
      {"a writer's ensemble over the limit",
       [&](cPlayground&, QProgressDialog&) { Send(fifo, tooLarge); },
       {},
       {QString::fromStdString(fifo + ": the ensemble file is larger than 1048576 bytes")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    services.messages.clear();
    Run([&](cPlayground& dialog) {
      double longest = 0;
      bool acted = false;
      // While "Load.." waits for the pipe: the events come, the progress shows, the user acts.
      QTimer::singleShot(0, &dialog, [&] {
        GuiPulse pulse;
        ASSERT_TRUE(WaitForEvent([&] { return ShownProgress(dialog) != nullptr; }));
        EXPECT_FALSE(dialog.GetDlgItem(kIdcLoad)->isEnabled());  // no second Load meanwhile
        longest = pulse.LongestMs();
        c.act(dialog, *ShownProgress(dialog));
        acted = true;
      });
      services.openAnswers.emplace_back(QString::fromStdString(fifo));
      Click(dialog, kIdcLoad);
      EXPECT_TRUE(acted);
      if (GuiPulse::kMeasures) {
        EXPECT_LE(longest, GuiPulse::kMostMs);
      }
      EXPECT_EQ(ShownProgress(dialog), nullptr);
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_TRUE(dialog.GetDlgItem(kIdcLoad)->isEnabled());
      EXPECT_EQ(Entries(dialog), c.entries);
      EXPECT_EQ(dialog.GetEnsemblePath().isEmpty(), c.entries.empty());
    });
    EXPECT_EQ(services.messages, c.messages);
  }
}

// A named pipe dropped on the dialog is never opened on its thread: without a MIDI name it is
// taken as the text (read by the run, on its worker); as a .mid it goes to the Notes window,
// which refuses it from its own thread.
TEST_F(LoadFifoTest, ADroppedNamedPipeHoldsNothing) {
  const std::string text = dir.filePath(QStringLiteral("poem")).toStdString();
  const std::string midi = dir.filePath(QStringLiteral("song.mid")).toStdString();
  ASSERT_EQ(::mkfifo(text.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(midi.c_str(), 0600), 0);
  Run([&](cPlayground& dialog) {
    EXPECT_TRUE(Drop(dialog, {QUrl::fromLocalFile(QString::fromStdString(text))}));
    EXPECT_EQ(dialog.GetPlayground().GetTextPath(), text);
    EXPECT_TRUE(Drop(dialog, {QUrl::fromLocalFile(QString::fromStdString(midi))}));
    ASSERT_TRUE(WaitForEvent([&] { return !services.messages.empty(); }));
    ASSERT_EQ(services.messages.size(), 1U);
    EXPECT_EQ(services.messages[0].toStdString(),
              "Can't show song.mid: file, byte 0: cannot read " + midi + " (Invalid argument)");
    ASSERT_NE(dialog.GetNotesWindow(), nullptr);
    EXPECT_FALSE(dialog.GetNotesWindow()->isVisible());
  });
}

}  // namespace
}  // namespace tonwrit::test
