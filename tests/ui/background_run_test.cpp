// "&Generate MIDI file" runs beside the event loop: the window answers meanwhile, the run can be
// cancelled, and what the dialog shows in the end is what a run of the core on the GUI thread
// would have shown. A named pipe fed by the test holds the run in its reading for as long as the
// test needs, so that no case hangs on the machine's speed.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "conversion/ensemble_file.h"
#include "fake_ui_services.h"
#include "playground_fixture.h"
#include "ui/resources.h"

namespace tonwrit::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr std::array kHeld{
    kIdcText, kIdcAdd,         kIdcEdit,      kIdcRemove, kIdcLoad,           kIdcSave,   kIdcPlay,
    kIdcStop, kIdcExportAudio, kIdcShowNotes, kIdcTempo,  kIdcInstrumentList, kIdcMarkers};

// What a run shows, written down as tests/conversion's recording surface writes it.
struct CallLog {
  std::vector<std::string> surface;
  std::vector<std::string> list;
};

// The main dialog, writing down every call its surface and list box get on the GUI thread.
class RecordingPlayground : public cPlayground {
 public:
  using cPlayground::cPlayground;

  void SetStatusText(std::string_view text) override {
    log.surface.push_back("status:" + std::string(text));
    cPlayground::SetStatusText(text);
  }
  void ShowMessage(std::string_view text) override {
    log.surface.push_back("message:" + std::string(text));
    cPlayground::ShowMessage(text);
  }
  void BeginWaitCursor() override {
    log.surface.emplace_back("wait:begin");
    cPlayground::BeginWaitCursor();
  }
  void EndWaitCursor() override {
    log.surface.emplace_back("wait:end");
    cPlayground::EndWaitCursor();
  }
  void ListResetContent() override {
    log.list.emplace_back("reset");
    cPlayground::ListResetContent();
  }
  void ListInsertString(int index, std::string_view text) override {
    log.list.push_back("insert:" + std::to_string(index) + ':' + std::string(text));
    cPlayground::ListInsertString(index, text);
  }
  void ListSetFocus() override {
    log.list.emplace_back("focus");
    cPlayground::ListSetFocus();
  }
  void ListSetCurSel(int index) override {
    log.list.push_back("select:" + std::to_string(index));
    cPlayground::ListSetCurSel(index);
  }

  CallLog log;
};

// The core run as the dialog made it before it had a worker: on this thread, straight into a
// surface and a list box kept in memory.
class DirectRun final : public RunSurface, public InstrumentList {
 public:
  DirectRun(std::vector<std::string> entries, int selected)
      : entries(std::move(entries)), selected(selected) {}

  void SetStatusText(std::string_view text) override {
    log.surface.push_back("status:" + std::string(text));
  }
  void ShowMessage(std::string_view text) override {
    log.surface.push_back("message:" + std::string(text));
  }
  void BeginWaitCursor() override { log.surface.emplace_back("wait:begin"); }
  void EndWaitCursor() override { log.surface.emplace_back("wait:end"); }
  void ListResetContent() override {
    log.list.emplace_back("reset");
    entries.clear();
    selected = -1;
  }
  void ListInsertString(int index, std::string_view text) override {
    log.list.push_back("insert:" + std::to_string(index) + ':' + std::string(text));
    entries.insert(entries.begin() + index, std::string(text));
  }
  void ListSetFocus() override { log.list.emplace_back("focus"); }
  [[nodiscard]] int ListGetCurSel() const override { return selected; }
  void ListSetCurSel(int index) override {
    log.list.push_back("select:" + std::to_string(index));
    selected = index;
  }

  CallLog log;
  std::vector<std::string> entries;
  int selected;
};

// A named pipe the run reads as its text: sentences at once, one more and the end only when
// released. Until then the run waits in its reading and cannot end by itself; a run that keeps
// the GUI thread waiting is let go after a while, so that it fails instead of hanging.
class HeldText {
 public:
  explicit HeldText(std::string path) : path(std::move(path)) {
    EXPECT_EQ(::mkfifo(this->path.c_str(), 0600), 0);
    writer = std::jthread([this] { Feed(); });
  }
  HeldText(const HeldText&) = delete;
  HeldText& operator=(const HeldText&) = delete;
  ~HeldText() {
    Release();
    // A run that never opened the pipe leaves the writer waiting for a reader: be one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd >= 0) {
      ::close(fd);
    }
  }

  void Release() {
    {
      const std::lock_guard lock(mutex);
      released = true;
    }
    wake.notify_all();
  }

  const std::string path;

 private:
  void Feed() {
    // A run that stopped has closed the pipe: writes fail then instead of ending the process.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    const int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0) {
      return;
    }
    std::string sentences;
    for (int i = 0; i < 200; ++i) {
      sentences += "Every word sings out loud. ";
    }
    const bool open = WriteAll(fd, sentences);
    {
      std::unique_lock lock(mutex);
      wake.wait(lock, [this] { return released; });  // the destructor releases it at the latest
    }
    if (open) {
      static_cast<void>(WriteAll(fd, "One more sentence."));
    }
    ::close(fd);
  }

  static bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd, bytes.data(), bytes.size());
      if (written <= 0) {
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
  }

  std::mutex mutex;
  std::condition_variable wake;
  bool released = false;  // guarded by mutex
  std::jthread writer;
};

