/*
 * Drives the instrument dialog through its real widgets and checks what it shows, which messages
 * it raises and what it leaves in the instrument. A test hands Edit a script; Edit queues it in
 * the fake services before opening the dialog, and the script ends by clicking OK or Cancel, whose
 * number DoModal returns. The checks after that read the instrument itself, so they see what was
 * written and not what the fields held. Messages pile up in the services for the whole test, so a
 * test with several stages clears them in between. The last test goes through the main dialog
 * instead and checks that the text chosen there reaches the instrument dialog.
 */
#include "ui/instrument_dlg.h"

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_ui_services.h"
#include "instruments/gm_programs.h"
#include "playground_fixture.h"
#include "temp_dir.h"
#include "ui/resources.h"
#include "ui/up_down_control.h"

namespace tonwrit::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Everything the dialog can write into an instrument.
struct Settings {
  // The order of the fields matters: WrittenSettings and the literal in the OK test fill them by
  // position.
  std::string instrumentName;
  std::string trackName;
  std::string filter;
  // From here on all fields are ints, so two values given in the wrong order would still compile.
  int channel;
  int velocity;
  int noteLength;
  int wordPlay;
  int notePlayLength;
  // Compares all fields, so a field added here takes part in every before-and-after check once
  // WrittenSettings fills it.
  bool operator==(const Settings&) const = default;
};

// Takes a snapshot by value, so one taken before an edit stays as it was while the dialog writes
// into the instrument. Program and pan are not in it; the sound tests ask the instrument for those
// directly.
Settings WrittenSettings(const tnw_I_Filter& instrument) {
  return {instrument.GetInstrumentName(), instrument.GetTrackName(),     instrument.GetFilterText(),
          instrument.GetChannel(),        instrument.GetVelocity(),      instrument.GetNoteLength(),
          instrument.GetWordPlay(),       instrument.GetNotePlayLength()};
}

bool IsChecked(const ModalDialog& dialog, int id) {
  return dialog.Item<QRadioButton>(id)->isChecked();
}

// The arrow is the object name of a button inside the spin control, "up" or "down". Any other name
// finds no child, and the click would go through a null pointer.
void Spin(const ModalDialog& dialog, const char* arrow) {
  dialog.Item<UpDownControl>(kIdcSpinNoteLength)->findChild<QToolButton*>(arrow)->click();
}

// The controls the keyboard reaches, in reading order.
constexpr int kReadingOrder[] = {kIdcInstrumentName,
                                 kIdcTrackName,
                                 kIdcChannel,
                                 kIdcVelocity,
                                 kIdcNoteLength,
                                 kIdcNoteValue,
                                 kIdcLyrics,
                                 kIdcAscending,
                                 kIdcDescending,
                                 kIdcToNextChar,
                                 kIdcToWordEnd,
                                 kIdcSound,
                                 kIdcPan,
                                 kIdcPanSlider,
                                 kIdcScale,
                                 kIdcDrumKit,
                                 kIdcHarmony,
                                 kIdcRhythm,
                                 kIdcDynamics,
                                 kIdcFilter,
                                 kIdOk,
                                 kIdCancel};

// The number of the control that has the keyboard focus, or 0.
int FocusedId(const ModalDialog& dialog) {
  // Walks up from the focused widget, because the focus can sit on an inner part of a control that
  // has no number of its own. The focus is the application's, so a test waits until its dialog is
  // the active window before it relies on this.
  for (QWidget* widget = QApplication::focusWidget(); widget != nullptr;
       widget = widget->parentWidget()) {
    for (const int id : kReadingOrder) {
      if (dialog.GetDlgItem(id) == widget) {
        return id;
      }
    }
  }
  return 0;
}

// The letter after the single '&' of a text, lower case; 0 without one.
QChar Mnemonic(const QString& text) {
  // "P&lay" gives 'l'. A text that ends in '&' gives the null character, as one without '&' does.
  // A doubled "&&" is not treated as an escape here: it would give '&'.
  const qsizetype at = text.indexOf(QLatin1Char('&'));
  return at < 0 || at + 1 >= text.size() ? QChar() : text.at(at + 1).toLower();
}

// A control's mnemonic: its own text's, its label's (the label whose buddy it is), or its
// frame's title.
QChar MnemonicOf(const ModalDialog& dialog, int id) {
  // The order of the three lookups counts: a radio button inside a titled frame answers with its
  // own letter, and the frame's title is asked only for a control that is no button and has no
  // label.
  QWidget* control = dialog.GetDlgItem(id);
  if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    return Mnemonic(button->text());
  }
  for (const QLabel* label : dialog.findChildren<QLabel*>()) {
    if (label->buddy() == control) {
      return Mnemonic(label->text());
    }
  }
  if (auto* frame = qobject_cast<QGroupBox*>(control->parentWidget())) {
    return Mnemonic(frame->title());
  }
  // The null character tells the caller that there is no mnemonic; the tab order test fails on it.
  return {};
}

