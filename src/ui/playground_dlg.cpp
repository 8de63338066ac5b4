#include "ui/playground_dlg.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include "audio/audio_player.h"
#include "audio/audio_render.h"
#include "audio/audio_text.h"
#include "common/out_of_memory.h"
#include "conversion/ensemble_file.h"
#include "instruments/instrument_settings.h"
#include "ui/instrument_dlg.h"
#include "ui/notes_window.h"
#include "ui/resources.h"
#include "ui/run_relay.h"
#include "ui/soundfont_setting.h"

namespace tonwrit {

namespace {

// The status line is blanked with as many spaces as the text it replaces.
constexpr std::size_t kBlankAfterText = 21;
constexpr std::size_t kBlankAtAdd = 25;
constexpr int kSecondsPerMinute = 60;
// How often the status line follows the music, and the export's progress is shown.
constexpr int kPlaybackPollMs = 200;
constexpr int kProgressPollMs = 100;
constexpr int kProgressSteps = 1000;
// What a run could change or be changed by: disabled while it works.
constexpr std::array kHeldDuringRun{
    kIdcText, kIdcAdd,         kIdcEdit,      kIdcRemove,         kIdcLoad,  kIdcSave,   kIdcPlay,
    kIdcStop, kIdcExportAudio, kIdcShowNotes, kIdcInstrumentList, kIdcTempo, kIdcMarkers};

// While a run works: the controls in kHeldDuringRun are disabled and "&Generate MIDI file" reads
// "&Cancel"; afterwards all are as they were, the focus included.
class RunHold {
 public:
  RunHold(ModalDialog& dialog, RunRelay*& run, RunRelay& relay)
      : dialog(dialog),
        run(run),
        focused(dialog.focusWidget()),
        generateText(dialog.GetDlgItemText(kIdcGenerate)) {
    for (std::size_t i = 0; i < kHeldDuringRun.size(); ++i) {
      QWidget* control = dialog.GetDlgItem(kHeldDuringRun[i]);
      enabled[i] = control->isEnabled();
      control->setEnabled(false);
    }
    dialog.SetDlgItemText(kIdcGenerate, QString::fromUtf8(kCancelRunText));
    run = &relay;
  }
  RunHold(const RunHold&) = delete;
  RunHold& operator=(const RunHold&) = delete;
  ~RunHold() {
    run = nullptr;
    dialog.SetDlgItemText(kIdcGenerate, generateText);
    for (std::size_t i = 0; i < kHeldDuringRun.size(); ++i) {
      dialog.GetDlgItem(kHeldDuringRun[i])->setEnabled(enabled[i]);
    }
    if (focused != nullptr && dialog.focusWidget() != focused) {
      focused->setFocus(Qt::OtherFocusReason);
    }
  }

 private:
  ModalDialog& dialog;
  RunRelay*& run;
  const QPointer<QWidget> focused;
  const QString generateText;
  std::array<bool, kHeldDuringRun.size()> enabled{};
};

// The one local file (not a folder) that the data carries, if that is all it carries.
std::optional<QString> DroppedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) {
    return std::nullopt;
  }
  const QUrl url = data->urls().constFirst();
  if (!url.isLocalFile() || QFileInfo(url.toLocalFile()).isDir()) {
    return std::nullopt;
  }
  return url.toLocalFile();
}

// A tempo as typed: digits with up to two decimals after a point or comma, blanks around.
std::optional<Tempo> ParseTempo(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^(\\d{1,3})(?:[.,](\\d{1,2}))?$"));
  const QRegularExpressionMatch match = pattern.match(text.trimmed());
  if (!match.hasMatch()) {
    return std::nullopt;
  }
  const QString decimals = match.captured(2).leftJustified(2, QLatin1Char('0'));
  return Tempo::FromHundredths(match.captured(1).toLongLong() * 100 + decimals.toLongLong());
}

// The list shows the instrument's name, marked when its track carries the lyrics.
QString EntryText(const tnw_I_Filter& instrument) {
  QString entry = FromBytes(instrument.GetInstrumentName());
  if (instrument.GetLyrics()) {
    entry += QString::fromUtf8(kLyricsEntrySuffix);
  }
  return entry;
}

