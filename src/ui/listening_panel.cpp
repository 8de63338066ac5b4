#include "ui/listening_panel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include "audio/audio_player.h"
#include "audio/audio_render.h"
#include "audio/audio_text.h"
#include "audio/export_plan.h"
#include "conversion/playground.h"
#include "ui/modal_dialog.h"
#include "ui/resources.h"
#include "ui/soundfont_setting.h"

namespace tonwrit {

namespace {

constexpr int kSecondsPerMinute = 60;
constexpr int kSecondsPerHour = 60 * kSecondsPerMinute;
// How often the status line follows the music, and the export's progress is shown.
constexpr int kPlaybackPollMs = 200;
constexpr int kProgressPollMs = 100;
constexpr int kProgressSteps = 1000;

// "512 bytes", "3.4 MB", "47.63 GB" as the core writes them, with a decimal point whatever the
// locale: the question around it is English.
QString BytesText(std::uint64_t bytes) {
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

// Everything of the dialog but OK waits while the export renders; the progress dialog is not
// modal, so that closing the dialog reaches it and stops the export.
class ExportHold final {
 public:
  explicit ExportHold(ModalDialog& dialog) {
    for (QWidget* control : dialog.findChildren<QWidget*>()) {
      if (control != dialog.GetDlgItem(kIdOk) && control->window() == &dialog &&
          control->isEnabled() && (control->focusPolicy() & Qt::TabFocus) != 0) {
        held.emplace_back(control);
        control->setEnabled(false);
      }
    }
  }
  ExportHold(const ExportHold&) = delete;
  ExportHold& operator=(const ExportHold&) = delete;
  ~ExportHold() {
    for (const QPointer<QWidget>& control : held) {
      if (control != nullptr) {
        control->setEnabled(true);
      }
    }
  }

 private:
  std::vector<QPointer<QWidget>> held;
};

// The file dialog's filter: the formats the synthesizer's file writer offers, WAV first.
QString AudioFilter() {
  QStringList filters;
  for (const audio::AudioFormat& format : audio::OfferedAudioFormats()) {
    const QString extension = QString::fromStdString(format.extension);
    filters.append(QStringLiteral("%1 audio (*%2)").arg(extension.mid(1).toUpper(), extension));
  }
  return filters.join(QStringLiteral(";;"));
}

// What a synthesizer that failed says; a chosen SoundFont it can't load is told as one that
// can't be read, as a missing one is.
std::string SoundMessage(const audio::AudioOutcome& outcome, const std::string& soundFont) {
  if (outcome.result == audio::AudioResult::kBadSoundFont && !ChosenSoundFont().isEmpty()) {
    return audio::CantReadSoundFont(soundFont);
  }
  return outcome.message;
}

}  // namespace

QString MinutesSeconds(double seconds) {
  return ClockText(static_cast<long long>(std::floor(std::max(0.0, seconds))));
}

QString ClockText(long long seconds) {
  const long long whole = std::max(0LL, seconds);
  if (whole >= kSecondsPerHour) {
    return QStringLiteral("%1:%2:%3")
        .arg(whole / kSecondsPerHour)
        .arg(whole / kSecondsPerMinute % kSecondsPerMinute, 2, 10, QLatin1Char('0'))
        .arg(whole % kSecondsPerMinute, 2, 10, QLatin1Char('0'));
  }
  return QStringLiteral("%1:%2")
      .arg(whole / kSecondsPerMinute)
      .arg(whole % kSecondsPerMinute, 2, 10, QLatin1Char('0'));
}

ListeningPanel::ListeningPanel(ModalDialog& dialog, RunSurface& surface,
                               const BackgroundWork& conversion, CurrentMidi currentMidi)
    : QWidget(&dialog),
      dialog(dialog),
      surface(surface),
      conversion(conversion),
      currentMidi(std::move(currentMidi)),
      playbackTimer(new QTimer(this)) {
  dialog.AddPanel(*this, ListeningTemplate());
  connect(dialog.Item<QPushButton>(kIdcPlay), &QPushButton::clicked, this, &ListeningPanel::OnPlay);
  connect(dialog.Item<QPushButton>(kIdcStop), &QPushButton::clicked, this, &ListeningPanel::OnStop);
  connect(dialog.Item<QPushButton>(kIdcExportAudio), &QPushButton::clicked, this,
          &ListeningPanel::OnExportAudio);
  playbackTimer->setInterval(kPlaybackPollMs);
  connect(playbackTimer, &QTimer::timeout, this, &ListeningPanel::ShowPlaybackPosition);
  // "SoundFont...": a file of one's own, or the automatic lookup again.
  auto* soundFontButton = dialog.Item<QPushButton>(kIdcSoundFont);
  auto* soundFontMenu = new QMenu(soundFontButton);
  connect(soundFontMenu->addAction(QString::fromUtf8(kSoundFontChoose)), &QAction::triggered, this,
          [this] {
            if (ChooseSoundFontFile(this->dialog.Services(), &this->dialog)) {
              ShowSoundFont();
            }
          });
  connect(soundFontMenu->addAction(QString::fromUtf8(kSoundFontAutomatic)), &QAction::triggered,
          this, [this] {
            SetChosenSoundFont(QString());
            ShowSoundFont();
          });
  soundFontButton->setMenu(soundFontMenu);
  // A quit from outside (the session ending) ends the render too, not only the dialog's close.
  connect(qApp, &QCoreApplication::aboutToQuit, this, &ListeningPanel::Stop);
}

ListeningPanel::~ListeningPanel() {
  player.reset();
}

void ListeningPanel::ShowSoundFont() {
  const audio::SoundFontSearch soundFont = FindDesktopSoundFont();
  const QString soundFontTip =
      soundFont.ok()
          ? QString::fromUtf8(kSoundFontTip).arg(QFile::decodeName(soundFont.path.c_str()))
          : FromBytes(soundFont.Message());
  for (const int id : {kIdcPlay, kIdcExportAudio, kIdcSoundFont}) {
    dialog.GetDlgItem(id)->setToolTip(soundFontTip);
  }
}

void ListeningPanel::Stop() {
  EndPlayback();
  exporting.RequestStop();
}

std::optional<std::string> ListeningPanel::ReadyToSound(std::vector<std::uint8_t>& midi) {
  if (!currentMidi(midi)) {
    return std::nullopt;
  }
  const audio::SoundFontSearch soundFont = FindDesktopSoundFont();
  if (!soundFont.ok()) {
    // A chosen file is the user's own: no advice to install one.
    surface.ShowMessage(soundFont.chosen.empty() ? soundFont.Message() + kMsgSoundFontAdvice
                                                 : soundFont.Message());
    return std::nullopt;
  }
  return soundFont.path;
}

void ListeningPanel::OnPlay() {
  std::vector<std::uint8_t> midi;
  const std::optional<std::string> soundFont = ReadyToSound(midi);
  if (!soundFont) {
    return;
  }
  if (!player) {
    player = std::make_unique<audio::AudioPlayer>();
  }
  if (!playbackTimer->isActive()) {
    statusBeforePlayback = dialog.GetDlgItemText(kIdcStatus);
  }
  const audio::AudioOutcome started = player->Play(
      midi, {.soundFont = *soundFont, .drivers = audioDrivers, .outputFile = audioOutputFile});
  if (!started.ok()) {
    EndPlayback();
    surface.ShowMessage(SoundMessage(started, *soundFont));
    return;
  }
  playbackTimer->start();
  ShowPlaybackPosition();
}

void ListeningPanel::OnStop() {
  EndPlayback();
}

void ListeningPanel::ShowPlaybackPosition() {
  // The status line is the run's while it works; the music is looked at again after.
  if (conversion.Busy()) {
    return;
  }
  const std::optional<PlaybackPosition> position = GetPlaybackPosition();
  if (!position) {
    EndPlayback();
    return;
  }
  surface.SetStatusText(ToBytes(QString::fromUtf8(kPlaybackText)
                                    .arg(MinutesSeconds(position->seconds),
                                         MinutesSeconds(std::round(position->lengthSeconds)))));
  emit PlaybackMoved(position->seconds);
}

void ListeningPanel::EndPlayback() {
  if (player) {
    player->Stop();
  }
  if (playbackTimer->isActive()) {
    playbackTimer->stop();
    surface.SetStatusText(ToBytes(statusBeforePlayback));
  }
  emit PlaybackEnded();
}

std::optional<PlaybackPosition> ListeningPanel::GetPlaybackPosition() const {
  if (!player || !player->IsPlaying()) {
    return std::nullopt;
  }
  return PlaybackPosition{player->PositionSeconds(), player->LengthSeconds()};
}

void ListeningPanel::SetAudioOutput(std::vector<std::string> drivers, std::string outputFile) {
  audioDrivers = std::move(drivers);
  audioOutputFile = std::move(outputFile);
}

void ListeningPanel::OnExportAudio() {
  std::vector<std::uint8_t> midi;
  const std::optional<std::string> soundFont = ReadyToSound(midi);
  if (!soundFont) {
    return;
  }
  // Offered beside the text, named as the text, as the MIDI file is.
  // The path line's tooltip is the whole path of the MIDI file.
  const QFileInfo midiFile(dialog.GetDlgItem(kIdcMidiPath)->toolTip());
  const QString proposed =
      midiFile.completeBaseName().isEmpty()
          ? QString()
          : midiFile.dir().filePath(midiFile.completeBaseName() + QStringLiteral(".wav"));
  const std::optional<QString> chosen =
      dialog.Services().GetSaveFileName(&dialog, QStringLiteral("wav"), AudioFilter(), proposed);
  if (chosen) {
    ExportAudioTo(*chosen, midi, *soundFont);
  }
}

void ListeningPanel::ExportAudioTo(const QString& path, const std::vector<std::uint8_t>& midi,
                                   const std::string& soundFont) {
  const std::string outPath = QFile::encodeName(path).toStdString();
  audio::RenderOptions options;
  options.soundFont = soundFont;
  audio::ExportPlan plan;
  if (const audio::AudioOutcome planned = audio::PlanExport(midi, outPath, options, &plan);
      !planned.ok()) {
    surface.ShowMessage(planned.message);
    return;
  }
  if (plan.budget != audio::AudioBudget::kFits) {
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
    if (!dialog.Services().AskYesNo(&dialog, question,
                                    {.defaultYes = false,
                                     .yesText = QString::fromUtf8(kYesButton),
                                     .noText = QString::fromUtf8(kNoButton)})) {
      return;
    }
  }

  surface.SetStatusText(kStatusRenderingAudio);
  // Qt's own cancel button, in the program's language.
  QProgressDialog progress(&dialog);
  progress.setWindowTitle(QString::fromUtf8(kAppTitle));
  progress.setLabelText(QString::fromUtf8(kStatusRenderingAudio));
  progress.setRange(0, kProgressSteps);
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  // Shown at once. While it renders, the dialog behind takes no clicks but OK's, and a modal
  // progress would keep the window system's close from the dialog.
  const ExportHold hold(dialog);
  progress.setWindowModality(Qt::NonModal);
  progress.setMinimumDuration(0);
  progress.show();

  std::atomic<int> done = 0;
  options.progress = [&done](double part) {
    done.store(static_cast<int>(part * kProgressSteps), std::memory_order_relaxed);
  };
  connect(&progress, &QProgressDialog::canceled, this, [this] { exporting.RequestStop(); });
  QTimer poll;
  poll.setInterval(kProgressPollMs);
  connect(&poll, &QTimer::timeout, this, [&] {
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

  audio::AudioOutcome outcome;
  const BackgroundWork::End end =
      exporting.Run({.work =
                         [&](std::stop_token stop) {
                           std::atomic<bool> cancel = false;
                           const std::stop_callback onStop(stop, [&cancel] { cancel = true; });
                           audio::RenderOptions render = options;
                           render.cancel = &cancel;
                           outcome = audio::RenderAudio(midi, outPath, render);
                         },
                     .failureMessage = kMsgCantWriteAudio,
                     .showMessage =
                         [&](std::string_view text) {
                           putAway();
                           surface.SetStatusText(std::string(kBlankAfterText, ' '));
                           surface.ShowMessage(text);
                         }});
  if (end == BackgroundWork::End::kAbandoned) {
    return;
  }
  putAway();
  if (end != BackgroundWork::End::kReturned) {
    return;
  }

  switch (outcome.result) {
    case audio::AudioResult::kOk:
      surface.SetStatusText(kStatusAudioReady);
      break;
    case audio::AudioResult::kCancelled:
      surface.SetStatusText(kStatusAudioCancelled);
      break;
    case audio::AudioResult::kCantWrite:
      surface.SetStatusText(std::string(kBlankAfterText, ' '));
      surface.ShowMessage(kMsgCantWriteAudio);
      break;
    default:
      surface.SetStatusText(std::string(kBlankAfterText, ' '));
      surface.ShowMessage(SoundMessage(outcome, soundFont));
      break;
  }
}

}  // namespace tonwrit
