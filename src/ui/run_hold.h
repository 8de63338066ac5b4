// While a conversion run has the main dialog's document: what could change it or read it
// waits (WindowHold), but the Generate button, which reads "&Cancel" and stops the run, OK,
// which ends the dialog after the run, and the SoundFont, which is the program's; files dropped
// on the dialog are refused and Escape stops the run. Afterwards all is as it was, the focus
// included. The dialog may go while the hold lasts.
//   { const RunHold hold(dialog, conversion);  conversion.Run(...); }
#pragma once

#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>

#include "ui/window_hold.h"

namespace tonwrit {

class BackgroundWork;
class ModalDialog;

class RunHold final : public QObject {
 public:
  RunHold(ModalDialog& dialog, BackgroundWork& run);
  RunHold(const RunHold&) = delete;
  RunHold& operator=(const RunHold&) = delete;
  ~RunHold() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  const QPointer<ModalDialog> dialog;
  BackgroundWork& run;
  const QPointer<QWidget> focused;
  const QString generateText;
  std::optional<WindowHold> controls;  // ended before the focus goes back
};

}  // namespace tonwrit
