/*
 * Builds the application's frame window: menus, toolbar and status bar around one central view,
 * with German texts. AddCommand enters a QAction under its id in the commands map, and the
 * toolbar, the SoundFont menu's refresh and Command later find it there, so one action serves
 * menu, button and key alike. File, SoundFont, recent-file and dropped-file requests go to the
 * application object, printing goes to the view with the application's printer, and showing or
 * hiding the bars is done here. The menus must be built before the toolbar, which looks its
 * actions up.
 */
#include "ui/main_frame.h"

#include <optional>
#include <utility>
#include <vector>

#include <QActionGroup>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QToolBar>

#include "ui/resources.h"
#include "ui/soundfont_setting.h"
#include "ui/tonwrit_app.h"
#include "ui/tonwrit_doc.h"
#include "ui/tonwrit_view.h"
#include "ui/ui_services.h"

namespace tonwrit {

namespace {

// The status bar prompt of a command, then after "\n" its tool tip.
const char* Prompt(int id) {
  // AddCommand splits the text at its first "\n" and reads it as UTF-8. An id without a case
  // yields "", which leaves the action with an empty status tip and no tool tip of its own.
  switch (id) {
    case kIdFileNew:
      return "Erstellt ein neues Dokument.\nNeu";
    case kIdFileOpen:
      return "Öffnet ein vorhandenes Dokument.\nÖffnen";
    case kIdFileSave:
      return "Speichert das aktive Dokument.\nSpeichern";
    case kIdFileSaveAs:
      return "Speichert das aktive Dokument unter einem neuen Namen.\nSpeichern unter";
    case kIdFilePrintSetup:
      return "Wählt den Drucker und seine Einstellungen.\nDruckereinrichtung";
    case kIdFilePrint:
      return "Druckt das aktive Dokument.\nDrucken";
    case kIdFilePrintPreview:
      return "Zeigt die Seiten, wie sie gedruckt werden.\nSeitenansicht";
    case kIdFileMruFile1:
      return "Öffnet dieses Dokument.";
    case kIdEditUndo:
      return "Macht die letzte Aktion rückgängig.\nRückgängig";
    case kIdEditCut:
      return "Schneidet die Markierung aus und legt sie in die Zwischenablage.\nAusschneiden";
    case kIdEditCopy:
      return "Kopiert die Markierung in die Zwischenablage.\nKopieren";
    case kIdEditPaste:
      return "Fügt den Inhalt der Zwischenablage ein.\nEinfügen";
    case kIdViewToolbar:
      return "Zeigt oder verbirgt die Symbolleiste.\nSymbolleiste ein/aus";
    case kIdViewStatusBar:
      return "Zeigt oder verbirgt die Statusleiste.\nStatusleiste ein/aus";
    case kIdAppAbout:
      return "Zeigt Programmname und Version.\nInfo";
    case kIdAppExit:
      return "Beendet das Programm.\nBeenden";
    case kIdNextPane:
      return "Wechselt zum nächsten Fensterausschnitt.\nNächster Ausschnitt";
    case kIdPrevPane:
      return "Wechselt zum vorigen Fensterausschnitt.\nVoriger Ausschnitt";
    case kIdSoundFontAutomatic:
      return "Spielt mit der SoundFont aus TONWRIT_SOUNDFONT oder der des Systems.\nSoundFont "
             "automatisch";
    case kIdSoundFontChoose:
      return "Wählt die SoundFont-Datei (.sf2), mit der Tonwrit spielt.\nSoundFont wählen";
    default:
      return "";
  }
}

// The one local file (not a folder) that the data carries, if that is all it carries.
std::optional<QString> DroppedFile(const QMimeData* data) {
  // The count is tested before constFirst below, which needs a list that is not empty. A null data
  // pointer counts as nothing dropped.
  if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) {
    return std::nullopt;
  }
  const QUrl url = data->urls().constFirst();
  // isDir is false for a path that does not exist, so such a path is still returned and whoever
  // opens it has to cope.
  if (!url.isLocalFile() || QFileInfo(url.toLocalFile()).isDir()) {
    return std::nullopt;
  }
  return url.toLocalFile();
}

}  // namespace

