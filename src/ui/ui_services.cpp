/*
 * Puts each request to the desktop through a Qt message box or file dialog that is built on the
 * stack, run modally with exec and read out before it is destroyed, so nothing is kept between
 * calls. A cancelled file dialog comes back as an empty optional, so callers can tell it from a
 * chosen path. MessageBoxSink joins the core to the same boxes: it turns UTF-8 bytes into a
 * QString with FromBytes and passes the text on to its UiServices.
 */
#include "ui/ui_services.h"

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include "ui/resources.h"

namespace tonwrit {

void QtUiServices::ShowMessage(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kAppTitle), text, QMessageBox::Ok, parent);
  box.exec();
}

bool QtUiServices::AskYesNo(QWidget* parent, const QString& text, const YesNoOptions& options) {
  // Yes and No are both created here, so button() finds them when their texts are replaced below.
  // Escape and closing the window count as No, which makes the result false.
  QMessageBox box(QMessageBox::Question, QString::fromUtf8(kAppTitle), text,
                  QMessageBox::Yes | QMessageBox::No, parent);
  if (!options.yesText.isEmpty()) {
    box.button(QMessageBox::Yes)->setText(options.yesText);
  }
  if (!options.noText.isEmpty()) {
    box.button(QMessageBox::No)->setText(options.noText);
  }
  box.setDefaultButton(options.defaultYes ? QMessageBox::Yes : QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

SaveAnswer QtUiServices::AskSaveChanges(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kAppTitle), text,
                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
  box.button(QMessageBox::Save)->setText(QString::fromUtf8(kSaveButton));
  box.button(QMessageBox::Discard)->setText(QString::fromUtf8(kDiscardButton));
  box.button(QMessageBox::Cancel)->setText(QString::fromUtf8(kCancelButton));
  box.setDefaultButton(QMessageBox::Save);
  box.setEscapeButton(QMessageBox::Cancel);
  switch (box.exec()) {
    case QMessageBox::Save:
      return SaveAnswer::kSave;
    case QMessageBox::Discard:
      return SaveAnswer::kDiscard;
    // Cancel and a box closed by Escape both end here, so the window stays open unless the user
    // clearly chose otherwise.
    default:
      return SaveAnswer::kCancel;
  }
}

namespace {

// A start that is a folder opens the dialog there; anything else is a file it offers.
void StartIn(QFileDialog& dialog, const QString& start) {
  if (start.isEmpty()) {
    return;
  }
  const QFileInfo info(start);
  if (info.isDir()) {
    dialog.setDirectory(start);
  } else {
    // For a start of "/music/song.json" the dialog opens in /music with song.json as its name. The
    // file need not exist, since only isDir decides the branch.
    dialog.setDirectory(info.absolutePath());
    dialog.selectFile(info.fileName());
  }
}

}  // namespace

std::optional<QString> QtUiServices::GetOpenFileName(QWidget* parent, const QString& defaultSuffix,
                                                     const QString& filter, const QString& start) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // A name that does not exist yet is accepted, as the run copes with a missing text.
  dialog.setFileMode(QFileDialog::AnyFile);
  if (!filter.isEmpty()) {
    dialog.setNameFilter(filter);
  }
  StartIn(dialog, start);
  // The dialog itself would add the suffix to every typed name without one, even to the name
  // of an existing file; it is added here only when the name as typed names none.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  const QString chosen = dialog.selectedFiles().constFirst();
  const QFileInfo file(chosen);
  // With the suffix "json", a new name "song" becomes "song.json", while "song.txt" and an
  // existing file "song" stay as they are. An empty suffix returns early too, as otherwise a bare
  // dot would be added.
  if (defaultSuffix.isEmpty() || file.exists() || !file.suffix().isEmpty()) {
    return chosen;
  }
  return chosen + QLatin1Char('.') + defaultSuffix;
}

std::optional<QString> QtUiServices::GetSaveFileName(QWidget* parent, const QString& defaultSuffix,
                                                     const QString& filter,
                                                     const QString& proposed) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // Here the dialog adds the suffix itself, so its question about overwriting is asked for the
  // name that is returned.
  dialog.setDefaultSuffix(defaultSuffix);
  if (!filter.isEmpty()) {
    dialog.setNameFilter(filter);
  }
  StartIn(dialog, proposed);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  return dialog.selectedFiles().constFirst();
}

int QtUiServices::RunModal(QDialog& dialog) {
  return dialog.exec();
}

void MessageBoxSink::ShowMessage(std::string_view text) {
  services.ShowMessage(parent, FromBytes(text));
}

QString FromBytes(std::string_view text) {
  // The length is passed along because a string_view need not end in a zero byte.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToBytes(const QString& text) {
  return text.toUtf8().toStdString();
}

}  // namespace tonwrit
