/*
 * Runs the application object, its frame, the main dialog and the Notes window in one process and
 * checks what a user would see in menus, titles, status bar and messages. What a user would answer
 * goes through the fake in `services`: a test queues a script for the next modal dialog, or a path
 * for the next file dialog, and then triggers the command that consumes it. The queueing has to
 * come first, because a modal dialog runs to its end inside the trigger. MIDI files finish loading
 * later, in the event loop, so those tests wait before they look. The counters and messages kept
 * by the fake then show that no further dialog came up.
 */
#include "ui/tonwrit_app.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "crafted_smf.h"
#include "fake_ui_services.h"
#include "ui/about_dlg.h"
#include "ui/main_frame.h"
#include "ui/notes_window.h"
#include "ui/open_midi.h"
#include "ui/playground_dlg.h"
#include "ui/resources.h"
#include "ui/tonwrit_view.h"
#include "ui/ui_services.h"
#include "wait_for_event.h"

namespace tonwrit::test {
namespace {

using ::testing::ElementsAre;

// Separators become "-", so one comparison covers the texts, their order and their grouping.
// Hidden actions are skipped: the result is the menu as shown, not as built.
std::vector<std::string> VisibleTexts(const QList<QAction*>& actions) {
  std::vector<std::string> texts;
  for (const QAction* action : actions) {
    if (action->isVisible()) {
      texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    }
  }
  return texts;
}

// Qt lists hidden top-level widgets here too, hence the visibility check; a window that exists but
// isn't shown doesn't count.
std::vector<std::string> VisibleTopLevels() {
  std::vector<std::string> titles;
  for (const QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible()) {
      titles.push_back(widget->windowTitle().toStdString());
    }
  }
  return titles;
}

// Binary mode keeps "\r\n" and the bytes of a MIDI file as given. The stream is a temporary, so
// the file is flushed and closed when the statement ends and the next line of a test can read it.
// An existing file is replaced.
void WriteBytes(const QString& path, const std::string& bytes) {
  std::ofstream(path.toStdString(), std::ios::binary) << bytes;
}

// A well-formed MIDI file of a few notes.
std::string SmallMidi() {
  // Built from a pair of iterators, so the zero bytes in the file don't end the string early.
  const test::CraftedSmf file = test::OneLongNote(3);
  return {file.bytes.begin(), file.bytes.end()};
}

// A header that promises a track the file does not hold.
const std::string kCutMidi("MThd\0\0\0\6\0\1\0\1\0\xC0MTrk\0\0\0\x09\0\xFF\x2F\0", 26);

// Drops the file on the widget as a file manager does.
void Drop(QWidget& target, const QString& path) {
  // The events keep just a pointer to this object, so it has to live until the drop has been
  // delivered.
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(path)});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &enter);
  // A drop follows only an accepted drag, as in a real session. ASSERT_TRUE leaves this helper
  // alone: the calling test records the failure and goes on.
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &drop);
  ASSERT_TRUE(drop.isAccepted());
}

// GoogleTest builds a new fixture for every test, so scripts, messages and the modalRuns count
// start afresh. That is what lets the tests compare exact totals; within one test, several
// CTonwritApp objects share the same services and the count runs on.
class ShellTest : public ::testing::Test {
 protected:
  // The recent-file list goes into this test's own folder.
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so without its folder no test
    // goes on to write settings.
    ASSERT_TRUE(settingsDir.isValid());
    // Affects QSettings objects created from now on, so it has to come before a test creates the
    // application.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
  }

  // Deleted together with the fixture, so recent entries don't pass from one test to the next.
  QTemporaryDir settingsDir;
  FakeUiServices services;
};

TEST_F(ShellTest, StartWithoutArgumentsShowsOnlyTheMainDialogAndEndsWithIt) {
  CTonwritApp app(services);
  bool sawMainDialog = false;
  // Queued before InitInstance, since the dialog opens and closes inside that call. For the same
  // reason the script may capture locals by reference.
  services.scripts.push_back([&](ModalDialog& dialog) {
    sawMainDialog = dynamic_cast<cPlayground*>(&dialog) != nullptr;
    EXPECT_THAT(VisibleTopLevels(), ElementsAre(dialog.windowTitle().toStdString()));
    Click(dialog, kIdOk);
  });
  // False means there is nothing left to run an event loop for: the dialog has already ended. With
  // a file, InitInstance returns true and leaves a window behind.
  EXPECT_FALSE(app.InitInstance({}));
  EXPECT_TRUE(sawMainDialog);
  EXPECT_EQ(app.GetMainWnd(), nullptr);
}

