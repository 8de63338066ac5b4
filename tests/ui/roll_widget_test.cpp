// The piano roll alone, over small crafted files, driven as a user drives it.
#include "ui/roll_widget.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "../roll/smf_bytes.h"

namespace tonwrit {
namespace {

// A named track of notes on a channel.
test::TrackSpec Track(std::string_view name, std::vector<SmfNote> notes, std::uint32_t end) {
  test::TrackSpec track;
  track.events.push_back({0, test::Meta(0x03, name)});
  track.notes = std::move(notes);
  track.endTick = end;
  return track;
}

std::shared_ptr<const RollModel> Model(const std::vector<test::TrackSpec>& tracks) {
  return std::make_shared<const RollModel>(test::ModelOf(tracks));
}

// Melody (pitches 60 to 72) and bass (36 to 48) over 20 bars of 4/4.
std::vector<test::TrackSpec> Band(std::uint32_t end = 20 * 768) {
  return {Track("Melody", {{0, 192, 60, 100, 0}, {end - 192, 192, 72, 100, 0}}, end),
          Track("Bass", {{0, 768, 36, 100, 1}, {768, 768, 48, 100, 1}}, end)};
}

class RollWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    roll.resize(800, 400);
    roll.show();
  }

  void Mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, roll.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&roll, &event);
  }
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(&roll, static_cast<Qt::Key>(key), modifiers);
  }
  // The widget x of a tick.
  int XOf(std::uint32_t tick) const {
    return roll.RollArea().left() + static_cast<int>(roll.View().XAtTick(tick));
  }

  // A height in the middle of the roll, where no note is.
  int EmptyRow() const {
    const int y = roll.RollArea().height() / 2;
    EXPECT_EQ(roll.View().PitchAtY(y), std::optional<int>(54));
    return roll.RollArea().top() + y;
  }

  RollWidget roll;
};

TEST_F(RollWidgetTest, ZoomingOutStopsAtTheWholePieceAndFitShowsIt) {
  roll.SetModel(Model(Band()));
  const double whole = 20.0 * 768 / roll.RollArea().width();
  for (int i = 0; i < 40; ++i)
    Key(Qt::Key_Minus);
  EXPECT_DOUBLE_EQ(roll.TicksPerPixel(), whole);
  roll.ZoomAt(roll.RollArea().center().x(), 64);
  roll.SetHorizontalPosition(300);
  ASSERT_LT(roll.TicksPerPixel(), whole);
  Key(Qt::Key_F);
  EXPECT_DOUBLE_EQ(roll.TicksPerPixel(), whole);
  EXPECT_EQ(roll.FirstTick(), 0);

  // Fitting the pitches puts the lowest and the highest rows inside the roll, as tall as fits.
  Key(Qt::Key_F, Qt::ShiftModifier);
  const RollView view = roll.View();
  EXPECT_GE(view.RowTop(72), 0);
  EXPECT_LE(view.RowTop(36) + view.rowHeight, view.height);
  EXPECT_EQ(roll.RowHeight(), view.height / (72 - 36 + 1));
}

TEST_F(RollWidgetTest, RowsGrowAndShrinkWithShiftKeysAndCtrlShiftWheel) {
  roll.SetModel(Model(Band()));
  const int start = roll.RowHeight();
  const double ticksPerPixel = roll.TicksPerPixel();
  Key(Qt::Key_Plus, Qt::ShiftModifier);
  EXPECT_GT(roll.RowHeight(), start);
  Key(Qt::Key_Underscore, Qt::ShiftModifier);
  Key(Qt::Key_Underscore, Qt::ShiftModifier);
  EXPECT_LT(roll.RowHeight(), start);
  const int before = roll.RowHeight();
  const QPoint at = roll.RollArea().center();
  QWheelEvent wheel(at, roll.mapToGlobal(at), {}, QPoint(0, 240), Qt::NoButton,
                    Qt::ControlModifier | Qt::ShiftModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&roll, &wheel);
  EXPECT_GT(roll.RowHeight(), before);
  EXPECT_EQ(roll.TicksPerPixel(), ticksPerPixel);  // the width's zoom stays
  for (int i = 0; i < 40; ++i)
    roll.ZoomRows(0.5);
  EXPECT_EQ(roll.RowHeight(), RollWidget::kMinRowHeight);
}