// GoogleTest builds a new fixture for each test, so each starts with an untouched instrument and
// no messages.
class InstrumentDlgTest : public ::testing::Test {
 protected:
  // Opens the dialog on the instrument and runs the script in it; the dialog's result.
  int Edit(tnw_I_Filter& target, FakeUiServices::Script script) {
    // Queued before the dialog exists, since DoModal returns only after the dialog has closed and
    // nothing could be handed in after that.
    services.scripts.push_back(std::move(script));
    // The dialog gets the caller's instrument by address, so what OK writes is visible in the
    // target as soon as this returns.
    cInstrumentDlg dialog(nullptr, &target, services);
    return dialog.DoModal();
  }

  FakeUiServices services;
  // The 3 is the channel, and it also shows in the default names "Instr_3" and "Track_3".
  tnw_I_Filter instrument{3};
};

TEST_F(InstrumentDlgTest, OpensWithTheInstrumentsSettingsAndTabsThroughItsFields) {
  // OK on untouched fields has to be a round trip: whatever the dialog shows must be written back
  // as the same value.
  const Settings before = WrittenSettings(instrument);
  const int result = Edit(instrument, [](ModalDialog& dialog) {
    EXPECT_EQ(Text(dialog, kIdcInstrumentName), "Instr_3");
    EXPECT_EQ(Text(dialog, kIdcTrackName), "Track_3");
    EXPECT_EQ(Text(dialog, kIdcNoteLength), "100");
    EXPECT_EQ(Text(dialog, kIdcVelocity), "96");
    EXPECT_EQ(Text(dialog, kIdcFilter), "");
    auto* channels = dialog.Item<QComboBox>(kIdcChannel);
    ASSERT_EQ(channels->count(), 16);
    // Channels count from 0, so an entry's index, its text and the channel number are the same.
    // Other tests rely on that when they choose a channel by index.
    for (int entry = 0; entry < 16; ++entry) {
      EXPECT_EQ(channels->itemText(entry), QString::number(entry));
    }
    EXPECT_EQ(channels->currentIndex(), 3);
    EXPECT_TRUE(IsChecked(dialog, kIdcAscending));
    EXPECT_FALSE(IsChecked(dialog, kIdcDescending));
    EXPECT_FALSE(IsChecked(dialog, kIdcToNextChar));
    EXPECT_TRUE(IsChecked(dialog, kIdcToWordEnd));

    // Ready to type over the name.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // Focus and selection together: the first key typed replaces the old name.
    EXPECT_EQ(FocusedId(dialog), kIdcInstrumentName);
    EXPECT_EQ(dialog.Item<QLineEdit>(kIdcInstrumentName)->selectedText(), "Instr_3");
    Click(dialog, kIdOk);
  });
  EXPECT_EQ(result, kIdOk);
  EXPECT_EQ(WrittenSettings(instrument), before);
  EXPECT_THAT(services.messages, IsEmpty());

  // A nameless instrument shows its channel in both name fields.
  tnw_I_Filter nameless(5);
  // The names have to be emptied by hand, because a new instrument already carries default ones.
  nameless.SetInstrumentName("");
  nameless.SetTrackName("");
  Edit(nameless, [](ModalDialog& dialog) {
    EXPECT_EQ(Text(dialog, kIdcInstrumentName), "5");
    EXPECT_EQ(Text(dialog, kIdcTrackName), "5");
    Click(dialog, kIdCancel);
  });
}

