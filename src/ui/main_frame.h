// The frame window: German menu, toolbar, status bar with its indicators, and the view. A file
// dropped on it is opened as "Öffnen" opens it. Coming back to the window reads the file again,
// so that the view shows it as an editor left it (or that it is gone).
#pragma once

#include <unordered_map>

#include <QMainWindow>
#include <QStringList>

class QAction;
class QDragEnterEvent;
class QDropEvent;
class QMenu;
class QToolBar;

namespace tonwrit {

class CTonwritApp;
class CTonwritDoc;
class CTonwritView;

// Command numbers of the menu, the toolbar and the accelerators.
enum CommandId : int {
  kIdFileNew = 57600,
  kIdFileOpen = 57601,
  kIdFileSave = 57603,
  kIdFileSaveAs = 57604,
  kIdFilePrintSetup = 57606,
  kIdFilePrint = 57607,
  kIdFilePrintPreview = 57609,
  kIdFileMruFile1 = 57616,
  kIdEditCopy = 57634,
  kIdEditCut = 57635,
  kIdEditPaste = 57637,
  kIdEditUndo = 57643,
  kIdAppAbout = 57664,
  kIdAppExit = 57665,
  kIdNextPane = 57680,
  kIdPrevPane = 57681,
  kIdViewToolbar = 59392,
  kIdViewStatusBar = 59393,
  kIdSoundFontAutomatic = 32771,
  kIdSoundFontChoose = 32772,
};

// The recent-file menu's names for the paths: each file's name, with as many of its folders
// before it ("…/songs/poem.txt") as tell it from the others; the whole path when only that does.
[[nodiscard]] QStringList ShortFileNames(const QStringList& paths);

class CMainFrame : public QMainWindow {
  Q_OBJECT

 public:
  CMainFrame(CTonwritApp& app, CTonwritDoc& document);
  ~CMainFrame() override;

  [[nodiscard]] CTonwritView& GetView() const noexcept { return *view; }
  [[nodiscard]] QAction* Command(int id) const;
  // "<document title> - Tonwrit".
  void UpdateFrameTitle();
  // Shows the recent files in the file menu, or the greyed placeholder when there are none.
  void UpdateRecentFiles(const QStringList& files);
  // Shows which SoundFont is used and whether it was chosen or found.
  void UpdateSoundFontMenu();

 protected:
  void changeEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QAction* AddCommand(QMenu* menu, int id, const char* text);
  void CreateMenu();
  void CreateToolBar();
  void CreateStatusBar();

  CTonwritApp& app;
  CTonwritDoc& document;
  CTonwritView* view;
  QToolBar* toolBar = nullptr;
  QMenu* fileMenu = nullptr;
  QAction* recentPlaceholder = nullptr;
  QAction* soundFontInUse = nullptr;
  QList<QAction*> recentActions;
  std::unordered_map<int, QAction*> commands;
};

}  // namespace tonwrit