// Returns one display name per path, in the same order, so callers may index both lists alike. For
// /home/a/s.txt, /home/b/s.txt and /home/t.txt the first pass finds both "s.txt" equal and grows
// them to "a/s.txt" and "b/s.txt", the second finds no clash, and the names are "…/a/s.txt",
// "…/b/s.txt" and "t.txt".
QStringList ShortFileNames(const QStringList& paths) {
  const auto count = static_cast<std::size_t>(paths.size());
  std::vector<QStringList> parts(count);
  for (std::size_t i = 0; i < count; ++i) {
    // SkipEmptyParts drops the empty piece before the leading slash, so /home/a/s.txt has three
    // parts. The slash is thereby lost, which is why a name showing all its parts is taken from
    // the path again further down.
    parts[i] = QFileInfo(paths[static_cast<qsizetype>(i)])
                   .absoluteFilePath()
                   .split(QLatin1Char('/'), Qt::SkipEmptyParts);
  }
  // How many trailing parts each name shows: one more for every entry that shares its name
  // with another, until all differ or the whole path shows.
  std::vector<qsizetype> shown(count, 1);
  const auto tail = [&](std::size_t i) { return parts[i].mid(parts[i].size() - shown[i]); };
  for (bool grew = true; grew;) {
    grew = false;
    // Clashes are collected for the whole list before any name grows. If names grew during the
    // comparison, the first of two equal names would lengthen, the second would no longer match it
    // and would stay short.
    std::vector<bool> clash(count, false);
    for (std::size_t i = 0; i < count; ++i) {
      for (std::size_t j = 0; j < count; ++j) {
        clash[i] = clash[i] || (i != j && tail(i) == tail(j));
      }
    }
    for (std::size_t i = 0; i < count; ++i) {
      // Growth stops at the number of parts, so the loop ends even when the same path is listed
      // twice: both entries then show the whole path.
      if (clash[i] && shown[i] < parts[i].size()) {
        ++shown[i];
        grew = true;
      }
    }
  }
  QStringList names;
  for (std::size_t i = 0; i < count; ++i) {
    const QString joined = tail(i).join(QLatin1Char('/'));
    QString name = joined;
    // This is tested before the "…" case, because nothing is left out once all parts show. A file
    // directly under the root has one part and so appears with its full path at once.
    if (shown[i] == parts[i].size()) {
      name = QFileInfo(paths[static_cast<qsizetype>(i)]).absoluteFilePath();
    } else if (shown[i] > 1) {
      name = QStringLiteral("\u2026/") + joined;
    }
    names.append(QDir::toNativeSeparators(name));
  }
  return names;
}

// The order matters: CreateToolBar fetches actions that CreateMenu has put into commands, and
// UpdateFrameTitle asks the document for its title, so the document must be able to answer by now.
// The view is a child of the frame and is deleted with it.
CMainFrame::CMainFrame(CTonwritApp& app, CTonwritDoc& document)
    : app(app), document(document), view(new CTonwritView(this)) {
  setWindowIcon(AppIcon());
  resize(640, 480);
  setCentralWidget(view);
  CreateMenu();
  CreateToolBar();
  CreateStatusBar();
  UpdateFrameTitle();
  connect(view, &CTonwritView::OpenInTonwrit, &app, &CTonwritApp::OnOpenInTonwrit);
  setAcceptDrops(true);
}

CMainFrame::~CMainFrame() = default;

void CMainFrame::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // ActivationChange comes on losing the focus as well as on gaining it; isActiveWindow picks the
  // gain. The view is then given its own current file again.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    view->ShowFile(view->File());
  }
}

// Qt sends a drop only after the drag was accepted on entering, so data that DroppedFile turns
// down never reaches dropEvent.
void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
  if (DroppedFile(event->mimeData())) {
    event->acceptProposedAction();
  }
}

void CMainFrame::dropEvent(QDropEvent* event) {
  // The data is examined anew instead of remembering the answer from dragEnterEvent; the path is a
  // copy and does not depend on the event's data.
  const std::optional<QString> path = DroppedFile(event->mimeData());
  if (!path) {
    return;
  }
  event->acceptProposedAction();
  app.OnDropFile(*path);
}

// Gives nullptr for an id that was never added, unlike commands.at, which throws. Callers have to
// check.
QAction* CMainFrame::Command(int id) const {
  const auto found = commands.find(id);
  return found == commands.end() ? nullptr : found->second;
}

