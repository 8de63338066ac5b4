// The main dialog's ensemble file (Load.., Save...), tempo field, length line and drops.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QtTest/QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "conversion/ensemble_file.h"
#include "instruments/lexicon.h"
#include "mido_reader.h"
#include "playground_fixture.h"
#include "temp_dir.h"
#include "ui/elided_label.h"

namespace tonwrit::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr char kFilter[] = "Tonwrit ensemble (*.json)";
// One message serves for a number out of range (400), too many decimals (92.125) and text that is
// no number (fast).
constexpr char kRangeMessage[] =
    "Geben Sie bitte eine Zahl zwischen 20 und 300 mit höchstens zwei Nachkommastellen ein.";

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// read at once. Binary mode keeps the bytes as given.
void WriteFile(const QString& path, const std::string& bytes) {
  std::ofstream(path.toStdString(), std::ios::binary) << bytes;
}

// Selects by the data behind an entry, such as program number 73, so the order and the wording of
// the list don't matter. findData gives -1 for a missing entry; the ASSERT then leaves this helper
// only, and the caller goes on.
void ChooseEntry(const ModalDialog& dialog, int id, const QVariant& data) {
  auto* combo = dialog.Item<QComboBox>(id);
  const int entry = combo->findData(data);
  ASSERT_GE(entry, 0) << "no entry " << data.toString().toStdString();
  combo->setCurrentIndex(entry);
}

// Each test gets a folder of its own. Answers are queued in services before the click that needs
// them: openAnswers and saveAnswers for the file dialogs, yesNoAnswers for questions, scripts for
// the instrument dialog. What the dialog shows in return collects in messages and questions, which
// stay filled from one Run to the next within a test.
class EnsembleDlgTest : public PlaygroundDlgTest {
 protected:
  // A failed ASSERT here keeps the test body from running without a folder.
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  [[nodiscard]] QString Path(const char* name) const {
    return dir.filePath(QString::fromUtf8(name));
  }

  QTemporaryDir dir;
};

// Saves from one dialog and loads into another, so that only the file can carry the state over.
// The first instrument has a sound and a pan, the second leaves both unset: unset has to come back
// as unset, not as some default number.
TEST_F(EnsembleDlgTest, SavedEnsembleLoadsBackWithItsSoundsPanAndTempo) {
  const QString file = Path("band.json");
  Ensemble shown;
  Run([&](cPlayground& dialog) {
    EXPECT_FALSE(Enabled(dialog, kIdcSave));
    Add(dialog, kIdOk, [](ModalDialog& instrumentDialog) {
      // The quotes in the name and the line break in the filter below have to be escaped in JSON,
      // so the round trip covers both.
      SetText(instrumentDialog, kIdcInstrumentName, QStringLiteral("Flöte \"1\""));
      SetText(instrumentDialog, kIdcFilter, QStringLiteral("PLAY 0 'a'\n'b'"));
      ChooseEntry(instrumentDialog, kIdcSound, 73);
      // The check box decides whether there is a pan, the slider only its value. The second
      // instrument leaves the box alone and is read back with nullopt.
      instrumentDialog.Item<QCheckBox>(kIdcPan)->setChecked(true);
      instrumentDialog.Item<QSlider>(kIdcPanSlider)->setValue(20);
    });
    Add(dialog, kIdOk, [](ModalDialog& instrumentDialog) {
      // Entry 9 is channel 9 in the file, since both count from 0. It is the percussion channel of
      // General MIDI, number 10 when counted from 1.
      instrumentDialog.Item<QComboBox>(kIdcChannel)->setCurrentIndex(9);
    });
    EXPECT_TRUE(Enabled(dialog, kIdcSave));
    // A decimal comma is taken as well as a point: 92,5 is kept as 9250 hundredths and shown as
    // 92.5 once loaded.
    SetText(dialog, kIdcTempo, QStringLiteral("92,5"));
    services.saveAnswers.emplace_back(file);
    Click(dialog, kIdcSave);
    EXPECT_EQ(services.lastFilter, kFilter);
    EXPECT_EQ(services.lastSuffix, "json");
    // Taken inside the run, because the dialog is within reach only in this callback; the file is
    // compared with it afterwards.
    shown = EnsembleOf(dialog.GetPlayground());
  });
  EXPECT_THAT(services.messages, IsEmpty());

  const Ensemble saved = ReadEnsembleFile(file.toStdString());
  ASSERT_TRUE(saved.ok()) << saved.error;
  EXPECT_EQ(saved.instruments, shown.instruments);
  EXPECT_EQ(saved.tempo, Tempo::FromHundredths(9250));
  // ASSERT rather than EXPECT, as the lines below index both entries.
  ASSERT_EQ(saved.instruments.size(), 2U);
  EXPECT_EQ(saved.instruments[0].program, 73);
  EXPECT_EQ(saved.instruments[0].pan, 20);
  EXPECT_EQ(saved.instruments[1].channel, 9);
  EXPECT_EQ(saved.instruments[1].program, std::nullopt);
  EXPECT_EQ(saved.instruments[1].pan, std::nullopt);

  Run([&](cPlayground& dialog) {
    services.openAnswers.emplace_back(file);
    Click(dialog, kIdcLoad);
    EXPECT_EQ(services.lastFilter, kFilter);
    EXPECT_THAT(services.questions, IsEmpty());  // nothing to replace
    EXPECT_THAT(Entries(dialog), ElementsAre("Flöte \"1\"", "Instr_1"));
    // Loading selects the first entry, so the Edit below opens the flute without a click in the
    // list.
    EXPECT_EQ(dialog.ListGetCurSel(), 0);
    EXPECT_EQ(Text(dialog, kIdcTempo), "92.5");
    for (const int id : {kIdcSave, kIdcRemove, kIdcEdit}) {
      EXPECT_TRUE(Enabled(dialog, id)) << id;
    }
    const Ensemble loaded = EnsembleOf(dialog.GetPlayground());
    EXPECT_EQ(loaded.instruments, saved.instruments);
    EXPECT_EQ(loaded.tempo, saved.tempo);

    // The script runs inside the modal dialog that Edit opens. It has to be queued before the
    // click and has to close the dialog itself, here with Cancel so that nothing changes.
    services.scripts.emplace_back([](ModalDialog& instrumentDialog) {
      // Program 73, counted from 0, is the flute of General MIDI; the combo box shows the name,
      // not the number.
      EXPECT_EQ(Text(instrumentDialog, kIdcSound), "Flute");
      EXPECT_TRUE(instrumentDialog.Item<QCheckBox>(kIdcPan)->isChecked());
      EXPECT_EQ(instrumentDialog.Item<QSlider>(kIdcPanSlider)->value(), 20);
      Click(instrumentDialog, kIdCancel);
    });
    Click(dialog, kIdcEdit);
  });
  EXPECT_THAT(services.messages, IsEmpty());
}