QString LengthText(AbsoluteTicks ticks, const std::optional<Tempo>& tempo) {
  const double seconds = TicksToSeconds(ticks, tempo);
  const auto whole = static_cast<long long>(std::lround(seconds));
  return QString::fromUtf8(kLengthText)
      .arg(QStringLiteral("%1:%2")
               .arg(whole / kSecondsPerMinute)
               .arg(whole % kSecondsPerMinute, 2, 10, QLatin1Char('0')))
      .arg(seconds, 0, 'f', 2)
      .arg(FromBytes(TempoText(tempo)));
}

// "m:ss", the seconds rounded down.
QString MinutesSeconds(double seconds) {
  const auto whole = static_cast<long long>(std::floor(std::max(0.0, seconds)));
  return QStringLiteral("%1:%2")
      .arg(whole / kSecondsPerMinute)
      .arg(whole % kSecondsPerMinute, 2, 10, QLatin1Char('0'));
}

// Free bytes where the file goes; as good as unlimited when that can't be told.
std::uint64_t FreeBytesFor(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path where(path);
  std::error_code error;
  const fs::space_info space =
      fs::space(where.has_parent_path() ? where.parent_path() : fs::path("."), error);
  return error ? UINT64_MAX : static_cast<std::uint64_t>(space.available);
}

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

cPlayground::cPlayground(UiServices& services)
    : ModalDialog(PlaygroundTemplate(), nullptr, services), m_hIcon(AppIcon()) {
  connect(Item<QPushButton>(kIdcText), &QPushButton::clicked, this, &cPlayground::OnText);
  connect(Item<QPushButton>(kIdcGenerate), &QPushButton::clicked, this, &cPlayground::OnGenerate);
  connect(Item<QPushButton>(kIdcAdd), &QPushButton::clicked, this, &cPlayground::OnAdd);
  connect(Item<QPushButton>(kIdcEdit), &QPushButton::clicked, this, &cPlayground::OnEdit);
  connect(Item<QPushButton>(kIdcRemove), &QPushButton::clicked, this, &cPlayground::OnRemove);
  connect(List(), &QListWidget::itemDoubleClicked, this, [this] { OnEdit(); });
  connect(Item<QPushButton>(kIdcLoad), &QPushButton::clicked, this, &cPlayground::OnLoad);
  connect(Item<QPushButton>(kIdcSave), &QPushButton::clicked, this, &cPlayground::OnSave);
  connect(Item<QPushButton>(kIdcPlay), &QPushButton::clicked, this, &cPlayground::OnPlay);
  connect(Item<QPushButton>(kIdcStop), &QPushButton::clicked, this, &cPlayground::OnStop);
  connect(Item<QPushButton>(kIdcExportAudio), &QPushButton::clicked, this,
          &cPlayground::OnExportAudio);
  connect(Item<QPushButton>(kIdcShowNotes), &QPushButton::clicked, this, &cPlayground::OnShowNotes);
  connect(this, &cPlayground::PlaybackMoved, this, [this](double seconds) {
    if (notesWindow != nullptr && notesWindow->isVisible())
      notesWindow->SetPlaybackSeconds(seconds);
  });
  // The desktop offers the Notes window, so its runs note where each track plays each token.
  playground.SetRecordTokenStarts(true);
  playbackTimer = new QTimer(this);
  playbackTimer->setInterval(kPlaybackPollMs);
  connect(playbackTimer, &QTimer::timeout, this, &cPlayground::ShowPlaybackPosition);
  Item<QLabel>(kIdcTempoLabel)->setBuddy(GetDlgItem(kIdcTempo));
  // A file dropped anywhere on the dialog counts, the tempo field included.
  GetDlgItem(kIdcTempo)->setAcceptDrops(false);
  setAcceptDrops(true);
}

// The player goes first: its audio driver's thread must end before anything else does.
cPlayground::~cPlayground() {
  player.reset();
  notesWindow.reset();
}

QListWidget* cPlayground::List() const {
  return Item<QListWidget>(kIdcInstrumentList);
}

bool cPlayground::OnInitDialog() {
  setWindowTitle(QString::fromUtf8(kPlaygroundCaption));
  setWindowIcon(m_hIcon);
  GetDlgItem(kIdcGenerate)->setEnabled(false);
  GetDlgItem(kIdcRemove)->setEnabled(false);
  GetDlgItem(kIdcText)->setFocus(Qt::OtherFocusReason);
  // Which SoundFont plays; the frame's menu, where it is chosen, can't change while this runs.
  const audio::SoundFontSearch soundFont = FindDesktopSoundFont();
  const QString soundFontTip =
      soundFont.ok()
          ? QString::fromUtf8(kSoundFontTip).arg(QFile::decodeName(soundFont.path.c_str()))
          : FromBytes(soundFont.Message());
  for (const int id : {kIdcPlay, kIdcExportAudio}) {
    GetDlgItem(id)->setToolTip(soundFontTip);
  }
  if (!startFile.isEmpty()) {
    TakeUpFile(startFile);
  }
  return false;
}

