// The main dialog after a run has ordered its list anew, and the keys of its windows: the title
// marks what closing would ask to save, the chosen instrument stays chosen, every window's
// letters are its own, Alt+I reaches the list, Alt+F the filter's end, and Enter in the filter
// closes nothing.
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "playground_fixture.h"
#include "ui/elided_label.h"
#include "ui/instrument_dlg.h"
#include "ui/notes_window.h"
#include "ui/roll_widget.h"
#include "ui/text_pane.h"
#include "wait_for_event.h"

namespace tonwrit::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The drums play less than the bass: a run puts the bass first.
constexpr char kEnsemble[] = R"({"instruments": [
  {"instrumentName": "Drums", "trackName": "Percussion", "channel": 9, "filter": "PLAY 0 'e'"},
  {"instrumentName": "Bass", "trackName": "Low", "channel": 1},
  {"instrumentName": "Flute", "trackName": "High", "channel": 2, "filter": "PLAY 0 'x'"}
]})";

// Each letter after a '&' in the window's own buttons, labels with a buddy and frames (and in
// each of its widgets' context menus, apart), with every text that has it.
std::map<QChar, std::vector<QString>> Mnemonics(const QWidget& window) {
  std::map<QChar, std::vector<QString>> letters;
  const auto take = [](std::map<QChar, std::vector<QString>>& into, const QString& text) {
    const qsizetype at = text.indexOf(QLatin1Char('&'));
    if (at >= 0 && at + 1 < text.size()) {
      into[text.at(at + 1).toLower()].push_back(text);
    }
  };
  for (const QWidget* widget : window.findChildren<QWidget*>()) {
    if (widget->window() != &window) {
      continue;
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
      take(letters, button->text());
    } else if (const auto* label = qobject_cast<const QLabel*>(widget); label && label->buddy()) {
      take(letters, label->text());
    } else if (const auto* frame = qobject_cast<const QGroupBox*>(widget)) {
      take(letters, frame->title());
    }
    std::map<QChar, std::vector<QString>> menu;
    for (const QAction* action : widget->actions()) {
      take(menu, action->text());
    }
    for (const auto& [letter, texts] : menu) {
      EXPECT_EQ(texts.size(), 1U) << "menu letter " << QString(letter).toStdString();
    }
  }
  return letters;
}

void ExpectDistinct(const std::map<QChar, std::vector<QString>>& letters) {
  for (const auto& [letter, texts] : letters) {
    EXPECT_EQ(texts.size(), 1U) << "'" << QString(letter).toStdString() << "' in "
                                << texts.front().toStdString() << " and "
                                << texts.back().toStdString();
  }
}

class AfterRunKeysTest : public PlaygroundDlgTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    std::ofstream(Path("band.json").toStdString()) << kEnsemble;
    std::ofstream(Path("poem.txt").toStdString()) << "The sea sings every evening.";
  }
  [[nodiscard]] QString Path(const char* name) const {
    return dir.filePath(QString::fromUtf8(name));
  }
  void Open(cPlayground& dialog) {
    dialog.LoadEnsembleFrom(Path("band.json"));
    dialog.ChooseText(Path("poem.txt"));
  }

  QTemporaryDir dir;
};

TEST_F(AfterRunKeysTest, AReorderingRunMarksTheTitleAndKeepsTheChosenInstrument) {
  Run([this](cPlayground& dialog) {
    Open(dialog);
    EXPECT_FALSE(dialog.isWindowModified());
    dialog.ListSetCurSel(0);  // Drums
    Click(dialog, kIdcGenerate);
    ASSERT_EQ(Text(dialog, kIdcStatus), "Ready writing Midi file.");
    EXPECT_THAT(Entries(dialog), ElementsAre("Bass", "Drums", "Flute"));
    // The new order is what a saved file would keep: the title says so, as closing will ask.
    EXPECT_TRUE(dialog.EnsembleChanged());
    EXPECT_TRUE(dialog.isWindowModified());
    EXPECT_EQ(dialog.ListGetCurSel(), 1);
    EXPECT_EQ(dialog.focusWidget(), List(dialog));

    // Chosen again and run again in the same order: the choice stays where it is.
    dialog.ListSetCurSel(2);
    Click(dialog, kIdcGenerate);
    EXPECT_THAT(Entries(dialog), ElementsAre("Bass", "Drums", "Flute"));
    EXPECT_EQ(dialog.ListGetCurSel(), 2);
    // Nothing chosen: the run chooses the last, as it always has.
    List(dialog)->clearSelection();
    Click(dialog, kIdcGenerate);
    EXPECT_EQ(dialog.ListGetCurSel(), 2);
  });
  EXPECT_EQ(services.saveQuestions.size(), 1U);
}