// The suffix in the list shows which instrument carries the lyrics. The mark is moved by adding
// and by editing, has to survive a cancelled edit and a removal, and is then followed through the
// file into a second dialog.
TEST_F(EnsembleDlgTest, OneInstrumentCarriesTheLyricsAndTheMarkersAreSavedWithTheEnsemble) {
  // Makes a script that sets the check box. The inner lambda holds its own copy of on, since the
  // outer call is over by the time the dialog runs the script.
  const auto checkLyrics = [](bool on) {
    return [on](ModalDialog& instrumentDialog) {
      instrumentDialog.Item<QCheckBox>(kIdcLyrics)->setChecked(on);
    };
  };
  const QString file = Path("lyrics.json");
  Run([&](cPlayground& dialog) {
    EXPECT_FALSE(dialog.Item<QCheckBox>(kIdcMarkers)->isChecked());
    Add(dialog, kIdOk, checkLyrics(true));
    Add(dialog);
    EXPECT_THAT(Entries(dialog), ElementsAre("Instr_0 (lyrics)", "Instr_1"));
    // Checking them in another instrument moves them there.
    Add(dialog, kIdOk, checkLyrics(true));
    EXPECT_THAT(Entries(dialog), ElementsAre("Instr_0", "Instr_1", "Instr_2 (lyrics)"));

    // The dialog shows the instrument's own state; a cancelled edit changes nothing.
    dialog.ListSetCurSel(2);
    services.scripts.emplace_back([](ModalDialog& instrumentDialog) {
      EXPECT_TRUE(instrumentDialog.Item<QCheckBox>(kIdcLyrics)->isChecked());
      instrumentDialog.Item<QCheckBox>(kIdcLyrics)->setChecked(false);
      Click(instrumentDialog, kIdCancel);
    });
    Click(dialog, kIdcEdit);
    EXPECT_THAT(Entries(dialog), ElementsAre("Instr_0", "Instr_1", "Instr_2 (lyrics)"));

    // Instr_1 doesn't carry the lyrics, so its box has to open unchecked although another
    // instrument has them. Checking it moves the mark by an edit, where the steps above moved it
    // by an addition.
    dialog.ListSetCurSel(1);
    services.scripts.emplace_back([](ModalDialog& instrumentDialog) {
      EXPECT_FALSE(instrumentDialog.Item<QCheckBox>(kIdcLyrics)->isChecked());
      SetText(instrumentDialog, kIdcInstrumentName, QStringLiteral("Voice"));
      instrumentDialog.Item<QCheckBox>(kIdcLyrics)->setChecked(true);
      Click(instrumentDialog, kIdOk);
    });
    Click(dialog, kIdcEdit);
    EXPECT_THAT(Entries(dialog), ElementsAre("Instr_0", "Voice (lyrics)", "Instr_2"));

    // Removing another instrument renumbers the list; the mark stays with its instrument.
    dialog.ListSetCurSel(0);
    // Voice moves from index 1 to 0. A carrier remembered as a bare index 1 would now mean
    // Instr_2.
    Click(dialog, kIdcRemove);
    EXPECT_THAT(Entries(dialog), ElementsAre("Voice (lyrics)", "Instr_2"));

    dialog.Item<QCheckBox>(kIdcMarkers)->setChecked(true);
    services.saveAnswers.emplace_back(file);
    Click(dialog, kIdcSave);
  });
  EXPECT_THAT(services.messages, IsEmpty());

  const Ensemble saved = ReadEnsembleFile(file.toStdString());
  ASSERT_TRUE(saved.ok()) << saved.error;
  EXPECT_TRUE(saved.markers);
  ASSERT_EQ(saved.instruments.size(), 2U);
  EXPECT_EQ(saved.instruments[0].lyrics, true);
  // An instrument without the lyrics reads back as unset, not as false.
  EXPECT_EQ(saved.instruments[1].lyrics, std::nullopt);

  Run([&](cPlayground& dialog) {
    services.openAnswers.emplace_back(file);
    Click(dialog, kIdcLoad);
    EXPECT_THAT(Entries(dialog), ElementsAre("Voice (lyrics)", "Instr_2"));
    EXPECT_TRUE(dialog.Item<QCheckBox>(kIdcMarkers)->isChecked());
  });
  EXPECT_THAT(services.messages, IsEmpty());
}