TEST_F(InstrumentDlgTest, FailedValidationShowsItsMessageOnceAndWritesNothing) {
  struct Case {
    const char* name;
    int id;
    const char* text;
    const char* message;
  };
  // The values lie just outside the ranges, which include their ends: 11 and 10001 around 12 to
  // 10000, -1 and 128 around 0 to 127. Text that is no number, or is empty, gets a message of its
  // own that names no range.
  const Case cases[] = {
      {"note length below", kIdcNoteLength, "11",
       "Geben Sie bitte eine ganze Zahl zwischen 12 und 10000 ein."},
      {"note length above", kIdcNoteLength, "10001",
       "Geben Sie bitte eine ganze Zahl zwischen 12 und 10000 ein."},
      {"note length not a number", kIdcNoteLength, "12a", "Geben Sie bitte eine ganze Zahl ein."},
      {"velocity above", kIdcVelocity, "128",
       "Geben Sie bitte eine ganze Zahl zwischen 0 und 127 ein."},
      {"velocity below", kIdcVelocity, "-1",
       "Geben Sie bitte eine ganze Zahl zwischen 0 und 127 ein."},
      {"velocity empty", kIdcVelocity, "", "Geben Sie bitte eine ganze Zahl ein."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one services object, so the message of the case before would spoil the check
    // for exactly one message.
    services.messages.clear();
    const Settings before = WrittenSettings(instrument);
    const int result = Edit(instrument, [&](ModalDialog& dialog) {
      // The name and the filter get valid new values next to the bad one. If OK wrote field by
      // field while it validates, one of them would reach the instrument and the comparison with
      // the snapshot would fail.
      SetText(dialog, kIdcInstrumentName, QStringLiteral("Bass"));
      SetText(dialog, kIdcFilter, QStringLiteral("PLAY 0"));
      SetText(dialog, c.id, QString::fromUtf8(c.text));
      Click(dialog, kIdOk);
      EXPECT_THAT(services.messages, ElementsAre(QString::fromUtf8(c.message)));
      EXPECT_TRUE(dialog.isVisible());
      // The focus goes to the field that failed, so the user can correct it at once.
      EXPECT_EQ(dialog.focusWidget(), dialog.GetDlgItem(c.id));
      // Checked while the dialog is still open, to tell a write by the failed OK from one by the
      // Cancel that follows.
      EXPECT_EQ(WrittenSettings(instrument), before);
      Click(dialog, kIdCancel);
    });
    EXPECT_EQ(result, kIdCancel);
    EXPECT_EQ(WrittenSettings(instrument), before);
  }
}

TEST_F(InstrumentDlgTest, SpinStepsByTenWithinItsOwnBounds) {
  Edit(instrument, [this](ModalDialog& dialog) {
    SetText(dialog, kIdcNoteLength, QStringLiteral("25"));
    Spin(dialog, "down");
    EXPECT_EQ(Text(dialog, kIdcNoteLength), "15");
    // A step of ten from 12 to 19 would land on 2 to 9. Such a step is refused whole, not cut down
    // to the lowest value, so the field keeps its number.
    for (int start = 12; start <= 19; ++start) {
      SetText(dialog, kIdcNoteLength, QString::number(start));
      Spin(dialog, "down");
      EXPECT_EQ(Text(dialog, kIdcNoteLength), QString::number(start));
    }
    EXPECT_THAT(services.messages, IsEmpty());

    // Past the validation's bound: the message comes with the next validated read.
    SetText(dialog, kIdcNoteLength, QStringLiteral("9995"));
    // 9995 + 10 = 10005, which the spin allows although OK accepts 10000 at most.
    Spin(dialog, "up");
    EXPECT_EQ(Text(dialog, kIdcNoteLength), "10005");
    EXPECT_THAT(services.messages, IsEmpty());
    // OK validates the field, so only now is the 10005 reported, and the dialog stays open.
    Click(dialog, kIdOk);
    EXPECT_THAT(services.messages,
                ElementsAre("Geben Sie bitte eine ganze Zahl zwischen 12 und 10000 ein."));
    EXPECT_TRUE(dialog.isVisible());

    // A field that holds no number is reported, and the step goes on from the last value.
    services.messages.clear();
    SetText(dialog, kIdcNoteLength, QStringLiteral("x"));
    Spin(dialog, "up");
    EXPECT_THAT(services.messages, ElementsAre("Geben Sie bitte eine ganze Zahl ein."));
    // "x" gives nothing to count from, so the step starts at the last number read: 10005 + 10 =
    // 10015.
    EXPECT_EQ(Text(dialog, kIdcNoteLength), "10015");
    Click(dialog, kIdCancel);
  });
  // Cancel drops all the steps: the instrument still has the length it started with.
  EXPECT_EQ(instrument.GetNoteLength(), 100);
}

TEST_F(InstrumentDlgTest, SyntaxErrorsShowInPlaceWhileTypingAndInABoxOnOk) {
  const int result = Edit(instrument, [this](ModalDialog& dialog) {
    auto* filter = dialog.Item<QLineEdit>(kIdcFilter);
    // Keys go in one at a time, as from a user, so the status is worked out again after each one.
    // The column counts from 1 and points at the quote left open: "PLAY" takes 1 to 4, the space
    // 5, the quote 6.
    QTest::keyClicks(filter, "PLAY 'a");
    EXPECT_EQ(Text(dialog, kIdcFilterStatus), "Syntax error in Filter at line 1, column 6");
    // The spaces fall inside the open quote, so the error stays where the quote began and does not
    // move to the end of the text.
    QTest::keyClicks(filter, "  ");
    EXPECT_EQ(Text(dialog, kIdcFilterStatus), "Syntax error in Filter at line 1, column 6");
    // The first pair of quotes is closed now, so the error moves to the second opening quote, at
    // column 13.
    filter->setText(QStringLiteral("PLAY 'a' ON 'b"));
    EXPECT_EQ(Text(dialog, kIdcFilterStatus), "Syntax error in Filter at line 1, column 13");
    // Typing never opens a box.
    EXPECT_THAT(services.messages, IsEmpty());
    // setText leaves the cursor at the end, so this quote closes 'b'. The filter is then valid,
    // and the status turns to the count, for which no text has been chosen.
    QTest::keyClicks(filter, "'");
    EXPECT_EQ(Text(dialog, kIdcFilterStatus), "No text chosen");
    // Takes the closing quote away again, so that OK meets a filter with an error.
    QTest::keyClick(filter, Qt::Key_Backspace);
    // The error never blocks OK: the instrument reports it, and the dialog closes.
    Click(dialog, kIdOk);
    EXPECT_FALSE(dialog.isVisible());
  });
  EXPECT_EQ(result, kIdOk);
  // The box carries the short message; line and column appear only in the status line.
  EXPECT_THAT(services.messages, ElementsAre("Syntax error in Filter"));
  // The faulty filter is stored as typed, so the user finds it again on the next opening.
  EXPECT_EQ(instrument.GetFilterText(), "PLAY 'a' ON 'b");

  services.messages.clear();
  tnw_I_Filter other(4);
  Edit(other, [](ModalDialog& dialog) {
    // The space at the end is no error, and it is kept in the stored filter.
    QTest::keyClicks(dialog.Item<QLineEdit>(kIdcFilter), "PLAY 'a' ");
    Click(dialog, kIdOk);
  });
  EXPECT_THAT(services.messages, IsEmpty());
  EXPECT_EQ(other.GetFilterText(), "PLAY 'a' ");
}

TEST_F(InstrumentDlgTest, CountsTheNotesOfTheTextsFirstSentenceAsTheFilterIsTyped) {
  const TempDir dir;
  const std::string path = dir.File("poem.txt");
  // The stream is a temporary: it is flushed and closed at the end of this statement, before the
  // dialog reads the file.
  std::ofstream(path, std::ios::binary) << "Hi you. And all the rest.";
  services.scripts.push_back([](ModalDialog& dialog) {
    // "Hi you." counts five letters and the full stop; the space makes no note. The second
    // sentence is left out.
    EXPECT_EQ(Text(dialog, kIdcFilterStatus), "6 notes in the first sentence");
    auto* filter = dialog.Item<QLineEdit>(kIdcFilter);
    QTest::keyClicks(filter, "PLAY 'you'");
    EXPECT_EQ(Text(dialog, kIdcFilterStatus), "3 notes in the first sentence");
    // "rest" stands only in the second sentence, so nothing of it counts.
    filter->setText(QStringLiteral("PLAY 'rest'"));
    EXPECT_EQ(Text(dialog, kIdcFilterStatus), "0 notes in the first sentence");
    filter->setText(QStringLiteral("PLAY '.'"));
    // A single note takes the singular.
    EXPECT_EQ(Text(dialog, kIdcFilterStatus), "1 note in the first sentence");
    Click(dialog, kIdCancel);
  });
  // Built here and not through Edit, because the text's path has to be set between construction
  // and DoModal.
  cInstrumentDlg dialog(nullptr, &instrument, services);
  dialog.SetTextPath(path);
  EXPECT_EQ(dialog.DoModal(), kIdCancel);

  // A text that cannot be read says nothing.
  services.scripts.push_back([](ModalDialog& dialog) {
    EXPECT_EQ(Text(dialog, kIdcFilterStatus), "");
    Click(dialog, kIdCancel);
  });
  cInstrumentDlg unread(nullptr, &instrument, services);
  unread.SetTextPath(dir.File("missing.txt"));
  EXPECT_EQ(unread.DoModal(), kIdCancel);
  EXPECT_THAT(services.messages, IsEmpty());
}

TEST_F(InstrumentDlgTest, OkWritesEverySettingButAnEmptiedFilterKeepsTheOldOne) {
  instrument.SetFilterText("PLAY 'e'", 0);
  const int result = Edit(instrument, [](ModalDialog& dialog) {
    EXPECT_EQ(Text(dialog, kIdcFilter), "PLAY 'e'");
    SetText(dialog, kIdcInstrumentName, QStringLiteral("Bass"));
    SetText(dialog, kIdcTrackName, QStringLiteral("Low"));
    SetText(dialog, kIdcNoteLength, QStringLiteral("240"));
    SetText(dialog, kIdcVelocity, QStringLiteral("100"));
    // Every value chosen in this script differs from the one a new instrument has, so a setting
    // that OK failed to write would show.
    dialog.Item<QComboBox>(kIdcChannel)->setCurrentIndex(9);
    dialog.Item<QRadioButton>(kIdcDescending)->click();
    dialog.Item<QRadioButton>(kIdcToNextChar)->click();
    // Emptying the field does not clear the filter: OK leaves "PLAY 'e'" in the instrument, as the
    // expected settings below show.
    SetText(dialog, kIdcFilter, QString());
    Click(dialog, kIdOk);
  });
  EXPECT_EQ(result, kIdOk);
  EXPECT_EQ(WrittenSettings(instrument),
            (Settings{"Bass", "Low", "PLAY 'e'", 9, 100, 240, kWordPlayDescending, kToNextChar}));

  // Opens the dialog once more to check the way back, from the instrument into the fields and
  // radio buttons.
  Edit(instrument, [](ModalDialog& dialog) {
    EXPECT_EQ(Text(dialog, kIdcFilter), "PLAY 'e'");
    EXPECT_EQ(dialog.Item<QComboBox>(kIdcChannel)->currentIndex(), 9);
    EXPECT_TRUE(IsChecked(dialog, kIdcDescending));
    EXPECT_FALSE(IsChecked(dialog, kIdcAscending));
    EXPECT_TRUE(IsChecked(dialog, kIdcToNextChar));
    EXPECT_FALSE(IsChecked(dialog, kIdcToWordEnd));
    Click(dialog, kIdCancel);
  });
}

TEST_F(InstrumentDlgTest, NameFieldsTakeAtMost99BytesOfUtf8) {
  const QString umlauts(49, QChar(0xE4));  // two bytes each in UTF-8
  Edit(instrument, [&umlauts](ModalDialog& dialog) {
    for (const int id : {kIdcInstrumentName, kIdcTrackName}) {
      auto* name = dialog.Item<QLineEdit>(id);
      // The default name would otherwise use up part of the 99 bytes.
      name->clear();
      // One more umlaut would need 100 bytes; one more letter fits, a second does not.
      for (const QChar c : umlauts + QChar(0xE4) + QStringLiteral("ab")) {
        // The character is sent as text with no key code, since an umlaut has no plain ASCII key
        // to click.
        QTest::sendKeyEvent(QTest::Click, name, Qt::Key_unknown, QString(c), Qt::NoModifier);
      }
      EXPECT_EQ(name->text(), umlauts + QStringLiteral("a"));
    }
    Click(dialog, kIdOk);
  });
  // 49 umlauts take 98 bytes and the "a" makes 99, so the limit counts bytes and not characters,
  // of which there are only 50.
  const std::string expected = ToBytes(umlauts) + "a";
  EXPECT_EQ(instrument.GetInstrumentName(), expected);
  EXPECT_EQ(instrument.GetTrackName(), expected);
}

TEST_F(InstrumentDlgTest, SoundListOffersNoneAndTheProgramsUnderTheirFamilies) {
  Edit(instrument, [](ModalDialog& dialog) {
    auto* sounds = dialog.Item<QComboBox>(kIdcSound);
    EXPECT_EQ(dialog.Item<QLabel>(kIdcSoundLabel)->buddy(), sounds);
    // One "(none)", 16 family headings and 128 programs: 145 rows.
    ASSERT_EQ(sounds->count(), 1 + 16 + 128);
    EXPECT_EQ(sounds->currentText(), "(none)");
    EXPECT_TRUE(sounds->isEnabled());
    const auto* model = qobject_cast<const QStandardItemModel*>(sounds->model());
    ASSERT_NE(model, nullptr);
    for (int family = 0; family < 16; ++family) {
      SCOPED_TRACE(family);
      // Each family takes nine rows, a heading and eight programs, after the "(none)" in row 0.
      // Family 0 has its heading in row 1, family 1 in row 10, and program 127 ends up in row 144.
      const int heading = 1 + family * 9;
      EXPECT_EQ(sounds->itemText(heading), FromBytes(GmFamilyName(family)));
      EXPECT_FALSE(model->item(heading)->isSelectable());
      EXPECT_FALSE(model->item(heading)->isEnabled());
      for (int i = 0; i < 8; ++i) {
        const int program = family * 8 + i;
        EXPECT_EQ(sounds->itemText(heading + 1 + i), FromBytes(GmProgramName(program)));
        // The headings shift the rows, so a row is not a program number; the entry's data carries
        // the number.
        EXPECT_EQ(sounds->itemData(heading + 1 + i).toInt(), program);
      }
    }
    // The keys step over the headings.
    sounds->setFocus();
    // From "(none)" in row 0 the key passes the heading in row 1 and lands on program 0 in row 2.
    QTest::keyClick(sounds, Qt::Key_Down);
    EXPECT_EQ(sounds->currentText(), "Acoustic Grand Piano");
    // "Clavi" is the last program of the first family, in row 9. Down passes the heading in row 10
    // and reaches row 11.
    sounds->setCurrentIndex(sounds->findText(QStringLiteral("Clavi")));
    QTest::keyClick(sounds, Qt::Key_Down);
    EXPECT_EQ(sounds->currentText(), "Celesta");
    Click(dialog, kIdCancel);
  });
}

TEST_F(InstrumentDlgTest, OkWritesTheChosenSoundAndPan) {
  const auto choose = [](ModalDialog& dialog, const char* sound) {
    auto* sounds = dialog.Item<QComboBox>(kIdcSound);
    // findText gives -1 for a name that is not in the list, which would leave the list with
    // nothing chosen.
    sounds->setCurrentIndex(sounds->findText(QString::fromUtf8(sound)));
  };
  Edit(instrument, [&](ModalDialog& dialog) {
    // Pan is none until its box is checked; then it starts at the centre.
    auto* pan = dialog.Item<QCheckBox>(kIdcPan);
    auto* slider = dialog.Item<QSlider>(kIdcPanSlider);
    EXPECT_FALSE(pan->isChecked());
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_EQ(Text(dialog, kIdcPanValue), "(none)");
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 127);
    pan->click();
    EXPECT_TRUE(slider->isEnabled());
    EXPECT_EQ(Text(dialog, kIdcPanValue), "64");
    slider->setValue(20);
    EXPECT_EQ(Text(dialog, kIdcPanValue), "20");
    choose(dialog, "Violin");
    Click(dialog, kIdOk);
  });
  // Programs count from 0, so Violin is 40 here and not the 41 of lists that count from 1.
  EXPECT_EQ(instrument.GetProgram(), 40);
  EXPECT_EQ(instrument.GetPan(), 20);

  Edit(instrument, [&](ModalDialog& dialog) {
    EXPECT_EQ(Text(dialog, kIdcSound), "Violin");
    EXPECT_TRUE(dialog.Item<QCheckBox>(kIdcPan)->isChecked());
    EXPECT_EQ(dialog.Item<QSlider>(kIdcPanSlider)->value(), 20);
    // Unchecking the box takes the pan away altogether, whatever the slider was set to.
    dialog.Item<QCheckBox>(kIdcPan)->click();
    EXPECT_EQ(Text(dialog, kIdcPanValue), "(none)");
    choose(dialog, "(none)");
    Click(dialog, kIdOk);
  });
  // No program is not the same as program 0, which is a piano; likewise a pan of 0 is the slider's
  // lowest value and not "none".
  EXPECT_EQ(instrument.GetProgram(), std::nullopt);
  EXPECT_EQ(instrument.GetPan(), std::nullopt);
  EXPECT_THAT(services.messages, IsEmpty());
}