TEST_F(ShellTest, StartWithAFileShowsTheFrameWithItsGermanMenu) {
  const QTemporaryDir dir;
  const QString poem = dir.filePath(QStringLiteral("poem.txt"));
  std::ofstream(poem.toStdString()) << "Text.";

  CTonwritApp app(services);
  ASSERT_TRUE(app.InitInstance({poem}));
  CMainFrame* frame = app.GetMainWnd();
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->isVisible());
  EXPECT_EQ(frame->windowTitle(), "poem.txt - Tonwrit");
  EXPECT_EQ(services.modalRuns, 0);

  const QList<QAction*> menus = frame->menuBar()->actions();
  // Fatal, because the lines below index the four menus.
  ASSERT_EQ(menus.size(), 4);
  // The entry shows the file's name; the status bar shows its whole path.
  const std::string recent = "&1 poem.txt";
  // In a Qt menu text, the part after the tab is shown in the shortcut column. The recent files
  // sit between two separators of their own, here with a single entry.
  EXPECT_THAT(VisibleTexts(menus[0]->menu()->actions()),
              ElementsAre("&Neu\tStrg+N", "Ö&ffnen...\tStrg+O", "S&peichern\tStrg+S",
                          "Speichern &unter...", "-", "&Drucken...\tStrg+P", "Sei&tenansicht",
                          "Drucker&einrichtung...", "&SoundFont", "-", recent, "-", "&Beenden"));
  EXPECT_THAT(VisibleTexts(menus[1]->menu()->actions()),
              ElementsAre("&Rückgängig\tStrg+Z", "-", "&Ausschneiden\tStrg+X", "&Kopieren\tStrg+C",
                          "E&infügen\tStrg+V"));
  EXPECT_THAT(VisibleTexts(menus[2]->menu()->actions()),
              ElementsAre("&Symbolleiste", "S&tatusleiste"));
  EXPECT_THAT(VisibleTexts(menus[3]->menu()->actions()), ElementsAre("Inf&o über Tonwrit..."));
  EXPECT_EQ(menus[0]->text(), "&Datei");
  EXPECT_EQ(menus[1]->text(), "&Bearbeiten");
  EXPECT_EQ(menus[2]->text(), "&Ansicht");
  EXPECT_EQ(menus[3]->text(), "&?");

  EXPECT_EQ(frame->statusBar()->currentMessage(), "Bereit");
  std::vector<std::string> panes;
  // Finds every label in the status bar, in the order of the children, so a further label there or
  // another order of the panes makes the comparison below fail.
  for (const QLabel* pane : frame->statusBar()->findChildren<QLabel*>()) {
    panes.push_back(pane->text().toStdString());
  }
  EXPECT_THAT(panes, ElementsAre("UF", "NUM", "RF"));

  // Has to use the same organization and application names as the program, or it would open a
  // different file in the redirected folder.
  QSettings settings(QStringLiteral("Local AppWizard-Generated Applications"),
                     QStringLiteral("Tonwrit"));
  // The stored entry is the absolute path, although the menu shows just "poem.txt".
  EXPECT_EQ(settings.value(QStringLiteral("Recent File List/File1")).toString(),
            QFileInfo(poem).absoluteFilePath());

  // "&Neu" runs the main dialog; the frame stays.
  services.scripts.push_back([](ModalDialog& dialog) {
    EXPECT_NE(dynamic_cast<cPlayground*>(&dialog), nullptr);
    Click(dialog, kIdOk);
  });
  // Returns after the script has closed the dialog, so the count can be checked on the next line.
  frame->Command(kIdFileNew)->trigger();
  EXPECT_EQ(services.modalRuns, 1);
  EXPECT_TRUE(frame->isVisible());

  services.scripts.push_back([](ModalDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Info über Tonwrit");
    std::vector<std::string> lines;
    // The dialog may have other labels as well; one of them has to carry the version line.
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
      lines.push_back(label->text().toStdString());
    }
    EXPECT_THAT(lines, ::testing::Contains("Tonwrit Version 1.1"));
    Click(dialog, kIdOk);
  });
  frame->Command(kIdAppAbout)->trigger();
  EXPECT_EQ(services.modalRuns, 2);
}

