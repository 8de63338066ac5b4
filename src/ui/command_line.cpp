#include "ui/command_line.h"

#include <memory>

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace tonwrit {

namespace {

constexpr char kProgram[] = "tonwrit";
constexpr char kDescription[] = "Turns a plain text into music, with a desktop window.";
constexpr char kFileArgument[] = "A text, an ensemble file or a MIDI file to open.";

// The parser with the program's options, and what it found in the arguments.
struct Parsed {
  std::unique_ptr<QCommandLineParser> parser = std::make_unique<QCommandLineParser>();
  QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                          QStringLiteral("Displays help on commandline options.")};
  QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                             QStringLiteral("Displays version information.")};
};

Parsed Parse(const QStringList& arguments) {
  Parsed parsed;
  QCommandLineParser& parser = *parsed.parser;
  parser.setApplicationDescription(QString::fromUtf8(kDescription));
  parser.addOption(parsed.help);
  parser.addOption(parsed.version);
  parser.addPositionalArgument(QStringLiteral("file"), QString::fromUtf8(kFileArgument),
                               QStringLiteral("[file]"));
  // Qt's own options (-platform, -style) are single words, as they are in every Qt program.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  // Unknown options are the window system's to take; they are no reason to refuse a start.
  static_cast<void>(parser.parse(arguments));
  return parsed;
}

}  // namespace

QStringList ArgumentsOf(int argc, const char* const* argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) {
    arguments.append(QString::fromLocal8Bit(argv[i]));
  }
  return arguments;
}

bool AsksOnlyTerminal(const QStringList& arguments) {
  const Parsed parsed = Parse(arguments);
  return parsed.parser->isSet(parsed.help) || parsed.parser->isSet(parsed.version);
}

std::string TerminalAnswer(const QStringList& arguments) {
  const Parsed parsed = Parse(arguments);
  // The version wins over the help, as in every Qt program.
  if (parsed.parser->isSet(parsed.version)) {
    return std::string(kProgram) + " " + TONWRIT_VERSION + "\n";
  }
  if (parsed.parser->isSet(parsed.help)) {
    return parsed.parser->helpText().toStdString();
  }
  return {};
}

}  // namespace tonwrit
