/*
 * Draws a piano roll of a MIDI piece, with a ruler above, a keyboard at the left and lyric lanes
 * below, and turns mouse, wheel and key input into scrolling, zooming, span selection and clicks.
 * The position is held as firstTick and ticksPerPixel across and scrollY and rowHeight down;
 * View() joins these with the size of RollArea(), and painting and hit testing both work from the
 * result. Code that moves the view changes these numbers, calls Clamp() and then asks for a
 * repaint. The size of the roll depends on which tracks are shown, so TracksChanged() has to run
 * after the model or the hidden tracks change and before the area is measured. A null model is a
 * valid state, in which just the background and the notice are painted.
 */
#include "ui/roll_widget.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include "instruments/gm_programs.h"
#include "instruments/instrument_settings.h"
#include "instruments/musical_terms.h"

namespace tonwrit {

namespace {

// A smaller value means closer in: the limit of 1/16 lets one tick grow to 16 pixels and no
// further.
constexpr double kMinTicksPerPixel = 1.0 / 16;
constexpr double kWheelZoom = 1.25;
constexpr double kKeyZoom = 1.5;
// Compared with the sum of the horizontal and vertical distance: a press that wanders by (1, 1)
// makes 2 and stays a click, (2, 1) makes 3 and becomes a drag.
constexpr int kDragThreshold = 3;
constexpr int kMinLabelSpacing = 70;
// Qt reports 120 for one notch of an ordinary wheel; finer devices send less and so give fractions
// of a step.
constexpr int kWheelStep = 120;
constexpr int kWheelPixels = 40;
constexpr int kMinBeatSpacing = 6;
constexpr int kMarkerReach = 3;  // pixels either side of a marker its tooltip answers
constexpr int kMostMarkerTips = 4;
const QColor kCursorColour(220, 30, 30);
const QColor kSpanColour(40, 110, 220, 48);
const QColor kMarkerColour(200, 120, 0);

// The drum a key plays on channel 10; empty outside the General MIDI set.
QString DrumName(int pitch) {
  // A string_view need not end in a zero byte, so the length goes along with the pointer.
  const std::string_view name = GmDrumName(pitch);
  return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

QString NoteName(int pitch) {
  static constexpr std::array<const char*, 12> kNames = {"C",  "C#", "D",  "D#", "E",  "F",
                                                         "F#", "G",  "G#", "A",  "A#", "B"};
  // Pitch 60 gives 60 % 12 = 0 and 60 / 12 - 1 = 4, thus "C4"; pitch 0 gives "C-1". A negative
  // pitch would index before the table.
  return QStringLiteral("%1%2").arg(QLatin1String(kNames[pitch % 12])).arg(pitch / 12 - 1);
}

// "1:05" or, below a second between labels, "1:05.5" (below a tenth "1:05.55"); from an hour
// on "2:01:05".
QString TimeLabel(double seconds, double step) {
  // The step between labels, not the time itself, sets the precision, so neighbouring labels
  // differ in their text: a step of 0.05 needs two decimals, 0.5 one, 5 none.
  const int decimals = step < 0.1 ? 2 : step < 1.0 ? 1 : 0;
  // Rounded once, so that 59.96 s shows as 1:00.0 and not as 0:60.0.
  const double scale = std::pow(10.0, decimals);
  const double rounded = std::round(seconds * scale) / scale;
  const auto minutes = static_cast<long long>(rounded / 60);
  const double rest = rounded - static_cast<double>(minutes) * 60;
  // The width counts the point as well: with one decimal it is 4, which pads 5.5 to "05.5";
  // without decimals it is 2, which pads 5 to "05".
  const QString secondsText = QStringLiteral("%1").arg(rest, decimals > 0 ? 3 + decimals : 2, 'f',
                                                       decimals, QLatin1Char('0'));
  if (minutes < 60)
    return QStringLiteral("%1:%2").arg(minutes).arg(secondsText);
  return QStringLiteral("%1:%2:%3")
      .arg(minutes / 60)
      .arg(minutes % 60, 2, 10, QLatin1Char('0'))
      .arg(secondsText);
}

}  // namespace

RollWidget::RollWidget(QWidget* parent) : QWidget(parent) {
  // Lets the widget take the focus by click or by Tab, without which keyPressEvent would not be
  // reached.
  setFocusPolicy(Qt::StrongFocus);
  // Moves now arrive with no button held too, so mouseMoveEvent has to check for a press first.
  setMouseTracking(true);
  setMinimumSize(kKeyboardWidth + 200, kRulerHeight + 150);
}

// The order matters: hidden names are read from the old model before it is replaced, the new style
// is filled before TracksChanged() reads it, and the zoom limit and scroll position come last
// because they measure the area that TracksChanged() settles.
void RollWidget::SetModel(std::shared_ptr<const RollModel> newModel, KeepView keep) {
  // What hides a track from one model to the next is its name.
  std::unordered_set<std::string> hiddenNames;
  if (keep == KeepView::kYes && model != nullptr) {
    for (std::size_t track = 0; track < model->TrackCount(); ++track) {
      // Names need not be unique: if one of two tracks with the same name is hidden, both come
      // back hidden in the new model. The same goes for tracks with an empty name.
      if (!style.Shown(track))
        hiddenNames.insert(model->Track(track).name);
    }
  }
  // Without an old model there is no view worth keeping, so the first model starts at tick 0 with
  // its pitches centred even when kYes is passed.
  const bool kept = keep == KeepView::kYes && model != nullptr && newModel != nullptr;
  model = std::move(newModel);
  style = RollStyle{};
  cursorTick.reset();
  span.reset();
  if (!kept)
    firstTick = 0;
  if (model == nullptr) {
    TracksChanged();
    return update();
  }
  style.trackColours = TrackColours(*model);
  style.hidden.assign(model->TrackCount(), false);
  if (!hiddenNames.empty()) {
    for (std::size_t track = 0; track < model->TrackCount(); ++track)
      style.hidden[track] = hiddenNames.contains(model->Track(track).name);
  }
  TracksChanged();
  // A shorter piece has a lower limit for zooming out; a kept zoom beyond it is pulled in until
  // the piece fills the width.
  ticksPerPixel = std::min(ticksPerPixel, WidestTicksPerPixel());
  if (!kept) {
    // Centre the notes' pitches.
    const auto [low, high] = model->PitchRange();
    // A range with high below low means there are no notes, and pitch 60 takes the middle.
    // Otherwise 48 to 72 gives 60. Rows count down from the highest pitch, hence the subtraction
    // on the next line.
    const int middle = high >= low ? (low + high) / 2 : 60;
    scrollY = (kPitchCount - 1 - middle) * rowHeight - RollArea().height() / 2;
  }
  Clamp();
  update();
  emit ViewChanged();
}

void RollWidget::SetNotice(const QString& text) {
  notice = text;
  update();
}

void RollWidget::SetTrackHidden(std::size_t track, bool hidden) {
  if (track >= style.hidden.size())
    return;
  // Taken before the change, since TracksChanged() can switch between the two keyboard widths.
  const int keyboard = KeyboardWidth();
  style.hidden[track] = hidden;
  TracksChanged();
  update();
  // Drums alone widen the keyboard for their names: the roll's area changes.
  if (KeyboardWidth() != keyboard) {
    Clamp();
    emit ViewChanged();
  }
}

void RollWidget::SetTracksHidden(std::vector<bool> hidden) {
  if (model == nullptr)
    return;
  // A list that is too short is filled up with false, so tracks it does not mention are shown;
  // surplus entries are dropped. This also makes the comparison below one of equal lengths.
  hidden.resize(model->TrackCount());
  if (hidden == style.hidden)
    return;
  const int keyboard = KeyboardWidth();
  style.hidden = std::move(hidden);
  TracksChanged();
  update();
  if (KeyboardWidth() != keyboard) {
    Clamp();
    emit ViewChanged();
  }
}

// The list is stored as given, with no fitting to the number of tracks. SetModel() resets the
// style, so the choice has to be set again after a new model.
void RollWidget::SetChosen(std::vector<std::optional<TickRange>> chosen) {
  style.chosen = std::move(chosen);
  update();
}

void RollWidget::SetSelectedSpan(std::optional<TickRange> newSpan) {
  // An empty or reversed range counts as no span, so a span that is set has at least one tick.
  if (newSpan && newSpan->to <= newSpan->from)
    newSpan.reset();
  span = newSpan;
  update();
}

void RollWidget::SetCursorTick(std::optional<std::uint32_t> tick) {
  cursorTick = tick;
  // Setting the cursor may scroll the view, and ShowTick() then emits ViewChanged; clearing it
  // leaves the view alone.
  if (tick)
    ShowTick(*tick);
  update();
}

void RollWidget::ShowTick(std::uint32_t tick) {
  const RollView view = View();
  const double x = view.XAtTick(tick);
  if (x >= 0 && x < view.width)
    return;
  // Scrolls just when the tick is out of sight, and then puts it an eighth of the width from the
  // left, leaving room ahead. At 4 ticks per pixel and 800 pixels, tick 5000 gives a first tick of
  // 5000 - 400 = 4600.
  firstTick = std::max(0.0, tick - view.width * ticksPerPixel / 8);
  Clamp();
  update();
  emit ViewChanged();
}

QRect RollWidget::RollArea() const {
  const int lanes = static_cast<int>(LyricTracks().size());
  const int keyboard = KeyboardWidth();
  // Both sizes stay at least 1, even in a widget smaller than its edges, because
  // WidestTicksPerPixel() divides by the width.
  return {keyboard, kRulerHeight, std::max(width() - keyboard, 1),
          std::max(height() - kRulerHeight - lanes * kLyricLaneHeight, 1)};
}

RollView RollWidget::View() const {
  const QRect area = RollArea();
  return RollView{firstTick, ticksPerPixel, rowHeight, scrollY, area.width(), area.height()};
}

// Works out afresh which shown tracks have lyrics and whether drums are all that is shown. Both
// decide the size of the roll, so callers clamp the view afterwards if the area changed.
void RollWidget::TracksChanged() {
  lyricTracks.clear();
  drumsShown = false;
  if (model == nullptr)
    return;
  for (std::size_t track = 0; track < model->TrackCount(); ++track) {
    if (style.Shown(track) && !model->Track(track).lyrics.empty())
      lyricTracks.push_back(track);
  }
  bool onlyDrums = true;
  for (std::size_t track = 0; track < model->TrackCount() && onlyDrums; ++track) {
    const RollTrack& info = model->Track(track);
    if (!style.Shown(track) || info.noteCount == 0)
      continue;
    // The first shown track with notes on another channel ends the loop and leaves the flag false.
    // Hidden and empty tracks are passed over, and if no shown track has notes the flag keeps its
    // initial false.
    onlyDrums = info.channel == kPercussionChannel;
    drumsShown = onlyDrums;
  }
}

QPoint RollWidget::NoteCentre(const SmfNote& n) const {
  const RollView view = View();
  // A note shorter than one pixel is taken as one pixel long, so its centre falls inside that
  // pixel.
  const double middle = n.start + std::max<double>(n.length, ticksPerPixel) / 2;
  return RollArea().topLeft() +
         QPoint(static_cast<int>(view.XAtTick(middle)), view.RowTop(n.pitch) + rowHeight / 2);
}

std::optional<NoteHit> RollWidget::NoteAt(QPoint position) const {
  if (model == nullptr || !RollArea().contains(position))
    return std::nullopt;
  // NoteAtPixel() works in the roll's own coordinates, so the keyboard and the ruler are taken off
  // first.
  const QPoint inside = position - RollArea().topLeft();
  return NoteAtPixel(*model, View(), style, inside.x(), inside.y());
}

double RollWidget::WidestTicksPerPixel() const {
  if (model == nullptr)
    return kMinTicksPerPixel;
  // The zoom at which the piece exactly fills the width: 96000 ticks on 800 pixels give 120. An
  // empty piece counts as one tick. The result never falls below the minimum, which std::clamp in
  // ZoomAt() relies on for ordered bounds.
  return std::max(
      kMinTicksPerPixel,
      static_cast<double>(std::max<std::uint32_t>(model->EndTick(), 1)) / RollArea().width());
}

void RollWidget::ZoomAt(int x, double factor) {
  if (model == nullptr || factor <= 0)
    return;
  const double rollX = x - RollArea().left();
  // The tick under x is held in place. With firstTick 1000, 4 ticks per pixel and x 200 pixels
  // into the roll it is 1800; a factor of 2 leaves 2 ticks per pixel and firstTick 1800 - 400 =
  // 1400. Clamp() may still shift it near the ends.
  const double tick = firstTick + rollX * ticksPerPixel;
  ticksPerPixel = std::clamp(ticksPerPixel / factor, kMinTicksPerPixel, WidestTicksPerPixel());
  firstTick = tick - rollX * ticksPerPixel;
  Clamp();
  update();
  emit ViewChanged();
}

void RollWidget::ZoomRows(double factor) {
  if (factor <= 0)
    return;
  const int middle = RollArea().height() / 2;
  // Measured in rows and not pixels, so that the row at half height is still there after the
  // height has changed.
  const double pitchRows = static_cast<double>(scrollY + middle) / rowHeight;
  const int taller = static_cast<int>(std::lround(rowHeight * factor));
  // A step always moves at least a pixel.
  const int next = factor > 1 ? std::max(taller, rowHeight + 1) : std::min(taller, rowHeight - 1);
  rowHeight = std::clamp(next, kMinRowHeight, kMaxRowHeight);
  scrollY = static_cast<int>(std::lround(pitchRows * rowHeight)) - middle;
  Clamp();
  update();
  emit ViewChanged();
}

void RollWidget::FitPiece() {
  if (model == nullptr)
    return;
  ticksPerPixel = WidestTicksPerPixel();
  firstTick = 0;
  Clamp();
  update();
  emit ViewChanged();
}

void RollWidget::FitPitchRange() {
  if (model == nullptr)
    return;
  const auto [low, high] = model->PitchRange();
  if (high < low)
    return;
  const int rows = high - low + 1;
  // With pitches 48 to 72 there are 25 rows; 510 pixels give 20 each, and 10 are left over.
  rowHeight = std::clamp(RollArea().height() / rows, kMinRowHeight, kMaxRowHeight);
  const int top = (kPitchCount - 1 - high) * rowHeight;
  // The leftover is split evenly above and below. When the rows do not fit even at the least
  // height it is negative, and the middle of the range is shown instead.
  scrollY = top - (RollArea().height() - rows * rowHeight) / 2;
  Clamp();
  update();
  emit ViewChanged();
}

void RollWidget::ScrollByPixels(int dx, int dy) {
  // firstTick is a fraction, so one pixel at 1/16 tick per pixel still moves the view and small
  // drags add up.
  firstTick += dx * ticksPerPixel;
  scrollY += dy;
  Clamp();
  update();
  emit ViewChanged();
}

int RollWidget::HorizontalRange() const {
  if (model == nullptr)
    return 0;
  // Takes off half the width rather than all of it, so the end of the piece can be scrolled to the
  // middle. For 9600 ticks at 4 per pixel and a width of 800 that is 2400 - 400 = 2000.
  return std::max(0, static_cast<int>(model->EndTick() / ticksPerPixel) - RollArea().width() / 2);
}

std::uint32_t RollWidget::TickAtWidgetX(int x) const {
  const double tick = View().TickAtX(x - RollArea().left());
  const double end = model != nullptr ? model->EndTick() : 0;
  // Rounds to the nearest tick and keeps it within the piece, so a position past either end gives
  // the first or last tick.
  return static_cast<std::uint32_t>(std::clamp(std::round(tick), 0.0, end));
}

int RollWidget::VerticalRange() const {
  return std::max(0, kPitchCount * rowHeight - RollArea().height());
}

// Emits no ViewChanged, unlike ScrollByPixels(), so a listener that answers that signal by setting
// a position does not set off another one.
void RollWidget::SetHorizontalPosition(int x) {
  firstTick = x * ticksPerPixel;
  Clamp();
  update();
}

void RollWidget::SetVerticalPosition(int y) {
  scrollY = y;
  Clamp();
  update();
}

void RollWidget::Clamp() {
  // Keeps both positions within the ranges for the present zoom and size. When all the rows fit,
  // VerticalRange() is 0 and the rows stay at the top.
  firstTick = std::clamp(firstTick, 0.0, HorizontalRange() * ticksPerPixel);
  scrollY = std::clamp(scrollY, 0, VerticalRange());
}

void RollWidget::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  if (model == nullptr)
    return PaintNotice(painter);
  const QRect area = RollArea();
  const RollView view = View();
  // Drawn at the screen's resolution, a whole number of pixels per point so that rows and
  // columns stay where the view puts them.
  // The device painted on: a window's backing store, or an image the widget is rendered into.
  const QPaintDevice* target =
      painter.paintEngine() != nullptr && painter.paintEngine()->paintDevice() != nullptr
          ? painter.paintEngine()->paintDevice()
          : painter.device();
  // A ratio of 1.5 is rounded up to 2. The small subtraction keeps a ratio such as 2.0000001 from
  // becoming 3.
  const int scale = std::max(1, static_cast<int>(std::ceil(target->devicePixelRatioF() - 1e-6)));
  // The same view counted in device pixels: at scale 2 there are twice the pixels, each with half
  // the ticks. firstTick stays, being a tick and not a pixel.
  RollView device = view;
  device.ticksPerPixel /= scale;
  device.rowHeight *= scale;
  device.scrollY *= scale;
  device.width *= scale;
  device.height *= scale;
  RenderRoll(*model, device, style, pixels);
  // QImage wraps this buffer without copying it, so pixels must stay unchanged until drawImage()
  // is done.
  QImage image(reinterpret_cast<const uchar*>(pixels.argb.data()), pixels.width, pixels.height,
               pixels.width * 4, QImage::Format_ARGB32);
  // Makes the enlarged image take up the size of the roll area again when drawn.
  image.setDevicePixelRatio(scale);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(area.topLeft(), image);
  PaintSpan(painter);
  if (cursorTick) {
    const double x = view.XAtTick(*cursorTick);
    if (x >= 0 && x < area.width()) {
      painter.setPen(QPen(kCursorColour, 2));
      const int px = area.left() + static_cast<int>(x);
      painter.drawLine(px, area.top(), px, area.bottom());
    }
  }
  // Comes after the roll, so the keyboard's rows cover the pixel that a span or the two-pixel
  // cursor line may put to their side of the edge.
  PaintRuler(painter);
  PaintKeyboard(painter);
  PaintLyrics(painter);
  PaintNotice(painter);
}

void RollWidget::PaintSpan(QPainter& painter) const {
  if (!span)
    return;
  const QRect area = RollArea();
  const RollView view = View();
  // Limited to just outside the roll before the conversion to int, since the ends of a span may
  // lie very far away at a close zoom.
  const double left = std::max(view.XAtTick(span->from), -1.0);
  const double right = std::min(view.XAtTick(span->to), area.width() + 1.0);
  if (right <= 0 || left >= area.width())
    return;
  const auto x0 = static_cast<int>(std::floor(left));
  // A span narrower than a pixel still shows as one column.
  const int x1 = std::max(x0 + 1, static_cast<int>(std::ceil(right)));
  painter.fillRect(QRect(area.left() + x0, 0, x1 - x0, area.bottom() + 1), kSpanColour);
}

void RollWidget::PaintNotice(QPainter& painter) const {
  if (notice.isEmpty())
    return;
  const QRect area = RollArea();
  const QFontMetrics metrics(font());
  // The rectangle measured here lies around the text's baseline origin; its size matters, and
  // moveCenter() gives it its place.
  QRect box = metrics.boundingRect(notice).adjusted(-12, -8, 12, 8);
  box.moveCenter(area.center());
  painter.setPen(palette().mid().color());
  painter.setBrush(palette().toolTipBase());
  painter.drawRoundedRect(box, 4, 4);
  painter.setPen(palette().toolTipText().color());
  painter.drawText(box, Qt::AlignCenter, notice);
}

// Two rows: bars and beats with the markers above, seconds below.
void RollWidget::PaintRuler(QPainter& painter) const {
  const QRect area = RollArea();
  const QRect ruler(area.left(), 0, area.width(), kRulerHeight);
  painter.fillRect(ruler, palette().button());
  painter.setPen(palette().mid().color());
  painter.drawLine(ruler.left(), kBarRowHeight, ruler.right(), kBarRowHeight);
  painter.setPen(palette().buttonText().color());
  const RollView view = View();
  painter.setClipRect(ruler);
  const QFontMetrics metrics(painter.font());
  const auto from = static_cast<std::uint32_t>(std::max(0.0, view.firstTick));
  // Capped at the largest 32-bit tick, because converting a larger double to that type is
  // undefined.
  const auto end = static_cast<std::uint32_t>(std::min(view.TickAtX(area.width()), 4294967295.0));
  // Beats as short marks, bars as long ones; a label where the last one leaves room.
  const MeterMap& meter = model->Meter();
  // Lies left of any beat drawn, so the first one can have a label.
  int freeFrom = -kMinLabelSpacing;
  // The least distance between beats in ticks, rounded up: 6 pixels at 10.5 ticks per pixel make
  // 63.
  const auto minTicks = static_cast<std::uint64_t>(std::ceil(kMinBeatSpacing * ticksPerPixel));
  meter.ForEachBeat(from, end, minTicks, [&](const MeterMap::Beat& beat) {
    const int x = area.left() + static_cast<int>(view.XAtTick(beat.tick));
    const bool bar = beat.StartsBar();
    painter.drawLine(x, bar ? 2 : kBarRowHeight - 4, x, kBarRowHeight - 1);
    if (x >= freeFrom) {
      const QString label =
          bar ? QString::number(beat.bar) : QStringLiteral("%1:%2").arg(beat.bar).arg(beat.beat);
      const int labelWidth = metrics.horizontalAdvance(label);
      // Beats are labelled only where every beat of the bar can be.
      const double beatPixels = meter.BeatTicksAt(beat.tick) / ticksPerPixel;
      if (bar || beatPixels >= labelWidth + 10) {
        painter.drawText(x + 3, kBarRowHeight - 4, label);
        // Moved on just when a label was drawn, so a beat too narrow for its label does not cost
        // the next bar its number.
        freeFrom = x + labelWidth + 10;
      }
    }
    return true;
  });
  // The markers as small flags.
  painter.setPen(kMarkerColour);
  for (std::size_t track = 0; track < model->TrackCount(); ++track) {
    // The binary search needs the markers in tick order, as does the loop, which stops at the
    // first one past the end.
    const std::vector<SmfText>& markers = model->Track(track).markers;
    auto marker =
        std::lower_bound(markers.begin(), markers.end(), from,
                         [](const SmfText& text, std::uint32_t tick) { return text.tick < tick; });
    for (; marker != markers.end() && marker->tick <= end; ++marker) {
      const int x = area.left() + static_cast<int>(view.XAtTick(marker->tick));
      painter.fillRect(QRect(x, 1, 1, kBarRowHeight - 2), kMarkerColour);
      painter.fillRect(QRect(x + 1, 1, 4, 4), kMarkerColour);
    }
  }
  painter.setPen(palette().buttonText().color());

  // Seconds.
  const double startSeconds = model->SecondsAt(from);
  // Time ends with the last tick 32 bits hold, which may lie left of the ruler's end.
  const double last = std::min(view.TickAtX(area.width()), 4294967295.0);
  const double to = model->SecondsAt(static_cast<std::uint32_t>(last));
  // The average over the visible stretch, as tempo changes make the seconds per pixel vary.
  const double perPixel = (to - startSeconds) / std::max(view.XAtTick(last), 1.0);
  static constexpr std::array<double, 17> kSteps = {0.05, 0.1, 0.2, 0.5, 1,   2,    5,    10,  15,
                                                    30,   60,  120, 300, 600, 1200, 1800, 3600};
  // A step fits when its labels, as wide as the last one, stay apart.
  const auto fits = [&](double step) {
    const int spacing =
        std::max(kMinLabelSpacing, metrics.horizontalAdvance(TimeLabel(to, step)) + 12);
    // At 0.1 s per pixel and a spacing of 70, a step of 5 s covers 50 pixels and fails, while 10 s
    // covers 100 and is taken. The lower bound avoids a division by zero when no time passes.
    return step / std::max(perPixel, 1e-9) >= spacing;
  };
  const auto chosen = std::find_if(kSteps.begin(), kSteps.end(), fits);
  double step = chosen != kSteps.end() ? *chosen : kSteps.back();
  // Beyond an hour: 2, 5, 10, 20, 50 ... hours, so that a file of days keeps its labels apart.
  for (int n = 0; !fits(step) && step < 1e12; ++n)
    step *= n % 3 == 1 ? 2.5 : 2;
  // Tempo changes may crowd them: never more labels than the ruler holds.
  const int most = area.width() / kMinLabelSpacing + 2;
  int drawn = 0;
  // Starts at the first whole multiple of the step: from 12.3 s with a step of 5 that is 15 s.
  // Labels thus keep to the same times while scrolling.
  for (double t = std::ceil(startSeconds / step) * step; t <= to && drawn < most;
       t += step, ++drawn) {
    // Goes through the tempo map, so equal steps of time may lie unevenly across the ruler.
    const int x = area.left() + static_cast<int>(view.XAtTick(model->TickAt(t)));
    painter.drawLine(x, kRulerHeight - 6, x, kRulerHeight - 1);
    painter.drawText(x + 3, kRulerHeight - 6, TimeLabel(t, step));
  }
  painter.setClipping(false);
}

int RollWidget::KeyboardWidth() const {
  return DrumsShown() ? kDrumKeyboardWidth : kKeyboardWidth;
}

QString RollWidget::PitchName(int pitch) const {
  if (QString drum = DrumName(pitch); !drum.isEmpty() && DrumsShown())
    return drum;
  return NoteName(pitch);
}

void RollWidget::PaintKeyboard(QPainter& painter) const {
  const QRect area = RollArea();
  const RollView view = View();
  const int keyboard = area.left();
  painter.setClipRect(QRect(0, area.top(), keyboard, area.height()));
  QFont font = painter.font();
  font.setPixelSize(std::clamp(rowHeight + 3, 8, 11));
  painter.setFont(font);
  const QFontMetrics metrics(font);
  for (int pitch = 0; pitch < kPitchCount; ++pitch) {
    const int top = area.top() + view.RowTop(pitch);
    if (top > area.bottom() || top + rowHeight < area.top())
      continue;
    const bool black = QStringView(NoteName(pitch)).contains(QLatin1Char('#'));
    painter.fillRect(0, top, keyboard, rowHeight,
                     black ? QColor(40, 40, 48) : QColor(250, 250, 250));
    painter.setPen(QColor(200, 200, 205));
    painter.drawLine(0, top + rowHeight - 1, keyboard, top + rowHeight - 1);
  }
  const int labelHeight = metrics.height();
  if (DrumsShown()) {
    // Each drum's name where the one below leaves room for it.
    painter.setPen(Qt::black);
    // Leaves room for a label that is cut by the lower edge, so the lowest visible drum can still
    // be named.
    int freeAbove = area.bottom() + labelHeight;
    for (int pitch = kLowestDrum; pitch <= kHighestDrum; ++pitch) {
      const int bottom = area.top() + view.RowTop(pitch) + rowHeight;
      // Goes upwards from the lowest drum. With rows of 5 pixels and labels of 12, the next two
      // rows fall into the last label and every third drum is named.
      if (bottom > freeAbove || bottom < area.top())
        continue;
      const QRect label(2, bottom - labelHeight, keyboard - 4, labelHeight);
      painter.fillRect(label, QColor(250, 250, 250, 220));
      painter.drawText(label, Qt::AlignRight | Qt::AlignVCenter,
                       metrics.elidedText(PitchName(pitch), Qt::ElideRight, label.width()));
      freeAbove = label.top();
    }
    return painter.setClipping(false);
  }
  // The names of the Cs last, so that the keys above them do not cover them.
  painter.setPen(Qt::black);
  for (int pitch = 0; pitch < kPitchCount; pitch += 12) {
    const int top = area.top() + view.RowTop(pitch);
    // A label taller than its row reaches up from the row's bottom, so a C just below the area can
    // still show its name there.
    if (top > area.bottom() + labelHeight || top + rowHeight < area.top())
      continue;
    const QRect label(keyboard / 2, top + rowHeight - labelHeight, keyboard / 2 - 2, labelHeight);
    painter.fillRect(label, QColor(250, 250, 250));
    painter.drawText(label, Qt::AlignRight | Qt::AlignBottom, NoteName(pitch));
  }
  painter.setClipping(false);
}

void RollWidget::PaintLyrics(QPainter& painter) const {
  const std::vector<std::size_t> tracks = LyricTracks();
  if (tracks.empty())
    return;
  const QRect area = RollArea();
  const RollView view = View();
  const QFontMetrics metrics(font());
  // PaintKeyboard() leaves its own pixel size on the painter, while the widths here are measured
  // with the widget's font.
  painter.setFont(font());
  int top = area.bottom() + 1;
  for (const std::size_t track : tracks) {
    const QRect lane(area.left(), top, area.width(), kLyricLaneHeight);
    painter.fillRect(QRect(0, top, width(), kLyricLaneHeight), palette().base());
    painter.fillRect(QRect(0, top, 4, kLyricLaneHeight),
                     QColor::fromRgba(style.trackColours[track]));
    painter.setClipRect(lane);
    painter.setPen(QColor::fromRgba(style.trackColours[track]).darker(130));
    const std::vector<SmfText>& lyrics = model->Track(track).lyrics;
    // Lyrics are in tick order, which this search and the break below rely on. One that starts
    // left of the view is not drawn, even if its text would reach in.
    const auto first = std::lower_bound(
        lyrics.begin(), lyrics.end(), static_cast<std::uint32_t>(std::max(0.0, view.firstTick)),
        [](const SmfText& text, std::uint32_t tick) { return text.tick < tick; });
    int freeFrom = 0;  // lyrics do not overlap: one that would is left out
    for (auto lyric = first; lyric != lyrics.end(); ++lyric) {
      const int x = static_cast<int>(view.XAtTick(lyric->tick));
      if (x >= area.width())
        break;
      if (x < freeFrom)
        continue;
      const QString text = QString::fromUtf8(lyric->text);
      painter.drawText(area.left() + x, top + kLyricLaneHeight - 5, text);
      freeFrom = x + metrics.horizontalAdvance(text) + 4;
    }
    painter.setClipping(false);
    top += kLyricLaneHeight;
  }
}

QString RollWidget::NoteDescription(const NoteHit& hit) const {
  const RollTrack& track = model->Track(hit.track);
  const SmfNote& note = hit.note;
  const double start = model->SecondsAt(note.start);
  // The difference of two times and not a product with one tempo, so a tempo change during the
  // note is counted.
  const double length = model->SecondsAt(note.start + note.length) - start;
  const QString name = track.name.empty() ? QStringLiteral("Track %1").arg(hit.track + 1)
                                          : QString::fromUtf8(track.name);
  // The channel of the note itself decides. A percussion key without a drum name falls back to the
  // plain note name.
  const QString drum = note.channel == kPercussionChannel ? DrumName(note.pitch) : QString();
  const QString pitch = !drum.isEmpty() ? QStringLiteral("%1 (%2)").arg(drum, NoteName(note.pitch))
                                        : NoteName(note.pitch);
  return QStringLiteral("%1\n%2, velocity %3\nstart %4 s (tick %5)\nlength %6 s (%7 ticks)")
      .arg(name, pitch)
      .arg(note.velocity)
      .arg(start, 0, 'f', 3)
      .arg(note.start)
      .arg(length, 0, 'f', 3)
      .arg(note.length);
}

QString RollWidget::ToolTipAt(QPoint position) const {
  if (const std::optional<NoteHit> hit = NoteAt(position))
    return NoteDescription(*hit);
  return RulerTip(position);
}

// On the ruler: the bar and beat, the time, and the text of a marker there.
QString RollWidget::RulerTip(QPoint position) const {
  const QRect area = RollArea();
  if (model == nullptr || position.y() >= kRulerHeight || position.x() < area.left())
    return {};
  const std::uint32_t tick = TickAtWidgetX(position.x());
  const MeterMap::Beat beat = model->Meter().BeatAt(tick);
  QString tip = QStringLiteral("bar %1, beat %2\n%3")
                    .arg(beat.bar)
                    .arg(beat.beat)
                    .arg(TimeLabel(model->SecondsAt(tick), 0.01));
  const RollView view = View();
  // Three pixels turned into ticks, so the reach on screen is the same at any zoom: at 4 ticks per
  // pixel it is 12 ticks.
  const double reach = kMarkerReach * view.ticksPerPixel;
  // Counts across all the tracks, so the limit holds for the whole tip and earlier tracks come
  // first.
  int shown = 0;
  for (std::size_t track = 0; track < model->TrackCount(); ++track) {
    const std::vector<SmfText>& markers = model->Track(track).markers;
    const auto low = static_cast<std::uint32_t>(std::max(0.0, tick - reach));
    for (auto marker =
             std::lower_bound(markers.begin(), markers.end(), low,
                              [](const SmfText&text, std::uint32_t t) { return text.tick < t; });
         marker != markers.end() && marker->tick <= tick + reach && shown < kMostMarkerTips;
         ++marker, ++shown)
      tip += QStringLiteral("\n") + QString::fromUtf8(marker->text);
  }
  return tip;
}

bool RollWidget::event(QEvent* event) {
  // Tooltip requests have no handler of their own in QWidget and are caught here. With nothing to
  // say, an earlier tip is hidden so that it does not linger over an empty spot.
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    if (const QString tip = ToolTipAt(help->pos()); !tip.isEmpty())
      QToolTip::showText(help->globalPos(), tip, this);
    else
      QToolTip::hideText();
    return true;
  }
  return QWidget::event(event);
}

