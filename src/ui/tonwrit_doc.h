// The document: making a new one runs the main dialog; its stored form is empty.
#pragma once

#include <QString>

#include "ui/ui_services.h"

class QWidget;

namespace tonwrit {

class CTonwritDoc {
 public:
  explicit CTonwritDoc(UiServices& services) : services(services) {}
  CTonwritDoc(const CTonwritDoc&) = delete;
  CTonwritDoc& operator=(const CTonwritDoc&) = delete;

  // Runs the main dialog modally and reports failure however it was closed, so that a start
  // without a file ends with the dialog. The dialog starts with the document's file, if any:
  // as its text, or its instruments when it is an ensemble file.
  [[nodiscard]] bool OnNewDocument();
  // Runs the main dialog modally, started with startFile as it takes a dropped file (an empty
  // path: none); the document stays as it is.
  void RunMainDialog(const QString& startFile);
  // Reads nothing; fails only when the file cannot be opened.
  [[nodiscard]] bool OnOpenDocument(const QString& path);
  // Writes the empty stored form; fails when the file cannot be created.
  [[nodiscard]] bool OnSaveDocument(const QString& path);

  [[nodiscard]] const QString& GetPathName() const noexcept { return pathName; }
  // Sets the path and takes the file name as the title.
  void SetPathName(const QString& path);
  [[nodiscard]] const QString& GetTitle() const noexcept { return title; }
  void SetTitle(const QString& text) { title = text; }

 private:
  UiServices& services;
  QString pathName;
  QString title;
};

}  // namespace tonwrit
