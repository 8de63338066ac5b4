/*
 * Takes over the dialog for the lifetime of one object: the constructor saves focus and button
 * text before changing anything, the event filter steps in while the run works, and the destructor
 * puts the saved state back.
 */
#include "ui/run_hold.h"

#include <initializer_list>

#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>

#include "ui/background_work.h"
#include "ui/modal_dialog.h"
#include "ui/resources.h"

namespace tonwrit {

// Members initialize in declaration order, so focus and text are read before the controls are
// held.
RunHold::RunHold(ModalDialog& dialog, BackgroundWork& run)
    : dialog(&dialog),
      run(run),
      focused(dialog.focusWidget()),
      generateText(dialog.GetDlgItemText(kIdcGenerate)),
      controls(std::in_place, dialog,
               std::initializer_list<const QWidget*>{dialog.GetDlgItem(kIdcGenerate),
                                                     dialog.GetDlgItem(kIdOk),
                                                     dialog.GetDlgItem(kIdcSoundFont)}) {
  dialog.SetDlgItemText(kIdcGenerate, QString::fromUtf8(kCancelRunText));
  dialog.installEventFilter(this);
}

RunHold::~RunHold() {
  if (dialog == nullptr) {
    return;  // destroyed while the run worked
  }
  dialog->removeEventFilter(this);
  dialog->SetDlgItemText(kIdcGenerate, generateText);
  // Must precede setFocus, which has no effect on a widget that is still disabled.
  controls.reset();
  // Null when nothing had the focus or that widget has since been destroyed.
  if (focused != nullptr && dialog->focusWidget() != focused) {
    focused->setFocus(Qt::OtherFocusReason);
  }
}

bool RunHold::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      event->ignore();
      return true;
    case QEvent::KeyPress:
      // Returning true keeps the key from the dialog's own handling; the hold itself stays until
      // destruction.
      if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel)) {
        run.RequestStop();
        event->accept();
        return true;
      }
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace tonwrit