// The dialog starts with Instr_0 and tempo 77, the file brings two other names and tempo 100, so
// either outcome shows in both the list and the tempo field. They have to change together or not
// at all.
TEST_F(EnsembleDlgTest, LoadReplacesAListOnlyWhenTheUserAgrees) {
  const QString file = Path("duo.json");
  WriteFile(file, R"({"instruments": [{"instrumentName": "Oboe"}, {"instrumentName": "Horn"}],
                      "tempo": 100})");
  struct Case {
    const char* name;
    std::optional<bool> answer;  // none: the file dialog is cancelled
    std::vector<std::string> entries;
    const char* tempo;
  };
  const Case cases[] = {
      {"yes replaces list and tempo", true, {"Oboe", "Horn"}, "100"},
      {"no keeps both", false, {"Instr_0"}, "77"},
      {"a cancelled choice asks nothing", std::nullopt, {"Instr_0"}, "77"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // services outlives the single Run; a question left from the row before would be counted again
    // here.
    services.questions.clear();
    Run([&](cPlayground& dialog) {
      Add(dialog);
      SetText(dialog, kIdcTempo, QStringLiteral("77"));
      if (c.answer) {
        // Both answers are queued ahead because one click on Load uses both: first the file
        // dialog, then the question. The last row shows the order, as a cancelled file dialog
        // leads to no question.
        services.yesNoAnswers.push_back(*c.answer);
        services.openAnswers.emplace_back(file);
      } else {
        services.openAnswers.emplace_back(std::nullopt);
      }
      Click(dialog, kIdcLoad);
      if (c.answer) {
        // The question names the file without its folder.
        EXPECT_THAT(
            services.questions,
            ElementsAre("Die Instrumentenliste durch die Instrumente aus duo.json ersetzen?"));
      } else {
        EXPECT_THAT(services.questions, IsEmpty());
      }
      EXPECT_THAT(Entries(dialog), ElementsAreArray(c.entries));
      EXPECT_EQ(Text(dialog, kIdcTempo), c.tempo);
    });
  }
  EXPECT_THAT(services.messages, IsEmpty());
}

