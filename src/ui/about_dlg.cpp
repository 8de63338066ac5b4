/*
 * Chooses the template and leaves the rest to ModalDialog.
 */
#include "ui/about_dlg.h"

#include "ui/resources.h"

namespace tonwrit {

CAboutDlg::CAboutDlg(QWidget* parent, UiServices& services)
    : ModalDialog(AboutTemplate(), parent, services) {}

}  // namespace tonwrit