class BackgroundRunTest : public PlaygroundDlgTest {
 protected:
  // Runs the recording dialog with the body working in it; OK closes it if the body did not.
  int RunRecording(const std::function<void(RecordingPlayground&)>& body) {
    services.scripts.push_back([&body](ModalDialog& dialog) {
      body(static_cast<RecordingPlayground&>(dialog));
      if (dialog.isVisible()) {
        Click(dialog, kIdOk);
      }
    });
    RecordingPlayground dialog(services);
    return dialog.DoModal();
  }

  [[nodiscard]] std::string Path(const char* name) const {
    return dir.filePath(QString::fromUtf8(name)).toStdString();
  }

  void ChooseText(cPlayground& dialog, const std::string& path) {
    services.openAnswers.push_back(QString::fromStdString(path));
    Click(dialog, kIdcText);
  }

  // Two instruments that the run reorders (the filtered one plays less) and a selection.
  void Prepare(cPlayground& dialog) {
    Add(dialog, kIdOk, [](ModalDialog& instrumentDialog) {
      SetText(instrumentDialog, kIdcFilter, QStringLiteral("PLAY 'e'"));
    });
    Add(dialog);
    dialog.ListSetCurSel(0);
    SetText(dialog, kIdcTempo, QStringLiteral("90"));
    dialog.Item<QAbstractButton>(kIdcMarkers)->setChecked(true);
  }

  // A few hundred kilobytes of prose: the reading reports several percentages.
  void WriteProse(const std::string& path) {
    std::ofstream out(path);
    const char* words[] = {"river", "stone", "evening", "light", "quiet", "bell", "meadow"};
    for (int i = 0; i < 12000; ++i) {
      out << words[i % 7] << ' ' << words[(i * 3) % 7] << " and the " << words[(i * 5) % 7]
          << (i % 4 == 3 ? ", then" : "") << " sings " << i << ". ";
    }
  }

