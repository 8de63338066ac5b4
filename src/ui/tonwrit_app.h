// The application: starts with a new document (which runs the main dialog) or opens the file
// named on the command line in the frame, and keeps the list of recent files. A MIDI file, named
// on the command line, opened or dropped, shows in the Notes window instead; named on the command
// line, in that window alone.
//   QApplication qt(argc, argv);  QtUiServices services;  CTonwritApp app(services);
//   if (!app.InitInstance(arguments)) return 0;  return QApplication::exec();
#pragma once

#include <memory>

#include <QObject>
#include <QStringList>

#include "ui/ui_services.h"

class QPrinter;

namespace tonwrit {

class CMainFrame;
class CTonwritDoc;
class NotesWindow;

// Makes Qt's own dialogs (file, print, message box buttons) speak German, as the menus do;
// false when the translations are not installed. Needs the application object.
[[nodiscard]] bool InstallGermanQtTranslations();

class CTonwritApp : public QObject {
  Q_OBJECT

 public:
  explicit CTonwritApp(UiServices& services);
  ~CTonwritApp() override;

  // arguments: the command line after the program name. false: the program ends now.
  [[nodiscard]] bool InitInstance(const QStringList& arguments);

  void OnFileNew();
  void OnFileOpen();
  void OnFileSave();
  void OnFileSaveAs();
  void OnFilePrintSetup();
  void OnAppAbout();
  void OnOpenRecentFile(const QString& path);
  // A file dropped on the frame is opened as "Öffnen" opens it.
  void OnDropFile(const QString& path);
  // The view's "&Open in Tonwrit": the main dialog, started with that file.
  void OnOpenInTonwrit(const QString& path);
  // The SoundFont setting: a chosen .sf2 file, or back to the automatic lookup.
  void OnChooseSoundFont();
  void OnSoundFontAutomatic();

  [[nodiscard]] CMainFrame* GetMainWnd() const noexcept { return frame.get(); }
  // The Notes window of the MIDI files opened; null until one is.
  [[nodiscard]] NotesWindow* GetNotesWindow() const noexcept { return notes.get(); }
  [[nodiscard]] const QStringList& GetRecentFiles() const noexcept { return recentFiles; }
  QPrinter& Printer();

 signals:
  // Started for a MIDI file alone, which could not be shown: no window is left, so the program
  // should end.
  void NothingLeftToShow();

 private:
  // Makes the document and the frame on first use; a null path makes a new document.
  [[nodiscard]] bool OpenDocumentFile(const QString* path);
  // The frame's title and view follow the document's file.
  void DocumentChanged();
  void LoadStdProfileSettings();
  void AddToRecentFileList(const QString& path);

  UiServices& services;
  std::unique_ptr<CTonwritDoc> document;
  std::unique_ptr<CMainFrame> frame;  // refers to the document, so it goes first
  std::unique_ptr<NotesWindow> notes;
  std::unique_ptr<QPrinter> printer;
  QStringList recentFiles;
};

}  // namespace tonwrit