// Opened with a file (as a file manager opens it), "&Neu" starts the main dialog with it: a text
// as its text, an ensemble file with its instruments.
TEST_F(ShellTest, TheMainDialogStartsWithTheFileTheFrameWasOpenedWith) {
  const QTemporaryDir dir;
  const QString poem = dir.filePath(QStringLiteral("poem.txt"));
  const QString band = dir.filePath(QStringLiteral("band.json"));
  std::ofstream(poem.toStdString()) << "Text.";
  std::ofstream(band.toStdString())
      << R"({"instruments": [{"instrumentName": "Piano"}, {"instrumentName": "Bass"}],
            "tempo": 90})";

  struct Case {
    QString file;
    std::string midiPath;
    std::vector<std::string> instruments;
    std::string tempo;
  };
  // A text sets the MIDI path beside it, with the suffix exchanged (poem.txt gives poem.mid), and
  // leaves instruments and tempo empty. An ensemble does the reverse: two instruments and tempo
  // 90, but still no text.
  const std::vector<Case> cases = {
      {poem, dir.filePath(QStringLiteral("poem.mid")).toStdString(), {}, ""},
      {band, "No file loaded.", {"Piano", "Bass"}, "90"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    CTonwritApp app(services);
    ASSERT_TRUE(app.InitInstance({c.file}));
    services.scripts.push_back([&](ModalDialog& dialog) {
      auto* main = dynamic_cast<cPlayground*>(&dialog);
      ASSERT_NE(main, nullptr);
      EXPECT_EQ(main->GetDlgItemText(kIdcMidiPath).toStdString(), c.midiPath);
      // Generating needs a text. In these two cases the one with a text is the one without
      // instruments, so the empty list stands for "a text is loaded".
      EXPECT_EQ(main->GetDlgItem(kIdcGenerate)->isEnabled(), c.instruments.empty());
      std::vector<std::string> names;
      for (std::uint32_t i = 0; i < main->GetPlayground().GetCount(); ++i)
        names.push_back(main->GetPlayground().GetInstrument(i)->GetInstrumentName());
      EXPECT_EQ(names, c.instruments);
      EXPECT_EQ(main->GetDlgItemText(kIdcTempo).toStdString(), c.tempo);
      Click(dialog, kIdOk);
    });
    app.GetMainWnd()->Command(kIdFileNew)->trigger();
  }
  // One run for each of the two cases; opening the frame itself runs no dialog.
  EXPECT_EQ(services.modalRuns, 2);
  EXPECT_TRUE(services.messages.empty());
}

TEST_F(ShellTest, SavingTheEmptyDocumentKeepsTheFilesText) {
  const QTemporaryDir dir;
  const QString poem = dir.filePath(QStringLiteral("poem.txt"));
  const QString copy = dir.filePath(QStringLiteral("copy.txt"));
  std::ofstream(poem.toStdString()) << "Text.";
  std::ofstream(copy.toStdString()) << "Other text.";

  CTonwritApp app(services);
  ASSERT_TRUE(app.InitInstance({poem}));
  CMainFrame* frame = app.GetMainWnd();
  ASSERT_NE(frame, nullptr);
  frame->Command(kIdFileSave)->trigger();
  // The answer to the file dialog that the next command opens. It names a file that already
  // exists, with a content of its own, so an overwrite would be noticed.
  services.saveAnswers.emplace_back(copy);
  frame->Command(kIdFileSaveAs)->trigger();
  EXPECT_EQ(frame->windowTitle(), "copy.txt - Tonwrit");
  // "Text." has 5 bytes and "Other text." has 11. Writing out the empty document would change
  // these sizes. The QFileInfo objects are created after saving, so they can't hold older values.
  EXPECT_EQ(QFileInfo(poem).size(), 5);
  EXPECT_EQ(QFileInfo(copy).size(), 11);
  EXPECT_TRUE(services.messages.empty());
}

