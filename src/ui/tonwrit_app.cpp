#include "ui/tonwrit_app.h"

#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QSettings>
#include <QTranslator>

#include "ui/about_dlg.h"
#include "ui/main_frame.h"
#include "ui/notes_window.h"
#include "ui/open_midi.h"
#include "ui/resources.h"
#include "ui/soundfont_setting.h"
#include "ui/tonwrit_doc.h"
#include "ui/tonwrit_view.h"

namespace tonwrit {

namespace {

constexpr char kRecentGroup[] = "Recent File List";

}  // namespace

bool InstallGermanQtTranslations() {
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(QStringLiteral("qtbase_de"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return false;
  }
  // The application owns it from here on.
  translator->setParent(QCoreApplication::instance());
  return QCoreApplication::installTranslator(translator.release());
}

CTonwritApp::CTonwritApp(UiServices& services) : services(services) {}

CTonwritApp::~CTonwritApp() = default;

bool CTonwritApp::InitInstance(const QStringList& arguments) {
  // Qt's widgets are three-dimensional already and host no foreign controls: nothing to enable.
  QApplication::setApplicationName(QString::fromUtf8(kAppTitle));
  QApplication::setWindowIcon(AppIcon());
  LoadStdProfileSettings();

  QString fileName;
  for (const QString& argument : arguments) {
    if (!argument.startsWith(QLatin1Char('-'))) {  // switches are not file names
      fileName = argument;
      break;
    }
  }
  if (!fileName.isEmpty() && IsMidiFile(fileName)) {
    // What a file manager opens a MIDI file for is its notes: the Notes window on its own, and
    // the program ends with it. A file it cannot show leaves nothing after the message.
    ShowMidiFile(notes, nullptr, services, fileName);
    connect(notes.get(), &NotesWindow::Failed, this, [this] {
      if (frame == nullptr) {
        emit NothingLeftToShow();
      }
    });
    return true;
  }
  if (!OpenDocumentFile(fileName.isEmpty() ? nullptr : &fileName)) {
    return false;
  }
  frame->show();
  return true;
}

bool CTonwritApp::OpenDocumentFile(const QString* path) {
  if (path != nullptr && IsMidiFile(*path)) {
    // Not a document: the frame stays with the file it shows.
    ShowMidiFile(notes, nullptr, services, *path);
    return true;
  }
  bool created = false;
  if (!document) {
    document = std::make_unique<CTonwritDoc>(services);
    frame = std::make_unique<CMainFrame>(*this, *document);  // hidden until InitInstance shows it
    frame->UpdateRecentFiles(recentFiles);
    created = true;
  }
  bool opened = false;
  if (path == nullptr) {
    document->SetTitle(QString::fromUtf8(kDocumentName));
    opened = document->OnNewDocument();
  } else if (document->OnOpenDocument(*path)) {
    document->SetPathName(*path);
    AddToRecentFileList(*path);
    opened = true;
  }
  if (!opened && created) {
    frame.reset();
    document.reset();
    return false;
  }
  DocumentChanged();
  return opened;
}

void CTonwritApp::DocumentChanged() {
  frame->UpdateFrameTitle();
  frame->GetView().ShowFile(document->GetPathName());
}

// A document that could not be opened has said why; the frame stays as it was.
void CTonwritApp::OnFileNew() {
  static_cast<void>(OpenDocumentFile(nullptr));
}

void CTonwritApp::OnFileOpen() {
  const std::optional<QString> chosen = services.GetOpenFileName(frame.get(), QString(), QString());
  if (chosen) {
    static_cast<void>(OpenDocumentFile(&*chosen));
  }
}

void CTonwritApp::OnOpenRecentFile(const QString& path) {
  if (!OpenDocumentFile(&path)) {
    recentFiles.removeAll(path);
    AddToRecentFileList(QString());
  }
}

void CTonwritApp::OnDropFile(const QString& path) {
  static_cast<void>(OpenDocumentFile(&path));
}

void CTonwritApp::OnOpenInTonwrit(const QString& path) {
  document->RunMainDialog(path);
}

void CTonwritApp::OnFileSave() {
  if (document->GetPathName().isEmpty()) {
    OnFileSaveAs();
    return;
  }
  // A file that cannot be saved has said so in a message box.
  static_cast<void>(document->OnSaveDocument(document->GetPathName()));
}

void CTonwritApp::OnFileSaveAs() {
  const std::optional<QString> chosen = services.GetSaveFileName(frame.get(), QString(), QString());
  if (!chosen || !document->OnSaveDocument(*chosen)) {
    return;
  }
  document->SetPathName(*chosen);
  AddToRecentFileList(*chosen);
  DocumentChanged();
}

void CTonwritApp::OnFilePrintSetup() {
  QPageSetupDialog dialog(&Printer(), frame.get());
  dialog.exec();
}

void CTonwritApp::OnAppAbout() {
  CAboutDlg about(frame.get(), services);
  // It has only an OK button.
  static_cast<void>(about.DoModal());
}

void CTonwritApp::OnChooseSoundFont() {
  static_cast<void>(ChooseSoundFontFile(services, frame.get()));
  frame->UpdateSoundFontMenu();
}

void CTonwritApp::OnSoundFontAutomatic() {
  SetChosenSoundFont(QString());
  frame->UpdateSoundFontMenu();
}

QPrinter& CTonwritApp::Printer() {
  if (!printer) {
    printer = std::make_unique<QPrinter>();
  }
  return *printer;
}

void CTonwritApp::LoadStdProfileSettings() {
  QSettings settings = ProfileSettings();
  settings.beginGroup(QString::fromUtf8(kRecentGroup));
  recentFiles.clear();
  for (int index = 1; index <= kRecentFileCount; ++index) {
    const QString file = settings.value(QStringLiteral("File%1").arg(index)).toString();
    if (!file.isEmpty()) {
      recentFiles.append(file);
    }
  }
}

// An empty path only writes the list as it stands.
void CTonwritApp::AddToRecentFileList(const QString& path) {
  if (!path.isEmpty()) {
    const QString full = QFileInfo(path).absoluteFilePath();
    recentFiles.removeAll(full);
    recentFiles.prepend(full);
    while (recentFiles.size() > kRecentFileCount) {
      recentFiles.removeLast();
    }
  }
  QSettings settings = ProfileSettings();
  settings.beginGroup(QString::fromUtf8(kRecentGroup));
  for (int index = 1; index <= kRecentFileCount; ++index) {
    const QString key = QStringLiteral("File%1").arg(index);
    if (index <= recentFiles.size()) {
      settings.setValue(key, recentFiles[index - 1]);
    } else {
      settings.remove(key);
    }
  }
  if (frame) {
    frame->UpdateRecentFiles(recentFiles);
  }
}

}  // namespace tonwrit
