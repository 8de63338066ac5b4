// The main dialog as the keyboard and the window's close meet it: unsaved work is offered to be
// saved, Enter ends nothing by accident, every control is reached in reading order, and the
// title tells which ensemble it is and whether it changed.
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "conversion/ensemble_file.h"
#include "fake_ui_services.h"
#include "playground_fixture.h"
#include "ui/listening_panel.h"
#include "ui/notes_window.h"
#include "ui/resources.h"
#include "wait_for_event.h"

namespace tonwrit::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr char kCaption[] = "Tonwrit - text into music, by the Tonwrit developers";

// The three ways a user ends the dialog.
enum class Closing { kOk, kEscape, kCloseButton };

void Close(cPlayground& dialog, Closing way) {
  switch (way) {
    case Closing::kOk:
      Click(dialog, kIdOk);
      break;
    case Closing::kEscape:
      QTest::keyClick(&dialog, Qt::Key_Escape);
      break;
    case Closing::kCloseButton:
      dialog.close();
      break;
  }
}

class MainDialogKeysTest : public PlaygroundDlgTest {
 protected:
  // Runs the dialog with the body working in it; the body closes it.
  int RunOwn(const std::function<void(cPlayground&)>& body) {
    services.scripts.push_back(
        [&body](ModalDialog& dialog) { body(static_cast<cPlayground&>(dialog)); });
    cPlayground dialog(services);
    return dialog.DoModal();
  }

  [[nodiscard]] QString Path(const char* name) const {
    return dir.filePath(QString::fromUtf8(name));
  }

  QTemporaryDir dir;
};

TEST_F(MainDialogKeysTest, EachWayOfClosingAsksOnlyAboutUnsavedChanges) {
  for (const Closing way : {Closing::kOk, Closing::kEscape, Closing::kCloseButton}) {
    SCOPED_TRACE(static_cast<int>(way));
    services.saveQuestions.clear();

    // Untouched, or only a text chosen: nothing to lose.
    RunOwn([&](cPlayground& dialog) {
      services.openAnswers.emplace_back(Path("poem.txt"));
      Click(dialog, kIdcText);
      Close(dialog, way);
      EXPECT_FALSE(dialog.isVisible());
    });
    EXPECT_THAT(services.saveQuestions, IsEmpty());

    // Cancel keeps the dialog and its work; Discard then ends it.
    RunOwn([&](cPlayground& dialog) {
      Add(dialog);
      services.saveAnswersToAsk = {SaveAnswer::kCancel, SaveAnswer::kDiscard};
      Close(dialog, way);
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_THAT(Entries(dialog), ElementsAre("Instr_0"));
      Close(dialog, way);
      EXPECT_FALSE(dialog.isVisible());
    });
    EXPECT_THAT(services.saveQuestions,
                ElementsAre("Save changes to the ensemble?", "Save changes to the ensemble?"));
  }
}

TEST_F(MainDialogKeysTest, SaveInTheQuestionClosesOnlyOnceTheFileIsWritten) {
  const QString band = Path("band.json");
  const int result = RunOwn([&](cPlayground& dialog) {
    Add(dialog);
    SetText(dialog, kIdcTempo, QStringLiteral("90"));
    // The file dialog cancelled, then a file that can't be written: still open, still changed.
    services.saveAnswersToAsk = {SaveAnswer::kSave, SaveAnswer::kSave, SaveAnswer::kSave};
    services.saveAnswers = {std::nullopt, Path("no such folder/band.json"), band};
    Click(dialog, kIdOk);
    EXPECT_TRUE(dialog.isVisible());
    Click(dialog, kIdOk);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_THAT(services.messages,
                ElementsAre("Die Datei band.json konnte nicht gespeichert werden."));
    Click(dialog, kIdOk);
    EXPECT_FALSE(dialog.isVisible());
  });
  EXPECT_EQ(result, kIdOk);
  const Ensemble saved = ReadEnsembleFile(band.toStdString());
  ASSERT_TRUE(saved.ok()) << saved.error;
  EXPECT_EQ(saved.instruments.size(), 1U);
  EXPECT_EQ(saved.tempo, Tempo::FromHundredths(9000));
}

