/*
 * Draws a label's text with each line shortened to the present width and offers the whole text as
 * a tooltip. Painting and tooltip both ask ShownText, so they agree on what is cut.
 */
#include "ui/elided_label.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStringList>
#include <QStyle>
#include <QToolTip>

namespace tonwrit {

QString ElidedLabel::ShownText() const {
  QStringList lines = text().split(QLatin1Char('\n'));
  for (QString& line : lines) {
    line = fontMetrics().elidedText(line, elideMode, contentsRect().width());
  }
  return lines.join(QLatin1Char('\n'));
}

QString ElidedLabel::TipText() const {
  return ShownText() != text() ? text() : toolTip();
}

bool ElidedLabel::event(QEvent* event) {
  // A tooltip set on the label goes to QLabel even when the text is shortened; TipText answers
  // here for a label without one.
  if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
    const QString tip = TipText();
    if (tip.isEmpty()) {
      QToolTip::hideText();
      event->ignore();
    } else {
      QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, this);
    }
    return true;
  }
  return QLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(),
                        isEnabled(), ShownText(), foregroundRole());
}

}  // namespace tonwrit
