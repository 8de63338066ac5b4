#include "ui/tonwrit_view.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace tonwrit {

CTonwritView::CTonwritView(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
}

void CTonwritView::OnDraw(QPainter& /*painter*/) {}

void CTonwritView::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  OnDraw(painter);
}

void CTonwritView::OnFilePrint(QPrinter& printer) {
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() == QDialog::Accepted) {
    Print(printer);
  }
}

void CTonwritView::OnFilePrintPreview(QPrinter& printer) {
  QPrintPreviewDialog preview(&printer, this);
  connect(&preview, &QPrintPreviewDialog::paintRequested, this,
          [this](QPrinter* target) { Print(*target); });
  preview.exec();
}

void CTonwritView::Print(QPrinter& printer) {
  QPainter painter;
  if (painter.begin(&printer)) {
    OnDraw(painter);
    painter.end();
  }
}

}  // namespace tonwrit
