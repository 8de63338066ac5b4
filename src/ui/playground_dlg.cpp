#include "ui/playground_dlg.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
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
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include "audio/audio_render.h"
#include "conversion/ensemble_file.h"
#include "instruments/instrument_settings.h"
#include "ui/elided_label.h"
#include "ui/instrument_dlg.h"
#include "ui/notes_window.h"
#include "ui/open_midi.h"
#include "ui/resources.h"
#include "ui/run_hold.h"
#include "ui/run_relay.h"
#include "ui/window_hold.h"

namespace tonwrit {

namespace {

// A Notes window narrower than this is of little use: it then opens where it would anyway.
constexpr int kNarrowestNotesWindow = 480;
// An ensemble file takes no time to read: a read that takes this long shows its progress.
constexpr int kShowReadingAfterMs = 400;
constexpr char kStatusReadingEnsemble[] = "Read ensemble file...";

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

// The keys the Key box offers besides none: every signature from none to seven sharps, then
// to seven flats, major before minor.
std::vector<Key> OfferedKeys() {
  std::vector<Key> keys;
  for (const bool minor : {false, true}) {
    for (const char* tonic : minor ? std::array{"A", "E", "B", "F#", "C#", "G#", "D#", "A#", "D",
                                                "G", "C", "F", "Bb", "Eb", "Ab"}
                                   : std::array{"C", "G", "D", "A", "E", "B", "F#", "C#", "F", "Bb",
                                                "Eb", "Ab", "Db", "Gb", "Cb"}) {
      keys.push_back(*ParseKey(std::string(tonic) + (minor ? " minor" : " major")));
    }
  }
  return keys;
}

// The list shows the instrument's name, marked when its track carries the lyrics, and when the
// last run left its filter OFF (the next run starts it so: silent until an ON item).
QString EntryText(const tnw_I_Filter& instrument) {
  QString entry = FromBytes(instrument.GetInstrumentName());
  if (instrument.GetLyrics()) {
    entry += QString::fromUtf8(kLyricsEntrySuffix);
  }
  if (!instrument.IsFilterSounding()) {
    entry += QString::fromUtf8(kFilterOffEntrySuffix);
  }
  return entry;
}

QString LengthText(AbsoluteTicks ticks, const std::optional<Tempo>& tempo) {
  const double seconds = TicksToSeconds(ticks, tempo);
  return QString::fromUtf8(kLengthText)
      .arg(ClockText(std::llround(seconds)))
      .arg(seconds, 0, 'f', 2)
      .arg(FromBytes(TempoText(tempo)));
}

}  // namespace

cPlayground::cPlayground(UiServices& services)
    : ModalDialog(PlaygroundTemplate(), nullptr, services),
      document(std::make_unique<EnsembleDocument>()),
      m_hIcon(AppIcon()) {
  connect(Item<QPushButton>(kIdcText), &QPushButton::clicked, this, &cPlayground::OnText);
  connect(Item<QPushButton>(kIdcGenerate), &QPushButton::clicked, this, &cPlayground::OnGenerate);
  connect(Item<QPushButton>(kIdcAdd), &QPushButton::clicked, this, &cPlayground::OnAdd);
  connect(Item<QPushButton>(kIdcEdit), &QPushButton::clicked, this, &cPlayground::OnEdit);
  connect(Item<QPushButton>(kIdcRemove), &QPushButton::clicked, this, &cPlayground::OnRemove);
  connect(List(), &QListWidget::itemDoubleClicked, this, [this] { OnEdit(); });
  // The frame is the list's sibling, not its parent: its letter is passed on here.
  GetDlgItem(kIdcInstrumentsGroup)->installEventFilter(this);
  auto* reset = new QAction(QString::fromUtf8(kResetFilterStates), List());
  connect(reset, &QAction::triggered, this, &cPlayground::OnResetFilterStates);
  List()->addAction(reset);
  List()->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(Item<QPushButton>(kIdcLoad), &QPushButton::clicked, this, &cPlayground::OnLoad);
  connect(Item<QPushButton>(kIdcSave), &QPushButton::clicked, this, &cPlayground::OnSave);
  // The column "Music" comes after the controls above, in the tab order too.
  listening = std::make_unique<ListeningPanel>(
      *this, *this, [this](std::vector<std::uint8_t>& midi) { return CurrentMidi(midi); },
      [this]() -> const EnsembleDocument* { return document.get(); });
  // OK, made before the column, is tabbed to after it: the last control in reading order.
  setTabOrder(GetDlgItem(kIdcSoundFont), GetDlgItem(kIdOk));
  connect(Item<QPushButton>(kIdcShowNotes), &QPushButton::clicked, this, &cPlayground::OnShowNotes);
  connect(Item<QPushButton>(kIdcExportScore), &QPushButton::clicked, this,
          &cPlayground::OnExportScore);
  connect(listening.get(), &ListeningPanel::PlaybackMoved, this, &cPlayground::PlaybackMoved);
  connect(this, &cPlayground::PlaybackMoved, this, [this](double seconds) {
    if (notesWindow != nullptr && notesWindow->isVisible())
      notesWindow->SetPlaybackSeconds(seconds);
  });
  connect(listening.get(), &ListeningPanel::PlaybackEnded, this, [this] {
    if (notesWindow != nullptr)
      notesWindow->SetPlaybackSeconds(std::nullopt);
  });
  // The desktop offers the Notes window, so its runs note where each track plays each token.
  document->GetPlayground().SetRecordTokenStarts(true);
  Item<QLabel>(kIdcTempoLabel)->setBuddy(GetDlgItem(kIdcTempo));
  Item<QLabel>(kIdcMeterLabel)->setBuddy(GetDlgItem(kIdcMeter));
  Item<QLabel>(kIdcKeyLabel)->setBuddy(GetDlgItem(kIdcKey));
  Item<QLineEdit>(kIdcMeter)->setPlaceholderText(QStringLiteral("4/4"));
  auto* keys = Item<QComboBox>(kIdcKey);
  keys->addItem(QString::fromUtf8(kNoneEntry));
  for (const Key& key : OfferedKeys()) {
    keys->addItem(FromBytes(key.Text()));
  }
  // A file dropped anywhere on the dialog counts, the tempo field included.
  GetDlgItem(kIdcTempo)->setAcceptDrops(false);
  GetDlgItem(kIdcMeter)->setAcceptDrops(false);
  setAcceptDrops(true);

  // Each field of the ensemble is the document's at once, and moves the change mark.
  for (const int id : {kIdcTempo, kIdcMeter}) {
    connect(Item<QLineEdit>(id), &QLineEdit::textChanged, this, &cPlayground::FieldsEdited);
  }
  for (const int id : {kIdcMarkers, kIdcTidyNotes}) {
    connect(Item<QCheckBox>(id), &QCheckBox::toggled, this, &cPlayground::FieldsEdited);
  }
  connect(keys, &QComboBox::currentIndexChanged, this, &cPlayground::FieldsEdited);
  // A length too long for its line keeps its start (the clock) and shows whole when rested on.
  Item<ElidedLabel>(kIdcLength)->SetElideMode(Qt::ElideRight);
  // A long name loses its middle, so that the lyrics' mark stays in sight.
  List()->setTextElideMode(Qt::ElideMiddle);

  // Larger than its template, the list and the path line take the room; the rest keeps its size.
  designSize = size();
  setMinimumSize(designSize);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  for (QObject* child : children()) {
    if (auto* widget = qobject_cast<QWidget*>(child); widget != nullptr && !widget->isWindow()) {
      designGeometry.emplace_back(widget, widget->geometry());
    }
  }
  setSizeGripEnabled(true);  // placed by the dialog itself
  document->SetFields(FieldsShown());
  document->MarkUnchanged();
  UpdateTitle();
}

// The player goes first: its audio driver's thread must end before anything else does.
cPlayground::~cPlayground() {
  listening.reset();
  notesWindow.reset();
}

QListWidget* cPlayground::List() const {
  return Item<QListWidget>(kIdcInstrumentList);
}

bool cPlayground::OnInitDialog() {
  document->MarkUnchanged();
  UpdateTitle();
  setWindowIcon(m_hIcon);
  GetDlgItem(kIdcGenerate)->setEnabled(false);
  GetDlgItem(kIdcRemove)->setEnabled(false);
  GetDlgItem(kIdcText)->setFocus(Qt::OtherFocusReason);
  listening->ShowSoundFont();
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
    listening->Stop();
    if (notesWindow != nullptr) {
      notesWindow->StopExport();
    }
  }
  ModalDialog::hideEvent(event);
}

