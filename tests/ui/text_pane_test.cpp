// The text pane: a large text kept as bytes, selected and copied by mouse and keys, marked, and
// scrolled, laying out only what shows.
#include "ui/text_pane.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace tonwrit::test {
namespace {

using Range = TextPane::Range;

// Blocks are lines without their line feed, long lines in pieces cut after a space or between
// characters, and an empty one after a final line feed.
TEST(PaneText, CutsTheTextIntoBlocks) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> blocks;
  };
  const std::string words(PaneText::kMaxBlock - 3, 'x');
  const Case cases[] = {
      {"empty", "", {}},
      {"one line", "abc", {"abc"}},
      {"lines", "ab\n\ncd", {"ab", "", "cd"}},
      {"a final line feed", "ab\n", {"ab", ""}},
      {"a long line cut after its last space", words + " yy zzzzz", {words + " ", "yy zzzzz"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto text = PaneText::Make(c.text);
    std::vector<std::string> blocks;
    for (std::size_t b = 0; b < text->BlockCount(); ++b)
      blocks.emplace_back(
          text->Bytes().substr(text->BlockStart(b), text->BlockEnd(b) - text->BlockStart(b)));
    EXPECT_EQ(blocks, c.blocks);
  }
  // A line of three-byte letters without a space: pieces within the limit, each whole letters,
  // together the line.
  std::string letters;
  for (int k = 0; k < 3000; ++k)
    letters += "\xE6\xB5\xB7";
  const auto text = PaneText::Make(letters);
  ASSERT_GT(text->BlockCount(), 4U);
  for (std::size_t b = 0; b < text->BlockCount(); ++b) {
    const std::uint64_t length = text->BlockEnd(b) - text->BlockStart(b);
    EXPECT_LE(length, PaneText::kMaxBlock);
    EXPECT_EQ(length % 3, 0U) << "block " << b;
    EXPECT_EQ(b + 1 < text->BlockCount() ? text->BlockStart(b + 1) : letters.size(),
              text->BlockEnd(b));
    EXPECT_EQ(text->BlockOf(text->BlockStart(b) + 1), b);
  }
  // The bytes handed over are the bytes kept: no copy.
  std::string bytes(1 << 20, 'a');
  const char* const data = bytes.data();
  EXPECT_EQ(PaneText::Make(std::move(bytes))->Bytes().data(), data);
}

class TextPaneTest : public ::testing::Test {
 protected:
  void Show(std::string bytes) {
    pane.SetText(PaneText::Make(std::move(bytes)));
    pane.resize(400, 300);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
  }

  [[nodiscard]] QPoint At(std::uint64_t offset) {
    const std::optional<QPoint> point = pane.PointOf(offset);
    EXPECT_TRUE(point.has_value()) << offset;
    return point.value_or(QPoint());
  }

  TextPane pane;
};

// Bad bytes show as U+FFFD each, control bytes as spaces, a tab as a tab; nothing breaks, and
// positions stay in bytes.
TEST_F(TextPaneTest, ShowsEveryByteOfAnyText) {
  Show(std::string("a\xFF\xC3(\xE2\x82 \x07\r\tb\xF0\x9F\x8E\xB5\xED\xA0\x80.\n", 20));
  EXPECT_EQ(pane.ShownBlock(0),
            QString::fromUtf16(u"a\uFFFD\uFFFD(\uFFFD\uFFFD   \tb\U0001F3B5\uFFFD\uFFFD\uFFFD."));
  EXPECT_FALSE(pane.grab().isNull());
  pane.setFocus();
  // The caret steps over whole letters, and over each bad byte alone.
  const std::vector<std::uint64_t> stops = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 16, 17, 18};
  for (const std::uint64_t stop : stops) {
    QTest::keyClick(&pane, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(pane.Caret(), stop);
  }
  for (auto stop = stops.rbegin() + 1; stop != stops.rend(); ++stop) {
    QTest::keyClick(&pane, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(pane.Caret(), *stop);
  }
  EXPECT_EQ(pane.Selection(), (Range{0, 1}));
}

TEST_F(TextPaneTest, SelectsWithTheMouse) {
  Show("Waves see the sea.\nGr\xC3\xBCne See, gr\xC3\xBCn!\n");
  EXPECT_EQ(pane.verticalScrollBar()->maximum(), 0);  // it fits whole
  QTest::mouseClick(pane.viewport(), Qt::LeftButton, Qt::NoModifier, At(6));
  EXPECT_EQ(pane.Selection(), (Range{6, 6}));
  QTest::mouseClick(pane.viewport(), Qt::LeftButton, Qt::ShiftModifier, At(14));
  EXPECT_EQ(pane.SelectedBytes(), "see the ");
  // A drag from one line into the next.
  QTest::mousePress(pane.viewport(), Qt::LeftButton, Qt::NoModifier, At(10));
  QMouseEvent move(QEvent::MouseMove, At(21), pane.viewport()->mapToGlobal(At(21)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(pane.viewport(), &move);
  QTest::mouseRelease(pane.viewport(), Qt::LeftButton, Qt::NoModifier, At(21));
  EXPECT_EQ(pane.SelectedBytes(), "the sea.\nGr");
  struct Case {
    std::uint64_t at;
    const char* word;
  };
  // A word of letters of any script; a mark alone.
  for (const Case& c :
       {Case{21, "Gr\xC3\xBCne"}, Case{1, "Waves"}, Case{17, "."}, Case{33, "gr\xC3\xBCn"}}) {
    SCOPED_TRACE(c.word);
    QTest::mouseDClick(pane.viewport(), Qt::LeftButton, Qt::NoModifier, At(c.at));
    EXPECT_EQ(pane.SelectedBytes(), c.word);
  }
}

TEST_F(TextPaneTest, SelectsWithKeysAndCopiesTheSelection) {
  Show(
      "one two\nthree\n\xFF"
      "four");
  pane.setFocus();
  pane.Select(4, 4);
  QTest::keyClick(&pane, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(pane.Selection().from, 4U);
  EXPECT_GT(pane.Caret(), 8U);
  EXPECT_LE(pane.Caret(), 13U);
  QTest::keyClick(&pane, Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(&pane, Qt::Key_End, Qt::ShiftModifier);
  EXPECT_EQ(pane.SelectedBytes(),
            "two\nthree\n\xFF"
            "four");
  QTest::keyClick(&pane, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf16(u"two\nthree\n\uFFFDfour"));
  QTest::keyClick(&pane, Qt::Key_Home, Qt::ShiftModifier);
  EXPECT_EQ(pane.Selection(), (Range{0, 4}));
  // Left and Right without Shift end a selection at its side.
  QTest::keyClick(&pane, Qt::Key_Right);
  EXPECT_EQ(pane.Selection(), (Range{4, 4}));
  QTest::keyClick(&pane, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(pane.Selection(), (Range{0, 19}));
}

// The selection, the chosen stretches and the playing word each in their colour; the playing
// word shows over a chosen stretch, the selection over both.
TEST_F(TextPaneTest, MarksTheSelectionTheChosenAndThePlayingWord) {
  Show("mmmm mmmm mmmm mmmm mmmm mmmm");
  const int lineTop = At(0).y() - pane.fontMetrics().height() / 2 + 1;
  auto colourAt = [&](std::uint64_t offset) {
    return pane.viewport()->grab().toImage().pixelColor(At(offset).x(), lineTop);
  };
  const QColor plain = colourAt(2);
  pane.SetChosen({{5, 9}, {0, 4}, {7, 14}});  // the last two overlap
  pane.SetPlaying(Range{10, 14});
  pane.Select(20, 24);
  const QColor chosen = colourAt(2);
  EXPECT_NE(chosen, plain);
  EXPECT_EQ(colourAt(6), chosen);
  const QColor playing = colourAt(12);
  EXPECT_NE(playing, chosen);
  EXPECT_NE(playing, plain);
  EXPECT_EQ(colourAt(22), pane.palette().color(QPalette::Highlight));
  EXPECT_EQ(colourAt(17), plain);
  pane.SetPlaying(std::nullopt);
  EXPECT_EQ(colourAt(12), chosen);
  pane.SetChosen({});
  EXPECT_EQ(colourAt(2), plain);
}

// A long text scrolls to any range, by keys and by the wheel, and lays out only what shows.
TEST_F(TextPaneTest, ScrollsToAnyRangeLayingOutOnlyWhatShows) {
  std::string text;
  std::vector<std::uint64_t> lineStarts;
  for (int line = 0; line < 20000; ++line) {
    lineStarts.push_back(text.size());
    text += "line " + std::to_string(line) + " of the text\n";
  }
  Show(text);
  const std::size_t visible = pane.LaidOutBlocks();
  ASSERT_GT(visible, 5U);
  EXPECT_LT(visible, 40U);

  pane.ShowRange({lineStarts[12000], lineStarts[12000] + 4});
  EXPECT_TRUE(pane.IsShown(lineStarts[12000]));
  EXPECT_EQ(pane.FirstShownBlock(), 11998U);                   // two lines before it stay in view
  pane.ShowRange({lineStarts[12003], lineStarts[12003] + 4});  // in view already: no scroll
  EXPECT_EQ(pane.FirstShownBlock(), 11998U);
  // Just below the view: one line on.
  std::size_t below = 11998;
  while (pane.IsShown(lineStarts[below]))
    ++below;
  pane.ShowRange({lineStarts[below], lineStarts[below] + 4});
  EXPECT_EQ(pane.FirstShownBlock(), 11999U);
  EXPECT_TRUE(pane.IsShown(lineStarts[below]));

  pane.setFocus();
  QTest::keyClick(&pane, Qt::Key_End);
  EXPECT_TRUE(pane.IsShown(text.size()));
  EXPECT_EQ(pane.verticalScrollBar()->value(), static_cast<int>(pane.FirstShownBlock()));
  QTest::keyClick(&pane, Qt::Key_PageUp);
  EXPECT_FALSE(pane.IsShown(text.size()));
  QTest::keyClick(&pane, Qt::Key_Home);
  EXPECT_EQ(pane.FirstShownBlock(), 0U);
  QWheelEvent wheel(QPointF(50, 50), pane.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(pane.viewport(), &wheel);
  EXPECT_EQ(pane.FirstShownBlock(), 3U);
  pane.verticalScrollBar()->setValue(15000);
  EXPECT_EQ(pane.FirstShownBlock(), 15000U);
  EXPECT_TRUE(pane.IsShown(lineStarts[15000]));
  EXPECT_FALSE(pane.grab().isNull());
  EXPECT_LT(pane.LaidOutBlocks(), 600U);
}

// A text of one line of 4 MB without a space: shown in pieces, its end reached by End, and the
// whole copied from the bytes.
TEST_F(TextPaneTest, AHugeLineShowsScrollsAndCopies) {
  const std::string line(4 << 20, 'w');
  Show(line);
  EXPECT_FALSE(pane.grab().isNull());
  pane.setFocus();
  QTest::keyClick(&pane, Qt::Key_End, Qt::ShiftModifier);
  EXPECT_TRUE(pane.IsShown(line.size()));
  EXPECT_EQ(pane.Selection(), (Range{0, line.size()}));
  EXPECT_FALSE(pane.grab().isNull());
  EXPECT_LT(pane.LaidOutBlocks(), 100U);
  pane.Copy();
  EXPECT_EQ(QApplication::clipboard()->text().size(), static_cast<qsizetype>(line.size()));
}

TEST_F(TextPaneTest, ShowsItsPlaceholderWithoutAText) {
  pane.SetPlaceholderText(QStringLiteral("The text shows here."));
  Show("");
  const QImage empty = pane.viewport()->grab().toImage();
  pane.SetPlaceholderText(QString());
  EXPECT_NE(pane.viewport()->grab().toImage(), empty);
  pane.SetText(nullptr);
  EXPECT_EQ(pane.Bytes(), "");
  EXPECT_EQ(pane.Selection(), (Range{0, 0}));
}

}  // namespace
}  // namespace tonwrit::test
