// A one-line label that shows a text too long for it with its middle left out ("/home/…/a.mid"),
// so that both the start of a path and its file name stay visible. text() stays the whole text.
#pragma once

#include <QLabel>

namespace tonwrit {

class ElidedLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

  // The text as drawn at the label's present width.
  [[nodiscard]] QString ShownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tonwrit
