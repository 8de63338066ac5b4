/*
 * Takes a desktop export that renders music from its SoundFont to its outcome, on the GUI thread
 * except for the render itself. A caller first gets the SoundFont, then the consent to very long
 * audio, and only then starts the job, which BackgroundWork runs on a worker thread. During the
 * run the two threads share just two atomics: the progress goes out through one and the cancel
 * request comes in through the other.
 */
#include "ui/render_export.h"

#include <cstdint>
#include <memory>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>

#include "audio/audio_text.h"
#include "ui/resources.h"
#include "ui/soundfont_setting.h"
#include "ui/ui_services.h"
#include "ui/window_hold.h"

namespace tonwrit {

namespace {

constexpr int kSecondsPerHour = 60 * 60;
// How often the progress is shown.
constexpr int kProgressPollMs = 100;
constexpr int kProgressSteps = 1000;

// "512 bytes", "3.4 MB", "47.63 GB" as the core writes them, with a decimal point whatever the
// locale: the question around it is English.
QString BytesText(std::uint64_t bytes) {
  // The limits are powers of ten, not of 1024: 999 gives "999 bytes", 1000 gives "1.0 kB" and
  // 47630000000 gives "47.63 GB".
  const auto value = static_cast<double>(bytes);
  constexpr double kKilo = 1e3;
  constexpr double kMega = 1e6;
  constexpr double kGiga = 1e9;
  if (value < kKilo) {
    return QStringLiteral("%1 bytes").arg(bytes);
  }
  if (value < kMega) {
    return QStringLiteral("%1 kB").arg(value / kKilo, 0, 'f', 1);
  }
  if (value < kGiga) {
    return QStringLiteral("%1 MB").arg(value / kMega, 0, 'f', 1);
  }
  return QStringLiteral("%1 GB").arg(value / kGiga, 0, 'f', 2);
}

}  // namespace

std::optional<std::string> SoundFontToRender(
    const std::function<void(std::string_view text)>& showMessage) {
  const audio::SoundFontSearch soundFont = FindDesktopSoundFont();
  if (!soundFont.ok()) {
    // The advice begins with ". Install", so it carries straight on from the lookup's message. The
    // joined text is a temporary: showMessage must not keep the view after it returns.
    showMessage(soundFont.chosen.empty() ? soundFont.Message() + kMsgSoundFontAdvice
                                         : soundFont.Message());
    return std::nullopt;
  }
  return soundFont.path;
}

bool MayRenderLong(UiServices& services, QWidget* parent, const audio::ExportPlan& plan) {
  if (plan.budget == audio::AudioBudget::kFits) {
    return true;
  }
  // An English sentence with English buttons; a click past it by Enter renders nothing.
  const QString freeSpace = plan.freeBytes == UINT64_MAX
                                ? QString::fromUtf8(kFreeSpaceUnknown)
                                : QString::fromUtf8(kFreeSpace).arg(BytesText(plan.freeBytes));
  const QString question =
      QString::fromUtf8(kAskRenderLongAudio)
          .arg(FromBytes(audio::FormatDuration(plan.estimate.seconds)),
               BytesText(plan.estimate.bytes),
               QString::fromUtf8(kLongAudioLimit)
                   .arg(static_cast<int>(audio::kMaxAudioSeconds / kSecondsPerHour)),
               freeSpace);
  return services.AskYesNo(parent, question,
                           {.defaultYes = false,
                            .yesText = QString::fromUtf8(kYesButton),
                            .noText = QString::fromUtf8(kNoButton)});
}

BackgroundWork::End RunExport(BackgroundWork& exporting, const ExportJob& job) {
  // Qt's own cancel button, in the program's language. A window destroyed during the wait
  // takes its child along: the pointer is then let go.
  auto owned = std::make_unique<QProgressDialog>(job.window);
  // Both owned and job.window would delete the dialog. This pointer turns null when the window did
  // so first, which owned can't notice.
  const QPointer<QProgressDialog> alive(owned.get());
  QProgressDialog& progress = *owned;
  progress.setWindowTitle(QString::fromUtf8(kAppTitle));
  progress.setLabelText(job.label);
  progress.setRange(0, kProgressSteps);
  progress.setAutoClose(false);
  // QProgressDialog otherwise resets itself when its value reaches the maximum: a reported 1.0
  // gives 1000 while job.work may still be finishing.
  progress.setAutoReset(false);
  // Shown at once. While it renders, the window behind takes no clicks but keep's; the progress
  // is not modal, so that closing the window reaches it and stops the export.
  const WindowHold hold(*job.window, {job.keep});
  progress.setWindowModality(Qt::NonModal);
  progress.setMinimumDuration(0);
  progress.show();

  // The worker may not touch the dialog, so it leaves its progress here (0.42 becomes 420) and the
  // timer picks it up. Relaxed order is enough, as the number announces no other data.
  std::atomic<int> done = 0;
  const std::function<void(double)> onProgress = [&done](double part) {
    done.store(static_cast<int>(part * kProgressSteps), std::memory_order_relaxed);
  };
  QObject::connect(&progress, &QProgressDialog::canceled, job.window,
                   [&exporting] { exporting.RequestStop(); });
  QTimer poll;
  poll.setInterval(kProgressPollMs);
  // With job.window as the context, Qt drops the connection when the window is destroyed, so a
  // late tick can't reach a dialog that went with it.
  QObject::connect(&poll, &QTimer::timeout, job.window, [&] {
    if (progress.wasCanceled()) {
      exporting.RequestStop();  // closed, or cancelled without the signal
    } else {
      progress.setValue(done.load(std::memory_order_relaxed));
    }
  });
  poll.start();
  auto putAway = [&] {
    poll.stop();
    progress.reset();
  };

  const BackgroundWork::End end =
      exporting.Run({.work =
                         [&](std::stop_token stop) {
                           // Turns the stop token into the flag job.work reads. If the stop was
                           // requested before this point, the callback runs at once and the work
                           // starts out cancelled. The flag is declared first so that it outlives
                           // the callback that writes to it.
                           std::atomic<bool> cancel = false;
                           const std::stop_callback onStop(stop, [&cancel] { cancel = true; });
                           job.work(onProgress, cancel);
                         },
                     .failureMessage = job.failureMessage,
                     .showMessage =
                         [&](std::string_view text) {
                           putAway();
                           job.showMessage(text);
                         }});
  // The window may be gone here, and the dialog with it, so putAway, which uses the dialog, is
  // passed over.
  if (end == BackgroundWork::End::kAbandoned) {
    if (alive == nullptr) {
      static_cast<void>(owned.release());  // deleted with its parent
    }
    return end;
  }
  putAway();
  return end;
}

QString PageBeside(const QString& textPath) {
  // Only the last extension is replaced: "my.poem.txt" gives "my.poem.html" in the same directory.
  const QFileInfo text(textPath);
  return text.dir().filePath(text.completeBaseName() + QLatin1Char('.') +
                             QString::fromUtf8(kPageSuffix));
}

void ShowPageOutcome(const page::PageOutcome& outcome, const std::string& soundFont,
                     const std::function<void(std::string_view text)>& status,
                     const std::function<void(std::string_view text)>& failure) {
  switch (outcome.result) {
    case page::PageResult::kOk:
      status(kStatusPageReady);
      break;
    case page::PageResult::kCancelled:
      status(kStatusPageCancelled);
      break;
    default:
      // Needs both a SoundFont that failed to load and a chosen one. If the automatic lookup found
      // it, the outcome's own message is shown below.
      if (outcome.audio == audio::AudioResult::kBadSoundFont && !ChosenSoundFont().isEmpty()) {
        failure(audio::CantReadSoundFont(soundFont));
        break;
      }
      failure(outcome.message.empty() ? page::kMsgCantWritePage
                                      : std::string_view(outcome.message));
      break;
  }
}

}  // namespace tonwrit