// Creates the action as a child of the frame and returns it for the caller to add keys and
// connections. Each id should be added once: a second call would replace the entry in commands
// while the first action stayed in its menu, no longer found by id.
QAction* CMainFrame::AddCommand(QMenu* menu, int id, const char* text) {
  auto* action = new QAction(QString::fromUtf8(text), this);
  const QString prompt = QString::fromUtf8(Prompt(id));
  action->setStatusTip(prompt.section(QLatin1Char('\n'), 0, 0));
  // Without a second part the tool tip stays unset, and Qt then derives it from the action's text.
  if (prompt.contains(QLatin1Char('\n'))) {
    action->setToolTip(prompt.section(QLatin1Char('\n'), 1));
  }
  if (menu != nullptr) {
    menu->addAction(action);
  } else {
    addAction(action);  // reachable by its keys only
  }
  commands[id] = action;
  return action;
}

// Also sets fileMenu, soundFontInUse and recentPlaceholder, which UpdateSoundFontMenu and
// UpdateRecentFiles use without checking, so neither may run before this.
void CMainFrame::CreateMenu() {
  fileMenu = menuBar()->addMenu(QStringLiteral("&Datei"));
  // What follows the tab is just the text in the menu's key column; the key itself works through
  // setShortcut. Change both together.
  QAction* fileNew = AddCommand(fileMenu, kIdFileNew, "&Neu\tStrg+N");
  fileNew->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
  connect(fileNew, &QAction::triggered, &app, &CTonwritApp::OnFileNew);
  QAction* fileOpen = AddCommand(fileMenu, kIdFileOpen, "Ö&ffnen...\tStrg+O");
  fileOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  connect(fileOpen, &QAction::triggered, &app, &CTonwritApp::OnFileOpen);
  QAction* fileSave = AddCommand(fileMenu, kIdFileSave, "S&peichern\tStrg+S");
  fileSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  connect(fileSave, &QAction::triggered, &app, &CTonwritApp::OnFileSave);
  connect(AddCommand(fileMenu, kIdFileSaveAs, "Speichern &unter..."), &QAction::triggered, &app,
          &CTonwritApp::OnFileSaveAs);
  fileMenu->addSeparator();
  QAction* print = AddCommand(fileMenu, kIdFilePrint, "&Drucken...\tStrg+P");
  print->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  // The printer is asked for when the command is chosen, not while the menu is being built.
  connect(print, &QAction::triggered, this, [this] { view->OnFilePrint(this->app.Printer()); });
  connect(AddCommand(fileMenu, kIdFilePrintPreview, "Sei&tenansicht"), &QAction::triggered, this,
          [this] { view->OnFilePrintPreview(this->app.Printer()); });
  connect(AddCommand(fileMenu, kIdFilePrintSetup, "Drucker&einrichtung..."), &QAction::triggered,
          &app, &CTonwritApp::OnFilePrintSetup);
  // The SoundFont of playback and audio export; its first, greyed entry tells which is used.
  QMenu* soundFontMenu = fileMenu->addMenu(QStringLiteral("&SoundFont"));
  soundFontInUse = soundFontMenu->addAction(QString());
  soundFontInUse->setEnabled(false);
  soundFontMenu->addSeparator();
  QAction* automatic = AddCommand(soundFontMenu, kIdSoundFontAutomatic, "&Automatisch");
  automatic->setCheckable(true);
  // Connected to triggered, which setChecked does not emit. UpdateSoundFontMenu can therefore set
  // the marks without setting off the application's handlers.
  connect(automatic, &QAction::triggered, &app, &CTonwritApp::OnSoundFontAutomatic);
  QAction* choose = AddCommand(soundFontMenu, kIdSoundFontChoose, "&Datei wählen...");
  choose->setCheckable(true);
  connect(choose, &QAction::triggered, &app, &CTonwritApp::OnChooseSoundFont);
  // The group moves the mark as soon as an entry is clicked, whatever its handler then does. The
  // refresh on aboutToShow sets it back to what the setting says.
  auto* oneOfThem = new QActionGroup(soundFontMenu);  // shown as radio buttons
  oneOfThem->addAction(automatic);
  oneOfThem->addAction(choose);
  connect(soundFontMenu, &QMenu::aboutToShow, this, &CMainFrame::UpdateSoundFontMenu);
  // Has to come after both commands and soundFontInUse exist, since the refresh uses all three.
  UpdateSoundFontMenu();
  fileMenu->addSeparator();
  // Besides showing that the list is empty, this entry marks the place where UpdateRecentFiles
  // inserts the files, so it must stay in the menu even while hidden.
  recentPlaceholder = AddCommand(fileMenu, kIdFileMruFile1, "Letzte Datei");
  recentPlaceholder->setEnabled(false);
  fileMenu->addSeparator();
  QAction* exit = AddCommand(fileMenu, kIdAppExit, "&Beenden");
  connect(exit, &QAction::triggered, this, &QWidget::close);

  // The view handles none of the edit commands, so they stay greyed.
  QMenu* editMenu = menuBar()->addMenu(QStringLiteral("&Bearbeiten"));
  AddCommand(editMenu, kIdEditUndo, "&Rückgängig\tStrg+Z")
      ->setShortcuts(
          {QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::ALT | Qt::Key_Backspace)});
  editMenu->addSeparator();
  AddCommand(editMenu, kIdEditCut, "&Ausschneiden\tStrg+X")
      ->setShortcuts(
          {QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::SHIFT | Qt::Key_Delete)});
  AddCommand(editMenu, kIdEditCopy, "&Kopieren\tStrg+C")
      ->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)});
  AddCommand(editMenu, kIdEditPaste, "E&infügen\tStrg+V")
      ->setShortcuts(
          {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)});
  // Disabling the action also silences its keys and greys the toolbar button made from it.
  for (const int id : {kIdEditUndo, kIdEditCut, kIdEditCopy, kIdEditPaste}) {
    commands[id]->setEnabled(false);
  }
  // A single view has no panes to switch between.
  AddCommand(nullptr, kIdNextPane, "")->setShortcut(QKeySequence(Qt::Key_F6));
  AddCommand(nullptr, kIdPrevPane, "")->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F6));
  commands[kIdNextPane]->setEnabled(false);
  commands[kIdPrevPane]->setEnabled(false);

  QMenu* viewMenu = menuBar()->addMenu(QStringLiteral("&Ansicht"));
  QAction* showToolBar = AddCommand(viewMenu, kIdViewToolbar, "&Symbolleiste");
  showToolBar->setCheckable(true);
  showToolBar->setChecked(true);
  // The toolbar does not exist yet at this point. The lambda reads the member when the entry is
  // clicked, by which time CreateToolBar has set it.
  connect(showToolBar, &QAction::triggered, this,
          [this](bool checked) { toolBar->setVisible(checked); });
  QAction* showStatusBar = AddCommand(viewMenu, kIdViewStatusBar, "S&tatusleiste");
  showStatusBar->setCheckable(true);
  showStatusBar->setChecked(true);
  connect(showStatusBar, &QAction::triggered, this,
          [this](bool checked) { statusBar()->setVisible(checked); });

  QMenu* helpMenu = menuBar()->addMenu(QStringLiteral("&?"));
  connect(AddCommand(helpMenu, kIdAppAbout, "Inf&o über Tonwrit..."), &QAction::triggered, &app,
          &CTonwritApp::OnAppAbout);
}

