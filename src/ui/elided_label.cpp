/*
 * Shortens the text to the contents width afresh at each paint, so a resized label needs no stored
 * copy of what it shows.
 */
#include "ui/elided_label.h"

#include <QPainter>
#include <QStyle>

namespace tonwrit {

QString ElidedLabel::ShownText() const {
  return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

void ElidedLabel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(),
                        isEnabled(), ShownText(), foregroundRole());
}

}  // namespace tonwrit