TEST_F(InstrumentDlgTest, PercussionChannelShowsDrumKitAndWritesNoProgram) {
  // Gives the instrument a program first, so the test can see it taken away.
  ASSERT_TRUE(instrument.SetProgram(40));
  Edit(instrument, [](ModalDialog& dialog) {
    auto* channels = dialog.Item<QComboBox>(kIdcChannel);
    auto* sounds = dialog.Item<QComboBox>(kIdcSound);
    EXPECT_EQ(sounds->currentText(), "Violin");
    channels->setCurrentIndex(9);
    EXPECT_FALSE(sounds->isEnabled());
    // A list that can't be edited shows its placeholder only while no entry is chosen, hence the
    // index -1.
    EXPECT_EQ(sounds->currentIndex(), -1);
    EXPECT_EQ(sounds->placeholderText(), "Drum kit");
    // Another channel brings the sound back.
    channels->setCurrentIndex(2);
    EXPECT_TRUE(sounds->isEnabled());
    EXPECT_EQ(sounds->currentText(), "Violin");
    channels->setCurrentIndex(9);
    Click(dialog, kIdOk);
  });
  EXPECT_EQ(instrument.GetChannel(), 9);
  // OK on channel 9 clears the program 40 the instrument had, and does not keep it out of sight.
  EXPECT_EQ(instrument.GetProgram(), std::nullopt);

  // Opened on the percussion channel, the dialog shows the drum kit at once.
  Edit(instrument, [](ModalDialog& dialog) {
    auto* sounds = dialog.Item<QComboBox>(kIdcSound);
    EXPECT_FALSE(sounds->isEnabled());
    EXPECT_EQ(sounds->currentIndex(), -1);
    // The program is gone from the instrument, so leaving the drum channel now shows "(none)" and
    // not the earlier Violin.
    dialog.Item<QComboBox>(kIdcChannel)->setCurrentIndex(4);
    EXPECT_EQ(sounds->currentText(), "(none)");
    Click(dialog, kIdCancel);
  });
}