// Everything an ensemble file holds counts as a change, and undoing it takes the change back.
TEST_F(MainDialogKeysTest, TheTitleNamesTheEnsembleAndMarksItsChanges) {
  const QString band = Path("band.json");
  RunOwn([&](cPlayground& dialog) {
    const QString untitled = QStringLiteral("Untitled[*] - ") + QString::fromUtf8(kCaption);
    EXPECT_EQ(dialog.windowTitle(), untitled);
    EXPECT_FALSE(dialog.isWindowModified());
    Add(dialog);
    EXPECT_TRUE(dialog.isWindowModified());
    services.saveAnswers.emplace_back(band);
    Click(dialog, kIdcSave);
    EXPECT_EQ(dialog.windowTitle(),
              QStringLiteral("band.json[*] - ") + QString::fromUtf8(kCaption));
    EXPECT_FALSE(dialog.isWindowModified());

    const std::vector<std::pair<const char*, std::function<void(bool)>>> fields = {
        {"tempo", [&](bool on) { SetText(dialog, kIdcTempo, on ? "120" : ""); }},
        {"meter", [&](bool on) { SetText(dialog, kIdcMeter, on ? "3/4" : ""); }},
        {"key", [&](bool on) { dialog.Item<QComboBox>(kIdcKey)->setCurrentIndex(on ? 3 : 0); }},
        {"markers", [&](bool on) { dialog.Item<QCheckBox>(kIdcMarkers)->setChecked(on); }},
        {"tidy", [&](bool on) { dialog.Item<QCheckBox>(kIdcTidyNotes)->setChecked(on); }},
    };
    for (const auto& [name, set] : fields) {
      SCOPED_TRACE(name);
      set(true);
      EXPECT_TRUE(dialog.isWindowModified());
      set(false);
      EXPECT_FALSE(dialog.isWindowModified());
    }
    // An instrument's own settings, through its dialog.
    services.scripts.push_back([](ModalDialog& instrument) {
      SetText(instrument, kIdcInstrumentName, QStringLiteral("Bass"));
      Click(instrument, kIdOk);
    });
    Click(dialog, kIdcEdit);
    EXPECT_TRUE(dialog.isWindowModified());
    Click(dialog, kIdcRemove);
    EXPECT_FALSE(dialog.isWindowModified());  // nothing left that a file could keep
    Close(dialog, Closing::kOk);
  });
  EXPECT_THAT(services.saveQuestions, IsEmpty());

  // A loaded file names the title and is the state changes are told from.
  RunOwn([&](cPlayground& dialog) {
    dialog.LoadEnsembleFrom(band);
    EXPECT_EQ(dialog.windowTitle(),
              QStringLiteral("band.json[*] - ") + QString::fromUtf8(kCaption));
    EXPECT_FALSE(dialog.isWindowModified());
    SetText(dialog, kIdcTempo, QStringLiteral("100"));
    EXPECT_TRUE(dialog.isWindowModified());
    Close(dialog, Closing::kEscape);  // answered Discard
  });
  EXPECT_EQ(services.saveQuestions.size(), 1U);
}

