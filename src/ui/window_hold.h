// While long work has what a window shows, every control of the window that takes the focus
// waits (is disabled), but the ones kept; when the hold ends, those it disabled are enabled
// again. Controls already disabled, labels and other windows (the Notes window, a message box)
// are left alone. A control that goes meanwhile is forgotten.
//   const WindowHold hold(dialog, {dialog.GetDlgItem(kIdOk)});
//   ... the work ...
#pragma once

#include <initializer_list>
#include <vector>

#include <QPointer>
#include <QWidget>

namespace tonwrit {

class WindowHold final {
 public:
  WindowHold(QWidget& window, std::initializer_list<const QWidget*> keep);
  WindowHold(const WindowHold&) = delete;
  WindowHold& operator=(const WindowHold&) = delete;
  ~WindowHold();

 private:
  std::vector<QPointer<QWidget>> held;
};

}  // namespace tonwrit