void RollWidget::wheelEvent(QWheelEvent* event) {
  const int delta =
      event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
  if (delta == 0)
    return;
  // Fractions carry through: a delta of 60 is half a step and zooms by the square root of 1.25,
  // about 1.12, so two of them equal one notch.
  const double steps = static_cast<double>(delta) / kWheelStep;
  const Qt::KeyboardModifiers modifiers = event->modifiers();
  // Both keys together are tested first, since the Control test below would match them as well.
  if ((modifiers & Qt::ControlModifier) && (modifiers & Qt::ShiftModifier)) {
    ZoomRows(std::pow(kWheelZoom, steps));
  } else if (modifiers & Qt::ControlModifier) {
    ZoomAt(static_cast<int>(event->position().x()), std::pow(kWheelZoom, steps));
  } else if ((modifiers & Qt::ShiftModifier) || event->angleDelta().y() == 0) {
    // A positive delta moves the view towards the start, hence the minus sign.
    ScrollByPixels(static_cast<int>(-steps * kWheelPixels), 0);
  } else {
    ScrollByPixels(0, static_cast<int>(-steps * kWheelPixels));
  }
  event->accept();
}

void RollWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton)
    return QWidget::mousePressEvent(event);
  pressedAt = event->position().toPoint();
  lastDrag = *pressedAt;
  dragged = false;
  // Settled at the press, so a drag begun on the ruler goes on setting the span when the mouse
  // leaves it.
  onRuler =
      model != nullptr && pressedAt->y() < kRulerHeight && pressedAt->x() >= RollArea().left();
}

void RollWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!pressedAt || !(event->buttons() & Qt::LeftButton))
    return;
  const QPoint now = event->position().toPoint();
  // Once passed, the threshold no longer applies, so coming back near the start does not turn the
  // drag into a click.
  if (!dragged && (now - *pressedAt).manhattanLength() < kDragThreshold)
    return;
  if (onRuler) {
    // The span follows the drag, from the tick pressed to the tick under the mouse.
    dragged = true;
    const std::uint32_t a = TickAtWidgetX(pressedAt->x());
    const std::uint32_t b = TickAtWidgetX(now.x());
    // Works in both directions. Coming back to the pressed tick gives an empty range, which clears
    // the span, and the release then emits no SpanSelected.
    SetSelectedSpan(TickRange{std::min(a, b), std::max(a, b)});
    return;
  }
  if (!dragged)
    setCursor(Qt::ClosedHandCursor);
  dragged = true;
  // Measured from the last position and at first from the press, so the roll also catches up the
  // pixels spent on the threshold.
  const QPoint moved = now - lastDrag;
  lastDrag = now;
  ScrollByPixels(-moved.x(), -moved.y());
}

void RollWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressedAt)
    return QWidget::mouseReleaseEvent(event);
  if (onRuler) {
    if (dragged && span) {
      emit SpanSelected();
    } else if (!dragged) {
      // Read before SetCursorTick(), which may scroll and so put another tick under the same x.
      const std::uint32_t tick = TickAtWidgetX(pressedAt->x());
      SetSelectedSpan(std::nullopt);
      SetCursorTick(tick);
      emit Located(tick);
    }
  } else if (dragged) {
    // Undoes the closed hand set when the drag began; a drag of the roll selects no note.
    unsetCursor();
  } else if (const std::optional<NoteHit> hit = NoteAt(*pressedAt)) {
    emit NoteClicked(hit->track, hit->note);
  }
  pressedAt.reset();
  dragged = false;
  onRuler = false;
}

