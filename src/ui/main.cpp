// tonwrit: the desktop program. Without arguments it shows the main dialog and ends with it;
// with a file name it shows the frame window titled with that file and showing what it holds,
// or for a MIDI file the Notes window alone, ending with it. --help and --version answer on the
// terminal and end, without a window.
#include <cstdio>

#include <QApplication>

#include "ui/command_line.h"
#include "ui/tonwrit_app.h"
#include "ui/ui_services.h"

int main(int argc, char* argv[]) {
  // Before the window system is reached: the answer needs no display.
  if (tonwrit::AsksOnlyTerminal(tonwrit::ArgumentsOf(argc, argv))) {
    const QCoreApplication core(argc, argv);
    const std::string answer = tonwrit::TerminalAnswer(QCoreApplication::arguments());
    return std::fputs(answer.c_str(), stdout) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
  }
  QApplication application(argc, argv);
  // Lets the desktop match the windows to the installed entry and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.tonwrit.Tonwrit"));
  // Without the translations Qt's own dialogs speak English; everything else is the same.
  static_cast<void>(tonwrit::InstallGermanQtTranslations());
  tonwrit::QtUiServices services;
  tonwrit::CTonwritApp app(services);
  QObject::connect(&app, &tonwrit::CTonwritApp::NothingLeftToShow, &application,
                   &QApplication::quit, Qt::QueuedConnection);
  QStringList arguments = QApplication::arguments();
  arguments.removeFirst();
  if (!app.InitInstance(arguments)) {
    return 0;
  }
  return QApplication::exec();
}
