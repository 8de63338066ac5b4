// The Notes window as a player: what "Play" sounds for a selection, solo and mute, playing into
// FluidSynth's file driver, looping, its keys, and one music at a time with the main dialog.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QCheckBox>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "conversion/playground.h"
#include "fake_ui_services.h"
#include "file_size_limit.h"
#include "midi/read/smf_reader.h"
#include "playground_fixture.h"
#include "ui/notes_player.h"
#include "ui/notes_window.h"
#include "ui/playground_dlg.h"
#include "ui/resources.h"
#include "ui/roll_widget.h"
#include "ui/text_pane.h"
#include "wait_for_event.h"
#include "wav_reader.h"
#include "waves_run.h"

namespace tonwrit::test {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// A run of two instruments ("filtered" plays only the e and the word "sea", "all" plays every
// character), shown in the window; the SoundFont setting lives in the test's own folder.
class NotesPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid() && settingsDir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    textPath = dir.filePath(QStringLiteral("waves.txt"));
    ASSERT_NO_FATAL_FAILURE(RunWaves(playground, surface, textPath.toStdString(), kToWordEnd));
    midiPath = QString::fromStdString(playground.GetMidiPath());
    Open(midiPath);
    window.resize(1000, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  void Open(const QString& path) {
    std::vector<TokenStarts> starts;
    for (const TrackSummary& track : playground.GetLastTracks())
      starts.push_back(track.tokenStarts);
    window.OpenRun(path, textPath, std::move(starts));
    ASSERT_TRUE(WaitForEvent([&] { return !window.Loading(); }));
  }

  [[nodiscard]] const RollModel& Model() const { return *window.Roll()->Model(); }

  [[nodiscard]] std::size_t TrackNamed(const std::string& name) const {
    for (std::size_t t = 0; t < Model().TrackCount(); ++t) {
      if (Model().Track(t).name == name)
        return t;
    }
    ADD_FAILURE() << "no track " << name;
    return 0;
  }

  // The notes of each track starting in [from, to), moved by shift, as the excerpt should hold.
  [[nodiscard]] std::vector<std::vector<SmfNote>> Expected(
      const std::vector<std::optional<TickRange>>& ranges, std::uint32_t shift) const {
    std::vector<std::vector<SmfNote>> tracks(Model().TrackCount());
    for (std::size_t t = 0; t < tracks.size(); ++t) {
      std::vector<SmfNote> notes;
      Model().NotesIn(t, 0, Model().EndTick() + 1, notes);
      for (SmfNote note : notes) {
        if (t < ranges.size() && ranges[t] && ranges[t]->Holds(note.start)) {
          note.start -= shift;
          tracks[t].push_back(note);
        }
      }
    }
    return tracks;
  }

  // The notes of each track of what "Play" would sound now.
  [[nodiscard]] std::vector<std::vector<SmfNote>> Played(std::uint32_t* start = nullptr) const {
    const SmfExcerpt excerpt = window.PlayExcerpt();
    if (start != nullptr)
      *start = excerpt.startTick;
    SmfContent read;
    EXPECT_TRUE(ReadSmf(excerpt.midi, read).ok());
    std::vector<std::vector<SmfNote>> tracks;
    for (const SmfTrack& track : read.tracks)
      tracks.push_back(track.notes);
    return tracks;
  }

  // The first word "sea": its notes stand out in every track, as selecting it in the text
  // makes them.
  void ChooseSea() {
    const std::string text = kWavesText;
    const auto& spans = window.Link().Spans();
    std::size_t token = 0;
    while (token < spans.size() && text.substr(spans[token].offset, spans[token].length) != "sea")
      ++token;
    ASSERT_LT(token, spans.size());
    std::vector<std::optional<TickRange>> chosen;
    for (std::size_t t = 0; t < Model().TrackCount(); ++t)
      chosen.push_back(window.Link().TicksOf(t, token, token));
    window.Roll()->SetChosen(std::move(chosen));
  }

  [[nodiscard]] QCheckBox* LoopBox() const {
    for (QCheckBox* box : window.findChildren<QCheckBox*>()) {
      if (box->text() == QStringLiteral("&Loop"))
        return box;
    }
    ADD_FAILURE() << "no Loop";
    return nullptr;
  }

  [[nodiscard]] std::string Path(const char* name) const {
    return dir.filePath(QString::fromUtf8(name)).toStdString();
  }

  QTemporaryDir dir;
  QTemporaryDir settingsDir;
  QString textPath;
  QString midiPath;
  Playground playground;
  QuietSurface surface;
  NotesWindow window;
};

TEST_F(NotesPlayerTest, PlaySoundsTheChosenNotesOfTheTracksHeard) {
  const std::size_t filtered = TrackNamed("filtered");
  const std::size_t all = TrackNamed("all");
  const std::uint32_t end = Model().EndTick() + 1;
  std::uint32_t start = 0;

  // Nothing chosen: everything from the start.
  const std::vector<std::optional<TickRange>> whole(Model().TrackCount(), TickRange{0, end});
  EXPECT_EQ(Played(&start), Expected(whole, 0));
  EXPECT_EQ(start, 0U);

  // The word "sea": each track its own stretch, the music from its first note on; a note keeps
  // its length.
  ChooseSea();
  std::vector<std::optional<TickRange>> chosen = window.Roll()->Style().chosen;
  ASSERT_TRUE(chosen[filtered] && chosen[all]);
  const std::uint32_t first = std::min(chosen[filtered]->from, chosen[all]->from);
  EXPECT_EQ(Played(&start), Expected(chosen, first));
  EXPECT_EQ(start, first);
  EXPECT_FALSE(Played()[filtered].empty());

  // Solo and mute: with a solo only the soloed tracks sound; a muted one never does.
  struct Case {
    const char* name;
    bool soloFiltered, muteFiltered, soloAll, muteAll;
    bool filteredSounds, allSounds;
  };
  const Case cases[] = {
      {"solo filtered", true, false, false, false, true, false},
      {"mute filtered", false, true, false, false, false, true},
      {"solo both, mute all", true, false, true, true, true, false},
      {"mute both", false, true, false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window.SoloButton(filtered)->setChecked(c.soloFiltered);
    window.MuteButton(filtered)->setChecked(c.muteFiltered);
    window.SoloButton(all)->setChecked(c.soloAll);
    window.MuteButton(all)->setChecked(c.muteAll);
    std::vector<std::optional<TickRange>> heard = chosen;
    if (!c.filteredSounds)
      heard[filtered].reset();
    if (!c.allSounds)
      heard[all].reset();
    if (!c.filteredSounds && !c.allSounds) {
      EXPECT_TRUE(window.PlayExcerpt().midi.empty());  // "Play" then plays nothing
      continue;
    }
    std::uint32_t shift = end;
    for (const auto& range : heard)
      shift = range ? std::min(shift, range->from) : shift;
    EXPECT_EQ(Played(), Expected(heard, shift));
  }
  for (QAbstractButton* button : {window.SoloButton(filtered), window.MuteButton(filtered),
                                  window.SoloButton(all), window.MuteButton(all)})
    button->setChecked(false);

  // A span dragged on the ruler wins over the chosen words: every track's notes that start in it.
  const TickRange span{chosen[all]->from, chosen[all]->to};
  window.Roll()->SetSelectedSpan(span);
  const std::vector<std::optional<TickRange>> spanned(Model().TrackCount(), span);
  std::vector<std::vector<SmfNote>> inSpan = Expected(spanned, 0);
  std::uint32_t firstInSpan = end;
  for (const auto& track : inSpan)
    firstInSpan = track.empty() ? firstInSpan : std::min(firstInSpan, track.front().start);
  EXPECT_EQ(Played(&start), Expected(spanned, firstInSpan));
  EXPECT_EQ(start, firstInSpan);
  window.Roll()->SetSelectedSpan(std::nullopt);

  // Nothing chosen, the cursor within the music: from there on.
  window.Roll()->SetChosen({});
  window.SetPlaybackSeconds(Model().SecondsAt(chosen[all]->from));
  ASSERT_TRUE(window.Roll()->CursorTick().has_value());
  const std::uint32_t cursor = *window.Roll()->CursorTick();
  const std::vector<std::optional<TickRange>> rest(Model().TrackCount(), TickRange{cursor, end});
  std::vector<std::vector<SmfNote>> expected = Expected(rest, 0);
  std::uint32_t firstRest = end;
  for (const auto& track : expected)
    firstRest = track.empty() ? firstRest : std::min(firstRest, track.front().start);
  EXPECT_EQ(Played(&start), Expected(rest, firstRest));
  EXPECT_EQ(start, firstRest);
}

// Space in the roll plays into the file driver and stops; the cursor follows the music, and the
// file holds sound as Python's wave module reads it. Closing the window ends the music.
TEST_F(NotesPlayerTest, SpacePlaysAndStopsAndClosingEndsTheMusic) {
  window.SetAudioOutput({"file"}, Path("played.wav"));
  const QSignalSpy started(&window, &NotesWindow::PlaybackStarted);
  const QSignalSpy moved(&window.Player(), &NotesPlayer::Moved);
  const QSignalSpy failed(&window, &NotesWindow::Failed);
  QTest::keyClick(window.Roll(), Qt::Key_Space);
  ASSERT_THAT(failed, IsEmpty());
  EXPECT_EQ(started.count(), 1);
  EXPECT_TRUE(window.Player().Playing());
  ASSERT_TRUE(WaitForEvent([&] { return moved.count() >= 3; }));
  EXPECT_TRUE(window.Roll()->CursorTick().has_value());

  QTest::keyClick(window.TextPane(), Qt::Key_Space);
  EXPECT_FALSE(window.Player().Playing());
  EXPECT_FALSE(window.Roll()->CursorTick().has_value());
  const nlohmann::json wav = ReadWav(Path("played.wav"), 0.05);
  ASSERT_FALSE(wav.contains("error")) << wav.dump();
  EXPECT_GT(wav["frames"].get<long>(), 0);
  double loudest = 0;
  for (const auto& rms : wav["rms"])
    loudest = std::max(loudest, rms.get<double>());
  EXPECT_GT(loudest, 0.0);

  window.Play();
  ASSERT_TRUE(window.Player().Playing());
  window.close();
  EXPECT_FALSE(window.Player().Playing());
}

// In a window just opened Space plays and then stops, and each letter of the window's
// buttons is its own.
TEST_F(NotesPlayerTest, AFreshWindowsSpacePlaysAndStopsAndItsLettersAreUnique) {
  NotesWindow fresh;
  fresh.SetAudioOutput({"file"}, Path("fresh.wav"));
  fresh.OpenRun(midiPath, textPath, {});
  ASSERT_TRUE(WaitForEvent([&] { return !fresh.Loading(); }));
  fresh.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh));
  ASSERT_NE(fresh.focusWidget(), nullptr);
  EXPECT_EQ(fresh.focusWidget(), fresh.Roll()) << fresh.focusWidget()->metaObject()->className();
  QTest::keyClick(fresh.focusWidget(), Qt::Key_Space);
  EXPECT_TRUE(fresh.Player().Playing());
  QTest::keyClick(fresh.focusWidget(), Qt::Key_Space);
  EXPECT_FALSE(fresh.Player().Playing());

