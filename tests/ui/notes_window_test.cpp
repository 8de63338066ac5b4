// The Notes window: the piano roll linked to the text, driven as a user drives it.
#include "ui/notes_window.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "conversion/playground.h"
#include "crafted_smf.h"
#include "fake_ui_services.h"
#include "ui/roll_widget.h"
#include "ui/text_pane.h"
#include "ui/tonwrit_app.h"
#include "wait_for_event.h"
#include "waves_run.h"

namespace tonwrit::test {
namespace {

// Two instruments, one with a filter that plays only the e and the word "sea", converted with
// the link recorded, and shown in the window.
class NotesWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    const QString textPath = dir.filePath(QStringLiteral("waves.txt"));
    ASSERT_NO_FATAL_FAILURE(RunWaves(playground, surface, textPath.toStdString(), kToNextChar));

    std::vector<TokenStarts> starts;
    for (const TrackSummary& track : playground.GetLastTracks())
      starts.push_back(track.tokenStarts);
    const QSignalSpy failed(&window, &NotesWindow::Failed);
    window.OpenRun(QString::fromStdString(playground.GetMidiPath()), textPath, std::move(starts));
    ASSERT_TRUE(test::WaitForEvent([&] { return !window.Loading(); }));
    ASSERT_EQ(failed.count(), 0) << failed.value(0).value(0).toString().toStdString();
    window.resize(1000, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  [[nodiscard]] std::size_t TrackNamed(const std::string& name) const {
    const RollModel& model = *window.Roll()->Model();
    for (std::size_t t = 0; t < model.TrackCount(); ++t) {
      if (model.Track(t).name == name)
        return t;
    }
    ADD_FAILURE() << "no track " << name;
    return 0;
  }

  [[nodiscard]] std::vector<SmfNote> Notes(std::size_t track) const {
    const RollModel& model = *window.Roll()->Model();
    std::vector<SmfNote> notes;
    model.NotesIn(track, 0, model.EndTick() + 1, notes);
    return notes;
  }

  // The notes of each track that stand out now.
  [[nodiscard]] std::vector<int> ChosenCounts() const {
    const RollWidget& roll = *window.Roll();
    std::vector<int> counts;
    for (std::size_t t = 0; t < roll.Model()->TrackCount(); ++t) {
      int count = 0;
      const auto& chosen = roll.Style().chosen;
      for (const SmfNote& note : Notes(t)) {
        if (t < chosen.size() && chosen[t] && chosen[t]->Holds(note.start))
          ++count;
      }
      counts.push_back(count);
    }
    return counts;
  }

  void Select(int from, int to) { window.TextPane()->Select(from, to); }

  QTemporaryDir dir;
  Playground playground;
  QuietSurface surface;
  NotesWindow window;
};

TEST_F(NotesWindowTest, OpensWithTheFilesNameTheTextAndALegendEntryPerTrack) {
  EXPECT_EQ(window.windowTitle(), "Notes - waves.mid");
  EXPECT_EQ(window.TextPane()->Bytes(), kWavesText);
  ASSERT_NE(window.LegendEntry(1), nullptr);
  EXPECT_EQ(window.LegendEntry(TrackNamed("all"))->text(), "all");
  EXPECT_EQ(window.LegendEntry(2), nullptr);
}

TEST_F(NotesWindowTest, ClickingANoteSelectsTheTokenThatPlayedIt) {
  const std::size_t filtered = TrackNamed("filtered");
  const std::size_t all = TrackNamed("all");
  struct Case {
    std::size_t track;
    std::size_t note;
    const char* token;
  };
  // filtered: "Waves" plays its e, "see" two, "the" one, "sea" whole; all: every character.
  const Case cases[] = {
      {filtered, 0, "Waves"}, {filtered, 1, "see"}, {filtered, 4, "sea"}, {all, 0, "Waves"},
      {all, 5, "see"},        {all, 14, "."},       {all, 17, "Green"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    RollWidget& roll = *window.Roll();
    // Bring the note into view, then click its middle.
    const SmfNote note = Notes(c.track)[c.note];
    roll.SetHorizontalPosition(static_cast<int>(note.start / roll.TicksPerPixel()) - 50);
    QTest::mouseClick(&roll, Qt::LeftButton, Qt::NoModifier, roll.NoteCentre(note));
    EXPECT_EQ(window.TextPane()->SelectedBytes(), c.token);
  }
}

TEST_F(NotesWindowTest, SelectingTextMakesEveryNoteItProducedStandOut) {
  const std::size_t filtered = TrackNamed("filtered");
  const std::size_t all = TrackNamed("all");
  struct Case {
    const char* name;
    int from, to;
    int filteredNotes, allNotes;
  };
  const Case cases[] = {
      {"a word", 6, 9, 2, 3},                  // see
      {"part of a word", 14, 15, 3, 3},        // s of sea: the whole word's notes
      {"across two sentences", 13, 25, 5, 9},  // sea. Green
      {"only a space", 5, 6, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Select(c.from, c.to);
    const std::vector<int> counts = ChosenCounts();
    EXPECT_EQ(counts[filtered], c.filteredNotes);
    EXPECT_EQ(counts[all], c.allNotes);
  }
  Select(0, 0);
  EXPECT_EQ(ChosenCounts(), std::vector<int>(2, 0));
}

// Ctrl+Down and Ctrl+Up anywhere, N and P in the roll or the text, step through the text's
// sentences: each selected makes its notes stand out as selecting it by hand does.
TEST_F(NotesWindowTest, SentenceKeysSelectTheNextAndThePreviousSentence) {
  const std::string_view text = kWavesText;
  const auto first = static_cast<int>(text.find('.') + 1);
  const auto second = static_cast<int>(text.find('G'));
  Select(0, first);
  const std::vector<int> firstNotes = ChosenCounts();
  Select(second, static_cast<int>(text.find('!') + 1));
  const std::vector<int> secondNotes = ChosenCounts();
  ASSERT_NE(firstNotes, secondNotes);
  Select(0, 0);

  struct Step {
    QWidget* where;
    QKeyCombination keys;
    const char* sentence;
  };
  QWidget* roll = window.Roll();
  QWidget* pane = window.TextPane();
  const Step steps[] = {
      {roll, Qt::CTRL | Qt::Key_Down, "Waves see the sea."},
      {pane, Qt::CTRL | Qt::Key_Down, "Green sea!"},
      {roll, Qt::CTRL | Qt::Key_Down, "Green sea!"},  // the last stays
      {pane, QKeyCombination(Qt::Key_P), "Waves see the sea."},
      {roll, QKeyCombination(Qt::Key_N), "Green sea!"},
      {roll, QKeyCombination(Qt::Key_P), "Waves see the sea."},
      {pane, Qt::CTRL | Qt::Key_Up, "Waves see the sea."},  // the first stays
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.sentence);
    step.where->setFocus();
    QTest::keyClick(step.where, step.keys.key(), step.keys.keyboardModifiers());
    const std::string_view selected = window.TextPane()->SelectedBytes();
    EXPECT_EQ(selected, step.sentence);
    EXPECT_EQ(ChosenCounts(), selected.front() == 'W' ? firstNotes : secondNotes);
  }
  // From a caret inside a sentence: the next one, and the one before.
  Select(8, 8);
  QTest::keyClick(pane, Qt::Key_N);
  EXPECT_EQ(window.TextPane()->SelectedBytes(), "Green sea!");
  Select(second + 2, second + 2);
  QTest::keyClick(pane, Qt::Key_P);
  EXPECT_EQ(window.TextPane()->SelectedBytes(), "Waves see the sea.");
  window.SelectTextRange(second, second + 5);
  EXPECT_EQ(window.TextPane()->SelectedBytes(), "Green");
}

TEST_F(NotesWindowTest, AHiddenTrackIsNotDrawnAndCannotBeClicked) {
  RollWidget& roll = *window.Roll();
  const std::size_t all = TrackNamed("all");
  const SmfNote note = Notes(all)[0];
  // The upper half of the row: the lower one may show a note beneath.
  const QPoint centre = roll.NoteCentre(note) - QPoint(0, roll.View().rowHeight / 2);
  const QRgb colour = NoteShade(roll.TrackColour(all), note.velocity);
  EXPECT_EQ(roll.grab().toImage().pixel(centre), colour);
  window.LegendEntry(all)->setChecked(false);
  EXPECT_NE(roll.grab().toImage().pixel(centre), colour);
  const std::optional<NoteHit> hit = roll.NoteAt(centre);
  EXPECT_TRUE(!hit || hit->track != all);
  window.LegendEntry(all)->setChecked(true);
  EXPECT_EQ(roll.grab().toImage().pixel(centre), colour);
}

// Generating again shows the new file where the roll was; another file starts over.
TEST_F(NotesWindowTest, ReadingTheSameFileAgainKeepsTheView) {
  RollWidget& roll = *window.Roll();
  const std::size_t all = TrackNamed("all");
  roll.ZoomAt(roll.RollArea().left(), 4);
  roll.SetHorizontalPosition(50);
  roll.ZoomRows(2);
  window.LegendEntry(all)->setChecked(false);
  const double ticksPerPixel = roll.TicksPerPixel();
  const double firstTick = roll.FirstTick();
  const int scrollY = roll.ScrollY();
  const QString path = QString::fromStdString(playground.GetMidiPath());
  const auto reopen = [&](const QString& midiPath) {
    window.OpenRun(midiPath, dir.filePath(QStringLiteral("waves.txt")), {});
    ASSERT_TRUE(test::WaitForEvent([&] { return !window.Loading(); }));
  };
  reopen(path);
  EXPECT_EQ(roll.TicksPerPixel(), ticksPerPixel);
  EXPECT_EQ(roll.FirstTick(), firstTick);
  EXPECT_EQ(roll.ScrollY(), scrollY);
  EXPECT_TRUE(roll.TrackHidden(all));
  EXPECT_FALSE(window.LegendEntry(all)->isChecked());

  const QString other = dir.filePath(QStringLiteral("other.mid"));
  ASSERT_TRUE(QFile::copy(path, other));
  reopen(other);
  EXPECT_EQ(roll.FirstTick(), 0);
  EXPECT_FALSE(roll.TrackHidden(all));
  EXPECT_TRUE(window.LegendEntry(all)->isChecked());
}

TEST_F(NotesWindowTest, ZoomKeepsThePointUnderTheMouseFixed) {
  RollWidget& roll = *window.Roll();
  roll.SetHorizontalPosition(200);
  const int x = roll.RollArea().left() + 300;
  const double before = roll.FirstTick() + 300 * roll.TicksPerPixel();
  for (const int delta : {120, 240, -360, -120}) {
    SCOPED_TRACE(delta);
    const double zoom = roll.TicksPerPixel();
    QWheelEvent wheel(QPointF(x, 100), roll.mapToGlobal(QPointF(x, 100)), QPoint(),
                      QPoint(0, delta), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(&roll, &wheel);
    EXPECT_NE(roll.TicksPerPixel(), zoom);
    EXPECT_NEAR(roll.FirstTick() + 300 * roll.TicksPerPixel(), before, 1e-6);
  }
  // The keys zoom about the middle.
  const double zoom = roll.TicksPerPixel();
  QTest::keyClick(&roll, Qt::Key_Plus);
  EXPECT_LT(roll.TicksPerPixel(), zoom);
}

TEST(NotesWindow, AMalformedFileIsNamedWithWhatIsWrongAndWhere) {
  const QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("cut.mid"));
  std::ofstream(path.toStdString(), std::ios::binary)
      << std::string("MThd\0\0\0\6\0\1\0\1\0\xC0MTrk\0\0\0\x09\0\xFF\x2F\0", 26);
  NotesWindow window;
  const QSignalSpy failed(&window, &NotesWindow::Failed);
  window.Open(path);
  window.show();
  ASSERT_TRUE(test::WaitForEvent([&] { return !window.Loading(); }));
  ASSERT_EQ(failed.count(), 1);
  EXPECT_EQ(failed.value(0).value(0).toString().toStdString(),
            "Can't show cut.mid: track 1, byte 18: chunk length 9 runs past the end of the "
            "file (4 bytes left)");
  // Nothing to show: the window goes away.
  EXPECT_FALSE(window.isVisible());
}

void WriteFile(const QString& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path.toStdString(), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Files made to break the note index, and one the program makes of a Japanese text (a chord of
// 2,899 notes of one key): the window shows every note the strict reader finds, and draws them
// at every zoom.
TEST(NotesWindow, ShowsEveryNoteOfFilesMadeToBreakIt) {
  const QTemporaryDir dir;
  std::vector<test::CraftedSmf> files = test::CraftedFiles(1);
  std::ifstream made(TONWRIT_TEST_DATA_DIR "/conversions/japanese-word-end-chord/expected.mid",
                     std::ios::binary);
  files.push_back({"japanese", {std::istreambuf_iterator<char>(made), {}}});
  NotesWindow window;
  window.resize(900, 500);
  window.show();
  for (const test::CraftedSmf& file : files) {
    SCOPED_TRACE(file.name);
    const QString path = dir.filePath(QString::fromStdString(file.name) + ".mid");
    WriteFile(path, file.bytes);
    const QSignalSpy failed(&window, &NotesWindow::Failed);
    window.Open(path);
    ASSERT_TRUE(test::WaitForEvent([&] { return !window.Loading(); }));
    ASSERT_EQ(failed.count(), 0) << failed.value(0).value(0).toString().toStdString();
    SmfContent content;
    ASSERT_TRUE(ReadSmf(file.bytes, content).ok());
    const RollModel& model = *window.Roll()->Model();
    ASSERT_EQ(model.TrackCount(), content.tracks.size());
    std::vector<SmfNote> notes;
    for (std::size_t t = 0; t < model.TrackCount(); ++t) {
      model.NotesIn(t, 0, 0xFFFFFFFFu, notes);
      std::vector<SmfNote> expected = content.tracks[t].notes;
      std::erase_if(expected, [](const SmfNote& note) { return note.start == 0xFFFFFFFFu; });
      EXPECT_EQ(notes, expected) << "track " << t;
    }
    RollWidget& roll = *window.Roll();
    for (const int step : {0, 4, 8, 12, 16, 20}) {
      roll.ZoomAt(roll.RollArea().center().x(), step == 0 ? 1 : 1.0 / 16);
      roll.SetHorizontalPosition(roll.HorizontalRange() / 2);
      EXPECT_FALSE(roll.grab().isNull());
    }
  }
}

// The window keeps the file's bytes: a file rewritten in place, shorter, while it is shown
// changes nothing it shows (a mapping of it would end the program with SIGBUS).
TEST(NotesWindow, AFileRewrittenWhileShownChangesNothing) {
  const QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("long.mid"));
  WriteFile(path, test::OneLongNote(5000).bytes);
  NotesWindow window;
  window.show();
  window.Open(path);
  ASSERT_TRUE(test::WaitForEvent([&] { return !window.Loading(); }));
  const QImage before = window.Roll()->grab().toImage();
  std::ofstream(path.toStdString(), std::ios::binary | std::ios::trunc) << "MThd";
  EXPECT_EQ(window.Roll()->grab().toImage(), before);
  EXPECT_EQ(window.Roll()->Model()->NoteCount(), 5001U);
}

// Open returns at once and the file is read on a thread of its own; a later Open replaces one
// under way, and closing the window stops it: only the last file asked for is shown.
TEST(NotesWindow, ReadsInTheBackgroundAndShowsOnlyTheLastFileAskedFor) {
  const QTemporaryDir dir;
  const QString large = dir.filePath(QStringLiteral("pile.mid"));
  const QString small = dir.filePath(QStringLiteral("small.mid"));
  WriteFile(large, test::OneKeyPile(300000).bytes);
  WriteFile(small, test::HugeLengths().bytes);
  NotesWindow window;
  window.show();
  const QSignalSpy loaded(&window, &NotesWindow::Loaded);
  window.Open(large);
  EXPECT_TRUE(window.Loading());
  EXPECT_EQ(window.Roll()->Notice(), "Reading pile.mid ...");
  window.Open(small);
  ASSERT_TRUE(test::WaitForEvent([&] { return !window.Loading(); }));
  EXPECT_EQ(loaded.count(), 1);
  EXPECT_EQ(window.windowTitle(), "Notes - small.mid");
  EXPECT_EQ(window.Roll()->Model()->NoteCount(), 8U);
  EXPECT_TRUE(window.Roll()->Notice().isEmpty());

  window.Open(large);
  window.close();
  EXPECT_FALSE(window.Loading());
  // The stopped reading reports, and is not shown.
  ASSERT_TRUE(test::WaitForEvent([&] { return !window.Busy(); }));
  EXPECT_EQ(loaded.count(), 1);
  EXPECT_EQ(window.Roll()->Model()->NoteCount(), 8U);
  window.show();
  window.Open(large);
  ASSERT_TRUE(test::WaitForEvent([&] { return !window.Loading(); }));
  EXPECT_EQ(loaded.count(), 2);
  EXPECT_EQ(window.Roll()->Model()->NoteCount(), 300000U);
}

// The reading's thread makes all the pane needs of a long text: when it is shown, the GUI
// thread has laid out only the lines in view, and the pane holds the file's bytes as they are.
TEST(NotesWindow, ShowsALongTextLayingOutOnlyWhatIsInView) {
  const QTemporaryDir dir;
  const QString midi = dir.filePath(QStringLiteral("long.mid"));
  WriteFile(midi, test::OneLongNote(10).bytes);
  const QString textPath = dir.filePath(QStringLiteral("long.txt"));
  std::string text;
  for (int line = 0; line < 200000; ++line)
    text += "Line " + std::to_string(line) + " of a long text.\n";
  std::ofstream(textPath.toStdString(), std::ios::binary) << text;
  NotesWindow window;
  window.resize(900, 500);
  window.show();
  const QSignalSpy loaded(&window, &NotesWindow::Loaded);
  window.OpenRun(midi, textPath, {});
  ASSERT_TRUE(test::WaitForEvent([&] { return !window.Loading(); }));
  ASSERT_EQ(loaded.count(), 1);
  EXPECT_EQ(window.TextPane()->Bytes(), text);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.TextPane()->repaint();
  EXPECT_GT(window.TextPane()->LaidOutBlocks(), 0U);
  EXPECT_LT(window.TextPane()->LaidOutBlocks(), 100U);
  EXPECT_EQ(window.Sentences().size(), 200000U);
  // The last sentence is a step back from a caret at the end.
  window.SelectTextRange(text.size(), text.size());
  window.TextPane()->setFocus();
  QTest::keyClick(window.TextPane(), Qt::Key_P);
  EXPECT_EQ(window.TextPane()->SelectedBytes(), "Line 199999 of a long text.");
  EXPECT_TRUE(window.TextPane()->IsShown(window.TextPane()->Selection().from));
}

TEST(NotesWindow, TheProgramStartedWithAMidiFileOpensItsNotes) {
  QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  FakeUiServices services;
  CTonwritApp app(services);
  ASSERT_TRUE(app.InitInstance(
      {QStringLiteral(TONWRIT_TEST_DATA_DIR "/conversions/sound-pan-tempo/expected.mid")}));
  ASSERT_NE(app.GetNotesWindow(), nullptr);
  EXPECT_TRUE(app.GetNotesWindow()->isVisible());
  ASSERT_TRUE(test::WaitForEvent([&] { return !app.GetNotesWindow()->Loading(); }));
  EXPECT_EQ(app.GetNotesWindow()->windowTitle(), "Notes - expected.mid");
  EXPECT_GT(app.GetNotesWindow()->Roll()->Model()->NoteCount(), 0U);
}

}  // namespace
}  // namespace tonwrit::test