TEST_F(EnsembleDlgTest, ABadFileShowsItsOneLineErrorAndChangesNothing) {
  // Three ways to fail: JSON cut off in the middle, well-formed JSON with a value out of range,
  // and a file that isn't there. In the second the first instrument, Oboe, is fine, so a loader
  // that adds entries while it reads would leave it in the list.
  const std::pair<const char*, const char*> files[] = {
      {"broken.json", "{\"instruments\": ["},
      {"velocity.json", R"({"instruments": [{"instrumentName": "Oboe"}, {"velocity": 300}]})"},
      {"missing.json", nullptr},
  };
  Run([&](cPlayground& dialog) {
    Add(dialog);
    SetText(dialog, kIdcTempo, QStringLiteral("90"));
    for (const auto& [name, content] : files) {
      SCOPED_TRACE(name);
      const QString path = Path(name);
      // A null content stands for the missing file: nothing is written at its path.
      if (content != nullptr) {
        WriteFile(path, content);
      }
      // The expected message comes from the reader itself, so this checks that the dialog passes
      // it on unchanged, whatever its wording.
      const std::string error = ReadEnsembleFile(path.toStdString()).error;
      ASSERT_FALSE(error.empty());
      EXPECT_EQ(error.find('\n'), std::string::npos);
      services.messages.clear();
      services.openAnswers.emplace_back(path);
      Click(dialog, kIdcLoad);
      EXPECT_THAT(services.messages, ElementsAre(QString::fromStdString(error)));
      // The list isn't empty, yet there is no question: the file has to be read successfully
      // before the user is asked about replacing anything. No answer is queued for one either.
      EXPECT_THAT(services.questions, IsEmpty());
      EXPECT_THAT(Entries(dialog), ElementsAre("Instr_0"));
      EXPECT_EQ(Text(dialog, kIdcTempo), "90");
    }

    // A filter with a syntax error loads, reported as the instrument dialog reports it.
    services.messages.clear();
    const QString typo = Path("typo.json");
    WriteFile(typo, R"({"instruments": [{"instrumentName": "Oboe", "filter": "PLAY 'a"}]})");
    // Instr_0 is still in the list after the three failures, so this load does need a yes.
    services.yesNoAnswers.push_back(true);
    services.openAnswers.emplace_back(typo);
    Click(dialog, kIdcLoad);
    EXPECT_THAT(services.messages, ElementsAre("Syntax error in Filter"));
    EXPECT_THAT(Entries(dialog), ElementsAre("Oboe"));
  });
}

// A cancelled save stays silent, while one that fails names its file.
TEST_F(EnsembleDlgTest, SaveFollowsTheListAndReportsAFileItCannotWrite) {
  Run([&](cPlayground& dialog) {
    Add(dialog);
    services.saveAnswers.emplace_back(std::nullopt);
    Click(dialog, kIdcSave);
    EXPECT_THAT(services.messages, IsEmpty());

    // The folder doesn't exist, so the file cannot be opened. The message has only the file's
    // name, not its path.
    services.saveAnswers.emplace_back(Path("no such folder/band.json"));
    Click(dialog, kIdcSave);
    EXPECT_THAT(services.messages,
                ElementsAre("Die Datei band.json konnte nicht gespeichert werden."));

    // A bad tempo is reported before any file is asked for.
    services.messages.clear();
    SetText(dialog, kIdcTempo, QStringLiteral("400"));
    services.saveAnswers.emplace_back(Path("kept.json"));
    Click(dialog, kIdcSave);
    EXPECT_THAT(services.messages, ElementsAre(kRangeMessage));
    // The answer still waits in the queue, which shows that no file dialog was opened. It is
    // cleared below so that it cannot serve a later save.
    EXPECT_EQ(services.saveAnswers.size(), 1U);
    EXPECT_FALSE(std::filesystem::exists(Path("kept.json").toStdString()));
    services.saveAnswers.clear();

    dialog.ListSetCurSel(0);
    Click(dialog, kIdcRemove);
    // Removing the last instrument turns Save off again, as it was before the first one was added.
    EXPECT_FALSE(Enabled(dialog, kIdcSave));
  });
}

// Each row types a tempo, generates the MIDI file and compares three things: the length shown in
// the dialog, the events as mido reads them, and the raw bytes.
TEST_F(EnsembleDlgTest, TempoFieldIsCheckedWrittenAndGivesTheLength) {
  const QString text = Path("poem.txt");
  WriteFile(text, "Tonwrit plays. Every word sings!");
  const QString midi = Path("poem.mid");
  // An empty field is accepted too: no tempo event is written, and the length is counted at 120
  // bpm, the tempo MIDI assumes without one. A refused row needs no bytes and no length.
  struct Case {
    const char* typed;
    bool accepted;
    std::vector<std::uint8_t> tempoBytes;  // of the set-tempo event; none without a tempo
    double bpm;
    const char* bpmText;
  };
  // The bytes are microseconds per quarter note, 60,000,000 / bpm, high byte first. 120 gives
  // 500000, which is 07 A1 20; 92.5 gives 648648.6, rounded to 648649, which is 09 E5 C9. 20 and
  // 300 are the ends of the range and both belong to it, 19.99 and 300.01 lie just outside.
  const Case cases[] = {
      {"", true, {}, 120, "120"},
      {" 120 ", true, {0x07, 0xA1, 0x20}, 120, "120"},
      {"92.5", true, {0x09, 0xE5, 0xC9}, 92.5, "92.5"},     // 648649 us
      {"92,25", true, {0x09, 0xEC, 0xA7}, 92.25, "92.25"},  // 650407 us
      {"20", true, {0x2D, 0xC6, 0xC0}, 20, "20"},
      {"300", true, {0x03, 0x0D, 0x40}, 300, "300"},
      {"19.99", false, {}, 0, ""},
      {"300.01", false, {}, 0, ""},
      {"92.125", false, {}, 0, ""},
      {"fast", false, {}, 0, ""},
      {"-120", false, {}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Removed first, so that the file of the row before cannot pass for this row's. The last check
    // of the loop also relies on it: after a refused tempo there must be no file.
    std::filesystem::remove(midi.toStdString());
    services.messages.clear();
    Run([&](cPlayground& dialog) {
      services.openAnswers.emplace_back(text);
      Click(dialog, kIdcText);
      Add(dialog);
      Add(dialog);
      SetText(dialog, kIdcTempo, QString::fromUtf8(c.typed));
      Click(dialog, kIdcGenerate);
      if (!c.accepted) {
        EXPECT_THAT(services.messages, ElementsAre(kRangeMessage));
        // The cursor is put into the field to be corrected.
        EXPECT_EQ(dialog.focusWidget(), dialog.GetDlgItem(kIdcTempo));
        EXPECT_EQ(Text(dialog, kIdcLength), "");
        // Leaves only the callback; the check for the file after Run is still made.
        return;
      }
      EXPECT_THAT(services.messages, IsEmpty());
      EXPECT_EQ(Text(dialog, kIdcStatus), "Ready writing Midi file.");

      // The length as a player times the file: its last event at the tempo.
      const nlohmann::json read = ReadWithMido(midi.toStdString());
      ASSERT_FALSE(read.contains("error")) << read.dump();
      std::int64_t ticks = 0;
      for (const auto& track : read["tracks"]) {
        // The track that ends last decides the length. The times are used as ticks counted from
        // the start, not as gaps between events.
        ticks = std::max<std::int64_t>(ticks, track["events"].back()["time"]);
      }
      // The file has 192 ticks to the quarter note. 1920 ticks at 120 bpm give 1920 * 60 / (120 *
      // 192) = 5 seconds, shown as 0:05 (5.00 s).
      const double seconds = static_cast<double>(ticks) * 60.0 / (c.bpm * 192.0);
      // Rounded before it is split into minutes and seconds: 59.7 becomes 60 and shows as 1:00,
      // where rounding the rest alone would give 0:60.
      const long whole = std::lround(seconds);
      char expected[96];
      std::snprintf(expected, sizeof expected, "Length: %ld:%02ld (%.2f s)\nat %s bpm", whole / 60,
                    whole % 60, seconds, c.bpmText);
      EXPECT_EQ(Text(dialog, kIdcLength).toStdString(), expected);

      // The tempo leads the first track and is nowhere else.
      std::vector<std::int64_t> tempoTimes;
      for (std::size_t track = 0; track < read["tracks"].size(); ++track) {
        for (const auto& event : read["tracks"][track]["events"]) {
          if (event["type"] == "set_tempo") {
            EXPECT_EQ(track, 0U);
            tempoTimes.push_back(event["time"]);
          }
        }
      }
      const std::string bytes = test::ReadText(midi.toStdString());
      if (c.tempoBytes.empty()) {
        EXPECT_THAT(tempoTimes, IsEmpty());
      } else {
        EXPECT_THAT(tempoTimes, ElementsAre(0));
        // FF 51 is the set-tempo meta event and 03 the number of data bytes that follow. The
        // search in the raw file pins the exact value, beside mido's reading of it.
        std::string event = "\xFF\x51\x03";
        event.append(c.tempoBytes.begin(), c.tempoBytes.end());
        EXPECT_THAT(bytes, HasSubstr(event));
      }

      // A new text choice takes the old file's length away.
      services.openAnswers.emplace_back(text);
      Click(dialog, kIdcText);
      EXPECT_EQ(Text(dialog, kIdcLength), "");
    });
    EXPECT_EQ(std::filesystem::exists(midi.toStdString()), c.accepted);
  }
}

// Meter, key and tidy notes beside the tempo, scale and drum kit in the instrument dialog: each
// shown as loaded, saved again without loss, and a bad meter is named before anything is written.
TEST_F(EnsembleDlgTest, MusicalSettingsLoadSaveAndReachTheRun) {
  const QString loadedFile = Path("in.json");
  // The key is written in mixed case here; the dialog has to show it as "G# major", and the saved
  // file has to give the same key again.
  WriteFile(loadedFile, R"({"instruments": [
  {"instrumentName": "Lead", "scale": "dorian"},
  {"instrumentName": "Kit", "channel": 9, "drumKit": true}],
 "meter": "6/8", "key": "g# MAJOR", "tidyNotes": true})");
  const Ensemble loaded = ReadEnsembleFile(loadedFile.toStdString());
  ASSERT_TRUE(loaded.ok()) << loaded.error;
  const QString savedFile = Path("out.json");
  const QString text = Path("poem.txt");
  WriteFile(text, "Tonwrit plays. Every word sings!");
  const std::string midi = Path("poem.mid").toStdString();

  Run([&](cPlayground& dialog) {
    services.openAnswers.emplace_back(loadedFile);
    Click(dialog, kIdcLoad);
    EXPECT_EQ(Text(dialog, kIdcMeter), "6/8");
    // Not among the keys offered, so added rather than lost.
    EXPECT_EQ(Text(dialog, kIdcKey), "G# major");
    EXPECT_TRUE(dialog.Item<QCheckBox>(kIdcTidyNotes)->isChecked());
    services.scripts.emplace_back([](ModalDialog& instrumentDialog) {
      EXPECT_EQ(Text(instrumentDialog, kIdcScale), "dorian");
      EXPECT_FALSE(instrumentDialog.Item<QCheckBox>(kIdcDrumKit)->isChecked());
      // OK, not Cancel: it writes the dialog's fields back into the instrument, so the saved file
      // shows that confirming without a change loses nothing.
      Click(instrumentDialog, kIdOk);
    });
    Click(dialog, kIdcEdit);
    // Saved before the meter and the key are changed below, so out.json has to match what was
    // loaded.
    services.saveAnswers.emplace_back(savedFile);
    Click(dialog, kIdcSave);

    // A meter the file could not hold stops the run with its message.
    services.openAnswers.emplace_back(text);
    Click(dialog, kIdcText);
    // MIDI stores the denominator as a power of two, so it has no way to write 5.
    SetText(dialog, kIdcMeter, QStringLiteral("3/5"));
    Click(dialog, kIdcGenerate);
    EXPECT_THAT(services.messages,
                ElementsAre("Geben Sie bitte eine Taktart wie 3/4 ein: Zähler 1 bis 32, Nenner 1, "
                            "2, 4, 8, 16 oder 32."));
    EXPECT_EQ(dialog.focusWidget(), dialog.GetDlgItem(kIdcMeter));
    EXPECT_FALSE(std::filesystem::exists(midi));

    // None of them: as if never set.
    services.messages.clear();
    SetText(dialog, kIdcMeter, QStringLiteral("3/4"));
    // Entry 0 means no key. It replaces the loaded G# major, so the file made next must not have a
    // key signature.
    dialog.Item<QComboBox>(kIdcKey)->setCurrentIndex(0);
    Click(dialog, kIdcGenerate);
    EXPECT_THAT(services.messages, IsEmpty());
    EXPECT_EQ(dialog.GetPlayground().GetMeter(), ParseMeter("3/4"));
    EXPECT_EQ(dialog.GetPlayground().GetKey(), std::nullopt);
    EXPECT_TRUE(dialog.GetPlayground().GetTidyNotes());
  });
  const Ensemble saved = ReadEnsembleFile(savedFile.toStdString());
  ASSERT_TRUE(saved.ok()) << saved.error;
  EXPECT_EQ(saved.meter, loaded.meter);
  EXPECT_EQ(saved.key, loaded.key);
  EXPECT_TRUE(saved.tidyNotes);
  ASSERT_EQ(saved.instruments.size(), 2U);
  EXPECT_EQ(saved.instruments[0].scale, Scale::kDorian);
  // Lead went through the instrument dialog, which may leave the drum kit unset or set it to
  // false. Both mean no drum kit, so both pass.
  EXPECT_EQ(saved.instruments[0].drumKit.value_or(false), false);
  EXPECT_EQ(saved.instruments[1].scale, std::nullopt);
  EXPECT_EQ(saved.instruments[1].drumKit, true);
  const std::string bytes = test::ReadText(midi);
  // FF 58 04 opens the time signature with four data bytes: 3, then 2 for the denominator as 2^2 =
  // 4, then 24 clocks to a click and 8 thirty-second notes to a quarter. The given length of 7
  // covers the header and the data.
  EXPECT_THAT(bytes, HasSubstr(std::string("\xFF\x58\x04\x03\x02\x18\x08", 7)));
  // FF 59 02 would open a key signature.
  EXPECT_THAT(bytes, ::testing::Not(HasSubstr("\xFF\x59\x02")));
}