TEST_F(InstrumentDlgTest, ChannelIsAPlainListAndOneLineFieldsCentreTheirText) {
  Edit(instrument, [](ModalDialog& dialog) {
    EXPECT_FALSE(dialog.Item<QComboBox>(kIdcChannel)->isEditable());
    EXPECT_FALSE(dialog.Item<QComboBox>(kIdcSound)->isEditable());
    for (const int id : {kIdcInstrumentName, kIdcTrackName, kIdcVelocity, kIdcNoteLength}) {
      // The mask drops the horizontal part of the alignment, which is not tested here.
      EXPECT_EQ(dialog.Item<QLineEdit>(id)->alignment() & Qt::AlignVertical_Mask, Qt::AlignVCenter)
          << id;
    }
    // The filter field grows in height with the dialog, so its text stays at the top.
    EXPECT_EQ(dialog.Item<QLineEdit>(kIdcFilter)->alignment() & Qt::AlignVertical_Mask,
              Qt::AlignTop);
    Click(dialog, kIdCancel);
  });
}

TEST_F(InstrumentDlgTest, TabReachesEveryControlOnceInReadingOrderEachWithItsOwnMnemonic) {
  Edit(instrument, [](ModalDialog& dialog) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // A disabled control is passed over by Tab, so the two settings that enable the rest have to
    // be made before the walk.
    dialog.Item<QCheckBox>(kIdcPan)->click();               // the slider is enabled only with a pan
    dialog.Item<QComboBox>(kIdcScale)->setCurrentIndex(1);  // and the chords only with a scale
    dialog.Item<QLineEdit>(kIdcInstrumentName)->setFocus(Qt::TabFocusReason);
    // One tab stop per radio group: its checked button.
    std::vector<int> expected;
    for (const int id : kReadingOrder) {
      // Ascending and to-word-end are checked in a new instrument, so their two partners are no
      // tab stops. That leaves 20 of the 22 controls.
      if (id != kIdcDescending && id != kIdcToNextChar) {
        expected.push_back(id);
      }
    }
    expected.push_back(kIdcInstrumentName);  // and round again
    std::vector<int> visited{FocusedId(dialog)};
    // The loop ends after a fixed number of steps, so a control that held on to the focus would
    // fail the comparison and not hang the test.
    while (visited.size() < expected.size()) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      visited.push_back(FocusedId(dialog));
    }
    EXPECT_EQ(visited, expected);

    // Shift+Tab walks back.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(FocusedId(dialog), kIdCancel);

    std::map<QChar, int> owners;
    for (const int id : kReadingOrder) {
      const QChar letter = MnemonicOf(dialog, id);
      EXPECT_FALSE(letter.isNull()) << "no mnemonic for " << id;
      // emplace keeps the first owner of a letter, so on a clash the message can name both
      // controls.
      const auto [at, fresh] = owners.emplace(letter, id);
      EXPECT_TRUE(fresh) << "'" << QString(letter).toStdString() << "' for both " << at->second
                         << " and " << id;
    }
    // Alt and the letter reach the controls that a label or a frame names.
    for (const int id :
         {kIdcTrackName, kIdcChannel, kIdcVelocity, kIdcNoteLength, kIdcNoteValue, kIdcSound,
          kIdcPanSlider, kIdcScale, kIdcHarmony, kIdcRhythm, kIdcFilter, kIdcInstrumentName}) {
      SCOPED_TRACE(id);
      // The key goes to the dialog and not to the target control, so it is the mnemonic that has
      // to move the focus.
      QTest::keyClick(&dialog, MnemonicOf(dialog, id).toLatin1(), Qt::AltModifier);
      EXPECT_EQ(FocusedId(dialog), id);
    }
    Click(dialog, kIdCancel);
  });
}