void cPlayground::showEvent(QShowEvent* event) {
  ModalDialog::showEvent(event);
  raise();
  activateWindow();
}

void cPlayground::hideEvent(QHideEvent* event) {
  // Minimising hides the window too (spontaneously); the music plays on then.
  if (!event->spontaneous()) {
    EndPlayback();
  }
  ModalDialog::hideEvent(event);
}

void cPlayground::dragEnterEvent(QDragEnterEvent* event) {
  if (run == nullptr && DroppedFile(event->mimeData())) {
    event->acceptProposedAction();
  }
}

void cPlayground::dropEvent(QDropEvent* event) {
  const std::optional<QString> path = DroppedFile(event->mimeData());
  if (!path || run != nullptr) {
    return;
  }
  event->acceptProposedAction();
  TakeUpFile(*path);
}

void cPlayground::keyPressEvent(QKeyEvent* event) {
  if (run != nullptr && event->matches(QKeySequence::Cancel)) {
    run->RequestStop();
    event->accept();
    return;
  }
  ModalDialog::keyPressEvent(event);
}

void cPlayground::OnOK() {
  if (run != nullptr) {
    run->RequestStop();
    endAfterRun = kIdOk;
    return;
  }
  ModalDialog::OnOK();
}

void cPlayground::OnCancel() {
  if (run != nullptr) {
    run->RequestStop();
    endAfterRun = kIdCancel;
    return;
  }
  ModalDialog::OnCancel();
}

void cPlayground::TakeUpFile(const QString& path) {
  if (QFileInfo(path).suffix().compare(QString::fromUtf8(kEnsembleSuffix), Qt::CaseInsensitive) ==
      0) {
    LoadEnsembleFrom(path);
  } else {
    ChooseText(path);
  }
}

void cPlayground::OnText() {
  const std::optional<QString> chosen =
      Services().GetOpenFileName(this, QStringLiteral("txt"), QString());
  if (chosen) {
    ChooseText(*chosen);
  }
}

void cPlayground::ChooseText(const QString& path) {
  playground.SetTextPath(QFile::encodeName(path).toStdString());
  SetStatusText(std::string(kBlankAfterText, ' '));
  SetDlgItemText(kIdcLength, QString());  // it was the length of the file before
  GetDlgItem(kIdcGenerate)->setEnabled(true);
  const QString midiPath = QFile::decodeName(QByteArray::fromStdString(playground.GetMidiPath()));
  SetDlgItemText(kIdcMidiPath, midiPath);
  GetDlgItem(kIdcMidiPath)->setToolTip(midiPath);
}

void cPlayground::OnLoad() {
  const std::optional<QString> chosen = Services().GetOpenFileName(
      this, QString::fromUtf8(kEnsembleSuffix), QString::fromUtf8(kEnsembleFilter));
  if (chosen) {
    LoadEnsembleFrom(*chosen);
  }
}

void cPlayground::LoadEnsembleFrom(const QString& path) {
  const Ensemble ensemble = ReadEnsembleFile(QFile::encodeName(path).toStdString());
  if (!ensemble.ok()) {
    ShowMessage(ensemble.error);
    return;
  }
  if (List()->count() > 0 &&
      !Services().AskYesNo(this,
                           QString::fromUtf8(kAskReplaceList).arg(QFileInfo(path).fileName()))) {
    return;
  }
  // Filter syntax errors show as the instrument dialog shows them.
  MessageBoxSink sink(Services(), this);
  LoadEnsemble(ensemble, playground,
               [&sink](std::size_t, const tnw_I_Filter&) -> MessageSink* { return &sink; });
  playground.RefreshList(*this);
  ListSetCurSel(0);
  UpdateListButtons();
  SetDlgItemText(kIdcTempo, ensemble.tempo ? FromBytes(ensemble.tempo->Text()) : QString());
  Item<QCheckBox>(kIdcMarkers)->setChecked(ensemble.markers);
  SetDlgItemText(kIdcLength, QString());
}