// Dynamics and harmony in the instrument dialog: shown as loaded, reached by Alt and their
// letters, harmony open only with a scale and without the drum kit, and saved again.
TEST_F(EnsembleDlgTest, DynamicsAndHarmonyLoadChangeByKeyboardAndSave) {
  const QString loadedFile = Path("in.json");
  WriteFile(loadedFile, R"({"instruments": [
  {"instrumentName": "Lead", "scale": "dorian", "harmony": "triads", "dynamics": true,
   "filter": "POSDYN 20 'a'"}]})");
  const QString savedFile = Path("out.json");
  Run([&](cPlayground& dialog) {
    services.openAnswers.emplace_back(loadedFile);
    Click(dialog, kIdcLoad);
    services.scripts.emplace_back([](ModalDialog& instrumentDialog) {
      auto* dynamics = instrumentDialog.Item<QCheckBox>(kIdcDynamics);
      auto* harmony = instrumentDialog.Item<QComboBox>(kIdcHarmony);
      EXPECT_TRUE(dynamics->isChecked());
      EXPECT_EQ(harmony->currentText(), "triads");
      EXPECT_TRUE(harmony->isEnabled());
      // Shortcuts and focus work only in the active window, and a window becomes active some time
      // after it is shown.
      ASSERT_TRUE(QTest::qWaitForWindowActive(&instrumentDialog));
      // Alt+Y toggles dynamics; Alt+B goes to the harmony, where Down picks the next one.
      // A mnemonic clicks its check box a moment later, as a click shows: wait for it.
      auto altY = [&] {
        QSignalSpy toggled(dynamics, &QCheckBox::toggled);
        QTest::keyClick(&instrumentDialog, 'y', Qt::AltModifier);
        // The spy was set up before the key was sent, so a toggle that has already happened is
        // found in it. wait() alone counts only later signals and would run into its timeout then.
        return !toggled.isEmpty() || toggled.wait();
      };
      // Toggled twice, so dynamics end up on again and the saved file still has them.
      ASSERT_TRUE(altY());
      EXPECT_FALSE(dynamics->isChecked());
      ASSERT_TRUE(altY());
      EXPECT_TRUE(dynamics->isChecked());
      QTest::keyClick(&instrumentDialog, 'b', Qt::AltModifier);
      EXPECT_EQ(QApplication::focusWidget(), harmony);
      QTest::keyClick(harmony, Qt::Key_Down);
      EXPECT_EQ(harmony->currentText(), "sevenths");
      // The drum kit, or no scale, closes it; the choice waits for a scale again.
      instrumentDialog.Item<QCheckBox>(kIdcDrumKit)->click();
      EXPECT_FALSE(harmony->isEnabled());
      // The second click takes the drum kit off again, so that the missing scale, entry 0 below,
      // is alone in closing the harmony.
      instrumentDialog.Item<QCheckBox>(kIdcDrumKit)->click();
      instrumentDialog.Item<QComboBox>(kIdcScale)->setCurrentIndex(0);
      EXPECT_FALSE(harmony->isEnabled());
      // A scale opens the harmony again with its choice kept: the saved file has "major" together
      // with "sevenths", though the harmony isn't chosen a second time.
      instrumentDialog.Item<QComboBox>(kIdcScale)->setCurrentText("major");
      EXPECT_TRUE(harmony->isEnabled());
      Click(instrumentDialog, kIdOk);
    });
    Click(dialog, kIdcEdit);
    services.saveAnswers.emplace_back(savedFile);
    Click(dialog, kIdcSave);
  });
  // The text is compared whole, which fixes the order of the fields and the indentation too. Track
  // name, channel, velocity 96 and the lengths weren't in the loaded file and are written with
  // their defaults, while unset settings such as pan are left out.
  EXPECT_EQ(test::ReadText(savedFile.toStdString()), R"({
  "instruments": [
    {
      "instrumentName": "Lead",
      "trackName": "Track_0",
      "channel": 0,
      "velocity": 96,
      "noteLength": 100,
      "wordPlay": "ascending",
      "notePlayLength": "to word end",
      "scale": "major",
      "dynamics": true,
      "harmony": "sevenths",
      "filter": "POSDYN 20 'a'"
    }
  ]
}
)");
  // And loaded again, the same.
  const Ensemble saved = ReadEnsembleFile(savedFile.toStdString());
  ASSERT_TRUE(saved.ok()) << saved.error;
  Playground playground;
  // This time without a dialog: the file is loaded into a bare Playground and formatted again, and
  // has to give the same text byte for byte.
  LoadEnsemble(saved, playground, nullptr);
  EXPECT_EQ(FormatEnsemble(EnsembleOf(playground)), test::ReadText(savedFile.toStdString()));
}

