/*
 * Shows a large read-only text by laying out just the blocks it needs. PaneText cuts the bytes
 * into blocks, and TextPane turns a block into a cached Qt layout with a map from UTF-16 units
 * back to bytes. Selection, caret and marks are byte offsets in the whole text, while the view's
 * top is a block and a line within it. Key, mouse and scroll handlers convert between the two,
 * change that state and ask for a repaint. Layouts depend on text, width and font, so they are
 * dropped when one of these changes.
 */
#include "ui/text_pane.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QWheelEvent>

#include "text/token.h"

namespace tonwrit {

namespace {

// Pixels left free beside the text. Painting, OffsetAt and PointOf all have to apply the same
// margin, or clicks land beside the character aimed at.
constexpr int kMargin = 4;
// Laid-out blocks kept between paints: several screens' worth.
constexpr std::size_t kKeptLayouts = 512;
// Lines of text kept in view above a range scrolled to.
constexpr int kContextLines = 2;
constexpr char16_t kReplacement = 0xFFFD;
// Texts this small are measured whole to tell whether they need a scroll bar.
constexpr std::size_t kFitBlocks = 64;
// Both limits must hold, because a few blocks can still carry many bytes.
constexpr std::size_t kFitBytes = 16 * 1024;

// The length of the well-formed UTF-8 sequence at p (at most n bytes), and its code point; 0 for
// a byte that starts none (each such byte shows as one replacement character).
int DecodeAt(const unsigned char* p, std::size_t n, char32_t& code) {
  // Reads p[0] unchecked, so n must be at least 1. The lead byte gives the length and the top
  // bits, and each following byte adds six: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
  const unsigned char b = p[0];
  if (b < 0x80) {
    code = b;
    return 1;
  }
  int length = 0;
  char32_t min = 0;
  if ((b & 0xE0) == 0xC0) {
    length = 2;
    code = b & 0x1F;
    min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    length = 3;
    code = b & 0x0F;
    min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    length = 4;
    code = b & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(length) > n)
    return 0;
  // A byte that is not a continuation byte ends the attempt; the caller then steps over the lead
  // byte alone and decodes again from the next one.
  for (int k = 1; k < length; ++k) {
    if ((p[k] & 0xC0) != 0x80)
      return 0;
    code = (code << 6) | (p[k] & 0x3F);
  }
  // Rejects overlong forms, surrogates and values past the end of Unicode. C0 80 decodes to 0,
  // which is below the 0x80 a two-byte form must reach.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    return 0;
  return length;
}

// Control bytes other than a tab show as spaces: one character each, so positions stay put.
char16_t Shown(char32_t code) {
  // The cast keeps 16 bits, so the code must be below 0x10000; Layout splits larger ones into
  // surrogates before it comes to this.
  return (code < 0x20 && code != '\t') || code == 0x7F ? u' ' : static_cast<char16_t>(code);
}

}  // namespace

// Records the byte at which each block starts: "ab\ncd" gives 0 and 3, and "ab\n" gives 0 and 3 as
// well, the second block being empty. Empty bytes give no blocks, which the pane's methods check
// for before they lay anything out.
std::shared_ptr<const PaneText> PaneText::Make(std::string bytes) {
  auto made = std::make_shared<PaneText>();
  made->bytes = std::move(bytes);
  // Taken after the move, so the view points into the string that the result owns.
  const std::string_view all = made->bytes;
  std::vector<std::uint64_t>& starts = made->starts;
  std::size_t at = 0;
  while (at < all.size()) {
    starts.push_back(at);
    const void* feed = std::memchr(all.data() + at, '\n', all.size() - at);
    const std::size_t lineEnd =
        feed == nullptr ? all.size()
                        : static_cast<std::size_t>(static_cast<const char*>(feed) - all.data());
    // A long line goes in pieces: after the last space of the piece's last quarter, else
    // before the character that would cross the limit.
    while (lineEnd - at > kMaxBlock) {
      std::size_t cut = at + kMaxBlock;
      // Only the last quarter is searched: a line without spaces stays linear.
      const std::size_t quarter = cut - kMaxBlock / 4;
      const std::size_t space = all.substr(quarter, kMaxBlock / 4).rfind(' ');
      if (space != std::string_view::npos) {
        // The space stays at the end of its piece, so the pieces joined together are still the
        // exact bytes.
        cut = quarter + space + 1;
      } else {
        // Steps back over continuation bytes, three at most, which is enough to reach the lead
        // byte of a four-byte character. In malformed text the bound stops a long run of such
        // bytes from pulling the cut far back.
        while (cut > at + 1 && (static_cast<unsigned char>(all[cut]) & 0xC0) == 0x80 &&
               cut > at + kMaxBlock - 3)
          --cut;
      }
      at = cut;
      starts.push_back(at);
    }
    // Skips the line feed. Without one this goes past the size, which ends the loop.
    at = lineEnd + 1;
  }
  // An empty last line after a final line feed, as an editor shows it.
  if (!all.empty() && all.back() == '\n')
    starts.push_back(all.size());
  starts.shrink_to_fit();
  return made;
}

std::uint64_t PaneText::BlockEnd(std::size_t block) const noexcept {
  // The end leaves out the line feed: for "ab\ncd" block 0 ends at 2, not 3. A piece of a long
  // line ends where the next one starts. The test against the block's start matters for the empty
  // last block, where the byte before is the previous block's line feed.
  const std::uint64_t end = block + 1 < starts.size() ? starts[block + 1] : bytes.size();
  return end > starts[block] && bytes[end - 1] == '\n' ? end - 1 : end;
}

std::size_t PaneText::BlockOf(std::uint64_t offset) const noexcept {
  if (starts.empty())
    return 0;
  // Finds the last start at or before the offset. With starts 0 and 3, offset 2 is in block 0 and
  // offset 3 in block 1; an offset past the end falls in the last block.
  const auto after = std::upper_bound(starts.begin(), starts.end(), offset);
  return after == starts.begin() ? 0 : static_cast<std::size_t>(after - starts.begin()) - 1;
}

std::size_t PaneText::MemoryBytes() const noexcept {
  return sizeof(*this) + bytes.capacity() + starts.capacity() * sizeof(std::uint64_t);
}

// One block ready to draw. The text é followed by a has the bytes 0, 2, 3 in byteOfUnit; a
// four-byte character takes two units with the same byte, giving 0, 0, 4.
struct TextPane::Laid {
  QTextLayout layout;
  // The byte (from the block's start) of each UTF-16 unit of the layout's text, and the block's
  // length after the last.
  std::vector<std::uint32_t> byteOfUnit;
  // Sum of the heights of the wrapped lines, used to stack blocks without asking each line.
  qreal height = 0;
};

TextPane::TextPane(QWidget* parent)
    : QAbstractScrollArea(parent), chosenColour(190, 220, 255), playingColour(255, 236, 140) {
  setFocusPolicy(Qt::StrongFocus);
  // Lines wrap at the viewport's width, so there is nothing to scroll sideways.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  // The bar counts blocks, not pixels, so one step is one block.
  verticalScrollBar()->setSingleStep(1);
  SyncScrollBar();
}

TextPane::~TextPane() = default;

void TextPane::SetText(std::shared_ptr<const PaneText> newText) {
  text = std::move(newText);
  anchor = caret = 0;
  chosen.clear();
  playing.reset();
  topBlock = 0;
  topLine = 0;
  // Layouts are found by block number alone, so the old text's must go before SyncScrollBar lays
  // out blocks of the new one.
  ForgetLayouts();
  SyncScrollBar();
  viewport()->update();
}

std::string_view TextPane::Bytes() const noexcept {
  return text == nullptr ? std::string_view() : text->Bytes();
}

void TextPane::SetPlaceholderText(const QString& placeholderText) {
  placeholder = placeholderText;
  viewport()->update();
}

// The anchor stays where a selection began and the caret is the end that moves, so the anchor may
// be the larger; Selection puts them in order. Offsets past the end are clamped first, and an
// unchanged pair causes neither a repaint nor a signal.
void TextPane::Select(std::uint64_t newAnchor, std::uint64_t newCaret) {
  const std::uint64_t size = Bytes().size();
  newAnchor = std::min(newAnchor, size);
  newCaret = std::min(newCaret, size);
  if (newAnchor == anchor && newCaret == caret)
    return;
  anchor = newAnchor;
  caret = newCaret;
  viewport()->update();
  emit SelectionChanged();
}

TextPane::Range TextPane::Selection() const noexcept {
  return {std::min(anchor, caret), std::max(anchor, caret)};
}

std::string_view TextPane::SelectedBytes() const noexcept {
  const Range range = Selection();
  return Bytes().substr(range.from, range.to - range.from);
}

void TextPane::Copy() const {
  const std::string_view bytes = SelectedBytes();
  // With nothing selected the clipboard keeps what it has.
  if (bytes.empty())
    return;
  QApplication::clipboard()->setText(
      QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

void TextPane::SetChosen(std::vector<Range> ranges) {
  std::erase_if(ranges, [](const Range& r) { return r.to <= r.from; });
  std::sort(ranges.begin(), ranges.end(),
            [](const Range& a, const Range& b) { return a.from < b.from; });
  // Overlapping stretches become one, so that a paint finds a block's in one search.
  chosen.clear();
  // Touching ranges merge too: 0-5, 3-8 and 8-10 become 0-10. The result is sorted with gaps
  // between its ranges, which the binary search in paintEvent depends on.
  for (const Range& range : ranges) {
    if (!chosen.empty() && range.from <= chosen.back().to)
      chosen.back().to = std::max(chosen.back().to, range.to);
    else
      chosen.push_back(range);
  }
  viewport()->update();
}

void TextPane::SetPlaying(std::optional<Range> range) {
  if (range == playing)
    return;
  playing = range;
  viewport()->update();
}

qreal TextPane::TextWidth() const {
  // At least 1, so that a very narrow viewport still gives the layout a positive width.
  return std::max(1, viewport()->width() - 2 * kMargin);
}

void TextPane::ForgetLayouts() {
  laid.clear();
  // Remembers the width that layouts made from now on will have; TrimLayouts compares against it.
  laidWidth = TextWidth();
}

// Called at the start of an operation, before it takes references from Layout, because clearing
// the cache destroys what they refer to. Layout itself never evicts, so the blocks one operation
// needs can go beyond the limit for a while.
void TextPane::TrimLayouts() {
  if (laidWidth != TextWidth() || laid.size() > kKeptLayouts)
    ForgetLayouts();
}

// Needs a text and a valid block number. The returned reference outlives later insertions, since
// the map holds pointers, but not ForgetLayouts.
TextPane::Laid& TextPane::Layout(std::size_t block) {
  auto found = laid.find(block);
  if (found != laid.end())
    return *found->second;
  auto made = std::make_unique<Laid>();
  const std::string_view bytes = Bytes();
  const std::uint64_t start = text->BlockStart(block);
  const std::uint64_t end = text->BlockEnd(block);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + start;
  const std::size_t n = end - start;
  QString shown;
  shown.reserve(static_cast<qsizetype>(n));
  // One more than the bytes: no character takes more units than it has bytes, and the end needs an
  // entry.
  made->byteOfUnit.reserve(n + 1);
  for (std::size_t at = 0; at < n;) {
    char32_t code = 0;
    const int length = DecodeAt(p + at, n - at, code);
    const auto byte = static_cast<std::uint32_t>(at);
    if (length == 0) {
      shown.append(QChar(kReplacement));
      made->byteOfUnit.push_back(byte);
      ++at;
      continue;
    }
    // A code point above 0xFFFF becomes a surrogate pair: 0x1F3B5 leaves 0xF3B5, which gives D83C
    // and DFB5. Both units get the byte where the character starts, so no unit maps into the
    // middle of it.
    if (code >= 0x10000) {
      const char32_t low = code - 0x10000;
      shown.append(QChar(static_cast<char16_t>(0xD800 + (low >> 10))));
      shown.append(QChar(static_cast<char16_t>(0xDC00 + (low & 0x3FF))));
      made->byteOfUnit.push_back(byte);
      made->byteOfUnit.push_back(byte);
    } else {
      shown.append(QChar(Shown(code)));
      made->byteOfUnit.push_back(byte);
    }
    at += static_cast<std::size_t>(length);
  }
  // The closing entry lets a caret after the last character map to a byte, and keeps the list from
  // being empty in an empty block.
  made->byteOfUnit.push_back(static_cast<std::uint32_t>(n));

  QTextLayout& layout = made->layout;
  layout.setText(shown);
  layout.setFont(font());
  QTextOption option;
  // Breaks inside a word when it is wider than the line, so no text runs out of view.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  // Keeps the shaped text after endLayout, as a layout is usually drawn many times.
  layout.setCacheEnabled(true);
  layout.beginLayout();
  qreal y = 0;
  const qreal width = TextWidth();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  made->height = y;
  return *laid.emplace(block, std::move(made)).first->second;
}

// Takes the first unit whose byte is at or after the offset. With the bytes 0, 2, 3 an offset of
// 1, inside the first character, gives unit 1. Offsets before the block give 0 and those after it
// the end, so a range may be passed without trimming.
int TextPane::UnitOf(const Laid& laidBlock, std::uint64_t offset, std::size_t block) const {
  const std::uint64_t start = text->BlockStart(block);
  const std::uint64_t within = offset < start ? 0 : offset - start;
  const auto& units = laidBlock.byteOfUnit;
  const auto at =
      std::lower_bound(units.begin(), units.end(),
                       static_cast<std::uint32_t>(std::min<std::uint64_t>(within, units.back())));
  return static_cast<int>(at - units.begin());
}

std::uint64_t TextPane::OffsetOfUnit(const Laid& laidBlock, std::size_t block, int unit) const {
  const auto& units = laidBlock.byteOfUnit;
  // Clamped at both ends, so the cursor position Qt returns for a point off the line still gives
  // an offset in the block.
  const std::size_t index = std::min(static_cast<std::size_t>(std::max(unit, 0)), units.size() - 1);
  return text->BlockStart(block) + units[index];
}

TextPane::LinePlace TextPane::PlaceOf(std::uint64_t offset, int* unit) {
  const std::size_t block = text->BlockOf(offset);
  const Laid& laidBlock = Layout(block);
  const int u = UnitOf(laidBlock, offset, block);
  if (unit != nullptr)
    *unit = u;
  // Should Qt find no line for the position, the block's last line stands in.
  const QTextLine line = laidBlock.layout.lineForTextPosition(u);
  return {block,
          line.isValid() ? line.lineNumber() : std::max(0, laidBlock.layout.lineCount() - 1)};
}

// Moves one line in the direction of step's sign, whatever its size, and crosses into the
// neighbouring block at an edge. Gives nothing at the first or last line of the text, which is how
// callers notice the end.
std::optional<TextPane::LinePlace> TextPane::NextLine(LinePlace place, int step) {
  if (step > 0) {
    if (place.line + 1 < Layout(place.block).layout.lineCount())
      return LinePlace{place.block, place.line + 1};
    if (place.block + 1 < text->BlockCount())
      return LinePlace{place.block + 1, 0};
    return std::nullopt;
  }
  if (place.line > 0)
    return LinePlace{place.block, place.line - 1};
  if (place.block == 0)
    return std::nullopt;
  return LinePlace{place.block - 1, std::max(0, Layout(place.block - 1).layout.lineCount() - 1)};
}

bool TextPane::ScrollLines(int lines) {
  if (text == nullptr || text->BlockCount() == 0)
    return false;
  TrimLayouts();
  LinePlace place{topBlock, topLine};
  bool moved = false;
  // Counts towards zero from either side: -2 takes two steps up. Stops early at an edge of the
  // text, so the result tells whether the view moved at all.
  for (; lines != 0; lines += lines > 0 ? -1 : 1) {
    const std::optional<LinePlace> next = NextLine(place, lines > 0 ? 1 : -1);
    if (!next)
      break;
    place = *next;
    moved = true;
  }
  SetTop(place);
  return moved;
}

void TextPane::SetTop(LinePlace place) {
  topBlock = place.block;
  topLine = place.line;
  SyncScrollBar();
  viewport()->update();
}

void TextPane::SyncScrollBar() {
  QScrollBar* bar = verticalScrollBar();
  // The bar follows the view here; scrollContentsBy is for the user's moves.
  syncing = true;
  std::size_t blocks = text == nullptr ? 0 : text->BlockCount();
  // A short text that fits whole needs no bar; a long one is not laid out to find out.
  if (blocks > 0 && blocks <= kFitBlocks && text->Bytes().size() <= kFitBytes && topBlock == 0 &&
      topLine == 0) {
    qreal height = 0;
    // Stops adding as soon as the sum passes the view's height, so the check lays out little more
    // than a screenful.
    for (std::size_t block = 0; block < blocks && height <= viewport()->height(); ++block)
      height += Layout(block).height;
    if (height <= viewport()->height())
      blocks = 1;
  }
  // Ten blocks give the range 0 to 9, so even the last block can be brought to the top. One block
  // gives 0 to 0, which hides a bar shown as needed.
  bar->setRange(0,
                static_cast<int>(std::min<std::size_t>(blocks == 0 ? 0 : blocks - 1, INT32_MAX)));
  // A page is counted in lines of the font, as if each block were one line: a view 200 high with
  // lines of 16 gives 12.
  const int fontLines = std::max(1, viewport()->height() / std::max(1, fontMetrics().height()));
  bar->setPageStep(fontLines);
  bar->setValue(static_cast<int>(std::min<std::size_t>(topBlock, INT32_MAX)));
  syncing = false;
}

void TextPane::scrollContentsBy(int, int) {
  if (syncing)
    return;
  // The scroll bar moved by the user: its value is the block at the top.
  topBlock = static_cast<std::size_t>(std::max(0, verticalScrollBar()->value()));
  topLine = 0;
  viewport()->update();
}

// Gives the line's y in the viewport, with the view's top line at 0, or nothing if it lies above
// the view or too far below. The limit is tested between blocks only, so a line in a tall block
// can come back with a y beyond it; callers compare the result themselves.
std::optional<qreal> TextPane::LineTop(LinePlace place, qreal limit) {
  if (place.block < topBlock || (place.block == topBlock && place.line < topLine))
    return std::nullopt;
  // Starts above the view by the lines scrolled off. With lines of 16 and the second one on top
  // this is -16, and after a block 48 high the next one starts at 32.
  qreal y = -Layout(topBlock).layout.lineAt(topLine).y();
  for (std::size_t block = topBlock; block <= place.block; ++block) {
    const Laid& laidBlock = Layout(block);
    if (block == place.block)
      return y + laidBlock.layout.lineAt(place.line).y();
    y += laidBlock.height;
    if (y > limit)
      return std::nullopt;
  }
  return std::nullopt;
}

bool TextPane::IsShown(std::uint64_t offset) {
  if (text == nullptr || text->BlockCount() == 0)
    return false;
  TrimLayouts();
  const LinePlace place = PlaceOf(offset, nullptr);
  const qreal height = viewport()->height();
  const std::optional<qreal> top = LineTop(place, height);
  // The whole line must fit; one cut off at the bottom counts as not shown.
  return top && *top + Layout(place.block).layout.lineAt(place.line).height() <= height;
}

void TextPane::ShowRange(Range range) {
  if (text == nullptr || text->BlockCount() == 0 || IsShown(range.from))
    return;
  // Only the start of the range is brought into view, and a start already shown leaves the view
  // alone.
  const LinePlace place = PlaceOf(range.from, nullptr);
  // Just below the view: the fewest lines that bring it in; else it goes near the top.
  const qreal height = viewport()->height();
  // Looks up to one view height below the bottom edge. A line above the view gives no top here and
  // goes straight to the placing at the end.
  if (const std::optional<qreal> top = LineTop(place, 2 * height)) {
    const qreal bottom = *top + Layout(place.block).layout.lineAt(place.line).height();
    int lines = 0;
    // Each scroll gains the height of the line leaving at the top. With 30 to gain and lines of
    // 16, two scrolls are enough.
    for (qreal over = bottom - height; over > 0 && lines < 1000; ++lines) {
      const QTextLine first = Layout(topBlock).layout.lineAt(topLine);
      over -= first.height();
      if (!ScrollLines(1))
        break;
    }
    if (IsShown(range.from))
      return;
  }
  // The line goes to the top first and the view then backs up by the context lines, or fewer at
  // the start of the text.
  SetTop(place);
  ScrollLines(-kContextLines);
}

QString TextPane::ShownBlock(std::size_t block) {
  if (text == nullptr || block >= text->BlockCount())
    return {};
  TrimLayouts();
  // The text as drawn, with replacement characters and spaces in place of the bytes that cannot be
  // shown.
  return Layout(block).layout.text();
}

std::uint64_t TextPane::OffsetAt(QPoint point) {
  if (text == nullptr || text->BlockCount() == 0)
    return 0;
  TrimLayouts();
  // A point above the view counts as on its top line, so a drag past the upper edge still gives an
  // offset.
  if (point.y() < 0) {
    const Laid& top = Layout(topBlock);
    const QTextLine line = top.layout.lineAt(topLine);
    return OffsetOfUnit(top, topBlock, line.xToCursor(point.x() - kMargin));
  }
  LinePlace place{topBlock, topLine};
  qreal y = 0;
  // Walks down from the top line, adding up heights until the point falls in a line. Below the end
  // of the text the last line answers.
  while (true) {
    const Laid& laidBlock = Layout(place.block);
    const QTextLine line = laidBlock.layout.lineAt(place.line);
    const std::optional<LinePlace> next = NextLine(place, 1);
    if (point.y() < y + line.height() || !next)
      return OffsetOfUnit(Layout(place.block), place.block, line.xToCursor(point.x() - kMargin));
    y += line.height();
    place = *next;
    // Bounds the walk for a point far below the view: it ends about a line past the bottom edge
    // instead of going through the rest of the text.
    if (y > viewport()->height() + line.height()) {
      const Laid& last = Layout(place.block);
      return OffsetOfUnit(last, place.block,
                          last.layout.lineAt(place.line).xToCursor(point.x() - kMargin));
    }
  }
}

// The reverse of OffsetAt, for offsets on lines LineTop can place; anything above the view gives
// nothing.
std::optional<QPoint> TextPane::PointOf(std::uint64_t offset) {
  if (text == nullptr || text->BlockCount() == 0)
    return std::nullopt;
  TrimLayouts();
  int unit = 0;
  const LinePlace place = PlaceOf(offset, &unit);
  const std::optional<qreal> top = LineTop(place, viewport()->height());
  if (!top)
    return std::nullopt;
  const QTextLine line = Layout(place.block).layout.lineAt(place.line);
  const qreal left = line.cursorToX(unit);
  const qreal right = line.cursorToX(unit + 1);
  // A quarter into the character: a click there puts the caret before it.
  return QPointF(kMargin + left + (std::max(left, right) - left) / 4, *top + line.height() / 2)
      .toPoint();
}

std::uint64_t TextPane::CharacterAfter(std::uint64_t offset) const noexcept {
  const std::string_view bytes = Bytes();
  if (offset >= bytes.size())
    return bytes.size();
  char32_t code = 0;
  const int length = DecodeAt(reinterpret_cast<const unsigned char*>(bytes.data()) + offset,
                              bytes.size() - offset, code);
  // A malformed byte counts as one character, as it does in Layout, so the caret always advances.
  return offset + static_cast<std::uint64_t>(std::max(length, 1));
}

std::uint64_t TextPane::CharacterBefore(std::uint64_t offset) const noexcept {
  const std::string_view bytes = Bytes();
  offset = std::min<std::uint64_t>(offset, bytes.size());
  // Tries two to four bytes back and accepts a sequence only if it fills exactly that stretch.
  // After é at offset 6, two bytes back decodes with length 2 and gives 4. For ab the same try
  // gives length 1, so the fallback of one byte applies.
  for (std::uint64_t back = 2; back <= 4 && back <= offset; ++back) {
    char32_t code = 0;
    const std::uint64_t from = offset - back;
    if (DecodeAt(reinterpret_cast<const unsigned char*>(bytes.data()) + from, back, code) ==
        static_cast<int>(back))
      return from;
  }
  return offset == 0 ? 0 : offset - 1;
}

TextPane::Range TextPane::WordAt(std::uint64_t offset) const noexcept {
  const std::string_view bytes = Bytes();
  if (offset >= bytes.size())
    return {offset, offset};
  // Judges single bytes, not characters: spaces, control bytes and mark bytes end a word, the rest
  // belong to it.
  auto inWord = [&](std::uint64_t at) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    return byte != ' ' && !IsMarkByte(byte) && byte >= 0x20;
  };
  if (!inWord(offset))
    return {offset, CharacterAfter(offset)};  // a mark is a token of its own
  // Words are short; a pathological one stops at its block.
  const std::size_t block = text->BlockOf(offset);
  const std::uint64_t low = text->BlockStart(block);
  const std::uint64_t high = text->BlockEnd(block);
  std::uint64_t from = offset;
  while (from > low && inWord(from - 1))
    --from;
  std::uint64_t to = offset;
  while (to < high && inWord(to))
    ++to;
  return {from, to};
}

void TextPane::MoveCaret(std::uint64_t to, bool extend) {
  // Extending keeps the anchor; otherwise both ends move to the new place and the selection is
  // empty.
  Select(extend ? anchor : to, to);
  ShowRange({to, to});
}

void TextPane::keyPressEvent(QKeyEvent* event) {
  if (event == QKeySequence::Copy) {
    Copy();
    return;
  }
  if (event == QKeySequence::SelectAll) {
    Select(0, Bytes().size());
    return;
  }
  if (text == nullptr || text->BlockCount() == 0)
    return QAbstractScrollArea::keyPressEvent(event);
  TrimLayouts();
  const bool extend = event->modifiers().testFlag(Qt::ShiftModifier);
  const bool control = event->modifiers().testFlag(Qt::ControlModifier);
  // One line less than fits, so a page keeps a line of the previous one in view: 200 over 16 gives
  // 12, less 1 is 11.
  const int pageLines = std::max(1, viewport()->height() / std::max(1, fontMetrics().height()) - 1);
  switch (event->key()) {
    case Qt::Key_Left:
      // Without Shift, an existing selection collapses to its near end instead of moving the caret
      // a character further.
      return MoveCaret(!extend && anchor != caret ? Selection().from : CharacterBefore(caret),
                       extend);
    case Qt::Key_Right:
      return MoveCaret(!extend && anchor != caret ? Selection().to : CharacterAfter(caret), extend);
    case Qt::Key_Up:
    case Qt::Key_Down: {
      if (control)
        return QAbstractScrollArea::keyPressEvent(event);
      int unit = 0;
      const LinePlace place = PlaceOf(caret, &unit);
      // The x is taken afresh from the caret at each press and matched on the target line, so the
      // column follows the last line visited.
      const qreal x = Layout(place.block).layout.lineAt(place.line).cursorToX(unit);
      const std::optional<LinePlace> next = NextLine(place, event->key() == Qt::Key_Down ? 1 : -1);
      // On the first or last line the caret goes to the very start or end of the text.
      if (!next)
        return MoveCaret(event->key() == Qt::Key_Down ? Bytes().size() : 0, extend);
      const Laid& target = Layout(next->block);
      return MoveCaret(
          OffsetOfUnit(target, next->block, target.layout.lineAt(next->line).xToCursor(x)), extend);
    }
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      // Pages move the view and leave the caret where it is.
      ScrollLines(event->key() == Qt::Key_PageDown ? pageLines : -pageLines);
      return;
    case Qt::Key_Home:
      // Home and End go to the ends of the whole text, not of the line.
      SetTop({0, 0});
      return Select(extend ? anchor : 0, 0);
    case Qt::Key_End: {
      const std::uint64_t end = Bytes().size();
      Select(extend ? anchor : end, end);
      // Puts the last line on top and then backs up a page, which leaves it near the bottom of the
      // view.
      SetTop(PlaceOf(end, nullptr));
      ScrollLines(-pageLines);
      return;
    }
    default:
      QAbstractScrollArea::keyPressEvent(event);
  }
}

void TextPane::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton)
    return QAbstractScrollArea::mousePressEvent(event);
  const std::uint64_t at = OffsetAt(event->position().toPoint());
  // A plain press sets both ends and so starts a drag; with Shift the old anchor stays and the
  // selection stretches to the click.
  Select(event->modifiers().testFlag(Qt::ShiftModifier) ? anchor : at, at);
}