  // Generates in the dialog and, with a fresh playground of the same settings, on this thread
  // without the dialog: the same file, the same calls in the same order, the same list box.
  void ExpectSameAsDirectRun(RecordingPlayground& dialog, const std::string& textPath) {
    Ensemble ensemble = EnsembleOf(dialog.GetPlayground());
    ensemble.tempo = Tempo::FromHundredths(9000);
    ensemble.markers = true;
    Playground direct;
    direct.SetRecordTokenStarts(true);
    direct.SetTextPath(textPath);
    direct.SetMidiPath(Path("direct.mid"));
    LoadEnsemble(ensemble, direct,
                 [](std::size_t, const tnw_I_Filter&) -> MessageSink* { return nullptr; });
    DirectRun expected(Entries(dialog), dialog.ListGetCurSel());
    direct.OnGenerate(expected, expected);

    dialog.log = {};
    Click(dialog, kIdcGenerate);
    EXPECT_EQ(dialog.GetPlayground().GetLastOutcome(), direct.GetLastOutcome());

    // Progress is the dialog's own: the run's status text with the percentage read or written,
    // rising under each status text.
    std::vector<std::string> shown;
    std::vector<int> percents;
    std::vector<std::vector<int>> rising;
    for (const std::string& call : dialog.log.surface) {
      const std::string last = shown.empty() ? std::string() : shown.back();
      const std::size_t space = call.rfind(' ');
      const bool progress =
          space != std::string::npos && call.size() - space >= 3 && call.size() - space <= 5 &&
          call.back() == '%' && call.compare(0, space, last) == 0 &&
          std::all_of(call.begin() + static_cast<std::ptrdiff_t>(space) + 1, call.end() - 1,
                      [](char c) { return c >= '0' && c <= '9'; });
      if (progress) {
        percents.push_back(std::stoi(call.substr(space + 1)));
        rising.back().push_back(percents.back());
      } else {
        shown.push_back(call);
        rising.emplace_back();
      }
    }
    EXPECT_THAT(shown, ElementsAreArray(expected.log.surface));
    EXPECT_THAT(dialog.log.list, ElementsAreArray(expected.log.list));
    EXPECT_THAT(Entries(dialog), ElementsAreArray(expected.entries));
    EXPECT_EQ(dialog.ListGetCurSel(), expected.selected);
    for (const std::vector<int>& under : rising) {
      EXPECT_TRUE(std::is_sorted(under.begin(), under.end()));
    }
    for (const int percent : percents) {
      EXPECT_LE(percent, 100);
    }
    if (direct.GetLastOutcome() != RunOutcome::kWritten) {
      EXPECT_FALSE(fs::exists(dialog.GetPlayground().GetMidiPath()));
      return;
    }
    EXPECT_THAT(percents, Not(IsEmpty()));
    EXPECT_EQ(dialog.focusWidget(), List(dialog));
    EXPECT_EQ(Text(dialog, kIdcStatus).toStdString(), kStatusReady);
    EXPECT_EQ(Read(dialog.GetPlayground().GetMidiPath()), Read(Path("direct.mid")));
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // Clicks "&Generate MIDI file" and, from a timer on this thread once the run reads, checks
  // the window and acts on it while the run works.
  void GenerateActingWhileItReads(RecordingPlayground& dialog, HeldText& text,
                                  const std::function<void()>& act) {
    QTimer timer;
    int ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      ++ticks;
      if (Text(dialog, kIdcStatus).toStdString() != kStatusReading) {
        return;
      }
      timer.stop();
      EXPECT_EQ(Text(dialog, kIdcGenerate), "&Cancel");
      EXPECT_TRUE(Enabled(dialog, kIdcGenerate));
      for (const int id : kHeld) {
        EXPECT_FALSE(Enabled(dialog, id)) << id;
      }
      act();
      text.Release();
    });
    timer.start(1);
    Click(dialog, kIdcGenerate);
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(dialog.GetPlayground().GetLastOutcome(), RunOutcome::kCancelled);
    EXPECT_FALSE(fs::exists(dialog.GetPlayground().GetMidiPath()));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_THAT(services.messages, IsEmpty());
  }

  QTemporaryDir dir;
};

TEST_F(BackgroundRunTest, AFinishedOrFailedRunShowsWhatTheCoreOnThisThreadShows) {
  const std::string prose = Path("prose.txt");
  WriteProse(prose);
  for (const std::string& text : {prose, Path("missing.txt")}) {
    SCOPED_TRACE(text);
    RunRecording([&](RecordingPlayground& dialog) {
      ChooseText(dialog, text);
      Prepare(dialog);
      ExpectSameAsDirectRun(dialog, text);
    });
  }
  EXPECT_THAT(services.messages, ElementsAreArray({QStringLiteral("Error: Can't read text file")}));
}

TEST_F(BackgroundRunTest, CancelStopsTheRunWritesNothingAndGivesTheWindowBack) {
  const std::string prose = Path("prose.txt");
  WriteProse(prose);
  RunRecording([&](RecordingPlayground& dialog) {
    Prepare(dialog);
    const std::pair<const char*, std::function<void()>> cancels[] = {
        {"the button", [&] { Click(dialog, kIdcGenerate); }},
        {"Escape", [&] {
           QWidget* focused = dialog.focusWidget();
           QTest::keyClick(focused != nullptr ? focused : &dialog, Qt::Key_Escape);
         }}};
    for (const auto& [how, cancel] : cancels) {
      SCOPED_TRACE(how);
      HeldText text(Path("held.txt"));
      ChooseText(dialog, text.path);
      std::vector<bool> before;
      for (const int id : kHeld) {
        before.push_back(Enabled(dialog, id));
      }
      dialog.log = {};
      GenerateActingWhileItReads(dialog, text, cancel);

      EXPECT_TRUE(dialog.isVisible());
      EXPECT_EQ(Text(dialog, kIdcStatus).toStdString(), kStatusCancelled);
      EXPECT_EQ(dialog.log.surface.back(), "wait:end");
      EXPECT_EQ(Text(dialog, kIdcGenerate), "&Generate MIDI file");
      for (std::size_t i = 0; i < kHeld.size(); ++i) {
        EXPECT_EQ(Enabled(dialog, kHeld[i]), before[i]) << kHeld[i];
      }
      for (std::uint32_t i = 0; i < dialog.GetPlayground().GetCount(); ++i) {
        tnw_I_Filter* instrument = dialog.GetPlayground().GetInstrument(i);
        EXPECT_EQ(instrument->GetRunningTime(), 0);
        EXPECT_EQ(instrument->GetEventTable()->GetEventCount(), 0);
      }
      fs::remove(text.path);
    }
    // The instruments are as good as new: the next run writes what a fresh playground writes.
    ChooseText(dialog, prose);
    ExpectSameAsDirectRun(dialog, prose);
  });
}

