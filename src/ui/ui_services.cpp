#include "ui/ui_services.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

#include "ui/resources.h"

namespace tonwrit {

void QtUiServices::ShowMessage(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kAppTitle), text, QMessageBox::Ok, parent);
  box.exec();
}

std::optional<QString> QtUiServices::GetOpenFileName(QWidget* parent,
                                                     const QString& defaultSuffix) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // A name that does not exist yet is accepted, as the run copes with a missing text.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(defaultSuffix);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  return dialog.selectedFiles().constFirst();
}

std::optional<QString> QtUiServices::GetSaveFileName(QWidget* parent) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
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