void cPlayground::dragEnterEvent(QDragEnterEvent* event) {
  if (DroppedFile(event->mimeData())) {
    event->acceptProposedAction();
  }
}

void cPlayground::dropEvent(QDropEvent* event) {
  const std::optional<QString> path = DroppedFile(event->mimeData());
  if (!path) {
    return;
  }
  event->acceptProposedAction();
  TakeUpFile(*path);
}

void cPlayground::done(int result) {
  // OK, Cancel and closing alike: while an ensemble file is read, they give the read up.
  if (loading.Busy()) {
    loading.RequestStop();
    return;
  }
  if (RunHasDocument()) {
    conversion.RequestStop();
    endAfterRun = result;
    return;
  }
  if (!MayClose()) {
    return;
  }
  ModalDialog::done(result);
}

bool cPlayground::MayClose() {
  if (!EnsembleChanged()) {
    return true;
  }
  switch (Services().AskSaveChanges(this, QString::fromUtf8(kAskSaveEnsemble))) {
    case SaveAnswer::kSave:
      return SaveEnsemble();
    case SaveAnswer::kDiscard:
      return true;
    case SaveAnswer::kCancel:
      break;
  }
  return false;
}

bool cPlayground::eventFilter(QObject* watched, QEvent* event) {
  if (watched == GetDlgItem(kIdcInstrumentsGroup) && event->type() == QEvent::Shortcut) {
    List()->setFocus(Qt::ShortcutFocusReason);
    return true;
  }
  return ModalDialog::eventFilter(watched, event);
}