void CMainFrame::CreateToolBar() {
  toolBar = new QToolBar(QStringLiteral("Symbolleiste"), this);
  toolBar->setObjectName(QStringLiteral("toolbar128"));
  toolBar->setIconSize(QSize(16, 15));
  toolBar->setMovable(true);
  toolBar->setFloatable(true);
  toolBar->setAllowedAreas(Qt::AllToolBarAreas);
  // The button is the menu's own action, so its icon, enabled state and handler are shared. An id
  // that CreateMenu did not add makes at throw.
  const auto button = [this](int id, const char* icon) {
    QAction* action = commands.at(id);
    action->setIcon(ToolbarIcon(icon));
    toolBar->addAction(action);
  };
  button(kIdFileNew, "new");
  button(kIdFileOpen, "open");
  button(kIdFileSave, "save");
  toolBar->addSeparator();
  button(kIdEditCut, "cut");
  button(kIdEditCopy, "copy");
  button(kIdEditPaste, "paste");
  toolBar->addSeparator();
  button(kIdFilePrint, "print");
  toolBar->addSeparator();
  button(kIdAppAbout, "about");
  addToolBar(Qt::TopToolBarArea, toolBar);
  // Keeps the menu's check mark right when the toolbar is hidden by other means, such as the main
  // window's context menu. setChecked does not emit triggered, so this does not call setVisible in
  // turn.
  connect(toolBar, &QToolBar::visibilityChanged, commands.at(kIdViewToolbar), &QAction::setChecked);
}