TEST_F(ShellTest, RecentEntriesShowTheFileNameWithJustEnoughOfItsFolder) {
  struct Case {
    const char* name;
    QStringList paths;
    std::vector<std::string> shown;
  };
  // In the second case the two files named poem.txt differ in their last folder, so that folder is
  // added, while x.txt is unique and stays short. In the third the last folder is x for both, so
  // one folder doesn't help and both appear with their whole paths.
  const Case cases[] = {
      {"names differ", {"/home/u/poem.txt", "/home/u/songs/song.txt"}, {"poem.txt", "song.txt"}},
      {"one folder tells them apart",
       {"/home/u/songs/poem.txt", "/home/u/old/poem.txt", "/home/u/x.txt"},
       {"…/songs/poem.txt", "…/old/poem.txt", "x.txt"}},
      {"only the whole path does",
       {"/a/x/poem.txt", "/b/x/poem.txt"},
       {"/a/x/poem.txt", "/b/x/poem.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> shown;
    for (const QString& name : ShortFileNames(c.paths)) {
      shown.push_back(name.toStdString());
    }
    EXPECT_EQ(shown, c.shown);
  }

  // In the menu: numbered, an "&" of the name kept as it is, the whole path as status tip.
  const QTemporaryDir dir;
  // Qt reads a single "&" in a menu text as the mark of the access key, so the one in the name has
  // to be doubled to be shown.
  const QString poem = dir.filePath(QStringLiteral("rock&roll.txt"));
  std::ofstream(poem.toStdString()) << "Text.";
  CTonwritApp app(services);
  ASSERT_TRUE(app.InitInstance({poem}));
  const QList<QAction*> entries = app.GetMainWnd()->menuBar()->actions()[0]->menu()->actions();
  // Looked up by its number, not its position, so commands added above the recent files don't
  // disturb this check.
  const auto entry = std::find_if(entries.begin(), entries.end(), [](const QAction* action) {
    return action->text().startsWith(QStringLiteral("&1 "));
  });
  ASSERT_NE(entry, entries.end());
  EXPECT_EQ((*entry)->text(), "&1 rock&&roll.txt");
  EXPECT_EQ((*entry)->statusTip(), QDir::toNativeSeparators(QFileInfo(poem).absoluteFilePath()));
}

// Puts the name into the next file dialog's name field and presses Enter. (Typed key by key,
// the name could meet the completer's list before it has caught up.)
void TypeIntoNextFileDialog(const QString& typed) {
  // Has to be called before the dialog opens: the timer fires in the modal event loop of the
  // dialog, when that has become the active modal widget. The text is captured by value because
  // this function has returned by then.
  QTimer::singleShot(0, [typed] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    // The object name that Qt's own file dialog gives its name field; a native dialog of the
    // platform has no such child, and the test would fail here.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setFocus();
    name->setText(typed);
    QTest::keyClick(name, Qt::Key_Return);
    // Without this, a name that the dialog refuses would leave it open and the test would hang in
    // the modal loop instead of failing.
    if (dialog->isVisible()) {
      ADD_FAILURE() << "the dialog did not take " << typed.toStdString();
      dialog->reject();
    }
  });
}

TEST_F(ShellTest, TheRealFileDialogTakesAnExistingNameAsTyped) {
  const QTemporaryDir dir;
  for (const char* name : {"notes", "poem.txt", "notes.md"}) {
    std::ofstream(dir.filePath(QString::fromUtf8(name)).toStdString()) << "Text.";
  }
  // Typed name and the file it should give. The folder holds notes, poem.txt and notes.md: "notes"
  // matches as it stands, whereas "poem" matches nothing and becomes poem.txt. The last case shows
  // that a name needn't exist to be taken: "new" gives new.txt.
  const std::pair<const char*, const char*> cases[] = {
      {"notes", "notes"},        // exists without extension
      {"poem", "poem.txt"},      // does not exist: the default suffix is added
      {"poem.txt", "poem.txt"},  // has one already
      {"notes.md", "notes.md"}, {"new", "new.txt"},
  };
  // The dialog opens in the working folder; the test's own folder for the test's time.
  struct WorkingFolder {
    // Restores the folder in its destructor, so also when an ASSERT returns early. Being declared
    // after `dir`, it is destroyed first, and the process has left the temporary folder before
    // that is removed.
    QString before = QDir::currentPath();
    ~WorkingFolder() { QDir::setCurrent(before); }
  } restore;
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  // The real services instead of the fixture's fake: this test is about Qt's dialog itself.
  QtUiServices real;
  for (const auto& [typed, taken] : cases) {
    SCOPED_TRACE(typed);
    TypeIntoNextFileDialog(QString::fromUtf8(typed));
    const std::optional<QString> chosen =
        real.GetOpenFileName(nullptr, QStringLiteral("txt"), QString());
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(QFileInfo(*chosen).absoluteFilePath(),
              QFileInfo(dir.filePath(QString::fromUtf8(taken))).absoluteFilePath());
  }

  // Saving an ensemble adds its suffix to a typed name.
  TypeIntoNextFileDialog(QStringLiteral("band"));
  const std::optional<QString> saved = real.GetSaveFileName(
      nullptr, QStringLiteral("json"), QStringLiteral("Tonwrit ensemble (*.json)"));
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(QFileInfo(*saved).absoluteFilePath(),
            QFileInfo(dir.filePath(QStringLiteral("band.json"))).absoluteFilePath());
}

// The frame opened with a file shows what the file holds, without a message box.
TEST_F(ShellTest, TheViewShowsWhatTheFileHolds) {
  const QTemporaryDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    std::string heading;
    std::string contents;
    bool usable;
  };
  // The poem shows line ends turned into "\n" and the last one dropped. In band.json the
  // instrument on channel 9 is listed as a drum kit in spite of its program 5. The empty fourth
  // object still counts: it is number 4 in the list but is named Instr_3, counted from 0, and has
  // no program. Channel 16 is out of range, as channels run from 0 to 15, so bad.json gives a
  // reason instead of a list.
  const Case cases[] = {
      {"poem.txt", "Wind\r\nund Wellen\n", "The text poem.txt begins:", "Wind\nund Wellen", true},
      {"empty.txt", "", "The text empty.txt is empty.", "", true},
      {"band.json",
       R"({"instruments": [{"instrumentName": "Piano", "program": 0},
                           {"instrumentName": "Drums", "channel": 9, "program": 5},
                           {"instrumentName": "Strings", "channel": 3, "program": 48},
                           {}]})",
       "The ensemble band.json, with 4 instruments:",
       "1. Piano: Acoustic Grand Piano (0), channel 0\n2. Drums: Drum kit, channel 9\n"
       "3. Strings: String Ensemble 1 (48), channel 3\n4. Instr_3: (none), channel 3",
       true},
      {"solo.json", R"({"instruments": [{"instrumentName": "Flöte", "program": 73}]})",
       "The ensemble solo.json, with one instrument:", "1. Flöte: Flute (73), channel 0", true},
      {"bad.json", R"({"instruments": [{"channel": 16}]})",
       "bad.json is no ensemble Tonwrit can load:", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath(QString::fromUtf8(c.name));
    WriteBytes(path, c.bytes);
    CTonwritApp app(services);
    ASSERT_TRUE(app.InitInstance({path}));
    EXPECT_EQ(app.GetMainWnd()->windowTitle().toStdString(), std::string(c.name) + " - Tonwrit");
    const CTonwritView& view = app.GetMainWnd()->GetView();
    EXPECT_EQ(view.Heading().toStdString(), c.heading);
    if (c.usable) {
      EXPECT_EQ(view.Contents().toStdString(), c.contents);
    } else {
      // The ensemble reader's own line says why.
      EXPECT_THAT(view.Contents().toStdString(), ::testing::HasSubstr("bad.json"));
      EXPECT_THAT(view.Contents().toStdString(), ::testing::HasSubstr("channel"));
    }
    // The button follows usability, not content: an empty text can still be opened, a refused
    // ensemble can't.
    EXPECT_EQ(view.OpenButton()->isEnabled(), c.usable);
    EXPECT_EQ(view.OpenButton()->text(), "&Open in Tonwrit");
  }
  EXPECT_EQ(services.modalRuns, 0);
  EXPECT_TRUE(services.messages.empty());

  // Coming back to the frame shows the file as it is now: changed, or gone.
  const QString poem = dir.filePath(QStringLiteral("poem.txt"));
  CTonwritApp app(services);
  ASSERT_TRUE(app.InitInstance({poem}));
  CMainFrame& frame = *app.GetMainWnd();
  // Activation arrives through the event loop. The frame must be active first, or the other window
  // below would take nothing from it.
  ASSERT_TRUE(WaitForEvent([&] { return frame.isActiveWindow(); }));
  // Moves the activation to another window and back, waiting for both changes. The view reads its
  // file again when the frame becomes active, so without a real change of the active window it
  // would go on showing the old content.
  const auto comeBack = [&] {
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(WaitForEvent([&] { return other.isActiveWindow(); }));
    other.hide();
    frame.activateWindow();
    ASSERT_TRUE(WaitForEvent([&] { return frame.isActiveWindow(); }));
  };
  WriteBytes(poem, "Meer\n");
  comeBack();
  EXPECT_EQ(frame.GetView().Contents(), "Meer");
  ASSERT_TRUE(QFile::remove(poem));
  comeBack();
  EXPECT_THAT(frame.GetView().Heading().toStdString(),
              ::testing::StartsWith("Can't read poem.txt: "));
  EXPECT_FALSE(frame.GetView().OpenButton()->isEnabled());

  // A file gone since it was opened, or never there.
  CTonwritView view;
  // The view works without a frame or an application object. Both kinds of file are tried, because
  // a missing ensemble has to give the same heading as a missing text, not the one for a refused
  // ensemble.
  view.ShowFile(dir.filePath(QStringLiteral("gone.txt")));
  EXPECT_THAT(view.Heading().toStdString(), ::testing::StartsWith("Can't read gone.txt: "));
  EXPECT_EQ(view.Contents(), "");
  EXPECT_FALSE(view.OpenButton()->isEnabled());
  view.ShowFile(dir.filePath(QStringLiteral("gone.json")));
  EXPECT_THAT(view.Heading().toStdString(), ::testing::StartsWith("Can't read gone.json: "));
  EXPECT_FALSE(view.OpenButton()->isEnabled());
}

