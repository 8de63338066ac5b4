/*
 * Drives the main dialog through its own widgets and checks labels, list entries, enabled buttons
 * and the playground behind them. Each test hands Run a function that works on the dialog. What a
 * user would answer is queued beforehand: a path in services.openAnswers, or a function in
 * services.scripts that fills in and closes the instrument dialog, so the answer has to be pushed
 * before the click that uses it. The generating test goes on after Run and reads the written file
 * back with a separate MIDI reader. The last test compares the music column with its template and
 * walks the focus chain.
 */
#include "ui/playground_dlg.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_ui_services.h"
#include "mido_reader.h"
#include "playground_fixture.h"
#include "ui/resources.h"

namespace tonwrit::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::StartsWith;

TEST_F(PlaygroundDlgTest, OpensWithNothingChosen) {
  Run([this](cPlayground& dialog) {
    // The "[*]" is Qt's placeholder for the modified mark; windowTitle() returns it as it was set,
    // not as the title bar draws it.
    EXPECT_THAT(dialog.windowTitle().toStdString(), StartsWith("Untitled[*] - Tonwrit"));
    EXPECT_EQ(Text(dialog, kIdcMidiPath), "No file loaded.");
    EXPECT_EQ(Text(dialog, kIdcStatus), "");
    EXPECT_FALSE(Enabled(dialog, kIdcGenerate));
    EXPECT_FALSE(Enabled(dialog, kIdcRemove));
    EXPECT_TRUE(Enabled(dialog, kIdcEdit));
    EXPECT_TRUE(Enabled(dialog, kIdcLoad));
    EXPECT_FALSE(Enabled(dialog, kIdcSave));
    // The ampersand marks the shortcut letter and is part of the text compared, so moving the
    // shortcut to another letter fails here too.
    EXPECT_EQ(Text(dialog, kIdcLoad), "Loa&d..");
    EXPECT_EQ(Text(dialog, kIdcSave), "Sa&ve...");
    EXPECT_EQ(dialog.focusWidget(), dialog.GetDlgItem(kIdcText));

    // With an empty list "&Edit ..." opens nothing.
    Click(dialog, kIdcEdit);
    // The count is one, not zero: a modal run was already counted before this click, and the click
    // must not add a second.
    EXPECT_EQ(services.modalRuns, 1);
  });
}

TEST_F(PlaygroundDlgTest, ChoosingATextFormsTheMidiPathBesideIt) {
  const QTemporaryDir dir;
  // The folder's name has a dot of its own. For "notes", which has no extension, cutting the path
  // at its last dot would give "songs.mid" instead of "songs.d/notes.mid". The folder is never
  // created, so the path has to come from the string alone.
  const QString folder = dir.path() + QStringLiteral("/songs.d/");
  Run([&](cPlayground& dialog) {
    // A cancelled choice changes nothing, not even the status line.
    dialog.SetStatusText("kept");
    services.openAnswers.push_back(std::nullopt);
    Click(dialog, kIdcText);
    EXPECT_EQ(services.lastSuffix, "txt");
    EXPECT_EQ(Text(dialog, kIdcMidiPath), "No file loaded.");
    EXPECT_EQ(Text(dialog, kIdcStatus), "kept");
    EXPECT_FALSE(Enabled(dialog, kIdcGenerate));

    // One extension is replaced, none is added to, and of two dots only the part after the last
    // goes: "a.b.txt" keeps its "a.b".
    const std::pair<const char*, const char*> names[] = {
        {"poem.txt", "poem.mid"}, {"notes", "notes.mid"}, {"a.b.txt", "a.b.mid"}};
    for (const auto& [text, midi] : names) {
      SCOPED_TRACE(text);
      services.openAnswers.push_back(folder + QString::fromUtf8(text));
      Click(dialog, kIdcText);
      EXPECT_EQ(Text(dialog, kIdcMidiPath), folder + QString::fromUtf8(midi));
      // The line is overwritten with 21 blanks, not emptied; the refused add further down leaves
      // 25, so the exact lengths matter.
      EXPECT_EQ(Text(dialog, kIdcStatus), QString(21, QLatin1Char(' ')));
      EXPECT_TRUE(Enabled(dialog, kIdcGenerate));
    }
  });
}