// "Export score..." offers the text's name beside it, writes the MIDI file and the score of the
// same run, and keeps the MIDI file when the score cannot be written.
TEST_F(EnsembleDlgTest, ExportScoreWritesTheScoreOfTheRunBesideTheText) {
  const QString text = Path("poem.txt");
  WriteFile(text, "The sea was calm. Tonight the sea sings!");
  const std::string midi = Path("poem.mid").toStdString();
  Run([&](cPlayground& dialog) {
    services.openAnswers.emplace_back(text);
    Click(dialog, kIdcText);
    Add(dialog);
    Add(dialog, kIdOk, [](ModalDialog& instrumentDialog) {
      instrumentDialog.Item<QCheckBox>(kIdcLyrics)->setChecked(true);
    });
    Click(dialog, kIdcGenerate);
    EXPECT_TRUE(Enabled(dialog, kIdcExportScore));
    // Removed so that its return after the export shows that the export wrote it, not the Generate
    // above.
    std::filesystem::remove(midi);

    // A name without a score's extension gets one.
    services.saveAnswers.emplace_back(Path("song"));
    Click(dialog, kIdcExportScore);
    // The proposal is the text's path with the extension changed, poem.txt to poem.musicxml. The
    // answer "song" overrides it and is completed to song.musicxml, which is read at the end.
    EXPECT_EQ(services.lastProposed, Path("poem.musicxml"));
    EXPECT_EQ(services.lastFilter, "MusicXML score (*.musicxml *.xml *.mxl)");
    EXPECT_THAT(services.messages, IsEmpty());
    EXPECT_EQ(Text(dialog, kIdcStatus), "Ready writing score file.");
    EXPECT_TRUE(std::filesystem::exists(midi));

    std::filesystem::remove(midi);
    // The folder doesn't exist, so only the score fails. The MIDI file goes beside the text as
    // before, and the status line names it as what was finished.
    services.saveAnswers.emplace_back(Path("missing/song.mxl"));
    Click(dialog, kIdcExportScore);
    EXPECT_THAT(services.messages, ElementsAre("Error: Can't write score file"));
    EXPECT_EQ(Text(dialog, kIdcStatus), "Ready writing Midi file.");
    EXPECT_TRUE(std::filesystem::exists(midi));
  });
  const std::string score = test::ReadText(Path("song.musicxml").toStdString());
  EXPECT_THAT(score, HasSubstr("<score-partwise version=\"4.0\">"));
  // The title is the text's file name without its extension.
  EXPECT_THAT(score, HasSubstr("<work-title>poem</work-title>"));
  EXPECT_THAT(score, HasSubstr("<text>Tonight</text>"));
  // No file whose name starts with a dot may be left beside the text, such as a temporary one from
  // an unfinished write.
  EXPECT_EQ(std::count_if(std::filesystem::directory_iterator(dir.path().toStdString()),
                          std::filesystem::directory_iterator(),
                          [](const auto& entry) {
                            return entry.path().filename().string().starts_with(".");
                          }),
            0);
}