void cPlayground::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const bool plain =
      event->modifiers() == Qt::NoModifier ||
      ((event->modifiers() & Qt::KeypadModifier) != 0 && event->key() == Qt::Key_Enter);
  // A button takes Enter itself; anything else would press OK and end the dialog.
  if (enter && plain && qobject_cast<QPushButton*>(focusWidget()) == nullptr) {
    if (focusWidget() == List()) {
      OnEdit();
    }
    event->accept();
    return;
  }
  ModalDialog::keyPressEvent(event);
}

void cPlayground::resizeEvent(QResizeEvent* event) {
  ModalDialog::resizeEvent(event);
  if (designGeometry.empty()) {
    return;
  }
  const int dx = std::max(0, width() - designSize.width());
  const int dy = std::max(0, height() - designSize.height());
  const DialogUnits units(font());
  // The template's landmarks: the instruments' frame, and the column right of the list.
  const QRect instruments = units.Rect(123, 38, 113, 86);
  const int rightOfList = units.X(181);
  for (const auto& [widget, at] : designGeometry) {
    QRect place = at;
    if (widget == List() || at == instruments) {
      place.setSize(at.size() + QSize(dx, dy));  // the list and its frame grow
    } else if (widget == GetDlgItem(kIdcMidiPath)) {
      place.setWidth(at.width() + dx);
    } else if (at.left() < instruments.left()) {
      // The left column stays, but for the line at the bottom, which stays centred.
      if (at.top() >= units.Y(170)) {
        place.translate(dx / 2, dy);
      }
    } else {
      place.translate(at.left() >= rightOfList ? dx : 0, at.top() >= instruments.bottom() ? dy : 0);
    }
    widget->setGeometry(place);
  }
  UpdateEntryTips();
}

