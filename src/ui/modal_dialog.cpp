/*
 * Builds dialogs from templates and runs them modally. Each template entry becomes a Qt widget
 * that is recorded by its number and, if it takes the tab focus, in the tab order; panels added
 * later go through the same path and share those tables. DoModal prepares the dialog and hands it
 * to UiServices, which runs it. Values travel through UpdateData, which makes a DataExchange for
 * one direction and leaves the choice of fields to the derived class. OK ends the dialog when that
 * exchange succeeds, whereas Cancel does without it.
 */
#include "ui/modal_dialog.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include "ui/elided_label.h"
#include "ui/resources.h"
#include "ui/up_down_control.h"

namespace tonwrit {

namespace {

// Blanks around the number are allowed, a sign before it too; anything else is not an integer,
// nor is a number the type cannot hold.
template <class Integer>
std::optional<Integer> ParseInteger(const QString& text) {
  const std::string bytes = text.toStdString();
  std::size_t first = bytes.find_first_not_of(" \t");
  if (first == std::string::npos) {
    return std::nullopt;
  }
  const std::size_t last = bytes.find_last_not_of(" \t");
  // from_chars accepts a minus but no plus, so a leading plus is skipped here. "+5" gives 5, while
  // "+-5" and a lone "+" keep their plus and are refused by from_chars.
  if (bytes[first] == '+' && first < last && bytes[first + 1] != '-') {
    ++first;
  }
  // Read at 64 bits and then held against the type's limits, so that 40000 for a 16-bit field is
  // refused and not wrapped. The test of stop catches what follows the digits: "12a" stops at the
  // a, "1 2" at the inner blank.
  std::int64_t value = 0;
  const char* begin = bytes.data() + first;
  const char* end = bytes.data() + last + 1;
  const auto [stop, error] = std::from_chars(begin, end, value);
  if (error != std::errc() || stop != end || value < std::numeric_limits<Integer>::min() ||
      value > std::numeric_limits<Integer>::max()) {
    return std::nullopt;
  }
  return static_cast<Integer>(value);
}

// Places the widget in pixels measured from the dialog; CreateControls shifts it afterwards when
// it belongs to a panel. A new ControlKind needs its own case, since the lines after the switch
// use widget without a null check.
QWidget* CreateControl(const ControlTemplate& control, const DialogUnits& units, QWidget* parent) {
  const QString text = QString::fromUtf8(control.text);
  const QRect rect = units.Rect(control.x, control.y, control.cx, control.cy);
  QWidget* widget = nullptr;
  switch (control.kind) {
    case ControlKind::kDefPushButton:
    case ControlKind::kPushButton: {
      auto* button = new QPushButton(text, parent);
      button->setDefault(control.kind == ControlKind::kDefPushButton);
      widget = button;
      break;
    }
    case ControlKind::kLabel:
    case ControlKind::kLabelRight:
    case ControlKind::kLabelCentred:
    case ControlKind::kLabelSimple:
    case ControlKind::kLabelElided: {
      QLabel* label = control.kind == ControlKind::kLabelElided ? new ElidedLabel(text, parent)
                                                                : new QLabel(text, parent);
      // Left to itself, QLabel guesses the format and would render a text that looks like markup.
      label->setTextFormat(Qt::PlainText);
      Qt::Alignment alignment = Qt::AlignLeft;
      if (control.kind == ControlKind::kLabelRight) {
        alignment = Qt::AlignRight;
      } else if (control.kind == ControlKind::kLabelCentred) {
        alignment = Qt::AlignHCenter;
      }
      label->setAlignment(alignment | Qt::AlignTop);
      widget = label;
      break;
    }
    case ControlKind::kGroupBox: {
      // A frame drawn behind its neighbours; the controls inside stay children of the dialog.
      auto* group = new QGroupBox(text, parent);
      group->setAttribute(Qt::WA_TransparentForMouseEvents);
      widget = group;
      break;
    }
    case ControlKind::kEdit:
    case ControlKind::kEditTall: {
      auto* edit = new QLineEdit(parent);
      edit->setAlignment(
          Qt::AlignLeft |
          (control.kind == ControlKind::kEditTall ? Qt::AlignTop : Qt::AlignVCenter));
      widget = edit;
      break;
    }
    case ControlKind::kListBox: {
      auto* list = new QListWidget(parent);
      list->setSelectionMode(QAbstractItemView::SingleSelection);
      list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      widget = list;
      break;
    }
    case ControlKind::kDropDownList: {
      // No edit field: what the box shows is always one of its entries.
      auto* combo = new QComboBox(parent);
      // The template's height covers the box and its opened list together. The box takes its
      // natural height and the rest becomes rows: with 120 in all, a box of 24 and rows of 16,
      // (120 - 24) / 16 gives 6. At least one row is kept when the template is too low.
      combo->setGeometry(rect.x(), rect.y(), rect.width(), combo->sizeHint().height());
      const int rowHeight = combo->fontMetrics().height() + 2;
      combo->setMaxVisibleItems(std::max(1, (rect.height() - combo->height()) / rowHeight));
      widget = combo;
      break;
    }
    case ControlKind::kUpDown:
      widget = new UpDownControl(parent);
      break;
    case ControlKind::kAutoRadio: {
      auto* radio = new QRadioButton(text, parent);
      // Auto-exclusion would join the radio buttons that share a parent, and so merge the separate
      // groups of one dialog.
      radio->setAutoExclusive(false);  // grouped by QButtonGroup instead
      widget = radio;
      break;
    }
    case ControlKind::kCheckBox:
      widget = new QCheckBox(text, parent);
      break;
    case ControlKind::kSlider:
      widget = new QSlider(Qt::Horizontal, parent);
      break;
    case ControlKind::kIcon: {
      auto* label = new QLabel(parent);
      label->setPixmap(AppIcon().pixmap(32, 32));
      label->setGeometry(rect.x(), rect.y(), 32, 32);
      widget = label;
      break;
    }
  }
  // These two kinds have set their own geometry above, which the template's rectangle would
  // overwrite.
  if (control.kind != ControlKind::kDropDownList && control.kind != ControlKind::kIcon) {
    widget->setGeometry(rect);
  }
  // Click focus alone also keeps the control out of tabOrder, which CreateControls fills by
  // looking at the focus policy.
  if ((control.flags & kNoTabStop) != 0U) {
    widget->setFocusPolicy(Qt::ClickFocus);
  }
  widget->setEnabled((control.flags & kDisabled) == 0U);
  return widget;
}

}  // namespace

ModalDialog::ModalDialog(const DialogTemplate& dialogTemplate, QWidget* parent,
                         UiServices& services)
    : QDialog(parent), services(services) {
  // CustomizeWindowHint turns the default title bar off, so each wanted part of it has to be
  // named.
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (dialogTemplate.minimizeBox) {
    flags |= Qt::WindowMinimizeButtonHint;
  }
  setWindowFlags(flags);
  setWindowTitle(QString::fromUtf8(dialogTemplate.caption));
  QFont font = QApplication::font();
  font.setPointSize(dialogTemplate.pointSize);
  setFont(font);
  // The units are made from the dialog's font, so setFont has to come first: the sizes and places
  // below are computed with them.
  const DialogUnits units(this->font());
  setFixedSize(units.X(dialogTemplate.cx), units.Y(dialogTemplate.cy));
  CreateControls(dialogTemplate.controls, units, *this, QPoint());
}

ModalDialog::~ModalDialog() = default;

void ModalDialog::AddPanel(QWidget& panel, const PanelTemplate& panelTemplate) {
  const DialogUnits units(font());
  const QRect place =
      units.Rect(panelTemplate.x, panelTemplate.y, panelTemplate.cx, panelTemplate.cy);
  panel.setGeometry(place);
  // Each control at its pixel place on the dialog, as though it were the dialog's own.
  CreateControls(panelTemplate.controls, units, panel, place.topLeft());
}

// Fills the tables other methods rely on: items for GetDlgItem, radioGroups for SetRadioChecked,
// tabOrder for FocusFirstTabStop. The order of the template counts, as it gives the tab order and
// decides which group a radio button joins.
void ModalDialog::CreateControls(std::span<const ControlTemplate> controls,
                                 const DialogUnits& units, QWidget& parent, QPoint origin) {
  QButtonGroup* radioGroup = nullptr;
  for (const ControlTemplate& control : controls) {
    QWidget* widget = CreateControl(control, units, &parent);
    // The template measures from the dialog, Qt from the parent: in a panel at pixel (30, 20), a
    // control meant for (50, 40) moves to (20, 20). For the dialog's own controls origin is zero.
    widget->move(widget->pos() - origin);
    if (control.kind == ControlKind::kGroupBox) {
      widget->lower();
    }
    if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
      // A group starts at the first radio button of this call and at each one flagged kGroupStart;
      // those between join the group before them. As radioGroup is local, a panel's buttons never
      // join a group made earlier.
      if (radioGroup == nullptr || (control.flags & kGroupStart) != 0U) {
        radioGroup = new QButtonGroup(this);
      }
      radioGroup->addButton(radio, control.id);
      radioGroups[control.id] = radioGroup;
    }
    if (control.id == kIdOk) {
      // The cast gives null for anything but a push button, so a template must use that kind for
      // kIdOk and kIdCancel. The handlers are called virtually, which lets a derived dialog
      // replace them.
      connect(qobject_cast<QPushButton*>(widget), &QPushButton::clicked, this, [this] { OnOK(); });
    } else if (control.id == kIdCancel) {
      connect(qobject_cast<QPushButton*>(widget), &QPushButton::clicked, this,
              [this] { OnCancel(); });
    }
    // When a number other than kIdStatic occurs twice, the later control replaces the earlier one
    // in the lookup.
    if (control.id != kIdStatic) {
      items[control.id] = widget;
    }
    if ((widget->focusPolicy() & Qt::TabFocus) != 0) {
      tabOrder.push_back(widget);
    }
  }
}