void RollWidget::keyPressEvent(QKeyEvent* event) {
  const int middle = RollArea().center().x();
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  switch (event->key()) {
    // Shift turns each zoom from time to rows. Where plus and equals share a key, as do minus and
    // underscore, Shift changes the code reported, so both codes are taken.
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      if (shift)
        ZoomRows(kKeyZoom);
      else
        ZoomAt(middle, kKeyZoom);
      break;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
      if (shift)
        ZoomRows(1 / kKeyZoom);
      else
        ZoomAt(middle, 1 / kKeyZoom);
      break;
    case Qt::Key_F:
      if (shift)
        FitPitchRange();
      else
        FitPiece();
      break;
    case Qt::Key_Left:
      ScrollByPixels(-kWheelPixels, 0);
      break;
    case Qt::Key_Right:
      ScrollByPixels(kWheelPixels, 0);
      break;
    case Qt::Key_Up:
      ScrollByPixels(0, -kWheelPixels);
      break;
    case Qt::Key_Down:
      ScrollByPixels(0, kWheelPixels);
      break;
    default:
      // The base class ignores the event, which lets the parent widget have the keys not used
      // here.
      QWidget::keyPressEvent(event);
  }
}

void RollWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Both scroll ranges depend on the size, so a position valid before may now lie beyond them.
  Clamp();
  emit ViewChanged();
}

}  // namespace tonwrit