TEST_F(ShellTest, ATextShowsOnlyItsFirstLines) {
  struct Case {
    const char* name;
    QByteArray head;
    bool more;
    QString shown;
  };
  const QString ellipsis = QStringLiteral("\u2026");
  QByteArray manyLines;
  QString firstLines;
  // One line more than the preview shows. The expected text leaves that line out and ends with the
  // ellipsis, although `more` is false: too many lines are reason enough for it.
  for (int line = 1; line <= kPreviewLines + 1; ++line) {
    manyLines += QByteArray::number(line) + '\n';
    if (line <= kPreviewLines) {
      firstLines += QString::number(line) + QLatin1Char('\n');
    }
  }
  // `more` says that the file goes on after these bytes. C3 BC is a whole "ü" and stays; E2 82 is
  // the beginning of a three-byte character and is dropped, along with the space before it. Bytes
  // that are invalid anywhere else become one U+FFFD each. The literal is split before "b" because
  // the hex escape would take that letter as a digit. In the last case the zero byte and 01 turn
  // into spaces, while the tab stays.
  const Case cases[] = {
      {"all of it", "a\nb\n", false, QStringLiteral("a\nb")},
      {"more lines than shown", manyLines, false, firstLines + ellipsis},
      {"cut after a whole character", "a \xC3\xBC", true, QStringLiteral("a \u00FC\n") + ellipsis},
      {"cut inside a character", "a \xE2\x82", true, QStringLiteral("a\n") + ellipsis},
      {"invalid bytes in the middle",
       "a\xFF\xFE"
       "b",
       false, QStringLiteral("a\uFFFD\uFFFDb")},
      {"control characters", QByteArray("a\0b\x01\tc\r\n", 8), false, QStringLiteral("a b \tc")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TextPreview(c.head, c.more), c.shown);
  }

  // A book is read only as far as it shows: its last line never comes up.
  const QTemporaryDir dir;
  const QString book = dir.filePath(QStringLiteral("book.txt"));
  // The first line alone is longer than a megabyte, so here the limit on bytes ends the preview,
  // not the limit on lines.
  WriteBytes(book, std::string("Erste Zeile ") + std::string(1 << 20, 'x') + "\nLetzte Zeile\n");
  CTonwritView view;
  view.ShowFile(book);
  EXPECT_TRUE(view.Contents().startsWith(QStringLiteral("Erste Zeile xxx")));
  EXPECT_TRUE(view.Contents().endsWith(QStringLiteral("xxx\n") + ellipsis));
  // The text is plain ASCII, one character for each byte read; the 2 are the line break and the
  // ellipsis added at the end.
  EXPECT_LE(view.Contents().size(), kPreviewBytes + 2);
}