void cPlayground::OnSave() {
  std::optional<Tempo> tempo;
  if (playground.GetCount() == 0 || !ReadTempo(tempo)) {
    return;
  }
  const std::optional<QString> chosen = Services().GetSaveFileName(
      this, QString::fromUtf8(kEnsembleSuffix), QString::fromUtf8(kEnsembleFilter));
  if (!chosen) {
    return;
  }
  playground.SetTempo(tempo);
  playground.SetMarkers(Item<QCheckBox>(kIdcMarkers)->isChecked());
  if (WriteEnsembleFile(QFile::encodeName(*chosen).toStdString(), EnsembleOf(playground)) != kOk) {
    Services().ShowMessage(this,
                           QString::fromUtf8(kMsgCantSave).arg(QFileInfo(*chosen).fileName()));
  }
}

bool cPlayground::ReadTempo(std::optional<Tempo>& tempo) {
  const QString text = GetDlgItemText(kIdcTempo);
  if (text.trimmed().isEmpty()) {
    tempo.reset();
    return true;
  }
  tempo = ParseTempo(text);
  if (tempo) {
    return true;
  }
  Services().ShowMessage(this,
                         QString::fromUtf8(kMsgTempoRange).arg(kMinTempoBpm).arg(kMaxTempoBpm));
  auto* field = Item<QLineEdit>(kIdcTempo);
  field->setFocus(Qt::OtherFocusReason);
  field->selectAll();
  return false;
}

void cPlayground::UpdateListButtons() {
  const bool any = List()->count() > 0;
  for (const int id : {kIdcRemove, kIdcEdit, kIdcSave}) {
    GetDlgItem(id)->setEnabled(any);
  }
}

void cPlayground::OnAdd() {
  SetStatusText(std::string(kBlankAtAdd, ' '));
  if (playground.GetCount() >= kMaxInstruments) {
    return;
  }
  const std::uint32_t place = playground.GetCount();
  auto instrument = NewInstrument(static_cast<std::int32_t>(place));

  cInstrumentDlg dialog(nullptr, instrument.get(), Services());
  if (dialog.DoModal() != kIdOk || dialog.TakeInstrument() == nullptr) {
    return;  // the new instrument goes with its pointer
  }
  const std::string name = instrument->GetInstrumentName();
  if (playground.AddInstrument(std::move(instrument)) != kOk) {
    return;
  }
  List()->addItem(FromBytes(name));
  KeepLyricsIn(static_cast<int>(place));
  if (place == 0) {
    ListSetCurSel(0);
  }
  UpdateListButtons();
}

void cPlayground::OnEdit() {
  if (List()->count() == 0) {
    return;
  }
  const int index = ListGetCurSel();
  if (index < 0 || static_cast<std::uint32_t>(index) >= playground.GetCapacity()) {
    return;
  }
  tnw_I_Filter* instrument = playground.GetInstrument(static_cast<std::uint32_t>(index));
  if (instrument == nullptr) {
    return;
  }
  cInstrumentDlg dialog(nullptr, instrument, Services());
  if (dialog.DoModal() != kIdOk) {
    return;
  }
  List()->item(index)->setText(FromBytes(instrument->GetInstrumentName()));
  KeepLyricsIn(index);
  ListSetCurSel(index);
}

void cPlayground::OnRemove() {
  if (List()->count() == 0) {
    return;
  }
  const int index = ListGetCurSel();
  if (index < 0 || static_cast<std::uint32_t>(index) >= playground.GetCapacity() ||
      playground.GetInstrument(static_cast<std::uint32_t>(index)) == nullptr) {
    return;
  }
  if (playground.RemoveInstrument(static_cast<std::uint32_t>(index)) != kOk) {
    return;
  }
  playground.RefreshList(*this);
  if (List()->count() > 0) {
    ListSetCurSel(static_cast<int>(playground.GetCount()) - 1);
  }
  UpdateListButtons();
}

void cPlayground::OnGenerate() {
  // While the run works, the button reads "&Cancel".
  if (run != nullptr) {
    run->RequestStop();
    return;
  }
  Generate();
}