void TextPane::mouseMoveEvent(QMouseEvent* event) {
  if (!event->buttons().testFlag(Qt::LeftButton))
    return QAbstractScrollArea::mouseMoveEvent(event);
  const QPoint point = event->position().toPoint();
  // Dragging past an edge scrolls a line at a time.
  if (point.y() < 0)
    ScrollLines(-1);
  else if (point.y() > viewport()->height())
    ScrollLines(1);
  // Read after the scroll, so the selection takes in the line that just came into view.
  Select(anchor, OffsetAt(point));
}

void TextPane::mouseReleaseEvent(QMouseEvent* event) {
  // The selection is made while the button is down; its release ends the drag.
  if (event->button() != Qt::LeftButton)
    return QAbstractScrollArea::mouseReleaseEvent(event);
  event->accept();
}

void TextPane::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton)
    return QAbstractScrollArea::mouseDoubleClickEvent(event);
  const Range word = WordAt(OffsetAt(event->position().toPoint()));
  // The caret ends up after the word, so a following Shift click extends from its start.
  Select(word.from, word.to);
}

void TextPane::wheelEvent(QWheelEvent* event) {
  // A usual notch is 120, which gives 3. Turning the wheel up is positive and must move the view
  // up, hence the minus below.
  const int steps = event->angleDelta().y() / 40;  // three lines a notch
  if (steps != 0)
    ScrollLines(-steps);
  event->accept();
}

