#include "ui/open_midi.h"

#include <QFile>
#include <QFileInfo>

#include "ui/notes_window.h"

namespace tonwrit {

bool IsMidiFile(const QString& path) {
  const QString suffix = QFileInfo(path).suffix();
  if (suffix.compare(QLatin1String("mid"), Qt::CaseInsensitive) == 0 ||
      suffix.compare(QLatin1String("midi"), Qt::CaseInsensitive) == 0) {
    return true;
  }
  // A MIDI file saved under another name still starts with its header chunk. Only a regular
  // file is looked into: the open of a named pipe would wait for a writer on the GUI thread.
  if (!QFileInfo(path).isFile()) {
    return false;
  }
  QFile file(path);
  return file.open(QIODevice::ReadOnly) && file.read(4) == "MThd";
}

void ShowMidiFile(std::unique_ptr<NotesWindow>& window, QWidget* parent, UiServices& services,
                  const QString& path) {
  if (window == nullptr) {
    window = std::make_unique<NotesWindow>(parent, &services);
    // Connected only at creation, so a reused window reports each failure once; services is held
    // by reference and must outlive the window.
    QObject::connect(
        window.get(), &NotesWindow::Failed, window.get(),
        [&services, parent](const QString& message) { services.ShowMessage(parent, message); });
  }
  window->Open(path);
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace tonwrit
