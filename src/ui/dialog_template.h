// Dialogs described as templates in dialog units, as their resources give them, and the
// conversion of dialog units to pixels through the dialog font's metrics.
#pragma once

#include <span>

#include <QRect>

class QFont;

namespace tonwrit {

// The number of controls that no handler addresses (labels, group boxes).
inline constexpr int kIdStatic = -1;

enum class ControlKind {
  kDefPushButton,
  kPushButton,
  kLabel,         // left aligned, may wrap
  kLabelRight,    // right aligned
  kLabelCentred,  // centred
  kLabelSimple,   // one line, left aligned, never wraps
  kLabelElided,   // one line, left aligned; a longer text loses its middle to an ellipsis
  kGroupBox,
  kEdit,          // single line, scrolls horizontally, text centred vertically
  kEditTall,      // the same, taller than a line: text at the top
  kListBox,       // notifies, unsorted, vertical scroll bar
  kDropDownList,  // a list without edit field; cy is the height of the open list
  kUpDown,
  kAutoRadio,
  kCheckBox,
  kSlider,  // horizontal
  kIcon,    // the application icon
};

enum ControlFlag : unsigned {
  kNoFlags = 0,
  kDisabled = 1U << 0,
  kNoTabStop = 1U << 1,
  kGroupStart = 1U << 2,  // starts a new group of radio buttons
};

struct ControlTemplate {
  int id;
  ControlKind kind;
  const char* text;  // UTF-8
  int x, y, cx, cy;  // dialog units
  unsigned flags = kNoFlags;
};

// A part of a dialog that is a widget of its own: where it lies on the dialog, and its controls
// (placed in the dialog's units, not the panel's, and following the dialog's in the tab order).
struct PanelTemplate {
  int x, y, cx, cy;  // dialog units
  std::span<const ControlTemplate> controls;
};

struct DialogTemplate {
  int id;
  const char* caption;  // UTF-8
  int pointSize;
  int cx, cy;  // client size in dialog units
  bool minimizeBox;
  std::span<const ControlTemplate> controls;  // in tab order
};

// Horizontal units are a quarter of the font's average character width, vertical units an
// eighth of its height.
class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);

  [[nodiscard]] int X(int units) const noexcept;
  [[nodiscard]] int Y(int units) const noexcept;
  [[nodiscard]] QRect Rect(int x, int y, int cx, int cy) const noexcept;
  [[nodiscard]] int BaseX() const noexcept { return baseX; }
  [[nodiscard]] int BaseY() const noexcept { return baseY; }

 private:
  int baseX;
  int baseY;
};

}  // namespace tonwrit