int ModalDialog::DoModal() {
  // Called here and not in the constructor, where a derived class's override would not be reached
  // yet. An override that sets the focus itself returns false to keep it.
  if (OnInitDialog()) {
    FocusFirstTabStop();
  }
  return services.RunModal(*this);
}

void ModalDialog::FocusFirstTabStop() {
  // Disabled controls are passed over; if none is enabled, the focus stays as it is.
  for (QWidget* widget : tabOrder) {
    if (widget->isEnabled()) {
      widget->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

void ModalDialog::EndDialog(int result) {
  // accept and reject are overridden to call OnOK and OnCancel, so using them here would lead back
  // into EndDialog without end.
  done(result);
}

void ModalDialog::OnOK() {
  if (UpdateData(true)) {
    EndDialog(kIdOk);
  }
}

// Also reached through reject, which QDialog calls for Escape and for the window's close button.
void ModalDialog::OnCancel() {
  EndDialog(kIdCancel);
}

QWidget* ModalDialog::GetDlgItem(int id) const {
  const auto found = items.find(id);
  return found == items.end() ? nullptr : found->second;
}

// The widget's class picks the setter. An unknown number gives null, which fails each cast, so
// nothing happens.
void ModalDialog::SetDlgItemText(int id, const QString& text) {
  QWidget* widget = GetDlgItem(id);
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    edit->setText(text);
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(text);
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    combo->setEditText(text);
  }
}

QString ModalDialog::GetDlgItemText(int id) const {
  QWidget* widget = GetDlgItem(id);
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    return edit->text();
  }
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    return label->text();
  }
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    return button->text();
  }
  if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    return combo->currentText();
  }
  return {};
}

