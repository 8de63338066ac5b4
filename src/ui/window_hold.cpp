/*
 * Disables a window's controls for as long as the object lives: the constructor records in held
 * just those it disables itself, so the destructor cannot enable one that was disabled before.
 */
#include "ui/window_hold.h"

#include <algorithm>

namespace tonwrit {

WindowHold::WindowHold(QWidget& window, std::initializer_list<const QWidget*> keep) {
  for (QWidget* control : window.findChildren<QWidget*>()) {
    if (control->window() == &window && control->isEnabled() &&
        (control->focusPolicy() & Qt::TabFocus) != 0 &&
        std::find(keep.begin(), keep.end(), control) == keep.end()) {
      held.emplace_back(control);
      control->setEnabled(false);
    }
  }
}

WindowHold::~WindowHold() {
  for (const QPointer<QWidget>& control : held) {
    // QPointer turns null when its widget is destroyed.
    if (control != nullptr) {
      control->setEnabled(true);
    }
  }
}

}  // namespace tonwrit
