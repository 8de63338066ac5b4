/*
 * Turns dialog units into pixels: the constructor measures the font once, and the conversions
 * scale by the two stored bases.
 */
#include "ui/dialog_template.h"

#include <QFont>
#include <QFontMetrics>

namespace tonwrit {

namespace {

// Rounds a * b / c to the nearest integer.
int MulDiv(int a, int b, int c) {
  return (a * b + c / 2) / c;
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // The average letter width, rounded: 364 pixels for 52 letters give 14 for a pair, then (14 + 1)
  // / 2 = 7.
  baseX = (letters / 26 + 1) / 2;
  baseY = metrics.height();
}

int DialogUnits::X(int units) const noexcept {
  return MulDiv(units, baseX, 4);
}

int DialogUnits::Y(int units) const noexcept {
  return MulDiv(units, baseY, 8);
}

QRect DialogUnits::Rect(int x, int y, int cx, int cy) const noexcept {
  return {X(x), Y(y), X(cx), Y(cy)};
}

}  // namespace tonwrit