// "&Open in Tonwrit" runs the main dialog with the file, as a dropped file starts it, and may be
// pressed again; the frame keeps its file and its title.
TEST_F(ShellTest, OpenInTonwritRunsTheMainDialogWithTheFile) {
  const QTemporaryDir dir;
  const QString poem = dir.filePath(QStringLiteral("poem.txt"));
  const QString band = dir.filePath(QStringLiteral("band.json"));
  WriteBytes(poem, "Text.");
  WriteBytes(band, R"({"instruments": [{"instrumentName": "Piano"}], "tempo": 90})");
  for (const QString& file : {poem, band}) {
    SCOPED_TRACE(file.toStdString());
    CTonwritApp app(services);
    ASSERT_TRUE(app.InitInstance({file}));
    CMainFrame* frame = app.GetMainWnd();
    const QString title = frame->windowTitle();
    // The second press shows that the first dialog left nothing behind: the same file loads again,
    // with one instrument and not two.
    for (int press = 0; press < 2; ++press) {
      services.scripts.push_back([&](ModalDialog& dialog) {
        auto* main = dynamic_cast<cPlayground*>(&dialog);
        ASSERT_NE(main, nullptr);
        if (file == poem) {
          EXPECT_EQ(main->GetDlgItemText(kIdcMidiPath), dir.filePath(QStringLiteral("poem.mid")));
          EXPECT_EQ(main->GetPlayground().GetCount(), 0U);
        } else {
          ASSERT_EQ(main->GetPlayground().GetCount(), 1U);
          EXPECT_EQ(main->GetPlayground().GetInstrument(0)->GetInstrumentName(), "Piano");
          EXPECT_EQ(main->GetDlgItemText(kIdcTempo), "90");
        }
        Click(dialog, kIdOk);
      });
      frame->GetView().OpenButton()->click();
    }
    EXPECT_EQ(frame->windowTitle(), title);
    EXPECT_EQ(frame->GetView().File(), file);
  }
  // Two files, each opened twice.
  EXPECT_EQ(services.modalRuns, 4);
  EXPECT_TRUE(services.messages.empty());

  // After "&Neu" the document has no file; the button opens the main dialog without one.
  CTonwritApp app(services);
  ASSERT_TRUE(app.InitInstance({poem}));
  // "&Neu" runs the main dialog too, so it needs a script of its own; the document is empty
  // afterwards.
  services.scripts.push_back([](ModalDialog& dialog) { Click(dialog, kIdOk); });
  app.GetMainWnd()->Command(kIdFileNew)->trigger();
  const CTonwritView& view = app.GetMainWnd()->GetView();
  EXPECT_EQ(view.Heading(), "No file is open.");
  services.scripts.push_back([](ModalDialog& dialog) {
    EXPECT_EQ(dialog.GetDlgItemText(kIdcMidiPath), "No file loaded.");
    Click(dialog, kIdOk);
  });
  view.OpenButton()->click();
  // The four runs from above, one for "&Neu" and one for the button.
  EXPECT_EQ(services.modalRuns, 6);
}