bool cPlayground::Generate() {
  std::optional<Tempo> tempo;
  if (run != nullptr || !ReadTempo(tempo)) {
    return false;
  }
  playground.SetTempo(tempo);
  playground.SetMarkers(Item<QCheckBox>(kIdcMarkers)->isChecked());
  SetDlgItemText(kIdcLength, QString());
  RunConversion();
  // Closed while it ran: whoever asked for the file gets none.
  if (endAfterRun) {
    EndDialog(*std::exchange(endAfterRun, std::nullopt));
    return false;
  }
  if (playground.GetLastOutcome() != RunOutcome::kWritten) {
    return false;
  }
  AbsoluteTicks length = 0;
  for (const TrackSummary& track : playground.GetLastTracks()) {
    length = std::max(length, track.endTime);
  }
  SetDlgItemText(kIdcLength, LengthText(length, tempo));
  generatedFrom = SettingsSnapshot();
  for (const int id : {kIdcPlay, kIdcStop, kIdcExportAudio, kIdcShowNotes}) {
    GetDlgItem(id)->setEnabled(true);
  }
  if (notesWindow != nullptr && notesWindow->isVisible()) {
    ShowNotes();
  }
  return true;
}

void cPlayground::RunConversion() {
  RunRelay relay(*this, List()->count(), ListGetCurSel());
  {
    const RunHold hold(*this, run, relay);
    QEventLoop waiting;
    std::jthread worker;
    try {
      // The run's last call, after all it queued, ends the wait.
      worker = std::jthread([&] {
        playground.OnGenerate(relay, relay);
        relay.Post([&waiting] { waiting.quit(); });
      });
    } catch (const std::system_error& e) {
      if (!IsOutOfMemory(e)) {
        throw;
      }
      // No memory for a thread: the run works here, and the window waits for it.
      playground.OnGenerate(relay, relay);
    }
    if (worker.joinable()) {
      waiting.exec();
      // The wait also ends when the application quits; the run stops then, and is waited for.
      relay.RequestStop();
      worker.join();
    }
    relay.Deliver();
  }
  // The list box follows the run now that it can take the focus again.
  relay.Replay(*this);
}

void cPlayground::OnShowNotes() {
  if (generatedFrom) {
    ShowNotes();
  }
}

void cPlayground::ShowNotes() {
  if (notesWindow == nullptr) {
    // A child of the dialog: a modal dialog leaves its own windows usable.
    notesWindow = std::make_unique<cNotesWindow>(this);
    connect(notesWindow.get(), &cNotesWindow::Failed, this,
            [this](const QString& message) { Services().ShowMessage(this, message); });
  }
  std::vector<TokenStarts> starts;
  for (const TrackSummary& track : playground.GetLastTracks()) {
    starts.push_back(track.tokenStarts);
  }
  // Read in the background: the window says so until the notes are there.
  notesWindow->OpenRun(QFile::decodeName(playground.GetMidiPath().c_str()),
                       QFile::decodeName(playground.GetTextPath().c_str()), std::move(starts));
  notesWindow->show();
  notesWindow->raise();
  notesWindow->activateWindow();
}

std::string cPlayground::SettingsSnapshot() const {
  const QFileInfo text(QFile::decodeName(playground.GetTextPath().c_str()));
  return playground.GetTextPath() + '\n' + std::to_string(text.lastModified().toMSecsSinceEpoch()) +
         ' ' + std::to_string(text.size()) + '\n' + ToBytes(GetDlgItemText(kIdcTempo).trimmed()) +
         '\n' + (Item<QCheckBox>(kIdcMarkers)->isChecked() ? "markers" : "") + '\n' +
         FormatEnsemble(EnsembleOf(playground));
}

bool cPlayground::CurrentMidi(std::vector<std::uint8_t>& midi) {
  // A file changed or removed behind the dialog's back is written again, too.
  if (generatedFrom == SettingsSnapshot() &&
      audio::ReadMidiFile(playground.GetMidiPath(), &midi).ok() && !midi.empty()) {
    return true;
  }
  if (!Generate()) {
    return false;
  }
  if (const audio::AudioOutcome read = audio::ReadMidiFile(playground.GetMidiPath(), &midi);
      !read.ok()) {
    ShowMessage(read.message);
    return false;
  }
  return true;
}

std::optional<std::string> cPlayground::ReadyToSound(std::vector<std::uint8_t>& midi) {
  if (!CurrentMidi(midi)) {
    return std::nullopt;
  }
  const audio::SoundFontSearch soundFont = FindDesktopSoundFont();
  if (!soundFont.ok()) {
    // A chosen file is the user's own: no advice to install one.
    ShowMessage(soundFont.chosen.empty() ? soundFont.Message() + kMsgSoundFontAdvice
                                         : soundFont.Message());
    return std::nullopt;
  }
  return soundFont.path;
}