TEST_F(InstrumentDlgTest, ArrowsMoveWithinARadioGroupAndTheTabStopFollowsTheChoice) {
  const int result = Edit(instrument, [](ModalDialog& dialog) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // Starts on the control just before the first radio group, so that one Tab enters the group.
    dialog.Item<QCheckBox>(kIdcLyrics)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(FocusedId(dialog), kIdcAscending);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(FocusedId(dialog), kIdcDescending);
    EXPECT_TRUE(IsChecked(dialog, kIdcDescending));
    EXPECT_FALSE(IsChecked(dialog, kIdcAscending));
    // The group's one tab stop is now the new choice, and Tab leaves the group.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The next stop is the second group's checked button; its unchecked partner, which comes first
    // in reading order, is passed over.
    EXPECT_EQ(FocusedId(dialog), kIdcToWordEnd);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(FocusedId(dialog), kIdcDescending);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(FocusedId(dialog), kIdcLyrics);
    Click(dialog, kIdOk);
  });
  EXPECT_EQ(result, kIdOk);
  EXPECT_EQ(instrument.GetWordPlay(), kWordPlayDescending);
}

TEST_F(InstrumentDlgTest, TheDialogGrowsItsFieldsAndShowsAClippedNameWhole) {
  Edit(instrument, [](ModalDialog& dialog) {
    // A dialog of fixed size would have equal minimum and maximum sizes.
    EXPECT_LT(dialog.minimumWidth(), dialog.maximumWidth());
    EXPECT_LT(dialog.minimumHeight(), dialog.maximumHeight());
    // No label is cut short.
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
      // Hidden and empty labels are left out: they have no text that could be cut.
      if (!label->text().isEmpty() && label->isVisible()) {
        EXPECT_GE(label->width(), label->minimumSizeHint().width()) << label->text().toStdString();
      }
    }
    auto* name = dialog.Item<QLineEdit>(kIdcInstrumentName);
    auto* filter = dialog.Item<QLineEdit>(kIdcFilter);
    // Room for a General MIDI name.
    EXPECT_GT(name->width(),
              name->fontMetrics().horizontalAdvance(QStringLiteral("Acoustic Grand Piano")));
    const QSize nameBefore = name->size();
    const QSize filterBefore = filter->size();
    dialog.resize(dialog.width() + 200, dialog.height() + 100);
    // Lets the layout handle the new size before the widths are read.
    QApplication::processEvents();
    // The name field takes all of the 200 extra pixels.
    EXPECT_EQ(name->width(), nameBefore.width() + 200);
    EXPECT_GT(filter->width(), filterBefore.width());
    EXPECT_GT(filter->height(), filterBefore.height());

    // 90 wide letters overflow the field but stay under the limit of 99 bytes.
    const QString longName(90, QLatin1Char('W'));
    name->setText(longName);
    EXPECT_EQ(name->toolTip(), longName);
    name->setText(QStringLiteral("Bass"));
    // A name that fits needs no tooltip, so the old one has to go when the text gets shorter.
    EXPECT_EQ(name->toolTip(), QString());
    Click(dialog, kIdCancel);
  });
}