TEST_F(ShellTest, AMidiFileIsToldByItsNameOrItsFirstBytes) {
  const QTemporaryDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    bool midi;
  };
  // A MIDI name is enough, in capitals too, even for an empty file. Under other names the content
  // decides: "MThd" has to be complete, so the three bytes "MTh" don't count. The bytes "-" mean
  // that the file isn't created at all.
  const Case cases[] = {
      {"song.mid", "", true},     {"SONG.MIDI", "", true},      {"song.dat", "MThd....", true},
      {"poem.txt", "MTh", false}, {"poem.txt", "Text.", false}, {"missing.txt", "-", false},
      {"band.json", "{}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath(QString::fromUtf8(c.name));
    if (c.bytes != "-") {
      WriteBytes(path, c.bytes);
    }
    EXPECT_EQ(IsMidiFile(path), c.midi);
  }
}

// Named on the command line (as a file manager opens it), a MIDI file shows in the Notes window
// alone: no frame, no main dialog, nothing taken as a text.
TEST_F(ShellTest, AMidiFileOnTheCommandLineShowsTheNotesWindowAlone) {
  const QTemporaryDir dir;
  // The first is recognised by its name, the second by its content.
  for (const char* name : {"song.mid", "song.bin"}) {
    SCOPED_TRACE(name);
    const QString path = dir.filePath(QString::fromUtf8(name));
    WriteBytes(path, SmallMidi());
    CTonwritApp app(services);
    // Connected before InitInstance, so that a signal sent during the start would be counted as
    // well.
    const QSignalSpy ended(&app, &CTonwritApp::NothingLeftToShow);
    ASSERT_TRUE(app.InitInstance({path}));
    EXPECT_EQ(app.GetMainWnd(), nullptr);
    NotesWindow* notes = app.GetNotesWindow();
    ASSERT_NE(notes, nullptr);
    EXPECT_TRUE(notes->isVisible());
    // The window is already visible while the file loads; the title is checked when loading has
    // ended.
    ASSERT_TRUE(WaitForEvent([&] { return !notes->Loading(); }));
    EXPECT_EQ(notes->windowTitle().toStdString(), std::string("Notes - ") + name);
    EXPECT_TRUE(notes->isVisible());
    EXPECT_EQ(ended.count(), 0);
  }
  EXPECT_EQ(services.modalRuns, 0);
  EXPECT_TRUE(services.messages.empty());
  QSettings settings(QStringLiteral("Local AppWizard-Generated Applications"),
                     QStringLiteral("Tonwrit"));
  // A MIDI file isn't a document of the frame, so it doesn't enter the recent files.
  EXPECT_FALSE(settings.contains(QStringLiteral("Recent File List/File1")));
}

// A file that is no MIDI file after all: the message says why, and with nothing left on the
// screen the program is told to end.
TEST_F(ShellTest, AMalformedMidiFileOnTheCommandLineSaysWhyAndEnds) {
  const QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("cut.mid"));
  WriteBytes(path, kCutMidi);
  CTonwritApp app(services);
  const QSignalSpy ended(&app, &CTonwritApp::NothingLeftToShow);
  // True even for this file: its content is examined after the start, and the end is announced by
  // the signal.
  ASSERT_TRUE(app.InitInstance({path}));
  ASSERT_TRUE(WaitForEvent([&] { return ended.count() > 0; }));
  EXPECT_EQ(ended.count(), 1);
  ASSERT_EQ(services.messages.size(), 1U);
  // The file has 26 bytes. The header takes 14 and "MTrk" 4 more, so the length field begins at
  // byte 18 and the track data at byte 22. The field promises 9 bytes, but 26 - 22 = 4 are left.
  EXPECT_EQ(services.messages[0].toStdString(),
            "Can't show cut.mid: track 1, byte 18: chunk length 9 runs past the end of the file "
            "(4 bytes left)");
  EXPECT_FALSE(app.GetNotesWindow()->isVisible());
  EXPECT_EQ(app.GetMainWnd(), nullptr);
}

