/*
 * Stacks two arrow buttons in one widget and turns their clicks into DeltaPos with -1 or +1,
 * keeping no position of its own.
 */
#include "ui/up_down_control.h"

#include <QToolButton>

namespace tonwrit {

UpDownControl::UpDownControl(QWidget* parent)
    : QWidget(parent), up(new QToolButton(this)), down(new QToolButton(this)) {
  up->setObjectName(QStringLiteral("up"));
  down->setObjectName(QStringLiteral("down"));
  for (QToolButton* button : {up, down}) {
    // A button held down repeats its click, and with it DeltaPos.
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(6, 6));
  }
  up->setArrowType(Qt::UpArrow);
  down->setArrowType(Qt::DownArrow);
  connect(up, &QToolButton::clicked, this, [this] { emit DeltaPos(-1); });
  connect(down, &QToolButton::clicked, this, [this] { emit DeltaPos(1); });
}

void UpDownControl::resizeEvent(QResizeEvent* /*event*/) {
  const int upper = height() / 2;
  up->setGeometry(0, 0, width(), upper);
  // The lower button takes the odd pixel: a height of 21 gives 10 and 11.
  down->setGeometry(0, upper, width(), height() - upper);
}

}  // namespace tonwrit