TEST_F(InstrumentDlgTest, MusicalValuesWriteTheirTicksAndMatchingTicksShowTheirValue) {
  Edit(instrument, [](ModalDialog& dialog) {
    auto* values = dialog.Item<QComboBox>(kIdcNoteValue);
    EXPECT_EQ(values->currentIndex(), -1);  // 100 ticks are no musical value
    struct Case {
      const char* entry;
      const char* ticks;
    };
    // A whole note has 768 ticks. A dot adds half (192 + 96 = 288), and a triplet takes two thirds
    // (96 * 2 / 3 = 64).
    const Case cases[] = {
        {"1/1 (768)", "768"},        {"1/2 (384)", "384"},       {"1/4 (192)", "192"},
        {"1/8 (96)", "96"},          {"1/16 (48)", "48"},        {"1/32 (24)", "24"},
        {"1/4 dotted (288)", "288"}, {"1/8 triplet (64)", "64"}, {"1/1 dotted (1152)", "1152"},
        {"1/32 triplet (16)", "16"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.entry);
      const int entry = values->findText(QString::fromUtf8(c.entry));
      ASSERT_GE(entry, 0);
      // Setting the index from code does not emit activated, which Qt keeps for a choice made by
      // the user, so the signal is emitted by hand.
      emit values->activated(entry);
      EXPECT_EQ(Text(dialog, kIdcNoteLength), c.ticks);
      // And back: the ticks typed show the value.
      SetText(dialog, kIdcNoteLength, QStringLiteral("100"));
      EXPECT_EQ(values->currentIndex(), -1);
      SetText(dialog, kIdcNoteLength, QString::fromUtf8(c.ticks));
      EXPECT_EQ(values->currentText(), c.entry);
    }
    SetText(dialog, kIdcNoteLength, QStringLiteral("x"));
    EXPECT_EQ(values->currentIndex(), -1);
    Click(dialog, kIdCancel);
  });
}