void ModalDialog::SetRadioChecked(int id, bool checked) {
  auto* radio = Item<QRadioButton>(id);
  const auto group = radioGroups.find(id);
  if (radio == nullptr || group == radioGroups.end()) {
    return;
  }
  // An exclusive group does not let its checked button be cleared.
  group->second->setExclusive(false);
  // With exclusion off, checking a button does not clear its neighbours, so a caller that switches
  // buttons has to clear the old one itself.
  radio->setChecked(checked);
  group->second->setExclusive(true);
}

bool ModalDialog::UpdateData(bool saveAndValidate) {
  DataExchange exchange(*this, saveAndValidate);
  return DoDataExchange(exchange);
}

bool DataExchange::Int(int id, std::int32_t& value, std::int32_t min, std::int32_t max) {
  return Integral(id, value, min, max);
}

bool DataExchange::Int(int id, std::int16_t& value, std::int16_t min, std::int16_t max) {
  return Integral(id, value, min, max);
}

// Both Int overloads come here, so each width is checked against its own type's limits. Writing to
// the control does no check and succeeds.
template <class Integer>
bool DataExchange::Integral(int id, Integer& value, Integer min, Integer max) {
  if (!saveAndValidate) {
    dialog.SetDlgItemText(id, QString::number(value));
    return true;
  }
  const std::optional<Integer> read = ParseInteger<Integer>(dialog.GetDlgItemText(id));
  if (!read) {
    return Fail(id, QString::fromUtf8(kMsgNotAnInteger));
  }
  // An out-of-range number is kept in the member all the same.
  value = *read;
  // With bounds 1 and 99, an entry of 120 fails although the member already holds 120; text that
  // is no integer leaves the member unchanged.
  if (value < min || value > max) {
    return Fail(id, QString::fromUtf8(kMsgIntegerRange).arg(min).arg(max));
  }
  return true;
}

bool DataExchange::Text(int id, std::string& value) {
  if (saveAndValidate) {
    value = ToBytes(dialog.GetDlgItemText(id));
  } else {
    dialog.SetDlgItemText(id, FromBytes(value));
  }
  return true;
}

// The text is selected so that typing replaces the refused entry. The false returned has to be
// passed on by DoDataExchange, for that is what keeps OnOK from ending the dialog.
bool DataExchange::Fail(int id, const QString& message) {
  dialog.Services().ShowMessage(&dialog, message);
  if (QWidget* control = dialog.GetDlgItem(id)) {
    control->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
      edit->selectAll();
    }
  }
  return false;
}

}  // namespace tonwrit