// The extension decides what a dropped file is: .json in upper or lower case is loaded as an
// ensemble, other names, even one without an extension, are taken as the text. Drop tells whether
// the dialog accepted the files.
TEST_F(EnsembleDlgTest, ADroppedFileIsChosenAsItsButtonWouldChooseIt) {
  WriteFile(Path("song.txt"), "La.");
  WriteFile(Path("notes"), "La.");
  WriteFile(Path("band.JSON"), R"({"instruments": [{"instrumentName": "Oboe"}], "tempo": 90})");
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
  const auto url = [this](const char* name) { return QUrl::fromLocalFile(Path(name)); };
  Run([&](cPlayground& dialog) {
    EXPECT_TRUE(Drop(dialog, {url("song.txt")}));
    EXPECT_EQ(Text(dialog, kIdcMidiPath), Path("song.mid"));
    // A blank status line is 21 spaces here, so a comparison with an empty string would fail.
    EXPECT_EQ(Text(dialog, kIdcStatus), QString(21, QLatin1Char(' ')));
    EXPECT_TRUE(Enabled(dialog, kIdcGenerate));
    EXPECT_TRUE(Drop(dialog, {url("notes")}));
    // song.txt had its extension replaced; "notes" has none, so .mid is added.
    EXPECT_EQ(Text(dialog, kIdcMidiPath), Path("notes.mid"));

    Add(dialog);
    // Dropping an ensemble asks the same question as Load when the list isn't empty, so the answer
    // has to wait before the drop.
    services.yesNoAnswers.push_back(true);
    EXPECT_TRUE(Drop(dialog, {url("band.JSON")}));
    ASSERT_EQ(services.questions.size(), 1U);
    EXPECT_TRUE(services.questions[0].contains(QStringLiteral("band.JSON")));
    EXPECT_THAT(Entries(dialog), ElementsAre("Oboe"));
    EXPECT_EQ(Text(dialog, kIdcTempo), "90");

    // Folders, several files and remote files are not taken.
    const std::pair<const char*, QList<QUrl>> refused[] = {
        {"folder", {url("folder")}},
        {"two files", {url("song.txt"), url("notes")}},
        {"remote", {QUrl(QStringLiteral("https://example.org/song.txt"))}},
    };
    // None of these may change anything: the path and the list checked after the loop are still
    // those of the drops before it.
    for (const auto& [name, urls] : refused) {
      SCOPED_TRACE(name);
      EXPECT_FALSE(Drop(dialog, urls));
    }
    EXPECT_EQ(Text(dialog, kIdcMidiPath), Path("notes.mid"));
    EXPECT_THAT(Entries(dialog), ElementsAre("Oboe"));
  });
  EXPECT_THAT(services.messages, IsEmpty());
}

TEST_F(EnsembleDlgTest, ALongPathLosesItsMiddleAndShowsWholeAsTooltip) {
  // 120 letters in one folder name make the path too wide for its label. Neither the folder nor
  // the text exists; choosing the name is enough to set the path.
  const QString folder = dir.path() + QLatin1Char('/') + QString(120, QLatin1Char('d'));
  Run([&](cPlayground& dialog) {
    services.openAnswers.emplace_back(folder + QStringLiteral("/poem.txt"));
    Click(dialog, kIdcText);
    auto* path = dialog.Item<ElidedLabel>(kIdcMidiPath);
    ASSERT_NE(path, nullptr);
    const QString whole = folder + QStringLiteral("/poem.mid");
    EXPECT_EQ(path->text(), whole);
    EXPECT_EQ(path->toolTip(), whole);
    // text() and the tooltip keep the whole path, and only the text as painted is shortened. The
    // name at the end has to survive, since it tells the user which file is meant, and so do the
    // first four characters.
    const QString shown = path->ShownText();
    EXPECT_LT(shown.size(), whole.size());
    // U+2026 is the ellipsis, one character in place of the part left out.
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("poem.mid"))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(whole.left(4))) << shown.toStdString();
  });
}