// The Notes window follows each run; the sentence chosen in it stays chosen, its notes those of
// the new file.
TEST_F(AfterRunKeysTest, TheNotesWindowKeepsTheChosenSentenceThroughARun) {
  Run([this](cPlayground& dialog) {
    Open(dialog);
    Click(dialog, kIdcGenerate);
    Click(dialog, kIdcShowNotes);
    NotesWindow* notes = dialog.GetNotesWindow();
    ASSERT_NE(notes, nullptr);
    ASSERT_TRUE(WaitForEvent([&] { return !notes->Loading(); }));
    ASSERT_EQ(notes->Sentences().size(), 1U);
    const SentenceSpan sentence = notes->Sentences().front();
    notes->SelectTextRange(sentence.from, sentence.to);
    const auto chosen = [&] {
      std::size_t tracks = 0;
      for (const std::optional<TickRange>& range : notes->Roll()->Style().chosen)
        tracks += range.has_value() ? 1 : 0;
      return tracks;
    };
    ASSERT_EQ(chosen(), 3U);

    Click(dialog, kIdcGenerate);
    ASSERT_TRUE(WaitForEvent([&] { return !notes->Loading(); }));
    EXPECT_EQ(notes->TextPane()->Selection(), (TextPane::Range{sentence.from, sentence.to}));
    EXPECT_EQ(chosen(), 3U);
  });
}

TEST_F(AfterRunKeysTest, ARunThatKeepsTheOrderLeavesNoMarkAndAsksNothing) {
  std::ofstream(Path("band.json").toStdString())
      << R"({"instruments": [{"instrumentName": "Bass"}, {"instrumentName": "Drums",
           "channel": 9, "filter": "PLAY 0 'e'"}]})";
  Run([this](cPlayground& dialog) {
    Open(dialog);
    Click(dialog, kIdcGenerate);
    ASSERT_EQ(Text(dialog, kIdcStatus), "Ready writing Midi file.");
    EXPECT_FALSE(dialog.EnsembleChanged());
    EXPECT_FALSE(dialog.isWindowModified());
  });
  EXPECT_THAT(services.saveQuestions, IsEmpty());
}

// The length line shows whole at the dialog's size, for the run's length and for a book's;
// narrower, each line keeps its start and the whole text shows when rested on.
TEST_F(AfterRunKeysTest, TheLengthLineShowsWholeOrKeepsItsStartWithTheWholeAsTip) {
  Run([this](cPlayground& dialog) {
    Open(dialog);
    Click(dialog, kIdcGenerate);
    auto* length = dialog.Item<ElidedLabel>(kIdcLength);
    ASSERT_NE(length, nullptr);
    ASSERT_THAT(length->text().toStdString(), ::testing::StartsWith("Length: "));
    EXPECT_EQ(length->ShownText(), length->text());
    EXPECT_EQ(length->TipText(), "");
    const QString book = QStringLiteral("Length: 2:53:58 (10437.81 s)\nat 123.45 bpm");
    length->setText(book);
    EXPECT_EQ(length->ShownText(), book);

    length->resize(length->width() / 2, length->height());
    const QStringList lines = length->ShownText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Length: 2:")) && lines[0].endsWith(u'…'))
        << lines[0].toStdString();
    EXPECT_LE(length->fontMetrics().horizontalAdvance(lines[0]), length->contentsRect().width());
    EXPECT_EQ(length->TipText(), book);
    EXPECT_EQ(length->text(), book);
  });
}

TEST_F(AfterRunKeysTest, EachWindowsLettersAreItsOwnAndAltIReachesTheList) {
  Run([this](cPlayground& dialog) {
    Open(dialog);
    ExpectDistinct(Mnemonics(dialog));
    // The Generate button reads "&Cancel" while a run works.
    EXPECT_FALSE(Mnemonics(dialog).contains(QChar(u'c')));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    dialog.GetDlgItem(kIdcText)->setFocus();
    QTest::keyClick(&dialog, Qt::Key_I, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), List(dialog));

    services.scripts.emplace_back([](ModalDialog& instrumentDialog) {
      ExpectDistinct(Mnemonics(instrumentDialog));
      Click(instrumentDialog, kIdCancel);
    });
    Click(dialog, kIdcEdit);
  });
}

TEST_F(AfterRunKeysTest, AltFGoesOnTypingInTheFilterAndEnterThereClosesNothing) {
  tnw_I_Filter instrument(2);
  instrument.SetFilterText("PLAY 0 'a'", 0);
  services.scripts.emplace_back([](ModalDialog& dialog) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    auto* filter = dialog.Item<QLineEdit>(kIdcFilter);
    ASSERT_NE(QApplication::focusWidget(), filter);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), filter);
    EXPECT_FALSE(filter->hasSelectedText());
    EXPECT_EQ(filter->cursorPosition(), filter->text().size());
    QTest::keyClicks(filter, QStringLiteral(" 'e'"));
    EXPECT_EQ(filter->text(), "PLAY 0 'a' 'e'");

    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Enter, Qt::KeypadModifier}}) {
      QTest::keyClick(filter, key, modifiers);
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_EQ(filter->text(), "PLAY 0 'a' 'e'");
      EXPECT_EQ(QApplication::focusWidget(), filter);
    }
    // Elsewhere Enter still presses OK.
    dialog.GetDlgItem(kIdcVelocity)->setFocus();
    QTest::keyClick(dialog.GetDlgItem(kIdcVelocity), Qt::Key_Return);
  });
  cInstrumentDlg dialog(nullptr, &instrument, services);
  EXPECT_EQ(dialog.DoModal(), kIdOk);
  EXPECT_EQ(instrument.GetFilterText(), "PLAY 0 'a' 'e'");
}

}  // namespace
}  // namespace tonwrit::test
