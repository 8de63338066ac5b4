// The modal dialog the program's dialogs derive from: controls built from a template and
// addressed by number, an opening step, a data exchange with range checks, and OK and Cancel.
//   class ColourDlg : public ModalDialog { bool OnInitDialog() override; ... };
//   if (dlg.DoModal() == kIdOk) ...
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <QDialog>
#include <QPoint>

#include "ui/dialog_template.h"
#include "ui/ui_services.h"

class QButtonGroup;

namespace tonwrit {

class ModalDialog;

// Moves values between members and edit controls; reading checks integers and their ranges.
// Every exchange returns false after it has shown its message and focused the control.
class DataExchange {
 public:
  DataExchange(ModalDialog& dialog, bool saveAndValidate)
      : dialog(dialog), saveAndValidate(saveAndValidate) {}

  [[nodiscard]] bool SaveAndValidate() const noexcept { return saveAndValidate; }
  [[nodiscard]] bool Int(int id, std::int32_t& value, std::int32_t min, std::int32_t max);
  [[nodiscard]] bool Int(int id, std::int16_t& value, std::int16_t min, std::int16_t max);
  [[nodiscard]] bool Text(int id, std::string& value);

 private:
  template <class Integer>
  [[nodiscard]] bool Integral(int id, Integer& value, Integer min, Integer max);
  [[nodiscard]] bool Fail(int id, const QString& message);

  ModalDialog& dialog;
  bool saveAndValidate;
};

// The validation messages, with %1 and %2 the bounds.
inline constexpr char kMsgNotAnInteger[] = "Geben Sie bitte eine ganze Zahl ein.";
inline constexpr char kMsgIntegerRange[] =
    "Geben Sie bitte eine ganze Zahl zwischen %1 und %2 ein.";

class ModalDialog : public QDialog {
  Q_OBJECT

 public:
  ModalDialog(const DialogTemplate& dialogTemplate, QWidget* parent, UiServices& services);
  ~ModalDialog() override;

  // Opens the dialog (OnInitDialog) and runs it until it ends: kIdOk or kIdCancel.
  [[nodiscard]] int DoModal();
  void EndDialog(int result);

  // The control with this number; null when there is none.
  [[nodiscard]] QWidget* GetDlgItem(int id) const;
  template <class Widget>
  [[nodiscard]] Widget* Item(int id) const {
    return qobject_cast<Widget*>(GetDlgItem(id));
  }
  void SetDlgItemText(int id, const QString& text);
  [[nodiscard]] QString GetDlgItemText(int id) const;
  // Checks or clears one radio button without touching the others of its group.
  void SetRadioChecked(int id, bool checked);

  // true: controls to members with validation; false: members to controls.
  [[nodiscard]] bool UpdateData(bool saveAndValidate);

  // Lays panel, a child of the dialog, where the template puts it and makes its controls there,
  // as children of the panel: addressed by number and tabbed to as the dialog's own are, after
  // those made before.
  void AddPanel(QWidget& panel, const PanelTemplate& panelTemplate);

  [[nodiscard]] UiServices& Services() const noexcept { return services; }

 protected:
  // true: the first tab stop gets the focus.
  [[nodiscard]] virtual bool OnInitDialog() { return true; }
  [[nodiscard]] virtual bool DoDataExchange(DataExchange& /*exchange*/) { return true; }
  virtual void OnOK();
  virtual void OnCancel();

  void accept() override { OnOK(); }
  void reject() override { OnCancel(); }

 private:
  // Makes the controls as children of parent, which lies at origin on the dialog.
  void CreateControls(std::span<const ControlTemplate> controls, const DialogUnits& units,
                      QWidget& parent, QPoint origin);
  void FocusFirstTabStop();

  UiServices& services;
  std::unordered_map<int, QWidget*> items;  // children of the dialog
  std::unordered_map<int, QButtonGroup*> radioGroups;
  std::vector<QWidget*> tabOrder;
};

}  // namespace tonwrit