void cPlayground::TakeUpFile(const QString& path) {
  if (IsMidiFile(path)) {
    ShowMidiFile(notesWindow, this, Services(), path);
    return;
  }
  if (QFileInfo(path).suffix().compare(QString::fromUtf8(kEnsembleSuffix), Qt::CaseInsensitive) ==
      0) {
    LoadEnsembleFrom(path);
  } else {
    ChooseText(path);
  }
}

void cPlayground::OnText() {
  const std::optional<QString> chosen = Services().GetOpenFileName(
      this, QStringLiteral("txt"), QString(),
      GetPlayground().GetTextPath().empty() ? QString() : BesideText(QStringLiteral("txt")));
  if (chosen) {
    ChooseText(*chosen);
  }
}

void cPlayground::ChooseText(const QString& path) {
  Playground& playground = document->GetPlayground();
  playground.SetTextPath(QFile::encodeName(path).toStdString());
  SetStatusText(std::string(kBlankAfterText, ' '));
  SetDlgItemText(kIdcLength, QString());  // it was the length of the file before
  GetDlgItem(kIdcGenerate)->setEnabled(true);
  const QString midiPath = QFile::decodeName(QByteArray::fromStdString(playground.GetMidiPath()));
  SetDlgItemText(kIdcMidiPath, midiPath);
  GetDlgItem(kIdcMidiPath)->setToolTip(midiPath);
}

void cPlayground::OnLoad() {
  const QString start = document->GetPath().empty() ? BesideText(QString::fromUtf8(kEnsembleSuffix))
                                                    : GetEnsemblePath();
  const std::optional<QString> chosen = Services().GetOpenFileName(
      this, QString::fromUtf8(kEnsembleSuffix), QString::fromUtf8(kEnsembleFilter), start);
  if (chosen) {
    LoadEnsembleFrom(*chosen);
  }
}

std::optional<Ensemble> cPlayground::ReadEnsemble(const QString& path) {
  // Qt's own cancel button, as the exports' progress has. A dialog destroyed during the wait
  // takes its child along: the pointer is then let go.
  auto owned = std::make_unique<QProgressDialog>(this);
  const QPointer<QProgressDialog> alive(owned.get());
  QProgressDialog& progress = *owned;
  progress.setWindowTitle(QString::fromUtf8(kAppTitle));
  progress.setLabelText(QString::fromUtf8(kStatusReadingEnsemble));
  progress.setRange(0, 0);  // how much is still to come is not known
  progress.setMinimumDuration(kShowReadingAfterMs);
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  progress.setWindowModality(Qt::NonModal);
  QTimer showLater;
  showLater.setSingleShot(true);
  connect(&showLater, &QTimer::timeout, &progress, &QProgressDialog::show);
  showLater.start(kShowReadingAfterMs);
  // Cancel, Escape there and its closing alike.
  const auto giveUp = [this] { loading.RequestStop(); };
  connect(&progress, &QProgressDialog::canceled, this, giveUp);
  connect(&progress, &QDialog::rejected, this, giveUp);
  const WindowHold hold(*this, {});

  const std::string file = QFile::encodeName(path).toStdString();
  std::optional<Ensemble> read;
  const BackgroundWork::End end =
      loading.Run({.work = [&](std::stop_token stop) { read = ReadEnsembleFile(file, stop); },
                   .failureMessage = kMsgNoMemory,
                   .showMessage =
                       [&](std::string_view text) {
                         progress.reset();
                         ShowMessage(text);
                       }});
  if (end == BackgroundWork::End::kAbandoned) {
    if (alive == nullptr) {
      static_cast<void>(owned.release());  // deleted with its parent
    }
    return std::nullopt;
  }
  if (end != BackgroundWork::End::kReturned) {
    return std::nullopt;
  }
  return read;
}

void cPlayground::LoadEnsembleFrom(const QString& path) {
  // A file that never ends (a named pipe) is read while the dialog goes on answering.
  const std::optional<Ensemble> read = ReadEnsemble(path);
  if (!read) {
    return;  // given up, or the dialog went meanwhile
  }
  const Ensemble& ensemble = *read;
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
  document->Load(ensemble, QFile::encodeName(path).toStdString(),
                 [&sink](std::size_t, const tnw_I_Filter&) -> MessageSink* { return &sink; });
  GetPlayground().RefreshList(*this);
  ListSetCurSel(0);
  UpdateListButtons();
  ShowFields();
  SetDlgItemText(kIdcLength, QString());
  UpdateEntryTips();
  UpdateTitle();
}