// Both programs make the file from the same text and ensemble file.
TEST_F(EnsembleDlgTest, DesktopAndCommandLineWriteTheSameBytes) {
  std::ifstream example(TONWRIT_EXAMPLES_DIR "/band.json");
  const std::string band{std::istreambuf_iterator<char>(example), {}};
  // An example that cannot be opened reads as an empty string and has to stop the test here,
  // before it is used as input.
  ASSERT_FALSE(band.empty());
  std::ifstream poemFile(TONWRIT_EXAMPLES_DIR "/poem.txt");
  const std::string poem{std::istreambuf_iterator<char>(poemFile), {}};
  ASSERT_FALSE(poem.empty());
  // The second ensemble adds what has more than one spelling or is easily rounded differently: a
  // program by name and by number, a pan at 30 and at 100, and a tempo with two decimals.
  const std::pair<const char*, std::string> ensembles[] = {
      {"bundled example", band},
      {"sounds, pan and tempo", R"({"instruments": [
         {"instrumentName": "Strings", "program": "String Ensemble 1", "pan": 30,
          "filter": "PLAY 0 'e'"},
         {"instrumentName": "Kit", "channel": 9, "pan": 100, "notePlayLength": "to next char"},
         {"instrumentName": "Bass", "program": 33, "wordPlay": "descending"}],
         "tempo": 87.35})"},
  };
  for (const auto& [name, json] : ensembles) {
    SCOPED_TRACE(name);
    // Each program works in its own folder, on a text with the same name and content, so neither
    // can overwrite or reuse the other's poem.mid.
    const QTemporaryDir work;
    ASSERT_TRUE(QDir(work.path()).mkdir(QStringLiteral("desktop")));
    ASSERT_TRUE(QDir(work.path()).mkdir(QStringLiteral("cli")));
    const QString ensemble = work.filePath(QStringLiteral("ensemble.json"));
    WriteFile(ensemble, json);
    WriteFile(work.filePath(QStringLiteral("desktop/poem.txt")), poem);
    WriteFile(work.filePath(QStringLiteral("cli/poem.txt")), poem);

    Run([&](cPlayground& dialog) {
      services.openAnswers.emplace_back(ensemble);
      Click(dialog, kIdcLoad);
      services.openAnswers.emplace_back(work.filePath(QStringLiteral("desktop/poem.txt")));
      Click(dialog, kIdcText);
      Click(dialog, kIdcGenerate);
      EXPECT_EQ(Text(dialog, kIdcStatus), "Ready writing Midi file.");
    });
    EXPECT_THAT(services.messages, IsEmpty());

    QProcess cli;
    cli.start(QStringLiteral(TONWRIT_CLI),
              {work.filePath(QStringLiteral("cli/poem.txt")), QStringLiteral("-e"), ensemble,
               QStringLiteral("-o"), work.filePath(QStringLiteral("cli/poem.mid"))});
    // Gives the tool up to a minute; the result is false as well when it could not be started.
    ASSERT_TRUE(cli.waitForFinished(60000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();

    const std::vector<std::uint8_t> desktopBytes =
        test::ReadBytes(work.filePath(QStringLiteral("desktop/poem.mid")).toStdString());
    // Without this check two files that both failed to read could compare as equal.
    ASSERT_FALSE(desktopBytes.empty());
    // Compared with == so that a difference is reported as a plain failure, without both files
    // printed byte by byte.
    EXPECT_TRUE(desktopBytes ==
                test::ReadBytes(work.filePath(QStringLiteral("cli/poem.mid")).toStdString()));
  }
}

// The rhythm in the instrument dialog: shown as loaded, reached with Alt+P, chosen by keyboard,
// counted under the filter, and saved again without loss.
TEST_F(EnsembleDlgTest, SpeechRhythmLoadsIsChosenByKeyboardAndSavesAgain) {
  // Speech rhythm takes its lengths from a pronouncing lexicon, which a machine may lack. The test
  // is then skipped with the reason, not failed.
  if (!SharedLexicon().lexicon) {
    GTEST_SKIP() << "no pronouncing lexicon (festlex-cmu): " << SharedLexicon().error;
  }
  const QString loadedFile = Path("in.json");
  // Voice asks for speech in the file; Plain names no rhythm, so the dialog has to show it as
  // "even".
  WriteFile(loadedFile, R"({"instruments": [
  {"instrumentName": "Voice", "rhythm": "speech", "notePlayLength": "to next char"},
  {"instrumentName": "Plain"}]})");
  const QString text = Path("poem.txt");
  WriteFile(text, "The keeper climbs the stairs.");
  const QString savedFile = Path("out.json");

  Run([&](cPlayground& dialog) {
    services.openAnswers.emplace_back(loadedFile);
    Click(dialog, kIdcLoad);
    services.openAnswers.emplace_back(text);
    Click(dialog, kIdcText);
    services.scripts.emplace_back([](ModalDialog& instrumentDialog) {
      EXPECT_EQ(Text(instrumentDialog, kIdcRhythm), "speech");
      // Confirmed unchanged, so the saved file shows that a rhythm which was loaded and only
      // looked at is kept.
      Click(instrumentDialog, kIdOk);
    });
    Click(dialog, kIdcEdit);
    dialog.Item<QListWidget>(kIdcInstrumentList)->setCurrentRow(1);
    services.scripts.emplace_back([](ModalDialog& instrumentDialog) {
      ASSERT_TRUE(QTest::qWaitForWindowActive(&instrumentDialog));
      EXPECT_EQ(Text(instrumentDialog, kIdcRhythm), "even");
      // The count is made from the chosen text, which is why the text is opened before the
      // instrument is edited.
      EXPECT_EQ(Text(instrumentDialog, kIdcFilterStatus), "25 notes in the first sentence");
      QTest::keyClick(&instrumentDialog, 'p', Qt::AltModifier);
      // ASSERT, because the next key goes to whatever widget has the focus, and without one there
      // would be a null pointer.
      ASSERT_EQ(QApplication::focusWidget(), instrumentDialog.GetDlgItem(kIdcRhythm));
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
      EXPECT_EQ(Text(instrumentDialog, kIdcRhythm), "speech");
      // Speech changes the lengths, not the count.
      EXPECT_EQ(Text(instrumentDialog, kIdcFilterStatus), "25 notes in the first sentence");
      Click(instrumentDialog, kIdOk);
    });
    Click(dialog, kIdcEdit);
    // Checks the instrument itself before saving, so a failure here lies with the dialog and one
    // further down with the file.
    EXPECT_EQ(dialog.GetPlayground().GetInstrument(1)->GetRhythm(), Rhythm::kSpeech);
    services.saveAnswers.emplace_back(savedFile);
    Click(dialog, kIdcSave);
  });
  const Ensemble saved = ReadEnsembleFile(savedFile.toStdString());
  ASSERT_TRUE(saved.ok()) << saved.error;
  ASSERT_EQ(saved.instruments.size(), 2U);
  EXPECT_EQ(saved.instruments[0].rhythm, Rhythm::kSpeech);
  EXPECT_EQ(saved.instruments[1].rhythm, Rhythm::kSpeech);
  EXPECT_THAT(test::ReadText(savedFile.toStdString()), HasSubstr("\"rhythm\": \"speech\""));
}
}  // namespace
}  // namespace tonwrit::test
