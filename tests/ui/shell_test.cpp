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
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_ui_services.h"
#include "ui/about_dlg.h"
#include "ui/main_frame.h"
#include "ui/playground_dlg.h"
#include "ui/resources.h"
#include "ui/ui_services.h"

namespace tonwrit::test {
namespace {

using ::testing::ElementsAre;

std::vector<std::string> VisibleTexts(const QList<QAction*>& actions) {
  std::vector<std::string> texts;
  for (const QAction* action : actions) {
    if (action->isVisible()) {
      texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    }
  }
  return texts;
}

std::vector<std::string> VisibleTopLevels() {
  std::vector<std::string> titles;
  for (const QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible()) {
      titles.push_back(widget->windowTitle().toStdString());
    }
  }
  return titles;
}

class ShellTest : public ::testing::Test {
 protected:
  // The recent-file list goes into this test's own folder.
  void SetUp() override {
    ASSERT_TRUE(settingsDir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
  }

  QTemporaryDir settingsDir;
  FakeUiServices services;
};

TEST_F(ShellTest, StartWithoutArgumentsShowsOnlyTheMainDialogAndEndsWithIt) {
  CTonwritApp app(services);
  bool sawMainDialog = false;
  services.scripts.push_back([&](ModalDialog& dialog) {
    sawMainDialog = dynamic_cast<cPlayground*>(&dialog) != nullptr;
    EXPECT_THAT(VisibleTopLevels(), ElementsAre(dialog.windowTitle().toStdString()));
    Click(dialog, kIdOk);
  });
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
  ASSERT_EQ(menus.size(), 4);
  // The entry shows the file's name; the status bar shows its whole path.
  const std::string recent = "&1 poem.txt";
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
  for (const QLabel* pane : frame->statusBar()->findChildren<QLabel*>()) {
    panes.push_back(pane->text().toStdString());
  }
  EXPECT_THAT(panes, ElementsAre("UF", "NUM", "RF"));

  QSettings settings(QStringLiteral("Local AppWizard-Generated Applications"),
                     QStringLiteral("Tonwrit"));
  EXPECT_EQ(settings.value(QStringLiteral("Recent File List/File1")).toString(),
            QFileInfo(poem).absoluteFilePath());

  // "&Neu" runs the main dialog; the frame stays.
  services.scripts.push_back([](ModalDialog& dialog) {
    EXPECT_NE(dynamic_cast<cPlayground*>(&dialog), nullptr);
    Click(dialog, kIdOk);
  });
  frame->Command(kIdFileNew)->trigger();
  EXPECT_EQ(services.modalRuns, 1);
  EXPECT_TRUE(frame->isVisible());

  services.scripts.push_back([](ModalDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Info über Tonwrit");
    std::vector<std::string> lines;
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
  services.saveAnswers.emplace_back(copy);
  frame->Command(kIdFileSaveAs)->trigger();
  EXPECT_EQ(frame->windowTitle(), "copy.txt - Tonwrit");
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
  const QString poem = dir.filePath(QStringLiteral("rock&roll.txt"));
  std::ofstream(poem.toStdString()) << "Text.";
  CTonwritApp app(services);
  ASSERT_TRUE(app.InitInstance({poem}));
  const QList<QAction*> entries = app.GetMainWnd()->menuBar()->actions()[0]->menu()->actions();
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
  QTimer::singleShot(0, [typed] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setFocus();
    name->setText(typed);
    QTest::keyClick(name, Qt::Key_Return);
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
  const std::pair<const char*, const char*> cases[] = {
      {"notes", "notes"},        // exists without extension
      {"poem", "poem.txt"},      // does not exist: the default suffix is added
      {"poem.txt", "poem.txt"},  // has one already
      {"notes.md", "notes.md"}, {"new", "new.txt"},
  };
  // The dialog opens in the working folder; the test's own folder for the test's time.
  struct WorkingFolder {
    QString before = QDir::currentPath();
    ~WorkingFolder() { QDir::setCurrent(before); }
  } restore;
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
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

TEST_F(ShellTest, QtsOwnDialogsSpeakGerman) {
  ASSERT_TRUE(InstallGermanQtTranslations());
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), "&Ja");
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "Suchen in:");
}

}  // namespace
}  // namespace tonwrit::test