TEST_F(BackgroundRunTest, ClosingWhileItRunsStopsTheRunThenCloses) {
  for (const int result : {kIdCancel, kIdOk}) {
    SCOPED_TRACE(result);
    HeldText text(Path("held.txt"));
    std::string midiPath;
    EXPECT_EQ(RunRecording([&](RecordingPlayground& dialog) {
                ChooseText(dialog, text.path);
                Add(dialog);
                midiPath = dialog.GetPlayground().GetMidiPath();
                GenerateActingWhileItReads(dialog, text, [&] {
                  if (result == kIdOk) {
                    Click(dialog, kIdOk);
                  } else {
                    dialog.close();
                  }
                  // Not before the run has ended.
                  EXPECT_TRUE(dialog.isVisible());
                });
                EXPECT_FALSE(dialog.isVisible());
              }),
              result);
    EXPECT_FALSE(fs::exists(midiPath));
    fs::remove(text.path);
  }
}

// The playground is the run's while it works: a file dropped on the dialog changes nothing.
TEST_F(BackgroundRunTest, FilesDroppedWhileItRunsAreRefused) {
  HeldText text(Path("held.txt"));
  const QUrl other = QUrl::fromLocalFile(QString::fromStdString(Path("other.txt")));
  RunRecording([&](RecordingPlayground& dialog) {
    ChooseText(dialog, text.path);
    Add(dialog);
    GenerateActingWhileItReads(dialog, text, [&] {
      EXPECT_FALSE(Drop(dialog, {other}));
      Click(dialog, kIdcGenerate);
    });
    EXPECT_EQ(dialog.GetPlayground().GetTextPath(), text.path);
    EXPECT_TRUE(Drop(dialog, {other}));
    EXPECT_EQ(dialog.GetPlayground().GetTextPath(), Path("other.txt"));
  });
}

// Everything that could change the document or read it waits while a run has it, the column
// "Music" and the music's fields included; Cancel, OK and the program's SoundFont do not.
TEST_F(BackgroundRunTest, WhileItRunsOnlyCancelOkAndTheSoundFontAreLeft) {
  const std::array waiting{
      kIdcText,    kIdcAdd,   kIdcEdit,        kIdcRemove,    kIdcLoad,           kIdcSave,
      kIdcPlay,    kIdcStop,  kIdcExportAudio, kIdcShowNotes, kIdcInstrumentList, kIdcTempo,
      kIdcMarkers, kIdcMeter, kIdcKey,         kIdcTidyNotes, kIdcExportScore,    kIdcExportPage};
  HeldText text(Path("held.txt"));
  RunRecording([&](RecordingPlayground& dialog) {
    ChooseText(dialog, text.path);
    Add(dialog);
    // Once written, the column "Music" is enabled and waits too.
    const std::string prose = Path("prose.txt");
    WriteProse(prose);
    ChooseText(dialog, prose);
    Click(dialog, kIdcGenerate);
    ASSERT_EQ(dialog.GetPlayground().GetLastOutcome(), RunOutcome::kWritten);
    ChooseText(dialog, text.path);
    std::vector<int> enabledBefore;
    for (const int id : waiting) {
      if (Enabled(dialog, id)) {
        enabledBefore.push_back(id);
      }
    }
    EXPECT_EQ(enabledBefore.size(), waiting.size());
    GenerateActingWhileItReads(dialog, text, [&] {
      for (const int id : waiting) {
        EXPECT_FALSE(Enabled(dialog, id)) << id;
      }
      for (const int id : {kIdcGenerate, kIdOk, kIdcSoundFont}) {
        EXPECT_TRUE(Enabled(dialog, id)) << id;
      }
      // Every other control that takes the focus is one of those.
      for (QWidget* control : dialog.findChildren<QWidget*>()) {
        if (control->window() == &dialog && control->isEnabled() &&
            (control->focusPolicy() & Qt::TabFocus) != 0) {
          EXPECT_THAT((std::array{dialog.GetDlgItem(kIdcGenerate), dialog.GetDlgItem(kIdOk),
                                  dialog.GetDlgItem(kIdcSoundFont)}),
                      ::testing::Contains(control));
        }
      }
      Click(dialog, kIdcGenerate);
    });
    for (const int id : waiting) {
      EXPECT_TRUE(Enabled(dialog, id)) << id;
    }
  });
}

}  // namespace
}  // namespace tonwrit::test
