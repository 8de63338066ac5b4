// Dialog 130, the window the user works in: chooses the text, keeps the instrument list, loads
// and saves it as an ensemble file with its tempo, and starts the conversion. A text file or an
// ensemble file may be dropped on it. Implements the run's surface with its own widgets.
//   cPlayground dlg(services);
//   dlg.DoModal();
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <QIcon>

#include "conversion/instrument_list.h"
#include "conversion/playground.h"
#include "conversion/run_surface.h"
#include "conversion/tempo.h"
#include "ui/modal_dialog.h"

class QListWidget;

namespace tonwrit {

class cPlayground : public ModalDialog, public RunSurface, public InstrumentList {
  Q_OBJECT

 public:
  explicit cPlayground(UiServices& services);
  ~cPlayground() override;

  void OnText();
  void OnAdd();
  void OnEdit();
  void OnRemove();
  void OnGenerate();
  void OnLoad();
  void OnSave();

  // What "&Text..." does with the chosen file.
  void ChooseText(const QString& path);
  // What "Load.." does with the chosen file: a bad file is reported and changes nothing; a
  // list that is not empty is replaced only when the user agrees.
  void LoadEnsembleFrom(const QString& path);

  // A file the dialog takes up when it opens: an ensemble file (".json") is loaded as "Load.."
  // loads it, any other file is chosen as the text as "&Text..." chooses it.
  void SetStartFile(const QString& path) { startFile = path; }

  // The text choice and the instrument list.
  [[nodiscard]] const Playground& GetPlayground() const noexcept { return playground; }

  // RunSurface
  void SetStatusText(std::string_view text) override;
  void ShowMessage(std::string_view text) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  // InstrumentList
  void ListResetContent() override;
  void ListInsertString(int index, std::string_view text) override;
  void ListSetFocus() override;
  [[nodiscard]] int ListGetCurSel() const override;
  void ListSetCurSel(int index) override;

 protected:
  [[nodiscard]] bool OnInitDialog() override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  [[nodiscard]] QListWidget* List() const;
  // The tempo field: true with the tempo (none for an empty field), or false after the range
  // message was shown.
  [[nodiscard]] bool ReadTempo(std::optional<Tempo>& tempo);
  // A dropped or start file: an ensemble is loaded, anything else is the text.
  void TakeUpFile(const QString& path);
  // Remove, Edit and Save follow whether the list holds instruments.
  void UpdateListButtons();

  Playground playground;
  QString startFile;
  QIcon m_hIcon;
};

}  // namespace tonwrit