TEST_F(InstrumentDlgTest, UpAndDownKeysInTheNoteLengthStepAsTheSpinDoes) {
  Edit(instrument, [this](ModalDialog& dialog) {
    auto* length = dialog.Item<QLineEdit>(kIdcNoteLength);
    struct Case {
      const char* start;
      Qt::Key key;
      const char* after;
    };
    // 20 may go down to 10, but 19 may not go to 9, so the spin's lower bound is 10. That is below
    // the 12 that validation asks for, as 10005 is above its 10000.
    const Case cases[] = {
        {"25", Qt::Key_Up, "35"},   {"25", Qt::Key_Down, "15"},    {"19", Qt::Key_Down, "19"},
        {"20", Qt::Key_Down, "10"}, {"9995", Qt::Key_Up, "10005"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.start);
      SetText(dialog, kIdcNoteLength, QString::fromUtf8(c.start));
      QTest::keyClick(length, c.key);
      EXPECT_EQ(Text(dialog, kIdcNoteLength), c.after);
    }
    EXPECT_THAT(services.messages, IsEmpty());
    Click(dialog, kIdCancel);
  });
}

TEST_F(InstrumentDlgTest, ThePercussionChannelIsMarkedDrums) {
  Edit(instrument, [](ModalDialog& dialog) {
    auto* channels = dialog.Item<QComboBox>(kIdcChannel);
    auto* hint = dialog.GetDlgItem(kIdcDrumsHint);
    EXPECT_EQ(Text(dialog, kIdcDrumsHint), "(drums)");
    for (int channel = 0; channel < 16; ++channel) {
      channels->setCurrentIndex(channel);
      // isVisibleTo asks whether the hint would show whenever its dialog does, so the answer
      // depends on the hint alone.
      EXPECT_EQ(hint->isVisibleTo(&dialog), channel == 9) << channel;
      // The mark is a separate label: the entry in the list keeps its plain number.
      EXPECT_EQ(channels->currentText(), QString::number(channel));
    }
    Click(dialog, kIdOk);
  });
  // The loop leaves the last channel chosen, and OK writes that one.
  EXPECT_EQ(instrument.GetChannel(), 15);
}

// The main dialog hands its text on: "&Add ..." and "&Edit ..." count for its first sentence.
TEST_F(PlaygroundDlgTest, AddAndEditCountTheNotesOfTheChosenTextsFirstSentence) {
  const TempDir dir;
  const std::string path = dir.File("poem.txt");
  std::ofstream(path, std::ios::binary) << "Hi you. And all the rest.";
  const auto status = [](const char* expected) {
    // The pointer is copied into the returned script, which runs after this helper has returned;
    // the string literals passed in live as long as the program.
    return [expected](ModalDialog& dialog) { EXPECT_EQ(Text(dialog, kIdcFilterStatus), expected); };
  };
  Run([&](cPlayground& dialog) {
    // This instrument is added before a text is chosen, so its dialog has nothing to count. It is
    // kept, so that there is one to edit later.
    Add(dialog, kIdOk, status("No text chosen"));
    // The answer must be waiting before the click, because the file question is asked while the
    // click is handled.
    services.openAnswers.push_back(QString::fromStdString(path));
    Click(dialog, kIdcText);
    Add(dialog, kIdCancel, status("6 notes in the first sentence"));
    // The script for the edit dialog is queued by hand, and unlike those passed to Add it clicks
    // Cancel itself.
    services.scripts.push_back([&status](ModalDialog& instrumentDialog) {
      status("6 notes in the first sentence")(instrumentDialog);
      Click(instrumentDialog, kIdCancel);
    });
    Click(dialog, kIdcEdit);
  });
  EXPECT_THAT(services.messages, IsEmpty());
}

}  // namespace
}  // namespace tonwrit::test