TEST_F(MainDialogKeysTest, EnterEditsTheSelectedInstrumentAndEndsNothingInAField) {
  RunOwn([&](cPlayground& dialog) {
    Add(dialog);
    QString opened;
    services.scripts.push_back([&opened](ModalDialog& instrument) {
      opened = Text(instrument, kIdcInstrumentName);
      Click(instrument, kIdCancel);
    });
    List(dialog)->setFocus();
    QTest::keyClick(List(dialog), Qt::Key_Return);
    EXPECT_EQ(opened, "Instr_0");
    EXPECT_TRUE(dialog.isVisible());

    for (const int id : {kIdcTempo, kIdcMeter, kIdcKey, kIdcMarkers, kIdcTidyNotes}) {
      SCOPED_TRACE(id);
      dialog.GetDlgItem(id)->setFocus();
      QTest::keyClick(dialog.GetDlgItem(id), Qt::Key_Return);
      QTest::keyClick(dialog.GetDlgItem(id), Qt::Key_Enter, Qt::KeypadModifier);
      EXPECT_TRUE(dialog.isVisible());
    }
    EXPECT_EQ(services.modalRuns, 3);  // the dialog, one Add, one Edit
    EXPECT_THAT(services.saveQuestions, IsEmpty());

    // On OK, Enter still ends the dialog, asking first.
    dialog.GetDlgItem(kIdOk)->setFocus();
    QTest::keyClick(dialog.GetDlgItem(kIdOk), Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(services.saveQuestions.size(), 1U);
  });
}

// Tab walks the controls in reading order, column by column; each has a mnemonic of its own.
TEST_F(MainDialogKeysTest, TabReachesEveryControlInReadingOrderAndMnemonicsAreDistinct) {
  Run([](cPlayground& dialog) {
    const std::vector<int> order = {
        kIdcText,       kIdcGenerate,  kIdcLoad,           kIdcSave,
        kIdcTempo,      kIdcMeter,     kIdcInstrumentList, kIdcRemove,
        kIdcAdd,        kIdcEdit,      kIdcMarkers,        kIdcTidyNotes,
        kIdcKey,        kIdcPlay,      kIdcStop,           kIdcExportAudio,
        kIdcExportPage, kIdcShowNotes, kIdcExportScore,    kIdcSoundFont,
        kIdOk};
    std::map<const QWidget*, int> ids;
    for (const int id : order) {
      dialog.GetDlgItem(id)->setEnabled(true);  // as after a run
      ids[dialog.GetDlgItem(id)] = id;
    }
    std::vector<int> tabbed;
    QWidget* widget = dialog.GetDlgItem(kIdcText);
    do {
      if (const auto found = ids.find(widget);
          found != ids.end() && (widget->focusPolicy() & Qt::TabFocus) != 0) {
        tabbed.push_back(found->second);
      }
      widget = widget->nextInFocusChain();
    } while (widget != dialog.GetDlgItem(kIdcText));
    EXPECT_THAT(tabbed, ElementsAreArray(order));

    // Every enabled control that takes the focus is among them.
    for (const QWidget* control : dialog.findChildren<QWidget*>()) {
      if (control->window() == &dialog && control->isEnabled() &&
          (control->focusPolicy() & Qt::TabFocus) != 0 &&
          qobject_cast<const QAbstractButton*>(control) != nullptr) {
        EXPECT_TRUE(ids.contains(control)) << control->metaObject()->className();
      }
    }

    // The visible words stay; each control has a letter, and no two share one.
    EXPECT_EQ(Text(dialog, kIdcLoad).remove(QLatin1Char('&')), "Load..");
    EXPECT_EQ(Text(dialog, kIdcSave).remove(QLatin1Char('&')), "Save...");
    std::multiset<QChar> letters;
    for (QObject* child : dialog.findChildren<QObject*>()) {
      QString text;
      if (auto* button = qobject_cast<QAbstractButton*>(child)) {
        text = button->text();
      } else if (auto* label = qobject_cast<QLabel*>(child); label != nullptr && label->buddy()) {
        text = label->text();
      } else {
        continue;
      }
      if (text.isEmpty() || qobject_cast<QWidget*>(child)->window() != &dialog) {
        continue;
      }
      // Every letter of its words is another control's already: it has none of its own.
      if (child == dialog.GetDlgItem(kIdcExportPage)) {
        EXPECT_EQ(text, "Export page...");
        continue;
      }
      const qsizetype amp = text.indexOf(QLatin1Char('&'));
      ASSERT_GE(amp, 0) << text.toStdString();
      letters.insert(text.at(amp + 1).toLower());
    }
    letters.insert(QChar(u'c'));  // "&Cancel", while a run works
    for (const QChar letter : letters) {
      EXPECT_EQ(letters.count(letter), 1U) << QString(letter).toStdString();
    }
  });
}

TEST_F(MainDialogKeysTest, ALargerDialogGivesTheRoomToTheListAndThePathLine) {
  Run([this](cPlayground& dialog) {
    Add(dialog, kIdOk, [](ModalDialog& instrument) {
      SetText(instrument, kIdcInstrumentName,
              QStringLiteral("A very long instrument name that no list shows whole"));
      instrument.Item<QCheckBox>(kIdcLyrics)->setChecked(true);
    });
    Add(dialog);
    QListWidget* list = List(dialog);
    EXPECT_EQ(list->item(0)->toolTip(), list->item(0)->text());
    EXPECT_EQ(list->item(1)->toolTip(), "");

    const QSize listSize = list->size();
    const QRect ok = dialog.GetDlgItem(kIdOk)->geometry();
    const QRect add = dialog.GetDlgItem(kIdcAdd)->geometry();
    const int pathWidth = dialog.GetDlgItem(kIdcMidiPath)->width();
    const QSize more(400, 200);
    dialog.resize(dialog.size() + more);
    EXPECT_EQ(list->size(), listSize + more);
    EXPECT_EQ(dialog.GetDlgItem(kIdcMidiPath)->width(), pathWidth + more.width());
    EXPECT_EQ(dialog.GetDlgItem(kIdOk)->geometry(), ok.translated(more.width(), more.height()));
    EXPECT_EQ(dialog.GetDlgItem(kIdcAdd)->geometry(), add.translated(more.width(), 0));
    EXPECT_EQ(dialog.GetDlgItem(kIdcPlay)->size(), dialog.GetDlgItem(kIdcStop)->size());
    // Now the long entry fits, and needs no tooltip.
    EXPECT_EQ(list->item(0)->toolTip(), "");
  });
}

TEST_F(MainDialogKeysTest, FileDialogsStartBesideTheTextOrAtTheEnsemblesOwnFile) {
  const QString text = Path("songs/poem.txt");
  const QString band = Path("band.json");
  RunOwn([&](cPlayground& dialog) {
    // With no text yet there is nowhere to start from.
    services.openAnswers.emplace_back(text);
    Click(dialog, kIdcText);
    EXPECT_EQ(services.lastStart, "");
    Add(dialog);

    const struct {
      const char* name;
      int button;
      const QString* asked;  // where the file dialog starts, or what it offers
      QString expected;
    } cases[] = {
        {"load", kIdcLoad, &services.lastStart, Path("songs/poem.json")},
        {"save", kIdcSave, &services.lastProposed, Path("songs/poem.json")},
        {"score", kIdcExportScore, &services.lastProposed, Path("songs/poem.musicxml")},
        {"text", kIdcText, &services.lastStart, Path("songs/poem.txt")},
    };
    dialog.GetDlgItem(kIdcExportScore)->setEnabled(true);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      Click(dialog, c.button);  // the file dialog is cancelled
      EXPECT_EQ(*c.asked, c.expected);
    }

    // Once saved, Save offers the ensemble's own file, and Load starts there.
    services.saveAnswers.emplace_back(band);
    Click(dialog, kIdcSave);
    Click(dialog, kIdcSave);
    EXPECT_EQ(services.lastProposed, band);
    Click(dialog, kIdcLoad);
    EXPECT_EQ(services.lastStart, band);
    Click(dialog, kIdOk);
  });
}

