// About box 100: the icon, the version line and a notice; OK closes it.
#pragma once

#include "ui/modal_dialog.h"

namespace tonwrit {

class CAboutDlg : public ModalDialog {
  Q_OBJECT

 public:
  CAboutDlg(QWidget* parent, UiServices& services);
};

}  // namespace tonwrit
