// The piano roll of the Notes window: a ruler in seconds on top, a keyboard strip on the left,
// the notes drawn by RenderRoll, and a lane of lyrics under the notes for each track that has
// them. Zoom with Ctrl+wheel or +/- (the point under the mouse stays put), scroll with the
// wheel, Shift+wheel or by dragging; hovering a note tells what it is, clicking it reports it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include <QPoint>
#include <QString>
#include <QWidget>

#include "roll/roll_model.h"
#include "roll/roll_render.h"

namespace tonwrit {

class RollWidget : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kKeyboardWidth = 44;
  static constexpr int kRulerHeight = 22;
  static constexpr int kLyricLaneHeight = 18;

  explicit RollWidget(QWidget* parent = nullptr);

  // Shows the model from its start, with its notes' pitch range in view.
  void SetModel(std::shared_ptr<const RollModel> model);
  [[nodiscard]] const RollModel* Model() const noexcept { return model.get(); }

  void SetTrackHidden(std::size_t track, bool hidden);
  [[nodiscard]] bool TrackHidden(std::size_t track) const noexcept { return !style.Shown(track); }
  // The colour the track's notes take (0xAARRGGBB), for a legend to match.
  [[nodiscard]] std::uint32_t TrackColour(std::size_t track) const noexcept {
    return track < style.trackColours.size() ? style.trackColours[track] : 0xFF808080;
  }
  // Per track, the stretch whose notes stand out (the text selection's notes).
  void SetChosen(std::vector<std::optional<TickRange>> chosen);
  // The playback position, drawn as a line; none hides it. Keeps it in view.
  void SetCursorTick(std::optional<std::uint32_t> tick);
  [[nodiscard]] std::optional<std::uint32_t> CursorTick() const noexcept { return cursorTick; }

  // A word shown over the roll (what the window is doing); empty shows none.
  void SetNotice(const QString& text);
  [[nodiscard]] const QString& Notice() const noexcept { return notice; }

  // Scrolls so that tick is in view, when it is not.
  void ShowTick(std::uint32_t tick);

  // The roll's part of the widget, and what it shows there (in its own coordinates).
  [[nodiscard]] QRect RollArea() const;
  [[nodiscard]] RollView View() const;
  [[nodiscard]] const RollStyle& Style() const noexcept { return style; }
  // The widget position of the middle of a note, for tests and the hover.
  [[nodiscard]] QPoint NoteCentre(const SmfNote& note) const;
  [[nodiscard]] std::optional<NoteHit> NoteAt(QPoint position) const;

  // factor above 1 zooms in; the tick at x (widget coordinates) stays where it is.
  void ZoomAt(int x, double factor);
  void ScrollByPixels(int dx, int dy);
  [[nodiscard]] double TicksPerPixel() const noexcept { return ticksPerPixel; }
  [[nodiscard]] double FirstTick() const noexcept { return firstTick; }
  [[nodiscard]] int ScrollY() const noexcept { return scrollY; }
  // The ranges the scroll bars move in, in pixels.
  [[nodiscard]] int HorizontalRange() const;
  [[nodiscard]] int VerticalRange() const;
  void SetHorizontalPosition(int x);
  void SetVerticalPosition(int y);

 signals:
  void NoteClicked(std::size_t track, const tonwrit::SmfNote& note);
  void ViewChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  [[nodiscard]] std::vector<std::size_t> LyricTracks() const;
  void Clamp();
  void PaintRuler(class QPainter& painter) const;
  void PaintKeyboard(QPainter& painter) const;
  void PaintLyrics(QPainter& painter) const;
  void PaintNotice(QPainter& painter) const;
  [[nodiscard]] QString NoteDescription(const NoteHit& hit) const;

  std::shared_ptr<const RollModel> model;
  RollStyle style;
  std::optional<std::uint32_t> cursorTick;
  QString notice;
  double firstTick = 0;
  double ticksPerPixel = 4;
  int rowHeight = 6;
  int scrollY = 0;
  RollPixels pixels;  // reused from paint to paint
  std::optional<QPoint> pressedAt;
  QPoint lastDrag;
  bool dragged = false;
};

}  // namespace tonwrit