void TextPane::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // The top line's number means another place at another width: keep its block.
  topLine = 0;
  // Also records the new width, and so comes before SyncScrollBar, which may lay out blocks at it.
  ForgetLayouts();
  SyncScrollBar();
}

void TextPane::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    topLine = 0;
    // The width is the same after a font change, so TrimLayouts would not notice that the layouts
    // are stale.
    ForgetLayouts();
    viewport()->update();
  }
}

// The caret shows only with the focus.
void TextPane::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  viewport()->update();
}

void TextPane::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

void TextPane::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  if (text == nullptr || text->BlockCount() == 0) {
    if (!placeholder.isEmpty()) {
      QColor colour = palette().text().color();
      colour.setAlpha(128);
      painter.setPen(colour);
      painter.drawText(viewport()->rect().adjusted(kMargin, kMargin, -kMargin, -kMargin),
                       Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, placeholder);
    }
    return;
  }
  TrimLayouts();
  const Range selected = Selection();
  const qreal height = viewport()->height();
  // Begins above the viewport by the lines scrolled off, because a block is drawn whole and the
  // viewport clips the rest.
  qreal y = -Layout(topBlock).layout.lineAt(topLine).y();
  for (std::size_t block = topBlock; block < text->BlockCount() && y < height; ++block) {
    Laid& laidBlock = Layout(block);
    const std::uint64_t start = text->BlockStart(block);
    const std::uint64_t end = text->BlockEnd(block);
    QList<QTextLayout::FormatRange> formats;
    // Cuts a range to the block and turns it into units: for a block from 100 to 120 in plain
    // ASCII, 90-105 becomes unit 0 with length 5. Ranges that miss the block add nothing.
    auto mark = [&](Range range, const QTextCharFormat& format) {
      const std::uint64_t from = std::max(range.from, start);
      const std::uint64_t to = std::min(range.to, end);
      if (to <= from)
        return;
      const int first = UnitOf(laidBlock, from, block);
      formats.append({first, UnitOf(laidBlock, to, block) - first, format});
    };
    if (!chosen.empty()) {
      QTextCharFormat format;
      format.setBackground(chosenColour);
      // Apart and in order: those that reach into the block follow one another.
      auto it = std::partition_point(chosen.begin(), chosen.end(),
                                     [start](const Range& r) { return r.to <= start; });
      for (; it != chosen.end() && it->from < end; ++it)
        mark(*it, format);
    }
    if (playing) {
      QTextCharFormat format;
      format.setBackground(playingColour);
      mark(*playing, format);
    }
    // Added last, after the chosen and playing marks, so that the selection is drawn over them.
    if (selected.to > selected.from) {
      QTextCharFormat format;
      format.setBackground(palette().brush(QPalette::Highlight));
      format.setForeground(palette().brush(QPalette::HighlightedText));
      mark(selected, format);
    }
    laidBlock.layout.draw(&painter, QPointF(kMargin, y), formats);
    // The block's end is included, so the caret also shows before a line feed and at the end of
    // the text. It is drawn only while nothing is selected.
    if (hasFocus() && caret >= start && caret <= end && selected.to == selected.from)
      laidBlock.layout.drawCursor(&painter, QPointF(kMargin, y), UnitOf(laidBlock, caret, block));
    y += laidBlock.height;
  }
}

}  // namespace tonwrit
