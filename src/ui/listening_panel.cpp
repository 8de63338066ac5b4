/*
 * Plays the current MIDI data aloud and exports it as an audio file or as a page with its text.
 * Play and both exports begin with ReadyToSound, which fetches the MIDI bytes and a SoundFont or
 * ends the action. While music plays, a timer writes the clock into the status line and emits
 * PlaybackMoved, until EndPlayback puts the earlier status back. An export takes a path, plans the
 * render, asks MayRenderLong, and then works through RunExport on the shared exporting member,
 * which Stop asks to end. Results come back as status text or a message.
 */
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
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include "audio/audio_player.h"
#include "audio/audio_render.h"
#include "audio/audio_text.h"
#include "audio/export_plan.h"
#include "common/io/file_bytes.h"
#include "conversion/conversion_run.h"
#include "conversion/ensemble_document.h"
#include "conversion/playground.h"
#include "page/read_along_page.h"
#include "ui/modal_dialog.h"
#include "ui/render_export.h"
#include "ui/resources.h"
#include "ui/soundfont_setting.h"

namespace tonwrit {

namespace {

constexpr int kSecondsPerMinute = 60;
constexpr int kSecondsPerHour = 60 * kSecondsPerMinute;
// How often the status line follows the music.
constexpr int kPlaybackPollMs = 200;

// The file dialog's filter: the formats the synthesizer's file writer offers, WAV first.
QString AudioFilter() {
  QStringList filters;
  for (const audio::AudioFormat& format : audio::OfferedAudioFormats()) {
    const QString extension = QString::fromStdString(format.extension);
    // An extension of ".wav" becomes "WAV audio (*.wav)": mid(1) drops the dot for the label,
    // while the pattern keeps it. Qt's file dialogs expect the entries to be parted by ";;".
    filters.append(QStringLiteral("%1 audio (*%2)").arg(extension.mid(1).toUpper(), extension));
  }
  return filters.join(QStringLiteral(";;"));
}

// What a synthesizer that failed says; a chosen SoundFont it can't load is told as one that
// can't be read, as a missing one is.
std::string SoundMessage(const audio::AudioOutcome& outcome, const std::string& soundFont) {
  // With no SoundFont chosen by the user, a bad one came from the automatic lookup, and the
  // outcome's own message stands.
  if (outcome.result == audio::AudioResult::kBadSoundFont && !ChosenSoundFont().isEmpty()) {
    return audio::CantReadSoundFont(soundFont);
  }
  return outcome.message;
}

}  // namespace

// Rounds down, so a second shows once it has fully passed: 59.9 gives "0:59". With 0.0 as the
// first argument, std::max also turns a NaN into 0.
QString MinutesSeconds(double seconds) {
  return ClockText(static_cast<long long>(std::floor(std::max(0.0, seconds))));
}

// Hours appear from 3600 seconds on, and the leading figure is never padded: 65 gives "1:05". 3725
// gives "1:02:05", from 3725 / 3600 = 1, 3725 / 60 % 60 = 2 and 3725 % 60 = 5. Negative input
// counts as 0.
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

// The dialog and the surface are held by reference, so both must outlive the panel's use of them.
ListeningPanel::ListeningPanel(ModalDialog& dialog, RunSurface& surface, CurrentMidi currentMidi,
                               Document document)
    : QWidget(&dialog),
      dialog(dialog),
      surface(surface),
      currentMidi(std::move(currentMidi)),
      document(std::move(document)),
      playbackTimer(new QTimer(this)) {
  // The panel's controls must be in the dialog before the lookups by id below.
  dialog.AddPanel(*this, ListeningTemplate());
  connect(dialog.Item<QPushButton>(kIdcPlay), &QPushButton::clicked, this, &ListeningPanel::OnPlay);
  connect(dialog.Item<QPushButton>(kIdcStop), &QPushButton::clicked, this, &ListeningPanel::OnStop);
  connect(dialog.Item<QPushButton>(kIdcExportAudio), &QPushButton::clicked, this,
          &ListeningPanel::OnExportAudio);
  connect(dialog.Item<QPushButton>(kIdcExportPage), &QPushButton::clicked, this,
          &ListeningPanel::OnExportPage);
  // Sets just the interval; OnPlay starts the timer once the player has started.
  playbackTimer->setInterval(kPlaybackPollMs);
  connect(playbackTimer, &QTimer::timeout, this, &ListeningPanel::ShowPlaybackPosition);
  // "SoundFont...": a file of one's own, or the automatic lookup again.
  auto* soundFontButton = dialog.Item<QPushButton>(kIdcSoundFont);
  // The button is the menu's parent and so destroys it; setMenu alone would not take ownership.
  auto* soundFontMenu = new QMenu(soundFontButton);
  connect(soundFontMenu->addAction(QString::fromUtf8(kSoundFontChoose)), &QAction::triggered, this,
          [this] {
            // The constructor's parameter hides the member of the same name, and the lambda
            // captures just this, hence this->dialog.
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
  // The player goes first, while the panel's other members still exist, whatever order they are
  // declared in.
  player.reset();
}

// Looks the SoundFont up afresh and puts its path, or the reason none was found, on the buttons
// that depend on it. Call it after each change of the choice, or the tooltips go stale.
void ListeningPanel::ShowSoundFont() {
  const audio::SoundFontSearch soundFont = FindDesktopSoundFont();
  const QString soundFontTip =
      soundFont.ok()
          ? QString::fromUtf8(kSoundFontTip).arg(QFile::decodeName(soundFont.path.c_str()))
          : FromBytes(soundFont.Message());
  for (const int id : {kIdcPlay, kIdcExportAudio, kIdcExportPage, kIdcSoundFont}) {
    dialog.GetDlgItem(id)->setToolTip(soundFontTip);
  }
}

void ListeningPanel::Stop() {
  EndPlayback();
  exporting.RequestStop();
}

// An empty result tells the caller to return without a message of its own, since SoundFontToRender
// is handed the means to show one. The MIDI comes first, so no SoundFont is looked up when there
// is nothing to play.
std::optional<std::string> ListeningPanel::ReadyToSound(std::vector<std::uint8_t>& midi) {
  if (!currentMidi(midi)) {
    return std::nullopt;
  }
  return SoundFontToRender([this](std::string_view text) { surface.ShowMessage(text); });
}

void ListeningPanel::OnPlay() {
  std::vector<std::uint8_t> midi;
  const std::optional<std::string> soundFont = ReadyToSound(midi);
  if (!soundFont) {
    return;
  }
  // Made at the first Play and kept for later ones.
  if (!player) {
    player = std::make_unique<audio::AudioPlayer>();
  }
  // Play may be pressed while music is playing. The status line then holds the playback clock, and
  // saving that would make EndPlayback restore a stale clock instead of the text from before the
  // music.
  if (!playbackTimer->isActive()) {
    statusBeforePlayback = dialog.GetDlgItemText(kIdcStatus);
  }
  const audio::AudioOutcome started = player->Play(
      midi, {.soundFont = *soundFont, .drivers = audioDrivers, .outputFile = audioOutputFile});
  if (!started.ok()) {
    // Also ends the polling of an earlier playback that this Play was to replace.
    EndPlayback();
    surface.ShowMessage(SoundMessage(started, *soundFont));
    return;
  }
  playbackTimer->start();
  // Shows the clock at once instead of after the first timer interval.
  ShowPlaybackPosition();
}

void ListeningPanel::OnStop() {
  EndPlayback();
}

void ListeningPanel::ShowPlaybackPosition() {
  // The status line is the run's while it has the document; the music is looked at again after.
  if (document() == nullptr) {
    return;
  }
  const std::optional<PlaybackPosition> position = GetPlaybackPosition();
  if (!position) {
    // An output that gave out says why in the status line, once the music has ended.
    const audio::AudioOutcome outcome = player ? player->Outcome() : audio::AudioOutcome{};
    // The outcome is read before this call stops the player, and its message is set after it,
    // because EndPlayback restores the old status text and would overwrite the message.
    EndPlayback();
    if (!outcome.ok())
      surface.SetStatusText(outcome.message);
    return;
  }
  // The position is rounded down but the length to the nearest second: 61.6 shows as "1:01" for
  // the position and "1:02" for the length.
  surface.SetStatusText(ToBytes(QString::fromUtf8(kPlaybackText)
                                    .arg(MinutesSeconds(position->seconds),
                                         MinutesSeconds(std::round(position->lengthSeconds)))));
  emit PlaybackMoved(position->seconds);
}

// May be called with nothing playing. The running timer marks that the status line belongs to
// playback, so the saved text is put back once and a later status is left alone. PlaybackEnded is
// emitted in either case, so its receivers must bear repeats.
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

// Takes effect at the next Play, which hands both values to the player.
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
  // An empty tooltip gives no base name and so no proposal. Just the last suffix is replaced:
  // "a.b.mid" proposes "a.b.wav" in the same folder.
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
  // Asked before the status changes, so a refusal leaves the status line as it was.
  if (!MayRenderLong(dialog.Services(), &dialog, plan)) {
    return;
  }

  surface.SetStatusText(kStatusRenderingAudio);
  audio::AudioOutcome outcome;
  // The work refers to this call's locals and fills outcome, so it relies on RunExport not
  // returning while the work still runs.
  const BackgroundWork::End end = RunExport(
      exporting,
      {.window = &dialog,
       .keep = dialog.GetDlgItem(kIdOk),
       .label = QString::fromUtf8(kStatusRenderingAudio),
       .work =
           [&](const std::function<void(double)>& progress, const std::atomic<bool>& cancel) {
             // A copy takes the progress callback and the cancel flag, both of which belong to
             // this one run.
             audio::RenderOptions render = options;
             render.progress = progress;
             render.cancel = &cancel;
             outcome = audio::RenderAudio(midi, outPath, render);
           },
       .failureMessage = kMsgCantWriteAudio,
       .showMessage = [this](std::string_view text) { ShowFailure(text); }});
  // With another end the work may not have filled outcome, so it is not read.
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
      // Blanks replace the "rendering" text, which would otherwise stay after the failure.
      surface.SetStatusText(std::string(kBlankAfterText, ' '));
      surface.ShowMessage(kMsgCantWriteAudio);
      break;
    default:
      surface.SetStatusText(std::string(kBlankAfterText, ' '));
      surface.ShowMessage(SoundMessage(outcome, soundFont));
      break;
  }
}

// Shared by both exports: wipes the progress text from the status line before the message appears.
void ListeningPanel::ShowFailure(std::string_view text) {
  surface.SetStatusText(std::string(kBlankAfterText, ' '));
  surface.ShowMessage(text);
}

void ListeningPanel::OnExportPage() {
  std::vector<std::uint8_t> midi;
  const std::optional<std::string> soundFont = ReadyToSound(midi);
  if (!soundFont) {
    return;
  }
  // Asked after the file was written (or written again): the starts are that run's.
  const EnsembleDocument& written = *document();
  WrittenRun run{QFile::decodeName(written.GetPlayground().GetTextPath().c_str()),
                 written.WrittenStarts()};
  const std::optional<QString> chosen =
      dialog.Services().GetSaveFileName(&dialog, QString::fromUtf8(kPageSuffix),
                                        QString::fromUtf8(kPageFilter), PageBeside(run.textPath));
  if (chosen) {
    ExportPageTo(*chosen, std::move(midi), std::move(run), *soundFont);
  }
}

// Takes the MIDI bytes and the run by value, so the page is made from what OnExportPage collected
// before the file dialog opened.
void ListeningPanel::ExportPageTo(const QString& path, std::vector<std::uint8_t> midi,
                                  WrittenRun run, const std::string& soundFont) {
  const std::string outPath = QFile::encodeName(path).toStdString();
  page::PageOptions options;
  // The page's title is the text's file name with its extension, without the folder.
  options.title = ToBytes(QFileInfo(run.textPath).fileName());
  options.audio.soundFont = soundFont;
  audio::ExportPlan plan;
  if (const audio::AudioOutcome planned = page::PlanPage(midi, outPath, options.audio, &plan);
      !planned.ok()) {
    surface.ShowMessage(planned.message);
    return;
  }
  if (!MayRenderLong(dialog.Services(), &dialog, plan)) {
    return;
  }

  surface.SetStatusText(kStatusWritingPage);
  const std::string textPath = QFile::encodeName(run.textPath).toStdString();
  page::PageOutcome outcome;
  const BackgroundWork::End end = RunExport(
      exporting,
      {.window = &dialog,
       .keep = dialog.GetDlgItem(kIdOk),
       .label = QString::fromUtf8(kStatusWritingPage),
       .work =
           [&](const std::function<void(double)>& progress, const std::atomic<bool>& cancel) {
             // A book is read here, not on the GUI thread.
             FileBytes text;
             std::string error;
             // An unreadable text travels as kCantWrite with the message for reading, since the
             // work can report just through outcome. The reader's own error text is not passed on.
             if (ReadFileBytes(textPath, text, error) != FileRead::kRead) {
               outcome = {page::PageResult::kCantWrite, std::string(kMsgCantRead)};
               return;
             }
             // A view into text, not a copy, so text must live until WritePage has returned.
             const std::span<const std::uint8_t> bytes = text.Bytes();
             page::PageOptions write = options;
             write.audio.progress = progress;
             write.audio.cancel = &cancel;
             // The dialog keeps its starts for the Notes window: the page gets a copy.
             outcome = page::WritePage(
                 {.midi = midi,
                  .text = {reinterpret_cast<const char*>(bytes.data()), bytes.size()},
                  .tokenStarts = run.tokenStarts ? *run.tokenStarts : std::vector<TokenStarts>()},
                 outPath, write);
           },
       .failureMessage = page::kMsgCantWritePage,
       .showMessage = [this](std::string_view text) { ShowFailure(text); }});
  if (end != BackgroundWork::End::kReturned) {
    return;
  }
  // The status and failure callbacks are passed in, so the page's outcome is shown in the same
  // places as that of an audio export.
  ShowPageOutcome(
      outcome, soundFont, [this](std::string_view text) { surface.SetStatusText(text); },
      [this](std::string_view text) { ShowFailure(text); });
}

}  // namespace tonwrit