void cPlayground::ShowFields() {
  // Each field tells the document as it changes: at the end they read as the document does.
  const EnsembleFields fields = document->GetFields();
  SetDlgItemText(kIdcTempo, FromBytes(fields.tempo));
  Item<QCheckBox>(kIdcMarkers)->setChecked(fields.markers);
  SetDlgItemText(kIdcMeter, FromBytes(fields.meter));
  ShowKey(ParseKey(fields.key));
  Item<QCheckBox>(kIdcTidyNotes)->setChecked(fields.tidyNotes);
}

void cPlayground::OnSave() {
  static_cast<void>(SaveEnsemble());
}

bool cPlayground::SaveEnsemble() {
  if (GetPlayground().GetCount() == 0 || !ReadMusicFields()) {
    return false;
  }
  const QString proposed = document->GetPath().empty()
                               ? BesideText(QString::fromUtf8(kEnsembleSuffix))
                               : GetEnsemblePath();
  const std::optional<QString> chosen = Services().GetSaveFileName(
      this, QString::fromUtf8(kEnsembleSuffix), QString::fromUtf8(kEnsembleFilter), proposed);
  if (!chosen) {
    return false;
  }
  if (document->Save(QFile::encodeName(*chosen).toStdString()) != kOk) {
    Services().ShowMessage(this,
                           QString::fromUtf8(kMsgCantSave).arg(QFileInfo(*chosen).fileName()));
    return false;
  }
  UpdateTitle();
  return true;
}

QString cPlayground::BesideText(const QString& suffix) const {
  const std::string& textPath = GetPlayground().GetTextPath();
  if (textPath.empty()) {
    return {};
  }
  const QFileInfo text(QFile::decodeName(textPath.c_str()));
  return text.dir().filePath(text.completeBaseName() + QLatin1Char('.') + suffix);
}

void cPlayground::UpdateTitle() {
  const QString name = document->GetPath().empty() ? QString::fromUtf8(kUntitled)
                                                   : QFileInfo(GetEnsemblePath()).fileName();
  setWindowTitle(QString::fromUtf8(kPlaygroundTitle)
                     .arg(name, QString::fromUtf8(kPlaygroundCaption).trimmed()));
  setWindowModified(EnsembleChanged());
}

EnsembleFields cPlayground::FieldsShown() const {
  const auto* keys = Item<QComboBox>(kIdcKey);
  // Every entry but the first, "(none)", is a key's own text.
  return {.tempo = ToBytes(GetDlgItemText(kIdcTempo).trimmed()),
          .meter = ToBytes(GetDlgItemText(kIdcMeter).trimmed()),
          .key = keys->currentIndex() > 0 ? ToBytes(keys->currentText()) : std::string(),
          .markers = Item<QCheckBox>(kIdcMarkers)->isChecked(),
          .tidyNotes = Item<QCheckBox>(kIdcTidyNotes)->isChecked()};
}

void cPlayground::FieldsEdited() {
  document->SetFields(FieldsShown());
  UpdateTitle();
}

bool cPlayground::ReadMusicFields() {
  int field = 0;
  QString message;
  switch (document->ApplyFields()) {
    case FieldFault::kNone:
      return true;
    case FieldFault::kTempo:
      field = kIdcTempo;
      message = QString::fromUtf8(kMsgTempoRange).arg(kMinTempoBpm).arg(kMaxTempoBpm);
      break;
    case FieldFault::kMeter:
      field = kIdcMeter;
      message = QString::fromUtf8(kMsgMeterRange);
      break;
  }
  Services().ShowMessage(this, message);
  auto* edit = Item<QLineEdit>(field);
  edit->setFocus(Qt::OtherFocusReason);
  edit->selectAll();
  return false;
}

