// A bare up-down control: two arrow buttons that propose a change of position and leave it to
// the owner what the change means.
#pragma once

#include <QWidget>

class QToolButton;

namespace tonwrit {

class UpDownControl : public QWidget {
  Q_OBJECT

 public:
  explicit UpDownControl(QWidget* parent = nullptr);

 signals:
  // -1 for the up arrow, +1 for the down arrow (positions count downwards, as up-down controls
  // do by default).
  void DeltaPos(int delta);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QToolButton* up;
  QToolButton* down;
};

}  // namespace tonwrit