  std::vector<QChar> letters;
  for (const QAbstractButton* button : fresh.findChildren<QAbstractButton*>()) {
    const QString label = button->text();
    const qsizetype at = label.indexOf(QLatin1Char('&'));
    if (at >= 0 && at + 1 < label.size() && label[at + 1] != QLatin1Char('&'))
      letters.push_back(label[at + 1].toLower());
  }
  std::vector<QChar> sorted = letters;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end())
      << QString(letters.data(), static_cast<qsizetype>(letters.size())).toStdString();
}

TEST_F(NotesPlayerTest, EscapeAndCtrlWCloseTheWindow) {
  struct Case {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool inText;
  };
  const Case cases[] = {
      {"Escape in the roll", Qt::Key_Escape, Qt::NoModifier, false},
      {"Escape in the text", Qt::Key_Escape, Qt::NoModifier, true},
      {"Ctrl+W in the roll", Qt::Key_W, Qt::ControlModifier, false},
      {"Ctrl+W in the text", Qt::Key_W, Qt::ControlModifier, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWidget* target = c.inText ? static_cast<QWidget*>(window.TextPane()) : window.Roll();
    QTest::keyClick(target, c.key, c.modifiers);
    EXPECT_FALSE(window.isVisible());
  }
}

// "Loop" plays the chosen word again and again, until "Stop".
TEST_F(NotesPlayerTest, LoopPlaysTheSelectionAgain) {
  window.SetAudioOutput({"file"}, Path("looped.wav"));
  ChooseSea();
  LoopBox()->setChecked(true);
  const QSignalSpy looped(&window, &NotesWindow::Looped);
  window.Play();
  ASSERT_TRUE(window.Player().Playing());
  ASSERT_TRUE(WaitForEvent([&] { return looped.count() >= 2; }));
  EXPECT_TRUE(window.Player().Playing());
  window.StopPlayback();
  EXPECT_FALSE(window.Player().Playing());
  EXPECT_EQ(looped.count(), 2);

  // Without it, the music ends by itself.
  LoopBox()->setChecked(false);
  const QSignalSpy ended(&window.Player(), &NotesPlayer::Ended);
  window.Play();
  ASSERT_TRUE(WaitForEvent([&] { return ended.count() == 1; }));
  EXPECT_EQ(ended.value(0).value(0).toBool(), true);
  EXPECT_EQ(looped.count(), 2);
  EXPECT_FALSE(window.Roll()->CursorTick().has_value());
}

// An audio output that gives out (the file driver's on a full disk) ends the music with its
// message, and the loop does not start it again.
TEST_F(NotesPlayerTest, AnOutputThatGivesOutEndsTheMusicWithItsMessage) {
  window.SetAudioOutput({"file"}, Path("full.wav"));
  ChooseSea();
  LoopBox()->setChecked(true);
  const QSignalSpy looped(&window, &NotesWindow::Looped);
  const QSignalSpy ended(&window.Player(), &NotesPlayer::Ended);
  const QSignalSpy failed(&window.Player(), &NotesPlayer::Failed);
  {
    const FileSizeLimit full(64 * 1024);
    window.Play();
    ASSERT_TRUE(window.Player().Playing());
    ASSERT_TRUE(WaitForEvent([&] { return ended.count() == 1; }));
  }
  EXPECT_EQ(ended.value(0).value(0).toBool(), false);
  ASSERT_EQ(failed.count(), 1);
  EXPECT_EQ(failed.value(0).value(0).toString(),
            QStringLiteral("The audio output stopped: file: Audio file write error: System error "
                           ": File too large."));
  EXPECT_EQ(looped.count(), 0);
  EXPECT_FALSE(window.Player().Playing());
  EXPECT_FALSE(window.Roll()->CursorTick().has_value());

  // With room again, it plays.
  window.SetAudioOutput({"file"}, Path("room.wav"));
  window.Play();
  EXPECT_TRUE(window.Player().Playing());
  window.StopPlayback();
  EXPECT_EQ(failed.count(), 1);
}

// Solo or mute while the music plays starts it again from where it is, with the change heard.
TEST_F(NotesPlayerTest, SoloWhilePlayingStartsAgainFromThePosition) {
  window.SetAudioOutput({"file"}, Path("played.wav"));
  const QSignalSpy started(&window, &NotesWindow::PlaybackStarted);
  const QSignalSpy moved(&window.Player(), &NotesPlayer::Moved);
  window.Play();
  ASSERT_TRUE(WaitForEvent([&] { return moved.count() >= 3; }));
  window.SoloButton(TrackNamed("all"))->setChecked(true);
  EXPECT_EQ(started.count(), 2);
  EXPECT_TRUE(window.Player().Playing());
  window.StopPlayback();
  window.SoloButton(TrackNamed("all"))->setChecked(false);
  EXPECT_EQ(started.count(), 2);  // not playing: nothing starts
}

// A reload of the same file keeps hidden, soloed and muted tracks by name; another file starts
// afresh. The swatch is the roll's colour.
TEST_F(NotesPlayerTest, AReloadOfTheSameFileKeepsTheLegend) {
  const std::size_t filtered = TrackNamed("filtered");
  const std::size_t all = TrackNamed("all");
  window.LegendEntry(all)->setChecked(false);
  window.SoloButton(filtered)->setChecked(true);
  window.MuteButton(all)->setChecked(true);
  Open(midiPath);
  EXPECT_FALSE(window.LegendEntry(all)->isChecked());
  EXPECT_TRUE(window.Roll()->TrackHidden(all));
  EXPECT_TRUE(window.LegendEntry(filtered)->isChecked());
  EXPECT_TRUE(window.SoloButton(filtered)->isChecked());
  EXPECT_FALSE(window.MuteButton(filtered)->isChecked());
  EXPECT_TRUE(window.MuteButton(all)->isChecked());
  EXPECT_FALSE(window.SoloButton(all)->isChecked());

  const QString other = dir.filePath(QStringLiteral("other.mid"));
  ASSERT_TRUE(QFile::copy(midiPath, other));
  Open(other);
  EXPECT_TRUE(window.LegendEntry(all)->isChecked());
  EXPECT_FALSE(window.Roll()->TrackHidden(all));
  EXPECT_FALSE(window.SoloButton(filtered)->isChecked());
  EXPECT_FALSE(window.MuteButton(all)->isChecked());
  const QImage swatch = window.LegendEntry(all)->icon().pixmap(4, 4).toImage();
  EXPECT_EQ(swatch.pixel(1, 1), window.Roll()->Style().trackColours[all]);
}

// One music at a time: the main dialog's "Play" ends the Notes window's, and the other way.
class NotesAndMainDialogTest : public PlaygroundDlgTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid() && settingsDir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    std::ofstream(Path("poem.txt")) << "Tonwrit plays. Every word sings!";
  }
  [[nodiscard]] std::string Path(const char* name) const {
    return dir.filePath(QString::fromUtf8(name)).toStdString();
  }
  QTemporaryDir dir;
  QTemporaryDir settingsDir;
};

