// What the desktop program answers on the terminal, as Qt programs do: --help (-h) and
// --version (-v) print to the standard output and end the program with status 0, before any
// window system is reached. Every other argument is the shell's (a file name, Qt's options).
//   const QStringList arguments = ArgumentsOf(argc, argv);
//   if (AsksOnlyTerminal(arguments)) {
//     QCoreApplication core(argc, argv);  // no window system
//     std::fputs(TerminalAnswer(arguments).c_str(), stdout);
//     return 0;
//   }
#pragma once

#include <string>

#include <QStringList>

namespace tonwrit {

// The program's arguments as Qt reads them, the program's name first.
[[nodiscard]] QStringList ArgumentsOf(int argc, const char* const* argv);
// Whether the arguments ask for the help or the version: anywhere among them, whatever else
// they hold.
[[nodiscard]] bool AsksOnlyTerminal(const QStringList& arguments);
// The version line ("tonwrit 1.1") when the arguments ask for it (even beside the help, as in
// every Qt program), else the help ("Usage: tonwrit [options] [file]" and what follows); empty
// when they ask for neither. Needs an application object: a QCoreApplication is enough.
[[nodiscard]] std::string TerminalAnswer(const QStringList& arguments);

}  // namespace tonwrit
