#include "ui/tonwrit_doc.h"

#include <QFile>
#include <QFileInfo>

#include "ui/playground_dlg.h"

namespace tonwrit {

bool CTonwritDoc::OnNewDocument() {
  // The file the frame was opened with (from a file manager, say) is where the work starts.
  const QString startFile = pathName;
  pathName.clear();
  RunMainDialog(startFile);
  // However the dialog was closed, the program ends with it.
  return false;
}

void CTonwritDoc::RunMainDialog(const QString& startFile) {
  cPlayground dialog(services);
  dialog.SetStartFile(startFile);
  static_cast<void>(dialog.DoModal());
}

bool CTonwritDoc::OnOpenDocument(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    services.ShowMessage(nullptr, QStringLiteral("Die Datei %1 konnte nicht geöffnet werden.")
                                      .arg(QFileInfo(path).fileName()));
    return false;
  }
  return true;
}

bool CTonwritDoc::OnSaveDocument(const QString& path) {
  // The document stores nothing: saving makes the file if it is new, but must never empty an
  // existing one (the file opened with the frame is usually the user's text).
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
    services.ShowMessage(nullptr, QStringLiteral("Die Datei %1 konnte nicht gespeichert werden.")
                                      .arg(QFileInfo(path).fileName()));
    return false;
  }
  return true;
}

void CTonwritDoc::SetPathName(const QString& path) {
  pathName = path;
  title = QFileInfo(path).fileName();
}

}  // namespace tonwrit