void cPlayground::OnPlay() {
  std::vector<std::uint8_t> midi;
  const std::optional<std::string> soundFont = ReadyToSound(midi);
  if (!soundFont) {
    return;
  }
  if (!player) {
    player = std::make_unique<audio::AudioPlayer>();
  }
  if (!playbackTimer->isActive()) {
    statusBeforePlayback = GetDlgItemText(kIdcStatus);
  }
  const audio::AudioOutcome started = player->Play(
      midi, {.soundFont = *soundFont, .drivers = audioDrivers, .outputFile = audioOutputFile});
  if (!started.ok()) {
    EndPlayback();
    ShowMessage(SoundMessage(started, *soundFont));
    return;
  }
  playbackTimer->start();
  ShowPlaybackPosition();
}

void cPlayground::OnStop() {
  EndPlayback();
}

void cPlayground::ShowPlaybackPosition() {
  // The status line is the run's while it works; the music is looked at again after.
  if (run != nullptr) {
    return;
  }
  const std::optional<PlaybackPosition> position = GetPlaybackPosition();
  if (!position) {
    EndPlayback();
    return;
  }
  SetStatusText(ToBytes(QString::fromUtf8(kPlaybackText)
                            .arg(MinutesSeconds(position->seconds),
                                 MinutesSeconds(std::round(position->lengthSeconds)))));
  emit PlaybackMoved(position->seconds);
}

void cPlayground::EndPlayback() {
  if (player) {
    player->Stop();
  }
  if (playbackTimer->isActive()) {
    playbackTimer->stop();
    SetStatusText(ToBytes(statusBeforePlayback));
  }
  if (notesWindow != nullptr) {
    notesWindow->SetPlaybackSeconds(std::nullopt);
  }
}

std::optional<PlaybackPosition> cPlayground::GetPlaybackPosition() const {
  if (!player || !player->IsPlaying()) {
    return std::nullopt;
  }
  return PlaybackPosition{player->PositionSeconds(), player->LengthSeconds()};
}

void cPlayground::SetAudioOutput(std::vector<std::string> drivers, std::string outputFile) {
  audioDrivers = std::move(drivers);
  audioOutputFile = std::move(outputFile);
}

void cPlayground::OnExportAudio() {
  std::vector<std::uint8_t> midi;
  const std::optional<std::string> soundFont = ReadyToSound(midi);
  if (!soundFont) {
    return;
  }
  const std::optional<QString> chosen =
      Services().GetSaveFileName(this, QStringLiteral("wav"), AudioFilter());
  if (chosen) {
    ExportAudioTo(*chosen, midi, *soundFont);
  }
}