void cPlayground::ShowKey(const std::optional<Key>& key) {
  auto* keys = Item<QComboBox>(kIdcKey);
  if (!key) {
    keys->setCurrentIndex(0);
    return;
  }
  const QString text = FromBytes(key->Text());
  // A key written another way than the box offers (G# major) is added, so that it is kept.
  if (keys->findText(text) < 0) {
    keys->addItem(text);
  }
  keys->setCurrentIndex(keys->findText(text));
}

void cPlayground::UpdateListButtons() {
  const bool any = List()->count() > 0;
  for (const int id : {kIdcRemove, kIdcEdit, kIdcSave}) {
    GetDlgItem(id)->setEnabled(any);
  }
}

void cPlayground::OnAdd() {
  SetStatusText(std::string(kBlankAtAdd, ' '));
  Playground& playground = document->GetPlayground();
  if (playground.GetCount() >= kMaxInstruments) {
    return;
  }
  const std::uint32_t place = playground.GetCount();
  auto instrument = NewInstrument(static_cast<std::int32_t>(place));

  cInstrumentDlg dialog(nullptr, instrument.get(), Services());
  dialog.SetTextPath(playground.GetTextPath());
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
  UpdateEntryTips();
  UpdateTitle();
}

void cPlayground::OnEdit() {
  if (List()->count() == 0) {
    return;
  }
  const int index = ListGetCurSel();
  const Playground& playground = GetPlayground();
  if (index < 0 || static_cast<std::uint32_t>(index) >= playground.GetCapacity()) {
    return;
  }
  tnw_I_Filter* instrument = playground.GetInstrument(static_cast<std::uint32_t>(index));
  if (instrument == nullptr) {
    return;
  }
  cInstrumentDlg dialog(nullptr, instrument, Services());
  dialog.SetTextPath(playground.GetTextPath());
  if (dialog.DoModal() != kIdOk) {
    return;
  }
  List()->item(index)->setText(FromBytes(instrument->GetInstrumentName()));
  KeepLyricsIn(index);
  ListSetCurSel(index);
  UpdateEntryTips();
  UpdateTitle();
}

void cPlayground::OnRemove() {
  if (List()->count() == 0) {
    return;
  }
  const int index = ListGetCurSel();
  Playground& playground = document->GetPlayground();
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
  UpdateEntryTips();
  UpdateTitle();
}

void cPlayground::OnResetFilterStates() {
  if (RunHasDocument()) {
    return;
  }
  document->GetPlayground().ResetFilterStates();
  UpdateEntryTexts();
}

void cPlayground::UpdateEntryTexts() {
  const Playground& playground = GetPlayground();
  for (int row = 0; row < List()->count(); ++row) {
    if (const tnw_I_Filter* instrument =
            playground.GetInstrument(static_cast<std::uint32_t>(row))) {
      List()->item(row)->setText(EntryText(*instrument));
    }
  }
  UpdateEntryTips();
}

void cPlayground::OnGenerate() {
  // While the run has the document, the button reads "&Cancel".
  if (RunHasDocument()) {
    conversion.RequestStop();
    return;
  }
  Generate();
}

bool cPlayground::Generate(RunScore* score) {
  if (!ReadMusicFields()) {
    return false;
  }
  const std::optional<Tempo> tempo = GetPlayground().GetTempo();
  SetDlgItemText(kIdcLength, QString());
  const BackgroundWork::End end = RunConversion(score);
  if (end == BackgroundWork::End::kAbandoned) {
    return false;  // the dialog is gone
  }
  // Closed while it ran: whoever asked for the file gets none.
  if (endAfterRun) {
    EndDialog(*std::exchange(endAfterRun, std::nullopt));
    return false;
  }
  if (end != BackgroundWork::End::kReturned ||
      GetPlayground().GetLastOutcome() != RunOutcome::kWritten) {
    return false;
  }
  AbsoluteTicks length = 0;
  for (const TrackSummary& track : GetPlayground().GetLastTracks()) {
    length = std::max(length, track.endTime);
  }
  SetDlgItemText(kIdcLength, LengthText(length, tempo));
  document->NoteWritten();
  for (const int id :
       {kIdcPlay, kIdcStop, kIdcExportAudio, kIdcExportPage, kIdcShowNotes, kIdcExportScore}) {
    GetDlgItem(id)->setEnabled(true);
  }
  if (notesWindow != nullptr && notesWindow->isVisible()) {
    ShowNotes(false);
  }
  return true;
}

