/*
 * Checks what the desktop program answers on a terminal instead of opening a window. A table of
 * command lines goes straight into AsksOnlyTerminal and TerminalAnswer, whose results have to
 * agree with each other on each row. The built program is then started as a separate process
 * without a usable display; its version line is compared with that of the command-line tool, its
 * help with the text TerminalAnswer gives in this process. Last, the man page source is searched
 * for the same option names.
 */
#include "ui/command_line.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QProcess>
#include <QProcessEnvironment>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tonwrit::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

struct Asked {
  const char* name;
  std::vector<const char*> arguments;  // after the program's name
  enum { kNothing, kHelp, kVersion } answer;
};

// The row with both options puts --help first, so an answer chosen by position would be help and
// fail. In the last row "--" ends the options, which makes the --help after it a file name.
const Asked kAsked[] = {
    {"long help", {"--help"}, Asked::kHelp},
    {"short help", {"-h"}, Asked::kHelp},
    {"long version", {"--version"}, Asked::kVersion},
    {"short version", {"-v"}, Asked::kVersion},
    {"help beside a file", {"poem.txt", "--help"}, Asked::kHelp},
    {"version wins over help", {"--help", "--version"}, Asked::kVersion},
    {"help among Qt's options", {"-platform", "offscreen", "-h"}, Asked::kHelp},
    {"no arguments", {}, Asked::kNothing},
    {"a file", {"poem.txt"}, Asked::kNothing},
    {"Qt's options", {"-platform", "offscreen", "-style", "fusion"}, Asked::kNothing},
    {"an unknown option", {"--frobnicate"}, Asked::kNothing},
    {"a file named like an option", {"--", "--help"}, Asked::kNothing},
};

// Puts the program's name in front, as argv has it; without it the first real argument would stand
// in the name's place. An empty vector gives a list of one.
QStringList ArgumentsAfter(const std::vector<const char*>& after) {
  QStringList arguments{QStringLiteral("tonwrit")};
  for (const char* argument : after) {
    arguments.append(QString::fromUtf8(argument));
  }
  return arguments;
}

TEST(CommandLine, HelpAndVersionAreAnsweredAndNothingElse) {
  for (const Asked& c : kAsked) {
    SCOPED_TRACE(c.name);
    const QStringList arguments = ArgumentsAfter(c.arguments);
    EXPECT_EQ(AsksOnlyTerminal(arguments), c.answer != Asked::kNothing);
    const std::string answer = TerminalAnswer(arguments);
    switch (c.answer) {
      case Asked::kNothing:
        EXPECT_EQ(answer, "");
        break;
      case Asked::kVersion:
        EXPECT_EQ(answer, "tonwrit " TONWRIT_VERSION "\n");
        break;
      case Asked::kHelp:
        EXPECT_THAT(answer, StartsWith("Usage: "));
        EXPECT_THAT(answer, HasSubstr(" [options] [file]\n"));
        EXPECT_THAT(answer, HasSubstr("  -h, --help "));
        EXPECT_THAT(answer, HasSubstr("  -v, --version "));
        EXPECT_THAT(answer, HasSubstr("\nArguments:\n  file "));
        break;
    }
  }
}

// exitCode stays -1 when the program doesn't start or crashes, so the checks against 0 fail for
// those too.
struct Ran {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// The program as a terminal starts it, with a display that cannot be reached: any window (or a
// connection to the window system) would end it with a failure.
Ran RunProgram(const QString& program, const QStringList& arguments) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(QStringLiteral("DISPLAY"));
  environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
  // Naming xcb overrides an inherited setting such as offscreen, which would let a window open
  // without a display and hide the failure looked for.
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  Ran run;
  if (!process.waitForStarted(-1) || !process.waitForFinished(-1) ||
      process.exitStatus() != QProcess::NormalExit) {
    return run;
  }
  run.exitCode = process.exitCode();
  run.out = process.readAllStandardOutput().toStdString();
  run.err = process.readAllStandardError().toStdString();
  return run;
}

TEST(CommandLine, TheProgramPrintsAndEndsWithoutAWindow) {
  const QString desktop = QStringLiteral(TONWRIT_DESKTOP);
  const Ran cli = RunProgram(QStringLiteral(TONWRIT_CLI), {QStringLiteral("--version")});
  // The tool's line is the reference for the loop below, so a failed run ends the test here.
  ASSERT_EQ(cli.exitCode, 0) << cli.err;
  for (const char* option : {"--version", "-v"}) {
    SCOPED_TRACE(option);
    const Ran run = RunProgram(desktop, {QString::fromUtf8(option)});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The tool's line with the desktop's name.
    EXPECT_EQ("tonwrit-cli" + run.out.substr(std::string("tonwrit").size()), cli.out);
    EXPECT_EQ(run.err, "");
  }
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    const Ran run = RunProgram(desktop, {QString::fromUtf8(option)});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Named as it was started, as Qt names a program; the rest as TerminalAnswer has it.
    const std::string help = TerminalAnswer({QStringLiteral("tonwrit"), QStringLiteral("--help")});
    EXPECT_EQ(run.out, "Usage: " + desktop.toStdString() + " [options] [file]\n" +
                           help.substr(help.find('\n') + 1));
    EXPECT_EQ(run.err, "");
  }
}

// The man page names both options as the program answers them.
TEST(CommandLine, TheManPageNamesBothOptions) {
  std::ifstream in(std::string(TONWRIT_RESOURCES_DIR) + "/man/tonwrit.1");
  std::ostringstream page;
  page << in.rdbuf();
  const std::string text = page.str();
  ASSERT_FALSE(text.empty());
  // Cut at the heading so that the synopsis, which names the options too, cannot satisfy the next
  // two checks. Without the heading substr throws and the test fails.
  const std::string options = text.substr(text.find(".SH OPTIONS"));
  // The doubled backslashes stand for single ones: roff source writes an option's dash as \-.
  EXPECT_THAT(options, HasSubstr(".BR \\-h \", \" \\-\\-help\n"));
  EXPECT_THAT(options, HasSubstr(".BR \\-v \", \" \\-\\-version\n"));
  EXPECT_THAT(text, HasSubstr(".BR \\-h | \\-\\-help | \\-v | \\-\\-version\n"));
}

}  // namespace
}  // namespace tonwrit::test