TEST_F(PlaygroundDlgTest, SixteenAddsFillTheListAndASeventeenthOpensNothing) {
  Run([this](cPlayground& dialog) {
    Add(dialog);
    EXPECT_THAT(Entries(dialog), ElementsAre("Instr_0"));
    EXPECT_EQ(dialog.ListGetCurSel(), 0);
    EXPECT_TRUE(Enabled(dialog, kIdcRemove));
    EXPECT_TRUE(Enabled(dialog, kIdcEdit));

    // Starts at 1 because the add above already took place 0; together they fill places 0 to 15.
    for (int place = 1; place < 16; ++place) {
      Add(dialog);
    }
    std::vector<std::string> expected;
    for (int place = 0; place < 16; ++place) {
      expected.push_back("Instr_" + std::to_string(place));
    }
    EXPECT_THAT(Entries(dialog), ElementsAreArray(expected));

    // The earlier adds ran dialogs too, so the refused add is measured against the count at this
    // point.
    const int runs = services.modalRuns;
    dialog.SetStatusText("busy");
    Click(dialog, kIdcAdd);
    EXPECT_EQ(services.modalRuns, runs);
    EXPECT_EQ(Text(dialog, kIdcStatus), QString(25, QLatin1Char(' ')));
    EXPECT_THAT(services.messages, IsEmpty());

    // Removing the last one frees its slot for the next add.
    dialog.ListSetCurSel(15);
    Click(dialog, kIdcRemove);
    EXPECT_EQ(List(dialog)->count(), 15);
    // The selection goes to the new last entry, so Remove still has something to act on.
    EXPECT_EQ(dialog.ListGetCurSel(), 14);
    EXPECT_EQ(dialog.GetPlayground().GetInstrument(15), nullptr);
    Add(dialog);
    EXPECT_EQ(List(dialog)->count(), 16);
    EXPECT_EQ(Entries(dialog).back(), "Instr_15");
  });
}

TEST_F(PlaygroundDlgTest, RemovingRenumbersAndTheNextAddTakesTheCountAsItsPlace) {
  Run([this](cPlayground& dialog) {
    for (int place = 0; place < 3; ++place) {
      Add(dialog);
    }
    dialog.ListSetCurSel(0);
    Click(dialog, kIdcRemove);
    // The entries move up a place but keep their names: "Instr_1" now stands at place 0.
    EXPECT_THAT(Entries(dialog), ElementsAre("Instr_1", "Instr_2"));
    EXPECT_EQ(dialog.ListGetCurSel(), 1);

    Add(dialog);
    // Two entries remain, so the new one gets place 2 and the default name "Instr_2", which is
    // already taken. Names may repeat; the place tells the entries apart, and the channel follows
    // it.
    EXPECT_THAT(Entries(dialog), ElementsAre("Instr_1", "Instr_2", "Instr_2"));
    EXPECT_EQ(dialog.GetPlayground().GetInstrument(2)->GetChannel(), 2);

    for (int left = 3; left > 0; --left) {
      // Chosen anew each time, because a removal leaves the last entry selected and the loop would
      // otherwise empty the list from its end.
      dialog.ListSetCurSel(0);
      Click(dialog, kIdcRemove);
    }
    EXPECT_THAT(Entries(dialog), IsEmpty());
    EXPECT_FALSE(Enabled(dialog, kIdcRemove));
    EXPECT_FALSE(Enabled(dialog, kIdcEdit));
  });
}