// A run refreshes the open Notes window behind the user's back: the dialog keeps the focus.
TEST_F(MainDialogKeysTest, ARunRefreshesTheNotesWindowWithoutRaisingIt) {
  const QString text = Path("poem.txt");
  {
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Tonwrit plays. Every word sings!");
  }
  RunOwn([&](cPlayground& dialog) {
    services.openAnswers.emplace_back(text);
    Click(dialog, kIdcText);
    Add(dialog);
    Click(dialog, kIdcGenerate);
    Click(dialog, kIdcShowNotes);
    QWidget* notes = dialog.GetNotesWindow();
    ASSERT_NE(notes, nullptr);
    ASSERT_TRUE(WaitForEvent([&] { return QApplication::activeWindow() == notes; }));

    dialog.activateWindow();
    ASSERT_TRUE(WaitForEvent([&] { return QApplication::activeWindow() == &dialog; }));
    SetText(dialog, kIdcTempo, QStringLiteral("60"));
    Click(dialog, kIdcGenerate);
    QApplication::processEvents();
    EXPECT_TRUE(notes->isVisible());
    EXPECT_EQ(QApplication::activeWindow(), &dialog);
    Close(dialog, Closing::kOk);
  });
}

TEST(ClockTextTest, HoursShowOnlyFromAnHourOn) {
  const std::pair<long long, const char*> cases[] = {
      {0, "0:00"},       {59, "0:59"},      {61, "1:01"},          {3599, "59:59"},
      {3600, "1:00:00"}, {3661, "1:01:01"}, {390448, "108:27:28"}, {-5, "0:00"}};
  for (const auto& [seconds, text] : cases) {
    SCOPED_TRACE(seconds);
    EXPECT_EQ(ClockText(seconds), text);
  }
}

}  // namespace
}  // namespace tonwrit::test
