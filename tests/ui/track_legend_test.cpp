// The Notes window's legend at every size: rows of controls for an ordinary file, a list for a
// file of thousands of tracks that never holds the window, worked by keys and by the mouse.
#include "ui/track_legend.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "crafted_smf.h"
#include "gui_pulse.h"
#include "temp_dir.h"
#include "ui/notes_window.h"
#include "ui/roll_widget.h"
#include "wait_for_event.h"

namespace tonwrit::test {
namespace {

// count tracks of one short note each, as small as such a file gets (about 20 bytes a track);
// every hundredth is named "voice N" (from 0), the others have no name.
std::vector<std::uint8_t> OneNoteTracks(std::size_t count) {
  std::vector<CraftedTrack> tracks(count);
  for (std::size_t t = 0; t < count; ++t) {
    CraftedTrack& track = tracks[t];
    if (t % 100 == 0) {
      const std::string name = "voice " + std::to_string(t);
      track.body.insert(track.body.end(),
                        {0x00, 0xFF, 0x03, static_cast<std::uint8_t>(name.size())});
      track.body.insert(track.body.end(), name.begin(), name.end());
    }
    const auto channel = static_cast<std::uint8_t>(t % 9);  // never the drums
    const auto pitch = static_cast<std::uint8_t>(36 + t % 48);
    track.On(static_cast<std::uint32_t>(t % 192), channel, pitch, 90);
    track.Off(96, channel, pitch);
    track.End(0);
  }
  return CraftedFile(tracks);
}

class TrackLegendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    window.resize(1100, 640);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  [[nodiscard]] QString Write(std::size_t tracks) const {
    const QString path = dir.filePath(QStringLiteral("%1-tracks.mid").arg(tracks));
    WriteBytes(path.toStdString(), OneNoteTracks(tracks));
    return path;
  }

  // Opens the file and waits until it shows, painted: the longest stretch of the GUI thread's
  // own work meanwhile, in ms.
  [[nodiscard]] double OpenAndShow(const QString& path) {
    GuiPulse pulse;
    const QSignalSpy loaded(&window, &NotesWindow::Loaded);
    window.Open(path);
    if (!WaitForEvent([&] { return loaded.count() == 1; }))
      ADD_FAILURE() << "never loaded";
    window.repaint();
    return pulse.LongestMs();
  }

  // Each stretch measured, by what was shown: within the rule, where the build can tell.
  void HoldsToTheRule() {
    if (!GuiPulse::kMeasures)
      GTEST_SKIP() << "built with a sanitizer: the 50 ms rule is held in the ordinary build";
    for (const auto& [what, ms] : stretches)
      EXPECT_LE(ms, GuiPulse::kMostMs) << what;
  }

  [[nodiscard]] std::vector<bool> Heard() const {
    return window.Legend()->Heard(window.Roll()->Model()->TrackCount());
  }

  QTemporaryDir dir;
  NotesWindow window;
  std::vector<std::pair<std::string, double>> stretches;
};

// The files: 16,000 tracks held the window for two minutes, 65,535 for good.
TEST_F(TrackLegendTest, AFileOfThousandsOfTracksNeverHoldsTheWindow) {
  for (const std::size_t tracks : {std::size_t{16'000}, std::size_t{65'535}}) {
    SCOPED_TRACE(tracks);
    const QString path = Write(tracks);
    window.show();
    stretches.emplace_back(std::to_string(tracks) + " tracks shown", OpenAndShow(path));
    ASSERT_EQ(window.Roll()->Model()->TrackCount(), tracks);
    QTableView* list = window.Legend()->List();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->model()->rowCount(), static_cast<int>(tracks));
    EXPECT_EQ(window.LegendEntry(0), nullptr);
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), "voice 0");
    EXPECT_EQ(list->model()->index(1, 0).data().toString(), "Track 2");
    EXPECT_EQ(list->model()->index(1, 0).data(Qt::ToolTipRole).toString(), "1 notes");

    // The window answers at once, in the legend as anywhere: Escape closes it.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());

    // And while the file is still being read.
    window.show();
    GuiPulse pulse;
    window.Open(path);
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.Loading());
    stretches.emplace_back(std::to_string(tracks) + " tracks left", pulse.LongestMs());
    ASSERT_TRUE(WaitForEvent([&] { return !window.Busy(); }));
  }
  HoldsToTheRule();
}