TEST_F(PlaygroundDlgTest, CancelChangesNothingAndOkRenamesTheEditedEntry) {
  Run([this](cPlayground& dialog) {
    Add(dialog, kIdCancel);
    EXPECT_THAT(Entries(dialog), IsEmpty());
    EXPECT_EQ(dialog.GetPlayground().GetCount(), 0U);
    EXPECT_FALSE(Enabled(dialog, kIdcRemove));

    Add(dialog);
    Add(dialog);
    // Returns a function that keeps only the pointer to the name, which is enough for the string
    // literals passed here.
    const auto rename = [](const char* name) {
      return [name](ModalDialog& instrumentDialog) {
        SetText(instrumentDialog, kIdcInstrumentName, QString::fromUtf8(name));
      };
    };
    dialog.ListSetCurSel(1);
    services.scripts.push_back([&](ModalDialog& instrumentDialog) {
      // The name is typed before Cancel so that there is a change to discard; neither the list nor
      // the instrument may take it.
      rename("Lost")(instrumentDialog);
      Click(instrumentDialog, kIdCancel);
    });
    Click(dialog, kIdcEdit);
    EXPECT_THAT(Entries(dialog), ElementsAre("Instr_0", "Instr_1"));
    EXPECT_EQ(dialog.GetPlayground().GetInstrument(1)->GetInstrumentName(), "Instr_1");

    services.scripts.push_back([&](ModalDialog& instrumentDialog) {
      rename("Bass")(instrumentDialog);
      Click(instrumentDialog, kIdOk);
    });
    Click(dialog, kIdcEdit);
    EXPECT_THAT(Entries(dialog), ElementsAre("Instr_0", "Bass"));
    EXPECT_EQ(dialog.ListGetCurSel(), 1);

    // A double-click edits the entry under the mouse.
    QString opened;
    services.scripts.push_back([&](ModalDialog& instrumentDialog) {
      opened = Text(instrumentDialog, kIdcInstrumentName);
      Click(instrumentDialog, kIdCancel);
    });
    QListWidget* list = List(dialog);
    // Entry 1 is still selected from the rename, so reading "Instr_0" shows that the mouse
    // position decided, not the old selection. The events go to the viewport, the child widget in
    // which an item view receives its mouse input.
    const QPoint first = list->visualItemRect(list->item(0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, first);
    EXPECT_EQ(opened, "Instr_0");
  });
}

TEST_F(PlaygroundDlgTest, GenerateWritesTheMidiFileThroughTheWidgets) {
  const QTemporaryDir dir;
  const std::filesystem::path text = dir.filePath(QStringLiteral("poem.txt")).toStdString();
  // The stream is a temporary, closed at the end of this statement, so the text is complete on
  // disk before the dialog reads it.
  std::ofstream(text) << "Tonwrit plays. Every word sings!";
  Run([&](cPlayground& dialog) {
    services.openAnswers.push_back(QString::fromStdString(text.string()));
    Click(dialog, kIdcText);
    Add(dialog);
    Add(dialog, kIdOk, [](ModalDialog& instrumentDialog) {
      SetText(instrumentDialog, kIdcInstrumentName, QStringLiteral("Bass"));
      SetText(instrumentDialog, kIdcTrackName, QStringLiteral("Low"));
    });
    Click(dialog, kIdcGenerate);

    EXPECT_THAT(services.messages, IsEmpty());
    EXPECT_EQ(Text(dialog, kIdcStatus), "Ready writing Midi file.");
    EXPECT_EQ(dialog.ListGetCurSel(), 0);  // the instrument chosen before the run
    EXPECT_EQ(dialog.focusWidget(), List(dialog));
    // No override cursor may be left on Qt's stack, or the whole application would keep showing it
    // after the run.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  });

  const nlohmann::json midi = ReadWithMido(std::filesystem::path(text).replace_extension(".mid"));
  ASSERT_FALSE(midi.contains("error")) << midi.dump();
  EXPECT_EQ(midi["type"], 1);
  EXPECT_EQ(midi["ticks_per_beat"], 192);
  // One track per instrument, with none added for tempo or other common data.
  ASSERT_EQ(midi["tracks"].size(), 2U);
  const std::pair<const char*, const char*> names[] = {{"Track_0", "Instr_0"}, {"Low", "Bass"}};
  for (int track = 0; track < 2; ++track) {
    SCOPED_TRACE(track);
    EXPECT_EQ(midi["tracks"][track]["name"], names[track].first);
    EXPECT_EQ(midi["tracks"][track]["instrument"], names[track].second);
    const std::vector<NoteEvent> notes = NotesOf(midi["tracks"][track]);
    // Without this an empty track would pass, as the loop below would check nothing.
    ASSERT_FALSE(notes.empty());
    for (const NoteEvent& note : notes) {
      EXPECT_EQ(note.channel, track);
    }
  }
}

// The column "Music" is a panel of its own; its controls lie and are tabbed to as the dialog's.
TEST_F(PlaygroundDlgTest, TheMusicColumnLiesWhereTheDialogsUnitsPutItAndIsTabbedToBeforeOk) {
  Run([](cPlayground& dialog) {
    const DialogUnits units(dialog.font());
    for (const ControlTemplate& control : ListeningTemplate().controls) {
      if (control.id == kIdStatic) {
        continue;
      }
      SCOPED_TRACE(control.id);
      QWidget* widget = dialog.GetDlgItem(control.id);
      ASSERT_NE(widget, nullptr);
      EXPECT_EQ(widget->parentWidget(), &dialog.Listening());
      // The widget's position is relative to the panel, while the template's is relative to the
      // dialog, so it is mapped to the dialog before the two are compared.
      EXPECT_EQ(QRect(widget->mapTo(&dialog, QPoint()), widget->size()),
                units.Rect(control.x, control.y, control.cx, control.cy));
    }

    // The column's controls follow the dialog's, OK last (the whole order: main_dialog_keys_test).
    const std::vector<int> order = {kIdcKey,       kIdcPlay,        kIdcStop,      kIdcExportAudio,
                                    kIdcShowNotes, kIdcExportScore, kIdcSoundFont, kIdOk};
    std::vector<int> tabbed;
    QWidget* widget = dialog.GetDlgItem(kIdcKey);
    // The focus chain is a ring: the walk starts at the key control and ends on coming back to it.
    // The test comes last so that the starting control is recorded too.
    do {
      for (const int id : order) {
        // The chain also holds widgets that Tab skips, hence the policy check. Controls not listed
        // in the order are passed over, so it is the sequence of the listed ones that is compared.
        if (dialog.GetDlgItem(id) == widget && (widget->focusPolicy() & Qt::TabFocus) != 0) {
          tabbed.push_back(id);
        }
      }
      widget = widget->nextInFocusChain();
    } while (widget != dialog.GetDlgItem(kIdcKey));
    EXPECT_THAT(tabbed, ElementsAreArray(order));
  });
}

}  // namespace
}  // namespace tonwrit::test
