// A read-only view of a large UTF-8 text that keeps its bytes once and lays out only what is on
// screen. Positions are byte offsets of the text. The text and its index of blocks are made on
// any thread (PaneText::Make) and handed over whole, so that showing a book costs nothing.
//   auto text = PaneText::Make(std::move(bytes));   // on a worker thread
//   pane->SetText(std::move(text));                 // on the GUI thread: a swap
//   pane->Select(from, to);  pane->ShowRange({from, to});
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QAbstractScrollArea>
#include <QColor>
#include <QString>

class QTextLayout;

namespace tonwrit {

// The bytes of a text, cut into blocks: a block is a line without its line feed, or a piece of
// a line too long to lay out at once (cut after a space where one is near, never inside a
// character). A text ending in a line feed has an empty last block, as an editor shows it.
class PaneText {
 public:
  // Longest block in bytes: the most a paint lays out for one block.
  static constexpr std::size_t kMaxBlock = 2048;

  [[nodiscard]] static std::shared_ptr<const PaneText> Make(std::string bytes);

  [[nodiscard]] std::string_view Bytes() const noexcept { return bytes; }
  [[nodiscard]] std::size_t BlockCount() const noexcept { return starts.size(); }
  [[nodiscard]] std::uint64_t BlockStart(std::size_t block) const noexcept { return starts[block]; }
  // Where the block's shown bytes end: before its line feed, if it has one.
  [[nodiscard]] std::uint64_t BlockEnd(std::size_t block) const noexcept;
  // The block that shows the byte at offset (the last one for the text's end).
  [[nodiscard]] std::size_t BlockOf(std::uint64_t offset) const noexcept;
  [[nodiscard]] std::size_t MemoryBytes() const noexcept;

 private:
  std::string bytes;
  std::vector<std::uint64_t> starts;
};

class TextPane : public QAbstractScrollArea {
  Q_OBJECT

 public:
  // The bytes [from, to) of the text.
  struct Range {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    friend bool operator==(const Range&, const Range&) = default;
  };

  explicit TextPane(QWidget* parent = nullptr);
  ~TextPane() override;

  // Shows another text (null: none), with nothing selected or marked, from its start.
  void SetText(std::shared_ptr<const PaneText> newText);
  [[nodiscard]] const std::shared_ptr<const PaneText>& Text() const noexcept { return text; }
  [[nodiscard]] std::string_view Bytes() const noexcept;

  // Shown while there is no text.
  void SetPlaceholderText(const QString& placeholderText);
  [[nodiscard]] const QString& PlaceholderText() const noexcept { return placeholder; }

  // The selection runs from the anchor to the caret; Selection() gives it in order.
  void Select(std::uint64_t anchor, std::uint64_t caret);
  [[nodiscard]] Range Selection() const noexcept;
  [[nodiscard]] std::uint64_t Caret() const noexcept { return caret; }
  [[nodiscard]] std::string_view SelectedBytes() const noexcept;
  // Puts the selection on the clipboard, decoded straight from the bytes.
  void Copy() const;

  // Stretches marked in the chosen colour (the tokens of the chosen notes), and the word that
  // plays now, marked in its own colour over them.
  void SetChosen(std::vector<Range> ranges);
  void SetPlaying(std::optional<Range> range);
  [[nodiscard]] std::optional<Range> Playing() const noexcept { return playing; }

  // Scrolls so that the start of the range is in view, with a little of the text before it,
  // unless it is in view already.
  void ShowRange(Range range);
  // Whether the byte at offset is in view.
  [[nodiscard]] bool IsShown(std::uint64_t offset);
  // The block at the top of the view.
  [[nodiscard]] std::size_t FirstShownBlock() const noexcept { return topBlock; }

  // The text of a block as laid out (control bytes as spaces, bad bytes as U+FFFD), and how
  // many blocks are laid out now: only those in view, and a few screens' worth kept since.
  [[nodiscard]] QString ShownBlock(std::size_t block);
  [[nodiscard]] std::size_t LaidOutBlocks() const noexcept { return laid.size(); }

  // The offset the point of the viewport stands nearest to, and back: a point in the character
  // at offset that a click puts the caret before (none when it is out of view).
  [[nodiscard]] std::uint64_t OffsetAt(QPoint point);
  [[nodiscard]] std::optional<QPoint> PointOf(std::uint64_t offset);

 signals:
  void SelectionChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  // One block decoded and laid out at the current width.
  struct Laid;
  // A line of the view: its block and its number in the block.
  struct LinePlace {
    std::size_t block = 0;
    int line = 0;
  };

  Laid& Layout(std::size_t block);
  // Drops laid-out blocks when too many are kept; never during a walk over them.
  void TrimLayouts();
  void ForgetLayouts();
  [[nodiscard]] qreal TextWidth() const;
  // Moves the top of the view by lines; false when it cannot move further.
  bool ScrollLines(int lines);
  void SetTop(LinePlace place);
  // The line that shows offset, and the character (UTF-16 unit) it starts at in its block.
  [[nodiscard]] LinePlace PlaceOf(std::uint64_t offset, int* unit);
  [[nodiscard]] int UnitOf(const Laid& laid, std::uint64_t offset, std::size_t block) const;
  [[nodiscard]] std::uint64_t OffsetOfUnit(const Laid& laid, std::size_t block, int unit) const;
  // The top of a line in the viewport, when it is at most limit below the view's top.
  [[nodiscard]] std::optional<qreal> LineTop(LinePlace place, qreal limit);
  [[nodiscard]] std::optional<LinePlace> NextLine(LinePlace place, int step);
  void MoveCaret(std::uint64_t to, bool extend);
  [[nodiscard]] std::uint64_t CharacterAfter(std::uint64_t offset) const noexcept;
  [[nodiscard]] std::uint64_t CharacterBefore(std::uint64_t offset) const noexcept;
  [[nodiscard]] Range WordAt(std::uint64_t offset) const noexcept;
  void SyncScrollBar();

  std::shared_ptr<const PaneText> text;
  QString placeholder;
  std::uint64_t anchor = 0;
  std::uint64_t caret = 0;
  std::vector<Range> chosen;  // apart, in order
  std::optional<Range> playing;
  QColor chosenColour;
  QColor playingColour;
  // The top of the view: a line of a block.
  std::size_t topBlock = 0;
  int topLine = 0;
  bool syncing = false;  // the scroll bar is being set to the view
  std::unordered_map<std::size_t, std::unique_ptr<Laid>> laid;
  qreal laidWidth = -1;
};

}  // namespace tonwrit
