// The piano roll of the Notes window: a ruler on top (bars and beats with the file's markers
// above, seconds below), a keyboard strip on the left, the notes drawn by RenderRoll, and a lane
// of lyrics under the notes for each track that has them. Zoom with Ctrl+wheel or =/- (the
// point under the mouse stays put), the rows with Ctrl+Shift+wheel or Shift with +/-; F fits
// the piece in the width, Shift+F its pitches in the height. Scroll with the wheel, Shift+wheel
// or by dragging; hovering a note tells what it is, clicking it reports it. A click on the
// ruler locates there, a drag on it selects a span.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QPoint>
#include <QString>
#include <QWidget>

#include "roll/roll_model.h"
#include "roll/roll_render.h"

namespace tonwrit {

// Whether a new model keeps what the view shows.
enum class KeepView {
  kNo,   // from the start, the notes' pitches in view
  kYes,  // the zoom, the position (within the new piece), the rows and the hidden tracks (by name)
};

class RollWidget : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kKeyboardWidth = 44;
  static constexpr int kDrumKeyboardWidth = 130;  // room for the drums' names
  static constexpr int kBarRowHeight = 16;
  static constexpr int kRulerHeight = kBarRowHeight + 20;
  static constexpr int kLyricLaneHeight = 18;
  static constexpr int kMinRowHeight = 2;
  static constexpr int kMaxRowHeight = 32;

  explicit RollWidget(QWidget* parent = nullptr);

  void SetModel(std::shared_ptr<const RollModel> model, KeepView keep = KeepView::kNo);
  [[nodiscard]] const RollModel* Model() const noexcept { return model.get(); }

  void SetTrackHidden(std::size_t track, bool hidden);
  // Per track of the model, whether it is hidden (missing: shown), in one change.
  void SetTracksHidden(std::vector<bool> hidden);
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
  // What hovering there tells: the note, or on the ruler the bar, beat, time and markers.
  [[nodiscard]] QString ToolTipAt(QPoint position) const;

  // The span dragged on the ruler, drawn as a band; none when there is none.
  [[nodiscard]] std::optional<TickRange> SelectedSpan() const noexcept { return span; }
  void SetSelectedSpan(std::optional<TickRange> span);

  // factor above 1 zooms in, no further out than the whole piece in the width; the tick at x
  // (widget coordinates) stays where it is.
  void ZoomAt(int x, double factor);
  // factor above 1 makes the rows taller; the pitch at the middle stays where it is.
  void ZoomRows(double factor);
  [[nodiscard]] int RowHeight() const noexcept { return rowHeight; }
  // The pitch names a row shows: drums on channel 10 by their names.
  [[nodiscard]] QString PitchName(int pitch) const;
  void ScrollByPixels(int dx, int dy);
  [[nodiscard]] double TicksPerPixel() const noexcept { return ticksPerPixel; }
  [[nodiscard]] double FirstTick() const noexcept { return firstTick; }
  [[nodiscard]] int ScrollY() const noexcept { return scrollY; }
  // The ranges the scroll bars move in, in pixels.
  [[nodiscard]] int HorizontalRange() const;
  [[nodiscard]] int VerticalRange() const;
  void SetHorizontalPosition(int x);
  void SetVerticalPosition(int y);

 public slots:
  // The whole piece in the width.
  void FitPiece();
  // The notes' pitches in the height.
  void FitPitchRange();

 signals:
  void NoteClicked(std::size_t track, const tonwrit::SmfNote& note);
  void ViewChanged();
  // A click on the ruler put the cursor line at tick (it also clears the span).
  void Located(std::uint32_t tick);
  // A drag on the ruler selected SelectedSpan().
  void SpanSelected();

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
  // The shown tracks with lyrics, and whether the shown tracks with notes are drums alone, kept
  // as the model and the hidden tracks change: the roll's area asks for them at every turn.
  void TracksChanged();
  [[nodiscard]] const std::vector<std::size_t>& LyricTracks() const noexcept { return lyricTracks; }
  void Clamp();
  [[nodiscard]] double WidestTicksPerPixel() const;
  [[nodiscard]] std::uint32_t TickAtWidgetX(int x) const;
  // Every shown track with notes plays them on channel 10 (as its first note says).
  [[nodiscard]] bool DrumsShown() const noexcept { return drumsShown; }
  [[nodiscard]] int KeyboardWidth() const;
  [[nodiscard]] QString RulerTip(QPoint position) const;
  void PaintSpan(QPainter& painter) const;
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
  std::vector<std::size_t> lyricTracks;
  bool drumsShown = false;
  std::optional<TickRange> span;
  std::optional<QPoint> pressedAt;
  QPoint lastDrag;
  bool dragged = false;
  bool onRuler = false;  // the press was on the ruler
};

}  // namespace tonwrit
