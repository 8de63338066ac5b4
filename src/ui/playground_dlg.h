// Dialog 130, the window the user works in: chooses the text, keeps the instrument list and
// starts the conversion. Implements the run's surface with its own widgets.
//   cPlayground dlg(services);
//   dlg.DoModal();
#pragma once

#include <cstdint>
#include <string_view>

#include <QIcon>

#include "conversion/playground.h"
#include "conversion/run_surface.h"
#include "ui/modal_dialog.h"

class QListWidget;

namespace tonwrit {

class cPlayground : public ModalDialog, public RunSurface {
  Q_OBJECT

 public:
  explicit cPlayground(UiServices& services);
  ~cPlayground() override;

  void OnText();
  void OnAdd();
  void OnEdit();
  void OnRemove();
  void OnGenerate();

  // The text choice and the instrument list.
  [[nodiscard]] const Playground& GetPlayground() const noexcept { return playground; }

  // RunSurface
  void SetStatusText(std::string_view text) override;
  void ShowMessage(std::string_view text) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  void ListResetContent() override;
  void ListInsertString(int index, std::string_view text) override;
  void ListSetFocus() override;
  [[nodiscard]] int ListGetCurSel() const override;
  void ListSetCurSel(int index) override;

 protected:
  bool OnInitDialog() override;
  void showEvent(QShowEvent* event) override;

 private:
  [[nodiscard]] QListWidget* List() const;

  Playground playground;
  QIcon m_hIcon;
};

}  // namespace tonwrit
