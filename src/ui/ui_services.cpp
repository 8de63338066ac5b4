#include "ui/ui_services.h"

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "ui/resources.h"

namespace tonwrit {

void QtUiServices::ShowMessage(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kAppTitle), text, QMessageBox::Ok, parent);
  box.exec();
}

bool QtUiServices::AskYesNo(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, QString::fromUtf8(kAppTitle), text,
                  QMessageBox::Yes | QMessageBox::No, parent);
  box.setDefaultButton(QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes;
}

std::optional<QString> QtUiServices::GetOpenFileName(QWidget* parent, const QString& defaultSuffix,
                                                     const QString& filter) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // A name that does not exist yet is accepted, as the run copes with a missing text.
  dialog.setFileMode(QFileDialog::AnyFile);
  if (!filter.isEmpty()) {
    dialog.setNameFilter(filter);
  }
  // The dialog itself would add the suffix to every typed name without one, even to the name
  // of an existing file; it is added here only when the name as typed names none.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  const QString chosen = dialog.selectedFiles().constFirst();
  const QFileInfo file(chosen);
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
  dialog.setDefaultSuffix(defaultSuffix);
  if (!filter.isEmpty()) {
    dialog.setNameFilter(filter);
  }
  if (!proposed.isEmpty()) {
    dialog.selectFile(proposed);
  }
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
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToBytes(const QString& text) {
  return text.toUtf8().toStdString();
}

}  // namespace tonwrit