TEST_F(NotesAndMainDialogTest, EachPlayerEndsTheOthersMusic) {
  Run([this](cPlayground& dialog) {
    services.openAnswers.push_back(QString::fromStdString(Path("poem.txt")));
    Click(dialog, kIdcText);
    Add(dialog);
    Click(dialog, kIdcGenerate);
    Click(dialog, kIdcShowNotes);
    NotesWindow* notes = dialog.GetNotesWindow();
    ASSERT_NE(notes, nullptr);
    ASSERT_TRUE(WaitForEvent([&] { return !notes->Loading(); }));
    dialog.SetAudioOutput({"file"}, Path("main.wav"));
    notes->SetAudioOutput({"file"}, Path("notes.wav"));

    notes->Play();
    ASSERT_TRUE(notes->Player().Playing());
    const QSignalSpy moved(&dialog, &cPlayground::PlaybackMoved);
    Click(dialog, kIdcPlay);
    EXPECT_TRUE(dialog.GetPlaybackPosition());
    EXPECT_FALSE(notes->Player().Playing());
    // The cursor is the main dialog's music's now.
    ASSERT_TRUE(WaitForEvent([&] { return moved.count() >= 2; }));
    EXPECT_TRUE(notes->Roll()->CursorTick().has_value());

    notes->Play();
    EXPECT_TRUE(notes->Player().Playing());
    EXPECT_FALSE(dialog.GetPlaybackPosition());
    notes->StopPlayback();
    EXPECT_THAT(services.messages, IsEmpty());
  });
}

}  // namespace
}  // namespace tonwrit::test