BackgroundWork::End cPlayground::RunConversion(RunScore* score) {
  // The run orders the list anew: the chosen instrument stays chosen wherever it goes.
  const int selected = ListGetCurSel();
  const tnw_I_Filter* chosen =
      selected < 0 ? nullptr : GetPlayground().GetInstrument(static_cast<std::uint32_t>(selected));
  RunRelay relay(*this, List()->count(), selected);
  BackgroundWork::End end = BackgroundWork::End::kReturned;
  {
    const RunHold hold(*this, conversion);
    // The run has the document for its length: the window reaches none of it meanwhile.
    std::unique_ptr<EnsembleDocument> lent = std::move(document);
    Playground& playground = lent->GetPlayground();
    end = conversion.Run(
        {.work =
             [&](std::stop_token stop) {
               const std::stop_callback cancel(stop, [&relay] { relay.RequestStop(); });
               playground.SetScore(score);
               playground.OnGenerate(relay, relay);
               playground.SetScore(nullptr);
               // The MIDI file stays when its score cannot be written.
               if (score != nullptr && playground.GetLastOutcome() == RunOutcome::kWritten) {
                 relay.SetStatusText(kStatusWritingScore);
                 if (score->Write() == kOk) {
                   relay.SetStatusText(kStatusScoreReady);
                 } else {
                   relay.SetStatusText(kStatusReady);
                   relay.ShowMessage(kMsgCantWriteScore);
                 }
               }
             },
         .failureMessage = kMsgCantWrite,
         .showMessage = [&relay](std::string_view text) { relay.Fail(text); },
         // No memory for a thread: the run works here, and the window waits for it.
         .withoutThread = BackgroundWork::WithoutThread::kWorkHere});
    if (end == BackgroundWork::End::kAbandoned) {
      return end;  // the dialog is gone: the document goes with this call
    }
    document = std::move(lent);
    relay.Deliver();
  }
  // The list box follows the run now that it can take the focus again.
  relay.Replay(*this);
  const Playground& playground = GetPlayground();
  for (std::uint32_t row = 0; chosen != nullptr && row < playground.GetCount(); ++row) {
    if (playground.GetInstrument(row) == chosen) {
      List()->setCurrentRow(static_cast<int>(row), QItemSelectionModel::ClearAndSelect);
    }
  }
  // The filters the run left, and the order it made, which the file would keep.
  UpdateEntryTexts();
  UpdateTitle();
  return end;
}

void cPlayground::OnExportScore() {
  // Offered beside the text, named as the text.
  const std::optional<QString> chosen = Services().GetSaveFileName(
      this, QString::fromUtf8(kScoreSuffix), QString::fromUtf8(kScoreFilter),
      BesideText(QString::fromUtf8(kScoreSuffix)));
  if (chosen) {
    ExportScoreTo(*chosen);
  }
}

bool cPlayground::ExportScoreTo(QString path) {
  // A name without a score's extension gets one, rather than a file no reader knows.
  if (!IsScoreFileName(ToBytes(path))) {
    path += QLatin1Char('.') + QString::fromUtf8(kScoreSuffix);
  }
  if (!ReadMusicFields()) {
    return false;
  }
  const Playground& playground = GetPlayground();
  RunScoreFacts facts = ScoreFactsOf(
      playground,
      ToBytes(QFileInfo(QFile::decodeName(playground.GetTextPath().c_str())).fileName()));
  ScoreRequest request;
  request.path = QFile::encodeName(path).toStdString();
  RunScore score(std::move(request), std::move(facts));
  return Generate(&score);
}