void cPlayground::ExportAudioTo(const QString& path, const std::vector<std::uint8_t>& midi,
                                const std::string& soundFont) {
  const std::string outPath = QFile::encodeName(path).toStdString();
  audio::AudioFormat format;
  if (const audio::AudioOutcome found = audio::FindAudioFormat(outPath, &format); !found.ok()) {
    ShowMessage(found.message);
    return;
  }
  audio::MidiTiming timing;
  if (const audio::AudioOutcome read = audio::MidiTiming::Read(midi, &timing); !read.ok()) {
    ShowMessage(read.message);
    return;
  }
  audio::RenderOptions options;
  options.soundFont = soundFont;
  const audio::AudioEstimate estimate = audio::EstimateAudio(timing, options);
  const std::uint64_t freeBytes = FreeBytesFor(outPath);
  const audio::AudioBudget budget = audio::CheckAudioBudget(estimate, freeBytes);
  if (budget != audio::AudioBudget::kFits &&
      !Services().AskYesNo(this,
                           QString::fromUtf8(kAskRenderLongAudio)
                               .arg(FromBytes(audio::FormatDuration(estimate.seconds)),
                                    FromBytes(audio::FormatBytes(estimate.bytes)),
                                    budget == audio::AudioBudget::kTooLong
                                        ? QStringLiteral("2 hours")
                                        : QStringLiteral("the %1 free")
                                              .arg(FromBytes(audio::FormatBytes(freeBytes)))))) {
    return;
  }

  SetStatusText(kStatusRenderingAudio);
  // Qt's own cancel button, in the program's language.
  QProgressDialog progress(this);
  progress.setWindowTitle(QString::fromUtf8(kAppTitle));
  progress.setLabelText(QString::fromUtf8(kStatusRenderingAudio));
  progress.setRange(0, kProgressSteps);
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  // Shown at once: while it renders, the dialog behind takes no clicks (a second export, OK).
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(0);
  progress.show();

  std::atomic<bool> cancel = false;
  std::atomic<int> done = 0;
  options.cancel = &cancel;
  options.progress = [&done](double part) {
    done.store(static_cast<int>(part * kProgressSteps), std::memory_order_relaxed);
  };
  connect(&progress, &QProgressDialog::canceled, this, [&cancel] { cancel = true; });
  QEventLoop rendering;
  QTimer poll;
  poll.setInterval(kProgressPollMs);
  connect(&poll, &QTimer::timeout, this, [&] {
    if (progress.wasCanceled()) {
      cancel = true;  // closed, or cancelled without the signal
    } else {
      progress.setValue(done.load(std::memory_order_relaxed));
    }
  });
  poll.start();

  audio::AudioOutcome outcome;
  bool noThread = false;
  try {
    // The render runs beside the event loop, which ends when the render posts its end.
    const std::jthread worker([&] {
      outcome = audio::RenderAudio(midi, outPath, options);
      QMetaObject::invokeMethod(&rendering, &QEventLoop::quit, Qt::QueuedConnection);
    });
    rendering.exec();
  } catch (const std::system_error& e) {
    if (!IsOutOfMemory(e)) {
      throw;
    }
    noThread = true;
  }
  poll.stop();
  progress.reset();
  if (noThread) {
    SetStatusText(std::string(kBlankAfterText, ' '));
    ShowMessage(kMsgNoMemory);
    return;
  }

  switch (outcome.result) {
    case audio::AudioResult::kOk:
      SetStatusText(kStatusAudioReady);
      break;
    case audio::AudioResult::kCancelled:
      SetStatusText(kStatusAudioCancelled);
      break;
    case audio::AudioResult::kCantWrite:
      SetStatusText(std::string(kBlankAfterText, ' '));
      ShowMessage(kMsgCantWriteAudio);
      break;
    default:
      SetStatusText(std::string(kBlankAfterText, ' '));
      ShowMessage(SoundMessage(outcome, soundFont));
      break;
  }
}

void cPlayground::SetStatusText(std::string_view text) {
  Item<QLabel>(kIdcStatus)->setText(FromBytes(text));
}

void cPlayground::ShowMessage(std::string_view text) {
  Services().ShowMessage(this, FromBytes(text));
}

void cPlayground::BeginWaitCursor() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
}

void cPlayground::EndWaitCursor() {
  QApplication::restoreOverrideCursor();
}

void cPlayground::ListResetContent() {
  List()->clear();
}

void cPlayground::ListInsertString(int index, std::string_view text) {
  const tnw_I_Filter* instrument =
      index < 0 ? nullptr : playground.GetInstrument(static_cast<std::uint32_t>(index));
  List()->insertItem(index, instrument != nullptr ? EntryText(*instrument) : FromBytes(text));
}

void cPlayground::KeepLyricsIn(int index) {
  const tnw_I_Filter* chosen = playground.GetInstrument(static_cast<std::uint32_t>(index));
  if (chosen == nullptr) {
    return;
  }
  if (!chosen->GetLyrics()) {
    List()->item(index)->setText(EntryText(*chosen));
    return;
  }
  // One track carries the lyrics: checking them in one instrument clears them in the others.
  for (int i = 0; i < List()->count(); ++i) {
    tnw_I_Filter* instrument = playground.GetInstrument(static_cast<std::uint32_t>(i));
    if (instrument == nullptr) {
      continue;
    }
    if (i != index) {
      instrument->SetLyrics(false);
    }
    List()->item(i)->setText(EntryText(*instrument));
  }
}

void cPlayground::ListSetFocus() {
  List()->setFocus(Qt::OtherFocusReason);
}

int cPlayground::ListGetCurSel() const {
  const QList<QListWidgetItem*> selected = List()->selectedItems();
  return selected.isEmpty() ? -1 : List()->row(selected.constFirst());
}

void cPlayground::ListSetCurSel(int index) {
  if (index < 0 || index >= List()->count()) {
    List()->clearSelection();
    return;
  }
  List()->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
}

}  // namespace tonwrit