void CMainFrame::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  // The idle text comes back whenever a prompt is taken away.
  connect(bar, &QStatusBar::messageChanged, bar, [bar](const QString& message) {
    // showMessage emits messageChanged again from within this handler; that nested call carries
    // the idle text, and with a text that is not empty it stops here.
    if (message.isEmpty()) {
      bar->showMessage(QString::fromUtf8(kIdleText));
    }
  });
  bar->showMessage(QString::fromUtf8(kIdleText));
  // Caps, Num and Scroll Lock; Qt cannot read the lock states, so the panes stay greyed.
  for (const char* indicator : {"UF", "NUM", "RF"}) {
    auto* pane = new QLabel(QString::fromLatin1(indicator), bar);
    pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pane->setAlignment(Qt::AlignCenter);
    // The same minimum for all three, room for "NUM" and 8 pixels more, keeps "UF" and "RF" from
    // being narrower.
    pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(QStringLiteral("NUM")) + 8);
    pane->setEnabled(false);
    // Permanent widgets are not covered by messages. Ordinary ones would be hidden, as the idle
    // text is itself a message.
    bar->addPermanentWidget(pane);
  }
}

// Two answers are combined: the search result decides the text, while the user's choice alone
// decides the check marks. A chosen file that has been deleted thus reads "Verwendet: ... (die
// gewählte Datei fehlt)" and "Datei wählen..." stays marked.
void CMainFrame::UpdateSoundFontMenu() {
  const QString chosen = ChosenSoundFont();
  const audio::SoundFontSearch found = FindDesktopSoundFont();
  QString inUse = QStringLiteral("Keine SoundFont gefunden");
  if (found.ok()) {
    inUse = QStringLiteral("Verwendet: %1").arg(QDir::toNativeSeparators(FromBytes(found.path)));
  } else if (!chosen.isEmpty()) {
    // The chosen file stays in use, and Play says it can't be read: no other is taken for it.
    inUse = QStringLiteral("Verwendet: %1").arg(QDir::toNativeSeparators(chosen)) +
            (QFileInfo::exists(chosen) ? QStringLiteral(" (die gewählte Datei ist keine SoundFont)")
                                       : QStringLiteral(" (die gewählte Datei fehlt)"));
  }
  inUse.replace(QLatin1Char('&'), QStringLiteral("&&"));  // a path's "&" is no mnemonic
  soundFontInUse->setText(inUse);
  // The empty text on success clears the message that an earlier failed search left behind.
  soundFontInUse->setStatusTip(found.ok() ? QString() : FromBytes(found.Message()));
  commands.at(kIdSoundFontAutomatic)->setChecked(chosen.isEmpty());
  commands.at(kIdSoundFontChoose)->setChecked(!chosen.isEmpty());
}

void CMainFrame::UpdateFrameTitle() {
  // Both values go into one arg call, which fills the places at once. With two chained calls, a
  // "%2" inside the document's title would be taken for the second place.
  setWindowTitle(QStringLiteral("%1 - %2").arg(document.GetTitle(), QString::fromUtf8(kAppTitle)));
}

// Replaces the whole list with files, in their order. The constructor does not call it, so the
// greyed placeholder shows until the first call.
void CMainFrame::UpdateRecentFiles(const QStringList& files) {
  for (QAction* action : std::as_const(recentActions)) {
    fileMenu->removeAction(action);
    // removeAction does not delete, and the frame would keep the old action as its child.
    // deleteLater waits for the event loop, so the list may be rebuilt even while one of these
    // actions is still delivering its triggered signal.
    action->deleteLater();
  }
  recentActions.clear();
  recentPlaceholder->setVisible(files.isEmpty());
  const QStringList names = ShortFileNames(files);
  for (qsizetype index = 0; index < files.size(); ++index) {
    QString name = names[index];
    name.replace(QLatin1Char('&'), QStringLiteral("&&"));  // a name's "&" is no mnemonic
    // The number becomes the access key: the first entry reads "&1 " and its name. The name is
    // filled in last, so a "%" in it is not taken for a place.
    auto* action = new QAction(QStringLiteral("&%1 %2").arg(index + 1).arg(name), this);
    // The whole path shows in the status bar while the entry is highlighted.
    action->setStatusTip(QDir::toNativeSeparators(QFileInfo(files[index]).absoluteFilePath()));
    // Inserting each entry before the same placeholder keeps the order of files, the first on top.
    fileMenu->insertAction(recentPlaceholder, action);
    // The lambda keeps its own copy of the path as it was given, since files may be gone by the
    // time of the click and the shortened name would not open anything.
    const QString path = files[index];
    connect(action, &QAction::triggered, &app, [this, path] { this->app.OnOpenRecentFile(path); });
    recentActions.append(action);
  }
}

}  // namespace tonwrit
