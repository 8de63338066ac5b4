#include "ui/tonwrit_app.h"

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_ui_services.h"
#include "ui/about_dlg.h"
#include "ui/main_frame.h"
#include "ui/playground_dlg.h"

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
                          "Drucker&einrichtung...", "-", recent, "-", "&Beenden"));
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

}  // namespace
}  // namespace tonwrit::test
