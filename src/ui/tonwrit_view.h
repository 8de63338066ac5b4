// The frame's view: draws nothing, so printing and its preview give empty pages.
#pragma once

#include <QWidget>

class QPainter;
class QPrinter;

namespace tonwrit {

class CTonwritView : public QWidget {
  Q_OBJECT

 public:
  explicit CTonwritView(QWidget* parent = nullptr);

  void OnDraw(QPainter& painter);
  void OnFilePrint(QPrinter& printer);
  void OnFilePrintPreview(QPrinter& printer);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Print(QPrinter& printer);
};

}  // namespace tonwrit
