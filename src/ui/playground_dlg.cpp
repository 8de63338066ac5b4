#include "ui/playground_dlg.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>

#include "conversion/ensemble_file.h"
#include "instruments/instrument_settings.h"
#include "ui/instrument_dlg.h"
#include "ui/resources.h"

namespace tonwrit {

namespace {

// The status line is blanked with as many spaces as the text it replaces.
constexpr std::size_t kBlankAfterText = 21;
constexpr std::size_t kBlankAtAdd = 25;
constexpr int kSecondsPerMinute = 60;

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
  Item<QLabel>(kIdcTempoLabel)->setBuddy(GetDlgItem(kIdcTempo));
  // A file dropped anywhere on the dialog counts, the tempo field included.
  GetDlgItem(kIdcTempo)->setAcceptDrops(false);
  setAcceptDrops(true);
}

cPlayground::~cPlayground() = default;

QListWidget* cPlayground::List() const {
  return Item<QListWidget>(kIdcInstrumentList);
}

bool cPlayground::OnInitDialog() {
  setWindowTitle(QString::fromUtf8(kPlaygroundCaption));
  setWindowIcon(m_hIcon);
  GetDlgItem(kIdcGenerate)->setEnabled(false);
  GetDlgItem(kIdcRemove)->setEnabled(false);
  GetDlgItem(kIdcText)->setFocus(Qt::OtherFocusReason);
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
  std::optional<Tempo> tempo;
  if (!ReadTempo(tempo)) {
    return;
  }
  playground.SetTempo(tempo);
  SetDlgItemText(kIdcLength, QString());
  playground.OnGenerate(*this, *this);
  if (playground.GetLastOutcome() != RunOutcome::kWritten) {
    return;
  }
  AbsoluteTicks length = 0;
  for (const TrackSummary& track : playground.GetLastTracks()) {
    length = std::max(length, track.endTime);
  }
  SetDlgItemText(kIdcLength, LengthText(length, tempo));
}

void cPlayground::SetStatusText(std::string_view text) {
  auto* status = Item<QLabel>(kIdcStatus);
  status->setText(FromBytes(text));
  // The run keeps the event loop waiting; show its progress at once.
  status->repaint();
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
  List()->insertItem(index, FromBytes(text));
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