void cPlayground::OnShowNotes() {
  if (document->Written()) {
    ShowNotes(true);
  }
}

void cPlayground::ShowNotes(bool toFront) {
  if (notesWindow == nullptr) {
    // A child of the dialog: a modal dialog leaves its own windows usable.
    notesWindow = std::make_unique<NotesWindow>(this, &Services());
    connect(notesWindow.get(), &NotesWindow::Failed, this,
            [this](const QString& message) { Services().ShowMessage(this, message); });
    // One music at a time: each player ends the other's.
    connect(notesWindow.get(), &NotesWindow::PlaybackStarted, listening.get(),
            &ListeningPanel::OnStop);
    connect(this, &cPlayground::PlaybackMoved, notesWindow.get(), &NotesWindow::YieldPlayback);
  }
  // Read in the background: the window says so until the notes are there.
  const Playground& playground = GetPlayground();
  notesWindow->OpenRunShared(QFile::decodeName(playground.GetMidiPath().c_str()),
                             QFile::decodeName(playground.GetTextPath().c_str()),
                             document->WrittenStarts());
  if (!notesWindow->isVisible()) {
    PlaceNotesWindow();
    notesWindow->show();
  } else if (!toFront) {
    return;  // a run refreshed it: the user's window keeps the focus
  }
  notesWindow->raise();
  notesWindow->activateWindow();
}

void cPlayground::PlaceNotesWindow() {
  const QScreen* shown = screen();
  if (shown == nullptr) {
    return;
  }
  const QRect room = shown->availableGeometry();
  const QRect dialogFrame = frameGeometry();
  // Before it is first shown the window has no frame yet: its size stands for it.
  const QSize notesSize = notesWindow->frameGeometry().size().expandedTo(notesWindow->size());
  const int top = std::clamp(dialogFrame.top(), room.top(),
                             std::max(room.top(), room.bottom() + 1 - notesSize.height()));
  const int rightRoom = room.right() - dialogFrame.right();
  const int leftRoom = dialogFrame.left() - room.left();
  if (notesSize.width() <= rightRoom) {
    notesWindow->move(dialogFrame.right() + 1, top);
  } else if (notesSize.width() <= leftRoom) {
    notesWindow->move(dialogFrame.left() - notesSize.width(), top);
  } else if (const int side = std::max(rightRoom, leftRoom);
             side >= notesWindow->minimumSizeHint().width() && side >= kNarrowestNotesWindow) {
    // Narrower beside the dialog rather than over it; the frame's own width comes off too.
    const int width = side - (notesSize.width() - notesWindow->width());
    notesWindow->resize(width, notesWindow->height());
    notesWindow->move(rightRoom >= leftRoom ? dialogFrame.right() + 1 : room.left(), top);
  }
}

bool cPlayground::CurrentMidi(std::vector<std::uint8_t>& midi) {
  // A file changed or removed behind the dialog's back is written again, too.
  if (document->WrittenIsCurrent() &&
      audio::ReadMidiFile(GetPlayground().GetMidiPath(), &midi).ok() && !midi.empty()) {
    return true;
  }
  if (!Generate()) {
    return false;
  }
  if (const audio::AudioOutcome read = audio::ReadMidiFile(GetPlayground().GetMidiPath(), &midi);
      !read.ok()) {
    ShowMessage(read.message);
    return false;
  }
  return true;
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
      index < 0 ? nullptr : GetPlayground().GetInstrument(static_cast<std::uint32_t>(index));
  List()->insertItem(index, instrument != nullptr ? EntryText(*instrument) : FromBytes(text));
}

void cPlayground::UpdateEntryTips() {
  QListWidget* list = List();
  const int room =
      list->viewport()->width() - 2 * list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin);
  for (int row = 0; row < list->count(); ++row) {
    QListWidgetItem* entry = list->item(row);
    const bool fits = list->fontMetrics().horizontalAdvance(entry->text()) <= room;
    entry->setToolTip(fits ? QString() : entry->text());
  }
}

void cPlayground::KeepLyricsIn(int index) {
  const Playground& playground = GetPlayground();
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