TEST_F(RollWidgetTest, AClickOnTheRulerLocatesAndADragSelectsASpan) {
  roll.SetModel(Model(Band()));
  roll.FitPiece();
  QSignalSpy located(&roll, &RollWidget::Located);
  QSignalSpy selected(&roll, &RollWidget::SpanSelected);
  const int y = RollWidget::kRulerHeight / 2;
  const QPoint bar5(XOf(4 * 768), y);
  Mouse(QEvent::MouseButtonPress, bar5, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, bar5, Qt::NoButton);
  ASSERT_EQ(located.count(), 1);
  const auto tick = located.at(0).at(0).value<std::uint32_t>();
  EXPECT_NEAR(tick, 4 * 768, roll.TicksPerPixel());
  EXPECT_EQ(roll.CursorTick(), tick);
  EXPECT_EQ(selected.count(), 0);

  // A drag from bar 9 back to bar 3.
  Mouse(QEvent::MouseButtonPress, QPoint(XOf(8 * 768), y), Qt::LeftButton);
  Mouse(QEvent::MouseMove, QPoint(XOf(5 * 768), y), Qt::LeftButton);
  Mouse(QEvent::MouseMove, QPoint(XOf(2 * 768), y), Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, QPoint(XOf(2 * 768), y), Qt::NoButton);
  EXPECT_EQ(selected.count(), 1);
  EXPECT_EQ(located.count(), 1);
  const std::optional<TickRange> span = roll.SelectedSpan();
  ASSERT_TRUE(span);
  EXPECT_NEAR(span->from, 2 * 768, roll.TicksPerPixel());
  EXPECT_NEAR(span->to, 8 * 768, roll.TicksPerPixel());
  // Drawn as a band over the roll: an empty spot inside it differs from one outside.
  const QImage image = roll.grab().toImage();
  const int row = EmptyRow();
  EXPECT_NE(image.pixel(XOf(6 * 768), row), image.pixel(XOf(12 * 768) + 2, row));

  // A drag among the notes scrolls and selects nothing; a click on the ruler clears the span.
  Mouse(QEvent::MouseButtonPress, QPoint(XOf(10 * 768), y), Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, QPoint(XOf(10 * 768), y), Qt::NoButton);
  EXPECT_FALSE(roll.SelectedSpan());
  EXPECT_EQ(selected.count(), 1);
}

TEST_F(RollWidgetTest, TheRulerShowsBarsByTheMeterAndMarkersWithTheirText) {
  std::vector<test::TrackSpec> tracks = Band();
  // 3/4 from the start, 2/4 from bar 5 (tick 2304).
  tracks[0].events.push_back({0, {0xFF, 0x58, 4, 3, 2, 24, 8}});
  tracks[0].events.push_back({2304, {0xFF, 0x58, 4, 2, 2, 24, 8}});
  tracks[1].events.push_back({1000, test::Meta(0x06, "The sea.")});
  roll.SetModel(Model(tracks));
  roll.FitPiece();
  const int y = RollWidget::kBarRowHeight / 2;
  EXPECT_TRUE(roll.ToolTipAt(QPoint(XOf(2304) + 1, y)).startsWith("bar 5, beat 1\n"));
  EXPECT_TRUE(roll.ToolTipAt(QPoint(XOf(2304 + 384) + 1, y)).startsWith("bar 6, beat 1\n"));
  EXPECT_TRUE(roll.ToolTipAt(QPoint(XOf(1000), y)).endsWith("\nThe sea."));
  EXPECT_FALSE(roll.ToolTipAt(QPoint(XOf(2000), y)).contains("The sea."));
  // Bar lines through the roll where the meter puts them, none where 4/4 would.
  roll.ZoomAt(roll.RollArea().left(), 2);
  const QImage image = roll.grab().toImage();
  const int row = EmptyRow();
  const QRgb empty = image.pixel(XOf(576) + 3, row);
  const QRgb barLine = image.pixel(XOf(576), row);
  EXPECT_NE(barLine, empty);
  for (const std::uint32_t bar : {1152U, 2304U, 2688U}) {
    SCOPED_TRACE(bar);
    EXPECT_EQ(image.pixel(XOf(bar), row), barLine);
  }
  // Where 4/4 would put bar 2, 3/4 has its second bar's second beat.
  EXPECT_NE(image.pixel(XOf(768), row), barLine);
  EXPECT_NE(image.pixel(XOf(768), row), empty);
}

