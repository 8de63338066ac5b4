// The Notes window reloading a book: converts a text with an ensemble (recording the link to
// the text, as the desktop does), then opens the window on the written file and its text and
// measures the time to Loaded, the longest stretch the GUI thread could not turn its event loop
// (between two ticks of a 1 ms timer, from the call to the first paints after Loaded: the CPU
// time the thread worked in it, and the wall time, which on a busy machine also holds waits for
// a processor), and the peak memory the window added (the process's high-water mark against its
// size before), set against their targets. Runs headless unless a display is asked for.
//   tonwrit-notesbench TEXT_FILE ENSEMBLE_FILE [WIDTH HEIGHT]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <ctime>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "conversion/ensemble_file.h"
#include "conversion/playground.h"
#include "quiet_surface.h"
#include "roll/roll_model.h"
#include "ui/notes_window.h"
#include "ui/roll_widget.h"
#include "ui/text_pane.h"

namespace {

using namespace tonwrit;

using bench::QuietSurface;

// A field of /proc/self/status in bytes (the kernel gives kB).
double StatusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.starts_with(key))
      return std::strtod(line.c_str() + key.size(), nullptr) * 1024;
  }
  return 0;
}

// The CPU time this thread has taken, in nanoseconds.
qint64 ThreadCpuNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<qint64>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Starts the high-water mark afresh at the process's size now; false where the kernel cannot.
bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tonwrit-notesbench TEXT_FILE ENSEMBLE_FILE [WIDTH HEIGHT]\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  const std::string textPath = argv[1];
  const std::string ensemblePath = argv[2];
  const int width = argc > 4 ? std::atoi(argv[3]) : 1100;
  const int height = argc > 4 ? std::atoi(argv[4]) : 640;
  QApplication app(argc, argv);

  Playground playground;
  playground.SetTextPath(textPath);
  const Ensemble ensemble = ReadEnsembleFile(ensemblePath);
  if (!ensemble.ok()) {
    std::fprintf(stderr, "%s\n", ensemble.error.c_str());
    return 1;
  }
  LoadEnsemble(ensemble, playground,
               [](std::size_t, const tnw_I_Filter&) -> MessageSink* { return nullptr; });
  QuietSurface surface;
  playground.SetRecordTokenStarts(true);
  playground.OnGenerate(surface);
  if (playground.GetLastOutcome() != RunOutcome::kWritten) {
    std::fprintf(stderr, "the conversion failed\n");
    return 1;
  }
  const double textBytes = static_cast<double>(std::filesystem::file_size(textPath));
  const double midiBytes =
      static_cast<double>(std::filesystem::file_size(playground.GetMidiPath()));

  NotesWindow window;
  window.resize(width, height);
  window.show();
  QApplication::processEvents();
  const double before = StatusBytes("VmRSS");
  const bool peakReset = ResetPeak();

  // The event loop's pulse: a stretch the GUI thread was busy shows as a wide gap.
  QElapsedTimer clock;
  qint64 lastTick = 0;
  qint64 widestGap = 0;
  // On a busy machine a gap is also time the thread waited for a processor: what it worked in
  // the gap is what the program blocked.
  qint64 lastCpu = 0;
  qint64 mostBusy = 0;
  QTimer pulse;
  pulse.setTimerType(Qt::PreciseTimer);
  pulse.setInterval(1);
  QObject::connect(&pulse, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    const qint64 cpu = ThreadCpuNanoseconds();
    widestGap = std::max(widestGap, now - lastTick);
    mostBusy = std::max(mostBusy, cpu - lastCpu);
    lastCpu = cpu;
    lastTick = now;
  });
  QEventLoop loop;
  double loadedSeconds = 0;
  QObject::connect(&window, &NotesWindow::Loaded, [&] {
    loadedSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    // The first paints of the new text and notes count too.
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
  });
  QObject::connect(&window, &NotesWindow::Failed, [&](const QString& message) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    std::exit(1);
  });

  clock.start();
  lastCpu = ThreadCpuNanoseconds();
  pulse.start();
  // The call, and the hand-over of the link as the main dialog makes it, count as blocking:
  // both run on the GUI thread too.
  auto starts = std::make_shared<const std::vector<TokenStarts>>(playground.TakeTokenStarts());
  const double copyMs = static_cast<double>(ThreadCpuNanoseconds() - lastCpu) / 1e6;
  window.OpenRunShared(QString::fromStdString(playground.GetMidiPath()),
                       QString::fromStdString(textPath), std::move(starts));
  widestGap = std::max(widestGap, clock.nsecsElapsed());
  lastTick = clock.nsecsElapsed();
  mostBusy = std::max(mostBusy, ThreadCpuNanoseconds() - lastCpu);
  lastCpu = ThreadCpuNanoseconds();
  loop.exec();
  pulse.stop();
  const double peak = peakReset ? StatusBytes("VmHWM") : StatusBytes("VmRSS");
  const double added = peak - before;

  // What the window holds besides the text: the pane's block index, the link, the sentences,
  // and the roll's index with the MIDI file's bytes that it keeps.
  const auto& pane = window.TextPane()->Text();
  const double paneIndex = static_cast<double>(pane->MemoryBytes()) - textBytes;
  const double linkBytes = static_cast<double>(window.Link().MemoryBytes());
  const double sentenceBytes =
      static_cast<double>(window.Sentences().capacity() * sizeof(SentenceSpan));
  const double rollBytes = static_cast<double>(window.Roll()->Model()->MemoryBytes()) + midiBytes;
  const double index = paneIndex + linkBytes + sentenceBytes + rollBytes;
  const double limit = 2 * textBytes + index;
  const double gapMs = static_cast<double>(widestGap) / 1e6;
  const double blockedMs = static_cast<double>(mostBusy) / 1e6;

  std::printf("notes window: %s (%.1f MB), %s, %zu tracks, %.1f MB of MIDI\n", textPath.c_str(),
              textBytes / 1e6, std::filesystem::path(ensemblePath).filename().c_str(),
              window.Roll()->Model()->TrackCount(), midiBytes / 1e6);
  std::printf("notes window: loaded %.3f s after the call\n", loadedSeconds);
  std::printf(
      "notes window: GUI thread blocked at most %.1f ms by its own work during the reload "
      "(widest gap %.1f ms, waits for a processor included; the caller's copy of the link "
      "%.1f ms) (limit 50): %s\n",
      blockedMs, gapMs, copyMs, blockedMs <= 50 ? "yes" : "NO");
  std::printf(
      "notes window: index %.1f MB (text blocks %.1f, link %.1f, sentences %.1f, roll with its "
      "file %.1f)\n",
      index / 1e6, paneIndex / 1e6, linkBytes / 1e6, sentenceBytes / 1e6, rollBytes / 1e6);
  std::printf("notes window: peak memory added %.1f MB%s (limit 2 x text + index = %.1f MB): %s\n",
              added / 1e6, peakReset ? "" : " (resident after, no peak)", limit / 1e6,
              added <= limit ? "yes" : "NO");
  return 0;
}
