// "Play", "Stop", "Export audio..." and "Export page..." in the main dialog, and the frame's
// SoundFont menu. No sound card: playback goes to FluidSynth's file driver, or to a driver that
// isn't there.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/soundfont.h"
#include "fake_ui_services.h"
#include "file_size_limit.h"
#include "playground_fixture.h"
#include "ui/main_frame.h"
#include "ui/notes_window.h"
#include "ui/resources.h"
#include "ui/roll_widget.h"
#include "ui/soundfont_setting.h"
#include "ui/text_pane.h"
#include "ui/tonwrit_app.h"
#include "wait_for_event.h"
#include "wav_reader.h"

namespace tonwrit::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// A text chosen, one instrument, and the SoundFont setting in the test's own folder.
class ListeningTest : public PlaygroundDlgTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid() && settingsDir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    std::ofstream(Path("poem.txt")) << text;
  }

  [[nodiscard]] std::string Path(const char* name) const {
    return dir.filePath(QString::fromUtf8(name)).toStdString();
  }

  void Prepare(cPlayground& dialog) {
    services.openAnswers.push_back(QString::fromStdString(Path("poem.txt")));
    Click(dialog, kIdcText);
    Add(dialog);
  }

  // The music's length as the dialog's length line shows it ("0:05", "2:10:04").
  static QString ShownLength(const cPlayground& dialog) {
    static const QRegularExpression clock(QStringLiteral("Length: ((?:\\d+:)?\\d+:\\d\\d) "));
    return clock.match(Text(dialog, kIdcLength)).captured(1);
  }

  // The folder's files, sorted: what an export left behind.
  [[nodiscard]] std::vector<std::string> Files() const {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir.path().toStdString())) {
      files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  // A text made long enough that its render is still busy when a cancel or a close comes.
  void LongText(int sentences) {
    text.clear();
    for (int i = 0; i < sentences; ++i) {
      text += "Every word sings a long song. ";
    }
    std::ofstream(Path("poem.txt")) << text;
  }

  QTemporaryDir dir;
  QTemporaryDir settingsDir;
  std::string text = "Tonwrit plays. Every word sings!";
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The latest start of a word on the page, in seconds.
double LastWordStart(const std::string& page) {
  static const QRegularExpression start(QStringLiteral("data-t=\"([0-9.]+)\""));
  double last = -1;
  for (auto found = start.globalMatch(QString::fromStdString(page)); found.hasNext();) {
    last = std::max(last, found.next().captured(1).toDouble());
  }
  return last;
}

// The page but its audio, whose stream takes a serial number of its own each time.
std::string WithoutAudio(const std::string& page) {
  static const QRegularExpression audio(QStringLiteral("src=\"data:audio/[a-z]+;base64,[^\"]+\""));
  QString text = QString::fromStdString(page);
  EXPECT_EQ(text.count(audio), 1);
  return text.replace(audio, QStringLiteral("src=\"\"")).toStdString();
}

// Every word of the text is a word of the page.
void ExpectWordsOnPage(const std::string& page, const std::vector<const char*>& words) {
  EXPECT_THAT(page, StartsWith("<!DOCTYPE html>"));
  for (const char* word : words) {
    const QRegularExpression element(
        QStringLiteral("<span class=\"w\"[^>]*>%1</span>").arg(QString::fromUtf8(word)));
    EXPECT_TRUE(element.match(QString::fromStdString(page)).hasMatch()) << word;
  }
}

TEST_F(ListeningTest, ButtonsWaitForAFileAndPlayGeneratesOnlyWhenTheSettingsChanged) {
  Run([this](cPlayground& dialog) {
    const int ids[] = {kIdcPlay, kIdcStop, kIdcExportAudio, kIdcExportPage};
    for (const int id : ids) {
      EXPECT_FALSE(Enabled(dialog, id)) << id;
    }
    EXPECT_EQ(Text(dialog, kIdcPlay), "P&lay");
    EXPECT_EQ(Text(dialog, kIdcStop), "&Stop");
    EXPECT_EQ(Text(dialog, kIdcExportAudio), "Export a&udio...");
    EXPECT_EQ(Text(dialog, kIdcExportPage), "Export page...");
    Prepare(dialog);
    for (const int id : ids) {
      EXPECT_FALSE(Enabled(dialog, id)) << id;  // a text alone is not yet a file
    }
    Click(dialog, kIdcGenerate);
    for (const int id : ids) {
      EXPECT_TRUE(Enabled(dialog, id)) << id;
    }

    // No audio output: one message, and the dialog goes on as before.
    dialog.SetAudioOutput({"nonesuch"});
    dialog.SetStatusText("kept");
    Click(dialog, kIdcPlay);
    EXPECT_THAT(services.messages, ElementsAre("No audio output available: nonesuch: not offered"));
    EXPECT_EQ(Text(dialog, kIdcStatus), "kept");  // nothing changed: nothing generated
    EXPECT_FALSE(dialog.GetPlaybackPosition());
    Click(dialog, kIdcStop);

    // A new tempo is a new file before it plays.
    SetText(dialog, kIdcTempo, QStringLiteral("60"));
    Click(dialog, kIdcPlay);
    EXPECT_EQ(Text(dialog, kIdcStatus), "Ready writing Midi file.");
    EXPECT_THAT(Text(dialog, kIdcLength).toStdString(), ::testing::EndsWith("at 60 bpm"));
    EXPECT_EQ(services.messages.size(), 2U);

    // The setting's SoundFont is the one played with, or none: a chosen file that is no
    // SoundFont, one the synthesizer can't load and one that is gone are never exchanged for
    // the lookup's.
    std::ofstream(Path("broken.sf2"), std::ios::binary) << std::string("RIFF\x10\0\0\0sfbk", 12);
    for (const char* chosen : {"poem.txt", "broken.sf2", "gone.sf2"}) {
      SCOPED_TRACE(chosen);
      SetChosenSoundFont(QString::fromStdString(Path(chosen)));
      Click(dialog, kIdcPlay);
      EXPECT_EQ(services.messages.back().toStdString(),
                "Error: Can't read SoundFont file " + Path(chosen));
      EXPECT_FALSE(dialog.GetPlaybackPosition());
    }
  });
}

TEST_F(ListeningTest, PlayShowsWhereTheMusicIsUntilStoppedOrClosed) {
  cPlayground dialog(services);
  services.scripts.push_back([this](ModalDialog& modal) {
    auto& dialog = static_cast<cPlayground&>(modal);
    Prepare(dialog);
    Click(dialog, kIdcGenerate);
    dialog.SetAudioOutput({"file"}, Path("played.wav"));
    const QSignalSpy moved(&dialog, &cPlayground::PlaybackMoved);
    Click(dialog, kIdcPlay);
    EXPECT_THAT(services.messages, IsEmpty());
    ASSERT_TRUE(dialog.GetPlaybackPosition());
    EXPECT_GT(dialog.GetPlaybackPosition()->lengthSeconds, 1.0);
    EXPECT_EQ(Text(dialog, kIdcStatus), QStringLiteral("0:00 of %1").arg(ShownLength(dialog)));
    // The dialog's event loop runs while the music plays on.
    EXPECT_TRUE(test::WaitForEvent([&] { return moved.count() >= 2; }));
    const QRegularExpression shown(QStringLiteral("^\\d+:\\d\\d of %1$").arg(ShownLength(dialog)));
    EXPECT_TRUE(shown.match(Text(dialog, kIdcStatus)).hasMatch())
        << Text(dialog, kIdcStatus).toStdString();

    Click(dialog, kIdcStop);
    EXPECT_FALSE(dialog.GetPlaybackPosition());
    EXPECT_EQ(Text(dialog, kIdcStatus), "Ready writing Midi file.");

    Click(dialog, kIdcPlay);
    EXPECT_TRUE(dialog.GetPlaybackPosition());
    Click(dialog, kIdOk);  // closing stops it
  });
  EXPECT_EQ(dialog.DoModal(), kIdOk);
  EXPECT_FALSE(dialog.GetPlaybackPosition());
}

// An audio output that gives out while the music plays ends it, and the status line says why.
TEST_F(ListeningTest, AnOutputThatGivesOutEndsThePlayingWithItsMessage) {
  cPlayground dialog(services);
  services.scripts.push_back([this](ModalDialog& modal) {
    auto& dialog = static_cast<cPlayground&>(modal);
    Prepare(dialog);
    Click(dialog, kIdcGenerate);
    dialog.SetAudioOutput({"file"}, Path("full.wav"));
    const QSignalSpy ended(&dialog.Listening(), &ListeningPanel::PlaybackEnded);
    {
      const FileSizeLimit full(64 * 1024);
      Click(dialog, kIdcPlay);
      ASSERT_TRUE(dialog.GetPlaybackPosition());
      ASSERT_TRUE(test::WaitForEvent([&] { return ended.count() == 1; }));
    }
    EXPECT_FALSE(dialog.GetPlaybackPosition());
    EXPECT_EQ(Text(dialog, kIdcStatus),
              "The audio output stopped: file: Audio file write error: System error : File too "
              "large.");
    EXPECT_THAT(services.messages, IsEmpty()) << "a status line, not a box";
    Click(dialog, kIdOk);
  });
  EXPECT_EQ(dialog.DoModal(), kIdOk);
}

// "&Show notes" opens the Notes window on the written file and refreshes it after each run;
// while the music plays, the roll's cursor and the text's marked word follow it.
TEST_F(ListeningTest, TheNotesWindowFollowsEachRunAndThePlayingMusic) {
  cPlayground dialog(services);
  services.scripts.push_back([this](ModalDialog& modal) {
    auto& dialog = static_cast<cPlayground&>(modal);
    Prepare(dialog);
    EXPECT_FALSE(Enabled(dialog, kIdcShowNotes));
    Click(dialog, kIdcGenerate);
    ASSERT_TRUE(Enabled(dialog, kIdcShowNotes));
    EXPECT_EQ(dialog.GetNotesWindow(), nullptr);
    Click(dialog, kIdcShowNotes);
    NotesWindow* notes = dialog.GetNotesWindow();
    ASSERT_NE(notes, nullptr);
    EXPECT_TRUE(notes->isVisible());
    ASSERT_TRUE(test::WaitForEvent([&] { return !notes->Loading(); }));
    EXPECT_EQ(notes->windowTitle(), "Notes - poem.mid");
    EXPECT_EQ(notes->TextPane()->Bytes(), text);
    const RollModel* first = notes->Roll()->Model();
    ASSERT_NE(first, nullptr);
    const double length = first->SecondsAt(first->EndTick());

    // A slower run shows at once, at its own tempo.
    SetText(dialog, kIdcTempo, QStringLiteral("60"));
    Click(dialog, kIdcGenerate);
    ASSERT_TRUE(test::WaitForEvent([&] { return !notes->Loading(); }));
    const RollModel* second = notes->Roll()->Model();
    EXPECT_NEAR(second->SecondsAt(second->EndTick()), length * 2, 1e-6);

    dialog.SetAudioOutput({"file"}, Path("played.wav"));
    const QSignalSpy moved(&dialog, &cPlayground::PlaybackMoved);
    Click(dialog, kIdcPlay);
    EXPECT_TRUE(test::WaitForEvent([&] { return moved.count() >= 2; }));
    ASSERT_TRUE(notes->Roll()->CursorTick().has_value());
    const std::optional<TextPane::Range> playing = notes->TextPane()->Playing();
    ASSERT_TRUE(playing.has_value());
    const std::string word(
        notes->TextPane()->Bytes().substr(playing->from, playing->to - playing->from));
    EXPECT_NE(text.find(word), std::string::npos) << word;
    EXPECT_FALSE(word.empty());
    Click(dialog, kIdcStop);
    EXPECT_FALSE(notes->Roll()->CursorTick().has_value());
    EXPECT_FALSE(notes->TextPane()->Playing().has_value());
    Click(dialog, kIdOk);
  });
  EXPECT_EQ(dialog.DoModal(), kIdOk);
  EXPECT_THAT(services.messages, IsEmpty());
}

TEST_F(ListeningTest, ExportWritesTheMusicsAudioOrNothing) {
  Run([this](cPlayground& dialog) {
    Prepare(dialog);
    Click(dialog, kIdcGenerate);

    services.saveAnswers.push_back(QString::fromStdString(Path("poem.wav")));
    Click(dialog, kIdcExportAudio);
    EXPECT_EQ(services.lastSuffix, "wav");
    EXPECT_THAT(services.lastFilter.toStdString(), StartsWith("WAV audio (*.wav)"));
    EXPECT_EQ(services.lastProposed.toStdString(), Path("poem.wav"));  // beside the text
    EXPECT_THAT(services.messages, IsEmpty());
    EXPECT_EQ(Text(dialog, kIdcStatus), "Ready writing audio file.");

    const struct {
      const char* name;
      const char* file;
      std::string message;
    } failures[] = {
        {"unknown format", "poem.mp3",
         "Unknown audio format: poem.mp3; the formats offered are .wav"},
        {"unwritable folder", "missing/poem.wav", "Error: Can't write audio file"},
    };
    for (const auto& failure : failures) {
      SCOPED_TRACE(failure.name);
      services.messages.clear();
      services.saveAnswers.push_back(QString::fromStdString(Path(failure.file)));
      Click(dialog, kIdcExportAudio);
      ASSERT_EQ(services.messages.size(), 1U);
      EXPECT_THAT(services.messages[0].toStdString(), StartsWith(failure.message));
    }
  });

  // The audio lasts as long as the music, and at most 2 seconds more while the last notes fade.
  const auto midi = MidiNoteSeconds(Path("poem.mid"));
  const auto wav = ReadWav(Path("poem.wav"), 1.0);
  ASSERT_FALSE(wav.contains("error")) << wav.dump();
  const double seconds = wav["frames"].get<double>() / wav["rate"].get<double>();
  EXPECT_GE(seconds, midi["length"].get<double>());
  EXPECT_LE(seconds, midi["length"].get<double>() + 2.0);
  EXPECT_GT(wav["rms"][0].get<double>(), 0.001);
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(dir.path().toStdString())) {
    files.push_back(entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  EXPECT_THAT(files, ElementsAre("poem.mid", "poem.txt", "poem.wav"));
}

TEST_F(ListeningTest, ACancelledExportLeavesNoFile) {
  // Long enough that the render is still busy when the cancel comes.
  text.clear();
  for (int i = 0; i < 100; ++i) {
    text += "Every word sings a long song. ";
  }
  std::ofstream(Path("poem.txt")) << text;
  Run([this](cPlayground& dialog) {
    Prepare(dialog);
    Click(dialog, kIdcGenerate);
    services.saveAnswers.push_back(QString::fromStdString(Path("poem.wav")));
    // The first thing the export's event loop does: press the progress dialog's cancel button.
    QTimer::singleShot(0, &dialog, [&dialog] {
      auto* progress = dialog.findChild<QProgressDialog*>();
      ASSERT_NE(progress, nullptr);
      auto* cancel = progress->findChild<QPushButton*>();
      ASSERT_NE(cancel, nullptr);
      cancel->click();
    });
    Click(dialog, kIdcExportAudio);
    EXPECT_THAT(services.messages, IsEmpty());
    EXPECT_EQ(Text(dialog, kIdcStatus), "Audio export cancelled.");
  });
  EXPECT_FALSE(fs::exists(Path("poem.wav")));
  for (const auto& entry : fs::directory_iterator(dir.path().toStdString())) {
    EXPECT_THAT(entry.path().filename().string(), ::testing::Not(StartsWith(".poem.wav")));
  }
}

TEST_F(ListeningTest, ClosingTheDialogWhileItExportsStopsTheExport) {
  // Long enough that the render is still busy when the close comes.
  text.clear();
  for (int i = 0; i < 300; ++i) {
    text += "Every word sings a long song. ";
  }
  std::ofstream(Path("poem.txt")) << text;
  cPlayground dialog(services);
  services.scripts.push_back([this](ModalDialog& modal) {
    auto& dialog = static_cast<cPlayground&>(modal);
    Prepare(dialog);
    Click(dialog, kIdcGenerate);
    services.saveAnswers.push_back(QString::fromStdString(Path("poem.wav")));
    // The first thing the export's wait does: close the dialog, as its close button would.
    QTimer::singleShot(0, &dialog, [&dialog] {
      EXPECT_NE(dialog.findChild<QProgressDialog*>(), nullptr);
      dialog.close();
    });
    Click(dialog, kIdcExportAudio);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(Text(dialog, kIdcStatus), "Audio export cancelled.");
  });
  EXPECT_EQ(dialog.DoModal(), kIdCancel);
  EXPECT_THAT(services.messages, IsEmpty());
  EXPECT_FALSE(fs::exists(Path("poem.wav")));
  for (const auto& entry : fs::directory_iterator(dir.path().toStdString())) {
    EXPECT_THAT(entry.path().filename().string(), ::testing::Not(StartsWith(".poem.wav")));
  }
}

// The progress of an export keeps no window from closing: OK, the one control left, stops it.
TEST_F(ListeningTest, OkWhileItExportsIsTheOneControlLeftAndStopsTheExport) {
  text.clear();
  for (int i = 0; i < 300; ++i) {
    text += "Every word sings a long song. ";
  }
  std::ofstream(Path("poem.txt")) << text;
  cPlayground dialog(services);
  services.scripts.push_back([this](ModalDialog& modal) {
    auto& dialog = static_cast<cPlayground&>(modal);
    Prepare(dialog);
    Click(dialog, kIdcGenerate);
    services.saveAnswers.push_back(QString::fromStdString(Path("poem.wav")));
    bool sawExport = false;
    QTimer::singleShot(0, &dialog, [&] {
      auto* progress = dialog.findChild<QProgressDialog*>();
      ASSERT_NE(progress, nullptr);
      sawExport = dialog.Listening().Exporting();
      EXPECT_FALSE(progress->isModal());
      EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
      for (const int id : {kIdcText, kIdcGenerate, kIdcAdd, kIdcLoad, kIdcTempo, kIdcPlay,
                           kIdcExportAudio, kIdcSoundFont}) {
        EXPECT_FALSE(dialog.GetDlgItem(id)->isEnabled()) << id;
      }
      EXPECT_TRUE(progress->findChild<QPushButton*>()->isEnabled());
      Click(dialog, kIdOk);
    });
    Click(dialog, kIdcExportAudio);
    EXPECT_TRUE(sawExport);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(Text(dialog, kIdcStatus), "Audio export cancelled.");
    EXPECT_TRUE(Enabled(dialog, kIdcPlay));
  });
  EXPECT_EQ(dialog.DoModal(), kIdOk);
  EXPECT_FALSE(fs::exists(Path("poem.wav")));
}

TEST_F(ListeningTest, AudioOfMoreThanTwoHoursIsRenderedOnlyWhenTheUserAgrees) {
  text += text + text + text;
  std::ofstream(Path("poem.txt")) << text;
  Run([this](cPlayground& dialog) {
    services.openAnswers.push_back(QString::fromStdString(Path("poem.txt")));
    Click(dialog, kIdcText);
    Add(dialog, kIdOk, [](ModalDialog& instrument) {
      SetText(instrument, kIdcNoteLength, QStringLiteral("10000"));
    });
    SetText(dialog, kIdcTempo, QStringLiteral("20"));  // 156 seconds a letter
    Click(dialog, kIdcGenerate);
    // More than two hours, told as hours.
    ASSERT_THAT(ShownLength(dialog).toStdString(),
                ::testing::MatchesRegex("[2-9]:[0-5][0-9]:[0-5][0-9]"));
    // The page embeds the audio: it asks the same.
    for (const auto& [button, file] :
         {std::pair{kIdcExportAudio, "poem.wav"}, std::pair{kIdcExportPage, "poem.html"}}) {
      SCOPED_TRACE(file);
      services.questions.clear();
      services.saveAnswers.push_back(QString::fromStdString(Path(file)));
      Click(dialog, button);  // the question is answered No
      ASSERT_EQ(services.questions.size(), 1U);
      // English throughout, with a decimal point; Enter says No.
      EXPECT_THAT(
          services.questions[0].toStdString(),
          ::testing::MatchesRegex("The audio would last up to [0-9:]+ \\([0-9]+\\.[0-9]+ "
                                  "[MG]B\\); the limits are 2 hours and the (free space|"
                                  "[0-9.]+ [kMG]?B free) where it goes. Render it anyway\\?"));
      EXPECT_FALSE(services.lastYesNoOptions.defaultYes);
      EXPECT_EQ(services.lastYesNoOptions.yesText, "&Yes");
      EXPECT_EQ(services.lastYesNoOptions.noText, "&No");
      EXPECT_EQ(Text(dialog, kIdcStatus), "Ready writing Midi file.");
    }
  });
  EXPECT_THAT(Files(), ElementsAre("poem.mid", "poem.txt"));
}

TEST_F(ListeningTest, ExportPageWritesTheTextAndItsMusicBesideTheTextOrNothing) {
  Run([this](cPlayground& dialog) {
    Prepare(dialog);
    Click(dialog, kIdcGenerate);

    services.saveAnswers.push_back(QString::fromStdString(Path("poem.html")));
    Click(dialog, kIdcExportPage);
    EXPECT_EQ(services.lastSuffix, "html");
    EXPECT_EQ(services.lastFilter, "Read-along page (*.html *.htm)");
    EXPECT_EQ(services.lastProposed.toStdString(), Path("poem.html"));  // beside the text
    EXPECT_THAT(services.messages, IsEmpty());
    EXPECT_EQ(Text(dialog, kIdcStatus), "Ready writing page file.");
    const std::string page = ReadAll(Path("poem.html"));
    ExpectWordsOnPage(page, {"Tonwrit", "plays", "Every", "word", "sings"});
    EXPECT_NE(page.find("<title>poem.txt</title>"), std::string::npos);

    // Settings changed since the file was written: it is written again first, and the page is
    // timed by that run (half the tempo, twice the time).
    const double lastStart = LastWordStart(page);
    ASSERT_GT(lastStart, 0.5);
    SetText(dialog, kIdcTempo, QStringLiteral("60"));
    services.saveAnswers.push_back(QString::fromStdString(Path("poem.html")));
    Click(dialog, kIdcExportPage);
    EXPECT_EQ(Text(dialog, kIdcStatus), "Ready writing page file.");
    EXPECT_NEAR(LastWordStart(ReadAll(Path("poem.html"))), 2 * lastStart, 0.002);

    const struct {
      const char* name;
      const char* file;
      const char* soundFont;
      std::string message;
    } failures[] = {
        {"unwritable folder", "missing/poem.html", "", "Error: Can't write page file"},
        {"chosen SoundFont gone", "other.html", "gone.sf2",
         "Error: Can't read SoundFont file " + Path("gone.sf2")},
        // As Export audio tells it: a chosen SoundFont that can't be loaded can't be read.
        {"chosen SoundFont broken", "other.html", "broken.sf2",
         "Error: Can't read SoundFont file " + Path("broken.sf2")},
    };
    std::ofstream(Path("broken.sf2"), std::ios::binary) << std::string("RIFF\x10\0\0\0sfbk", 12);
    for (const auto& failure : failures) {
      SCOPED_TRACE(failure.name);
      SetChosenSoundFont(*failure.soundFont == 0 ? QString()
                                                 : QString::fromStdString(Path(failure.soundFont)));
      services.messages.clear();
      services.saveAnswers.push_back(QString::fromStdString(Path(failure.file)));
      Click(dialog, kIdcExportPage);
      EXPECT_THAT(services.messages, ElementsAre(QString::fromStdString(failure.message)));
      EXPECT_NE(Text(dialog, kIdcStatus), "Ready writing page file.");
    }
    SetChosenSoundFont(QString());
  });
  // Nothing of a failed page is left, nor any scratch file of its audio.
  EXPECT_THAT(Files(), ElementsAre("broken.sf2", "poem.html", "poem.mid", "poem.txt"));
}

TEST_F(ListeningTest, ACancelledOrClosedPageExportLeavesNoFile) {
  LongText(300);
  // Cancel in the progress dialog, and the dialog's close, as its close button would.
  for (const bool closing : {false, true}) {
    SCOPED_TRACE(closing ? "closed" : "cancelled");
    cPlayground dialog(services);
    services.scripts.push_back([this, closing](ModalDialog& modal) {
      auto& dialog = static_cast<cPlayground&>(modal);
      Prepare(dialog);
      Click(dialog, kIdcGenerate);
      services.saveAnswers.push_back(QString::fromStdString(Path("poem.html")));
      // The first thing the export's wait does.
      QTimer::singleShot(0, &dialog, [&dialog, closing] {
        auto* progress = dialog.findChild<QProgressDialog*>();
        ASSERT_NE(progress, nullptr);
        EXPECT_EQ(progress->labelText(), "Write page file...");
        EXPECT_TRUE(dialog.Listening().Exporting());
        EXPECT_FALSE(dialog.GetDlgItem(kIdcExportPage)->isEnabled());
        if (closing) {
          dialog.close();
        } else {
          progress->findChild<QPushButton*>()->click();
        }
      });
      Click(dialog, kIdcExportPage);
      EXPECT_EQ(Text(dialog, kIdcStatus), "Page export cancelled.");
      if (!closing) {
        EXPECT_TRUE(Enabled(dialog, kIdcExportPage));
        Click(dialog, kIdOk);
      }
    });
    EXPECT_EQ(dialog.DoModal(), closing ? kIdCancel : kIdOk);
    EXPECT_THAT(services.messages, IsEmpty());
    EXPECT_THAT(Files(), ElementsAre("poem.mid", "poem.txt"));
    fs::remove(Path("poem.mid"));
  }
}

// The Notes window of a run writes the page of what it shows; closing it stops that.
TEST_F(ListeningTest, TheNotesWindowExportsThePageOfWhatItShows) {
  Run([this](cPlayground& dialog) {
    Prepare(dialog);
    Click(dialog, kIdcGenerate);
    Click(dialog, kIdcShowNotes);
    NotesWindow* notes = dialog.GetNotesWindow();
    ASSERT_NE(notes, nullptr);
    ASSERT_TRUE(test::WaitForEvent([&] { return !notes->Loading(); }));
    QPushButton* exportPage = notes->ExportPageButton();
    ASSERT_TRUE(exportPage->isEnabled());
    EXPECT_EQ(exportPage->text(), "&Export page...");

    services.saveAnswers.push_back(QString::fromStdString(Path("notes.html")));
    exportPage->click();
    EXPECT_EQ(services.lastSuffix, "html");
    EXPECT_EQ(services.lastProposed.toStdString(), Path("poem.html"));
    EXPECT_THAT(services.messages, IsEmpty());
    ExpectWordsOnPage(ReadAll(Path("notes.html")), {"Tonwrit", "plays", "Every", "word", "sings"});

    // Its messages are the dialog's; nothing of a failed page is left.
    services.saveAnswers.push_back(QString::fromStdString(Path("missing/notes.html")));
    notes->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(notes));
    QTest::keyClick(notes, Qt::Key_E, Qt::ControlModifier);
    EXPECT_THAT(services.messages, ElementsAre("Error: Can't write page file"));

    // A MIDI file without its text makes no page.
    const int asked = static_cast<int>(services.saveAnswers.size());
    notes->Open(QString::fromStdString(Path("poem.mid")));
    ASSERT_TRUE(test::WaitForEvent([&] { return !notes->Loading(); }));
    EXPECT_FALSE(exportPage->isEnabled());
    QTest::keyClick(notes, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(static_cast<int>(services.saveAnswers.size()), asked);
    notes->close();
  });
  EXPECT_THAT(Files(), ElementsAre("notes.html", "poem.mid", "poem.txt"));
}

// Closing the Notes window, or the dialog it belongs to, stops the window's page export.
TEST_F(ListeningTest, ClosingTheNotesWindowOrTheDialogStopsItsPageExport) {
  LongText(300);
  for (const bool dialogCloses : {false, true}) {
    SCOPED_TRACE(dialogCloses ? "dialog closed" : "window closed");
    cPlayground dialog(services);
    services.scripts.push_back([this, dialogCloses](ModalDialog& modal) {
      auto& dialog = static_cast<cPlayground&>(modal);
      Prepare(dialog);
      Click(dialog, kIdcGenerate);
      Click(dialog, kIdcShowNotes);
      NotesWindow* notes = dialog.GetNotesWindow();
      ASSERT_NE(notes, nullptr);
      ASSERT_TRUE(test::WaitForEvent([&] { return !notes->Loading(); }));
      services.saveAnswers.push_back(QString::fromStdString(Path("notes.html")));
      bool sawExport = false;
      QTimer::singleShot(0, notes, [&] {
        sawExport = notes->Exporting() && notes->findChild<QProgressDialog*>() != nullptr;
        EXPECT_FALSE(notes->Roll()->isEnabled());  // the window waits
        if (dialogCloses) {
          dialog.close();
        } else {
          notes->close();
        }
      });
      notes->ExportPageButton()->click();
      EXPECT_TRUE(sawExport);
      EXPECT_FALSE(notes->Exporting());
      EXPECT_TRUE(notes->Roll()->isEnabled());
      if (!dialogCloses) {
        Click(dialog, kIdOk);
      }
    });
    EXPECT_EQ(dialog.DoModal(), dialogCloses ? kIdCancel : kIdOk);
    EXPECT_THAT(services.messages, IsEmpty());
    EXPECT_THAT(Files(), ElementsAre("poem.mid", "poem.txt"));
    fs::remove(Path("poem.mid"));
  }
}

// From the same text and ensemble, the dialog's page and the Notes window's are the command
// line's: the same words, times, colours and contents.
TEST_F(ListeningTest, TheDesktopsPagesAreTheCommandLines) {
  fs::copy_file(TONWRIT_EXAMPLES_DIR "/band.json", Path("band.json"));
  // The poem's title and first stanza: two paragraphs, two sentences, every track.
  const std::string poem = ReadAll(TONWRIT_EXAMPLES_DIR "/poem.txt");
  std::ofstream(Path("poem.txt"), std::ios::binary) << poem.substr(0, poem.find("!\n") + 2);
  QProcess cli;
  cli.start(QStringLiteral(TONWRIT_CLI),
            {QString::fromStdString(Path("poem.txt")), QStringLiteral("-e"),
             QString::fromStdString(Path("band.json")), QStringLiteral("-o"),
             QString::fromStdString(Path("cli.mid")), QStringLiteral("--page"),
             QString::fromStdString(Path("cli.html"))});
  ASSERT_TRUE(cli.waitForFinished(-1));
  ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();

  Run([this](cPlayground& dialog) {
    services.openAnswers.push_back(QString::fromStdString(Path("band.json")));
    Click(dialog, kIdcLoad);
    services.openAnswers.push_back(QString::fromStdString(Path("poem.txt")));
    Click(dialog, kIdcText);
    Click(dialog, kIdcGenerate);
    services.saveAnswers.push_back(QString::fromStdString(Path("dialog.html")));
    Click(dialog, kIdcExportPage);
    Click(dialog, kIdcShowNotes);
    NotesWindow* notes = dialog.GetNotesWindow();
    ASSERT_NE(notes, nullptr);
    ASSERT_TRUE(test::WaitForEvent([&] { return !notes->Loading(); }));
    services.saveAnswers.push_back(QString::fromStdString(Path("notes.html")));
    notes->ExportPageButton()->click();
    notes->close();
  });
  EXPECT_THAT(services.messages, IsEmpty());
  const std::string expected = WithoutAudio(ReadAll(Path("cli.html")));
  ASSERT_NE(expected.find("<nav id=\"contents\""), std::string::npos);  // the markers' contents
  for (const char* page : {"dialog.html", "notes.html"}) {
    SCOPED_TRACE(page);
    EXPECT_TRUE(WithoutAudio(ReadAll(Path(page))) == expected);
  }
}

// The dialog's own "SoundFont..." chooses a file, or goes back to the lookup, and says which.
TEST_F(ListeningTest, TheDialogChoosesTheSoundFontToo) {
  std::ofstream(Path("mine.sf2"), std::ios::binary) << std::string("RIFF\x10\0\0\0sfbk", 12);
  Run([this](cPlayground& dialog) {
    auto* button = dialog.Item<QPushButton>(kIdcSoundFont);
    ASSERT_NE(button->menu(), nullptr);
    const QList<QAction*> actions = button->menu()->actions();
    ASSERT_EQ(actions.size(), 2);
    services.openAnswers.emplace_back(QString::fromStdString(Path("mine.sf2")));
    actions[0]->trigger();
    EXPECT_EQ(services.lastSuffix, "sf2");
    EXPECT_EQ(ChosenSoundFont().toStdString(), Path("mine.sf2"));
    EXPECT_EQ(dialog.GetDlgItem(kIdcPlay)->toolTip().toStdString(),
              "SoundFont: " + Path("mine.sf2"));
    // A cancelled choice keeps the file; the lookup is one entry away.
    actions[0]->trigger();
    EXPECT_EQ(services.lastStart.toStdString(), Path("mine.sf2"));
    EXPECT_EQ(ChosenSoundFont().toStdString(), Path("mine.sf2"));
    actions[1]->trigger();
    EXPECT_EQ(ChosenSoundFont(), "");
    EXPECT_NE(dialog.GetDlgItem(kIdcPlay)->toolTip().toStdString(),
              "SoundFont: " + Path("mine.sf2"));
  });
}

TEST_F(ListeningTest, TheFrameChoosesTheSoundFontAndShowsWhichIsUsed) {
  std::ofstream(Path("mine.sf2"), std::ios::binary) << std::string("RIFF\x10\0\0\0sfbk", 12);
  CTonwritApp app(services);
  ASSERT_TRUE(app.InitInstance({QString::fromStdString(Path("poem.txt"))}));
  CMainFrame* frame = app.GetMainWnd();
  QMenu* fileMenu = frame->menuBar()->actions()[0]->menu();
  QMenu* soundFontMenu = nullptr;
  for (QAction* action : fileMenu->actions()) {
    if (action->text() == "&SoundFont") {
      soundFontMenu = action->menu();
    }
  }
  ASSERT_NE(soundFontMenu, nullptr);
  auto entries = [soundFontMenu] {
    std::vector<std::string> texts;
    for (const QAction* action : soundFontMenu->actions()) {
      texts.push_back(action->isSeparator() ? "-"
                      : action->isChecked() ? "[x] " + action->text().toStdString()
                                            : action->text().toStdString());
    }
    return texts;
  };
  const std::string automatic = audio::FindSoundFont("").path;
  const std::string found =
      automatic.empty() ? "Keine SoundFont gefunden" : "Verwendet: " + automatic;
  EXPECT_THAT(entries(), ElementsAre(found, "-", "[x] &Automatisch", "&Datei wählen..."));

  services.openAnswers.push_back(QString::fromStdString(Path("mine.sf2")));
  frame->Command(kIdSoundFontChoose)->trigger();
  EXPECT_EQ(services.lastFilter, "SoundFont (*.sf2)");
  EXPECT_EQ(ChosenSoundFont().toStdString(), Path("mine.sf2"));
  EXPECT_THAT(entries(), ElementsAre("Verwendet: " + Path("mine.sf2"), "-", "&Automatisch",
                                     "[x] &Datei wählen..."));

  // A cancelled choice keeps the file; a file that is no SoundFont, or gone, stays the one in
  // use and is marked (Play says it can't be read); the lookup's file does not stand in for it.
  services.openAnswers.push_back(std::nullopt);
  frame->Command(kIdSoundFontChoose)->trigger();
  EXPECT_EQ(ChosenSoundFont().toStdString(), Path("mine.sf2"));
  std::ofstream(Path("mine.sf2")) << "a text now";
  frame->UpdateSoundFontMenu();
  EXPECT_EQ(entries()[0],
            "Verwendet: " + Path("mine.sf2") + " (die gewählte Datei ist keine SoundFont)");
  fs::remove(Path("mine.sf2"));
  frame->UpdateSoundFontMenu();
  EXPECT_EQ(entries()[0], "Verwendet: " + Path("mine.sf2") + " (die gewählte Datei fehlt)");

  frame->Command(kIdSoundFontAutomatic)->trigger();
  EXPECT_EQ(ChosenSoundFont(), "");
  EXPECT_THAT(entries(), ElementsAre(found, "-", "[x] &Automatisch", "&Datei wählen..."));
}

}  // namespace
}  // namespace tonwrit::test