TEST_F(RollWidgetTest, DrumsOnChannelTenAreNamed) {
  std::vector<test::TrackSpec> tracks = {
      Track("Drums", {{0, 96, 35, 100, 9}, {96, 96, 38, 100, 9}, {192, 96, 81, 100, 9}}, 768),
      Track("Piano", {{0, 96, 38, 100, 0}}, 768)};
  roll.SetModel(Model(tracks));
  // With a melodic track shown, the keyboard names notes; a drum's tooltip names it anyway.
  EXPECT_EQ(roll.PitchName(38), "D2");
  roll.SetTrackHidden(1, true);
  for (const auto& [pitch, name] : {std::pair{35, "Acoustic Bass Drum"},
                                    {38, "Acoustic Snare"},
                                    {81, "Open Triangle"},
                                    {34, "A#1"},
                                    {82, "A#5"}}) {
    SCOPED_TRACE(pitch);
    EXPECT_EQ(roll.PitchName(pitch), QString::fromLatin1(name));
  }
  roll.SetTrackHidden(1, false);
  roll.ZoomAt(roll.RollArea().left(), 2);
  const QString tip = roll.ToolTipAt(roll.NoteCentre(tracks[0].notes[1]) - QPoint(0, 1));
  EXPECT_TRUE(tip.contains("Acoustic Snare (D2)")) << tip.toStdString();
}

// On a screen of two pixels per point the roll is drawn in its pixels, not scaled up: a note
// that starts in the middle of a point starts in the middle.
TEST_F(RollWidgetTest, TheRollIsDrawnAtTheScreensResolution) {
  roll.SetModel(Model({Track("Melody", {{3, 40, 60, 127, 0}}, 7680)}));
  roll.ZoomAt(roll.RollArea().left(), roll.TicksPerPixel() / 2);  // 2 ticks per point
  ASSERT_EQ(roll.TicksPerPixel(), 2);
  roll.SetHorizontalPosition(0);
  QImage image(roll.size() * 2, QImage::Format_ARGB32);
  image.setDevicePixelRatio(2);
  roll.render(&image);
  const QPoint start =
      roll.RollArea().topLeft() * 2 + QPoint(3, 2 * roll.View().RowTop(60) + roll.RowHeight());
  const QRgb colour = roll.TrackColour(0);
  // Left of it the background, as further left; then its darker first column.
  EXPECT_EQ(image.pixel(start - QPoint(1, 0)), image.pixel(start - QPoint(2, 0)));
  EXPECT_NE(image.pixel(start), image.pixel(start - QPoint(1, 0)));
  EXPECT_NE(image.pixel(start), colour);
  EXPECT_EQ(image.pixel(start + QPoint(2, 0)), colour);
}

TEST_F(RollWidgetTest, ANewModelOfTheSameFileKeepsTheView) {
  roll.SetModel(Model(Band()));
  roll.ZoomAt(roll.RollArea().left(), 4);
  roll.SetHorizontalPosition(2000);
  roll.ZoomRows(2);
  roll.SetVerticalPosition(300);
  roll.SetTrackHidden(1, true);
  const double ticksPerPixel = roll.TicksPerPixel();
  const int rowHeight = roll.RowHeight();
  const double firstTick = roll.FirstTick();

  // The same instruments in the other order, and a shorter piece.
  std::vector<test::TrackSpec> shorter = Band(10 * 768);
  std::swap(shorter[0], shorter[1]);
  roll.SetModel(Model(shorter), KeepView::kYes);
  EXPECT_EQ(roll.TicksPerPixel(), ticksPerPixel);
  EXPECT_EQ(roll.RowHeight(), rowHeight);
  EXPECT_EQ(roll.ScrollY(), 300);
  EXPECT_LE(roll.FirstTick(), firstTick);
  EXPECT_LE(roll.FirstTick(), roll.HorizontalRange() * ticksPerPixel);
  EXPECT_TRUE(roll.TrackHidden(0));  // the bass, now first
  EXPECT_FALSE(roll.TrackHidden(1));
  EXPECT_EQ(roll.TrackColour(0), TrackColour(*roll.Model(), 0));

  // A piece far shorter than the zoom shows whole, no wider.
  roll.SetModel(Model(Band(768)), KeepView::kYes);
  EXPECT_DOUBLE_EQ(roll.TicksPerPixel(), std::min(ticksPerPixel, 768.0 / roll.RollArea().width()));

  // Without keeping, a new model starts over.
  roll.SetModel(Model(Band()));
  EXPECT_EQ(roll.FirstTick(), 0);
  EXPECT_FALSE(roll.TrackHidden(1));
}

}  // namespace
}  // namespace tonwrit