// From the frame, "Öffnen" and a drop show a MIDI file in the Notes window; the frame keeps its
// document, title and recent files. A crafted file is named with the reason; the frame stays.
TEST_F(ShellTest, AMidiFileOpenedOrDroppedOnTheFrameShowsInTheNotesWindow) {
  const QTemporaryDir dir;
  const QString poem = dir.filePath(QStringLiteral("poem.txt"));
  const QString song = dir.filePath(QStringLiteral("song.mid"));
  const QString cut = dir.filePath(QStringLiteral("cut.mid"));
  WriteBytes(poem, "Text.");
  WriteBytes(song, SmallMidi());
  WriteBytes(cut, kCutMidi);
  CTonwritApp app(services);
  const QSignalSpy ended(&app, &CTonwritApp::NothingLeftToShow);
  ASSERT_TRUE(app.InitInstance({poem}));
  CMainFrame* frame = app.GetMainWnd();
  // Taken after the poem was opened, so it already holds that entry; the songs must add nothing to
  // it.
  const QStringList recent = app.GetRecentFiles();

  const std::vector<std::pair<const char*, std::function<void()>>> ways = {
      {"Öffnen",
       [&] {
         services.openAnswers.emplace_back(song);
         frame->Command(kIdFileOpen)->trigger();
       }},
      {"drop", [&] { Drop(*frame, song); }},
  };
  for (const auto& [way, open] : ways) {
    SCOPED_TRACE(way);
    open();
    // Fetched after opening, as the window needn't exist before the first MIDI file.
    NotesWindow* notes = app.GetNotesWindow();
    ASSERT_NE(notes, nullptr);
    ASSERT_TRUE(WaitForEvent([&] { return !notes->Loading(); }));
    EXPECT_TRUE(notes->isVisible());
    EXPECT_EQ(notes->windowTitle(), "Notes - song.mid");
    EXPECT_EQ(frame->windowTitle(), "poem.txt - Tonwrit");
    EXPECT_EQ(frame->GetView().File(), poem);
    EXPECT_EQ(app.GetRecentFiles(), recent);
    // Closed so that the second way has to bring the window up again. With the frame still open,
    // this must not count as nothing left to show, which the check of `ended` below confirms.
    notes->close();
  }

  services.openAnswers.emplace_back(cut);
  frame->Command(kIdFileOpen)->trigger();
  ASSERT_TRUE(WaitForEvent([&] { return !services.messages.empty(); }));
  EXPECT_THAT(services.messages[0].toStdString(), ::testing::StartsWith("Can't show cut.mid: "));
  EXPECT_TRUE(frame->isVisible());
  EXPECT_EQ(ended.count(), 0);

  // Any other file dropped is opened as the document.
  Drop(*frame, poem);
  EXPECT_EQ(frame->GetView().Heading(), "The text poem.txt begins:");
  EXPECT_EQ(services.modalRuns, 0);
  // Still the one message about cut.mid: the drop of the poem added none.
  EXPECT_EQ(services.messages.size(), 1U);
}

// Dropped on the main dialog, a MIDI file shows in its Notes window instead of becoming the
// text (which would have its MIDI file written over itself).
TEST_F(ShellTest, AMidiFileDroppedOnTheMainDialogShowsInItsNotesWindow) {
  const QTemporaryDir dir;
  const QString song = dir.filePath(QStringLiteral("song.mid"));
  const QString cut = dir.filePath(QStringLiteral("cut.mid"));
  WriteBytes(song, SmallMidi());
  WriteBytes(cut, kCutMidi);
  // Created outside the script, which needs the cPlayground itself to ask for the Notes window;
  // `shown` is the same dialog seen through its base class.
  cPlayground dialog(services);
  services.scripts.push_back([&](ModalDialog& shown) {
    Drop(shown, song);
    EXPECT_EQ(shown.GetDlgItemText(kIdcMidiPath), "No file loaded.");
    EXPECT_FALSE(shown.GetDlgItem(kIdcGenerate)->isEnabled());
    NotesWindow* notes = dialog.GetNotesWindow();
    ASSERT_NE(notes, nullptr);
    ASSERT_TRUE(WaitForEvent([&] { return !notes->Loading(); }));
    EXPECT_TRUE(notes->isVisible());
    EXPECT_EQ(notes->windowTitle(), "Notes - song.mid");

    Drop(shown, cut);
    // Works because loading has begun by the time Drop returns; otherwise the wait would end at
    // once and the message below would be missing.
    ASSERT_TRUE(WaitForEvent([&] { return !notes->Loading(); }));
    ASSERT_EQ(services.messages.size(), 1U);
    EXPECT_THAT(services.messages[0].toStdString(), ::testing::StartsWith("Can't show cut.mid: "));
    EXPECT_EQ(shown.GetDlgItemText(kIdcMidiPath), "No file loaded.");
    Click(shown, kIdOk);
  });
  static_cast<void>(dialog.DoModal());
  // The message about cut.mid went through the services as a message, not as a second modal
  // dialog.
  EXPECT_EQ(services.modalRuns, 1);
}

TEST_F(ShellTest, QtsOwnDialogsSpeakGerman) {
  ASSERT_TRUE(InstallGermanQtTranslations());
  // Without a translation, translate() returns the source text, so a missing catalogue would show
  // up here as "&Yes". The two contexts cover the standard buttons and the file dialog's own
  // labels.
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), "&Ja");
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "Suchen in:");
}

}  // namespace
}  // namespace tonwrit::test
