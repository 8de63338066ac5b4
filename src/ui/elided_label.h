// A label that shows a text too long for it shortened, line by line: by default with its middle
// left out ("/home/…/a.mid"), so that both the start of a path and its file name stay visible;
// with ElideRight its end ("Length: 2:53:58 (104…"), so that what each line starts with stays.
// text() stays the whole text, and resting on a shortened label shows it whole.
#pragma once

#include <QLabel>

namespace tonwrit {

class ElidedLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

  void SetElideMode(Qt::TextElideMode mode) {
    elideMode = mode;
    update();
  }
  // The text as drawn at the label's present width.
  [[nodiscard]] QString ShownText() const;
  // What resting on it shows: the whole text when it is shortened, else the label's tooltip.
  [[nodiscard]] QString TipText() const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  Qt::TextElideMode elideMode = Qt::ElideMiddle;
};

}  // namespace tonwrit
