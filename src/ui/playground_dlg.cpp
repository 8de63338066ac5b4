#include "ui/playground_dlg.h"

#include <memory>
#include <string>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "instruments/instrument_settings.h"
#include "ui/instrument_dlg.h"
#include "ui/resources.h"

namespace tonwrit {

namespace {

// The status line is blanked with as many spaces as the text it replaces.
constexpr std::size_t kBlankAfterText = 21;
constexpr std::size_t kBlankAtAdd = 25;

}  // namespace

cPlayground::cPlayground(UiServices& services)
    : ModalDialog(PlaygroundTemplate(), nullptr, services), m_hIcon(AppIcon()) {
  connect(Item<QPushButton>(kIdcText), &QPushButton::clicked, this, &cPlayground::OnText);
  connect(Item<QPushButton>(kIdcGenerate), &QPushButton::clicked, this, &cPlayground::OnGenerate);
  connect(Item<QPushButton>(kIdcAdd), &QPushButton::clicked, this, &cPlayground::OnAdd);
  connect(Item<QPushButton>(kIdcEdit), &QPushButton::clicked, this, &cPlayground::OnEdit);
  connect(Item<QPushButton>(kIdcRemove), &QPushButton::clicked, this, &cPlayground::OnRemove);
  connect(List(), &QListWidget::itemDoubleClicked, this, [this] { OnEdit(); });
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
  return false;
}

void cPlayground::showEvent(QShowEvent* event) {
  ModalDialog::showEvent(event);
  raise();
  activateWindow();
}

void cPlayground::OnText() {
  const std::optional<QString> chosen = Services().GetOpenFileName(this, QStringLiteral("txt"));
  if (!chosen) {
    return;
  }
  playground.SetTextPath(QFile::encodeName(*chosen).toStdString());
  SetStatusText(std::string(kBlankAfterText, ' '));
  GetDlgItem(kIdcGenerate)->setEnabled(true);
  SetDlgItemText(kIdcMidiPath, QFile::decodeName(QByteArray::fromStdString(playground.m_midiPath)));
}

void cPlayground::OnAdd() {
  SetStatusText(std::string(kBlankAtAdd, ' '));
  if (playground.m_count >= kMaxInstruments) {
    return;
  }
  const std::uint32_t place = playground.m_count;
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
  GetDlgItem(kIdcRemove)->setEnabled(true);
  GetDlgItem(kIdcEdit)->setEnabled(true);
}

void cPlayground::OnEdit() {
  if (List()->count() == 0) {
    return;
  }
  const int index = ListGetCurSel();
  if (index < 0 || static_cast<std::uint32_t>(index) >= playground.m_capacity) {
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
  if (index < 0 || static_cast<std::uint32_t>(index) >= playground.m_capacity ||
      playground.GetInstrument(static_cast<std::uint32_t>(index)) == nullptr) {
    return;
  }
  playground.RemoveInstrument(static_cast<std::uint32_t>(index));
  playground.RefreshList(*this);
  if (List()->count() > 0) {
    ListSetCurSel(static_cast<int>(playground.m_count) - 1);
  } else {
    GetDlgItem(kIdcRemove)->setEnabled(false);
    GetDlgItem(kIdcEdit)->setEnabled(false);
  }
}

void cPlayground::OnGenerate() {
  playground.OnGenerate(*this);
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