// Up to kMostRows tracks a row of controls each, as ever; one more, and the legend is a list;
// and back to rows for a smaller file.
TEST_F(TrackLegendTest, RowsUpToTheirLimitThenAList) {
  const struct {
    std::size_t tracks;
    bool list;
  } cases[] = {
      {1, false}, {TrackLegend::kMostRows, false}, {TrackLegend::kMostRows + 1, true}, {2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tracks);
    static_cast<void>(OpenAndShow(Write(c.tracks)));
    EXPECT_EQ(window.Legend()->List() != nullptr, c.list);
    EXPECT_EQ(window.LegendEntry(c.tracks - 1) != nullptr, !c.list);
    EXPECT_EQ(window.LegendEntry(c.tracks), nullptr);
    if (!c.list) {
      EXPECT_EQ(window.LegendEntry(0)->text(), "voice 0");
    }
  }
}

// The list works as the rows do: Space on the box or a toggle, S and M in a row, a click on a
// control; a reload of the same file keeps the choices by name, and holds the window no longer.
TEST_F(TrackLegendTest, TheListIsWorkedByKeysAndMouseAndKeepsItsChoices) {
  for (const std::size_t tracks : {TrackLegend::kMostRows + 1, std::size_t{65'535}}) {
    SCOPED_TRACE(tracks);
    const QString path = Write(tracks);
    static_cast<void>(OpenAndShow(path));
    QTableView* list = window.Legend()->List();
    ASSERT_NE(list, nullptr);
    const QAbstractItemModel& rows = *list->model();
    const QSignalSpy sound(window.Legend(), &TrackLegend::SoundChanged);
    std::vector<bool> expected(tracks, true);

    list->setFocus();
    list->setCurrentIndex(rows.index(0, 0));
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_TRUE(window.Roll()->TrackHidden(0));
    EXPECT_EQ(rows.index(0, 0).data(Qt::CheckStateRole), Qt::Unchecked);
    EXPECT_EQ(Heard(), expected);  // hidden is still heard

    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_S);
    std::vector<bool> soloOne(tracks, false);
    soloOne[1] = true;
    EXPECT_EQ(Heard(), soloOne);
    QTest::keyClick(list, Qt::Key_Right);  // to the row's solo toggle
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(Heard(), expected);
    QTest::keyClick(list, Qt::Key_M);
    expected[1] = false;
    EXPECT_EQ(Heard(), expected);

    // The mouse: the third row's solo toggle, the fourth row's box.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(rows.index(2, 1)).center());
    std::vector<bool> soloTwo(tracks, false);
    soloTwo[2] = true;
    EXPECT_EQ(Heard(), soloTwo);
    const QRect box = list->visualRect(rows.index(3, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      QPoint(box.left() + 8, box.center().y()));
    EXPECT_TRUE(window.Roll()->TrackHidden(3));
    EXPECT_EQ(sound.count(), 4);

    stretches.emplace_back(std::to_string(tracks) + " tracks reloaded", OpenAndShow(path));
    ASSERT_NE(window.Legend()->List(), nullptr);
    EXPECT_TRUE(window.Roll()->TrackHidden(0));
    EXPECT_FALSE(window.Roll()->TrackHidden(1));
    EXPECT_TRUE(window.Roll()->TrackHidden(3));
    EXPECT_EQ(Heard(), soloTwo);
    EXPECT_EQ(window.Legend()->List()->model()->index(1, 2).data(Qt::CheckStateRole), Qt::Checked);
  }
  HoldsToTheRule();
}

}  // namespace
}  // namespace tonwrit::test
