#include "ui/roll_widget.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

namespace tonwrit {

namespace {

constexpr double kMinTicksPerPixel = 1.0 / 16;
constexpr double kWheelZoom = 1.25;
constexpr double kKeyZoom = 1.5;
constexpr int kDragThreshold = 3;
constexpr int kMinLabelSpacing = 70;
constexpr int kWheelStep = 120;
constexpr int kWheelPixels = 40;
const QColor kCursorColour(220, 30, 30);

QString NoteName(int pitch) {
  static constexpr std::array<const char*, 12> kNames = {"C",  "C#", "D",  "D#", "E",  "F",
                                                         "F#", "G",  "G#", "A",  "A#", "B"};
  return QStringLiteral("%1%2").arg(QLatin1String(kNames[pitch % 12])).arg(pitch / 12 - 1);
}

// "1:05" or, below a second between labels, "1:05.5" (below a tenth "1:05.55"); from an hour
// on "2:01:05".
QString TimeLabel(double seconds, double step) {
  const int decimals = step < 0.1 ? 2 : step < 1.0 ? 1 : 0;
  // Rounded once, so that 59.96 s shows as 1:00.0 and not as 0:60.0.
  const double scale = std::pow(10.0, decimals);
  const double rounded = std::round(seconds * scale) / scale;
  const auto minutes = static_cast<long long>(rounded / 60);
  const double rest = rounded - static_cast<double>(minutes) * 60;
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
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setMinimumSize(kKeyboardWidth + 200, kRulerHeight + 150);
}

void RollWidget::SetModel(std::shared_ptr<const RollModel> newModel) {
  model = std::move(newModel);
  style = RollStyle{};
  cursorTick.reset();
  firstTick = 0;
  if (model == nullptr)
    return update();
  style.trackColours = TrackColours(*model);
  style.hidden.assign(model->TrackCount(), false);
  // Centre the notes' pitches.
  const auto [low, high] = model->PitchRange();
  const int middle = high >= low ? (low + high) / 2 : 60;
  scrollY = (kPitchCount - 1 - middle) * rowHeight - RollArea().height() / 2;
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
  style.hidden[track] = hidden;
  update();
}

void RollWidget::SetChosen(std::vector<std::optional<TickRange>> chosen) {
  style.chosen = std::move(chosen);
  update();
}

void RollWidget::SetCursorTick(std::optional<std::uint32_t> tick) {
  cursorTick = tick;
  if (tick)
    ShowTick(*tick);
  update();
}

void RollWidget::ShowTick(std::uint32_t tick) {
  const RollView view = View();
  const double x = view.XAtTick(tick);
  if (x >= 0 && x < view.width)
    return;
  firstTick = std::max(0.0, tick - view.width * ticksPerPixel / 8);
  Clamp();
  update();
  emit ViewChanged();
}

QRect RollWidget::RollArea() const {
  const int lanes = static_cast<int>(LyricTracks().size());
  return {kKeyboardWidth, kRulerHeight, std::max(width() - kKeyboardWidth, 1),
          std::max(height() - kRulerHeight - lanes * kLyricLaneHeight, 1)};
}

RollView RollWidget::View() const {
  const QRect area = RollArea();
  return RollView{firstTick, ticksPerPixel, rowHeight, scrollY, area.width(), area.height()};
}

std::vector<std::size_t> RollWidget::LyricTracks() const {
  std::vector<std::size_t> tracks;
  if (model == nullptr)
    return tracks;
  for (std::size_t track = 0; track < model->TrackCount(); ++track) {
    if (style.Shown(track) && !model->Track(track).lyrics.empty())
      tracks.push_back(track);
  }
  return tracks;
}

QPoint RollWidget::NoteCentre(const SmfNote& n) const {
  const RollView view = View();
  const double middle = n.start + std::max<double>(n.length, ticksPerPixel) / 2;
  return RollArea().topLeft() +
         QPoint(static_cast<int>(view.XAtTick(middle)), view.RowTop(n.pitch) + rowHeight / 2);
}

std::optional<NoteHit> RollWidget::NoteAt(QPoint position) const {
  if (model == nullptr || !RollArea().contains(position))
    return std::nullopt;
  const QPoint inside = position - RollArea().topLeft();
  return NoteAtPixel(*model, View(), style, inside.x(), inside.y());
}

void RollWidget::ZoomAt(int x, double factor) {
  if (model == nullptr || factor <= 0)
    return;
  const double rollX = x - RollArea().left();
  const double tick = firstTick + rollX * ticksPerPixel;
  const double widest =
      std::max(1.0, 2.0 * std::max<double>(model->EndTick(), 1) / RollArea().width());
  ticksPerPixel = std::clamp(ticksPerPixel / factor, kMinTicksPerPixel, widest);
  firstTick = tick - rollX * ticksPerPixel;
  Clamp();
  update();
  emit ViewChanged();
}

void RollWidget::ScrollByPixels(int dx, int dy) {
  firstTick += dx * ticksPerPixel;
  scrollY += dy;
  Clamp();
  update();
  emit ViewChanged();
}

int RollWidget::HorizontalRange() const {
  if (model == nullptr)
    return 0;
  return std::max(0, static_cast<int>(model->EndTick() / ticksPerPixel) - RollArea().width() / 2);
}

int RollWidget::VerticalRange() const {
  return std::max(0, kPitchCount * rowHeight - RollArea().height());
}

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
  RenderRoll(*model, view, style, pixels);
  const QImage image(reinterpret_cast<const uchar*>(pixels.argb.data()), pixels.width,
                     pixels.height, pixels.width * 4, QImage::Format_ARGB32);
  painter.drawImage(area.topLeft(), image);
  if (cursorTick) {
    const double x = view.XAtTick(*cursorTick);
    if (x >= 0 && x < area.width()) {
      painter.setPen(QPen(kCursorColour, 2));
      const int px = area.left() + static_cast<int>(x);
      painter.drawLine(px, area.top(), px, area.bottom());
    }
  }
  PaintRuler(painter);
  PaintKeyboard(painter);
  PaintLyrics(painter);
  PaintNotice(painter);
}

void RollWidget::PaintNotice(QPainter& painter) const {
  if (notice.isEmpty())
    return;
  const QRect area = RollArea();
  const QFontMetrics metrics(font());
  QRect box = metrics.boundingRect(notice).adjusted(-12, -8, 12, 8);
  box.moveCenter(area.center());
  painter.setPen(palette().mid().color());
  painter.setBrush(palette().toolTipBase());
  painter.drawRoundedRect(box, 4, 4);
  painter.setPen(palette().toolTipText().color());
  painter.drawText(box, Qt::AlignCenter, notice);
}

void RollWidget::PaintRuler(QPainter& painter) const {
  const QRect area = RollArea();
  const QRect ruler(area.left(), 0, area.width(), kRulerHeight);
  painter.fillRect(ruler, palette().button());
  painter.setPen(palette().buttonText().color());
  const RollView view = View();
  const double from = model->SecondsAt(static_cast<std::uint32_t>(view.firstTick));
  // Time ends with the last tick 32 bits hold, which may lie left of the ruler's end.
  const double last = std::min(view.TickAtX(area.width()), 4294967295.0);
  const double to = model->SecondsAt(static_cast<std::uint32_t>(last));
  const double perPixel = (to - from) / std::max(view.XAtTick(last), 1.0);
  static constexpr std::array<double, 17> kSteps = {0.05, 0.1, 0.2, 0.5, 1,   2,    5,    10,  15,
                                                    30,   60,  120, 300, 600, 1200, 1800, 3600};
  // A step fits when its labels, as wide as the last one, stay apart.
  const QFontMetrics metrics(painter.font());
  const auto fits = [&](double step) {
    const int spacing =
        std::max(kMinLabelSpacing, metrics.horizontalAdvance(TimeLabel(to, step)) + 12);
    return step / std::max(perPixel, 1e-9) >= spacing;
  };
  const auto chosen = std::find_if(kSteps.begin(), kSteps.end(), fits);
  double step = chosen != kSteps.end() ? *chosen : kSteps.back();
  // Beyond an hour: 2, 5, 10, 20, 50 ... hours, so that a file of days keeps its labels apart.
  for (int n = 0; !fits(step) && step < 1e12; ++n)
    step *= n % 3 == 1 ? 2.5 : 2;
  painter.setClipRect(ruler);
  // Tempo changes may crowd them: never more labels than the ruler holds.
  const int most = area.width() / kMinLabelSpacing + 2;
  int drawn = 0;
  for (double s = std::ceil(from / step) * step; s <= to && drawn < most; s += step, ++drawn) {
    const int x = area.left() + static_cast<int>(view.XAtTick(model->TickAt(s)));
    painter.drawLine(x, kRulerHeight - 6, x, kRulerHeight - 1);
    painter.drawText(x + 3, kRulerHeight - 8, TimeLabel(s, step));
  }
  painter.setClipping(false);
}

void RollWidget::PaintKeyboard(QPainter& painter) const {
  const QRect area = RollArea();
  const RollView view = View();
  painter.setClipRect(QRect(0, area.top(), kKeyboardWidth, area.height()));
  QFont font = painter.font();
  font.setPixelSize(std::clamp(rowHeight + 3, 8, 11));
  painter.setFont(font);
  for (int pitch = 0; pitch < kPitchCount; ++pitch) {
    const int top = area.top() + view.RowTop(pitch);
    if (top > area.bottom() || top + rowHeight < area.top())
      continue;
    const bool black = QStringView(NoteName(pitch)).contains(QLatin1Char('#'));
    painter.fillRect(0, top, kKeyboardWidth, rowHeight,
                     black ? QColor(40, 40, 48) : QColor(250, 250, 250));
    painter.setPen(QColor(200, 200, 205));
    painter.drawLine(0, top + rowHeight - 1, kKeyboardWidth, top + rowHeight - 1);
  }
  // The names of the Cs last, so that the keys above them do not cover them.
  painter.setPen(Qt::black);
  for (int pitch = 0; pitch < kPitchCount; pitch += 12) {
    const int top = area.top() + view.RowTop(pitch);
    if (top > area.bottom() + 14 || top + rowHeight < area.top())
      continue;
    const QRect label(kKeyboardWidth / 2, top + rowHeight - 13, kKeyboardWidth / 2 - 2, 13);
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
  const double length = model->SecondsAt(note.start + note.length) - start;
  const QString name = track.name.empty() ? QStringLiteral("Track %1").arg(hit.track + 1)
                                          : QString::fromUtf8(track.name);
  return QStringLiteral("%1\n%2, velocity %3\nstart %4 s (tick %5)\nlength %6 s (%7 ticks)")
      .arg(name, NoteName(note.pitch))
      .arg(note.velocity)
      .arg(start, 0, 'f', 3)
      .arg(note.start)
      .arg(length, 0, 'f', 3)
      .arg(note.length);
}

bool RollWidget::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    if (const std::optional<NoteHit> hit = NoteAt(help->pos()))
      QToolTip::showText(help->globalPos(), NoteDescription(*hit), this);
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
  const double steps = static_cast<double>(delta) / kWheelStep;
  if (event->modifiers() & Qt::ControlModifier) {
    ZoomAt(static_cast<int>(event->position().x()), std::pow(kWheelZoom, steps));
  } else if ((event->modifiers() & Qt::ShiftModifier) || event->angleDelta().y() == 0) {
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
}

void RollWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!pressedAt || !(event->buttons() & Qt::LeftButton))
    return;
  const QPoint now = event->position().toPoint();
  if (!dragged && (now - *pressedAt).manhattanLength() < kDragThreshold)
    return;
  if (!dragged)
    setCursor(Qt::ClosedHandCursor);
  dragged = true;
  const QPoint moved = now - lastDrag;
  lastDrag = now;
  ScrollByPixels(-moved.x(), -moved.y());
}

void RollWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressedAt)
    return QWidget::mouseReleaseEvent(event);
  if (dragged) {
    unsetCursor();
  } else if (const std::optional<NoteHit> hit = NoteAt(*pressedAt)) {
    emit NoteClicked(hit->track, hit->note);
  }
  pressedAt.reset();
  dragged = false;
}

void RollWidget::keyPressEvent(QKeyEvent* event) {
  const int middle = RollArea().center().x();
  switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      ZoomAt(middle, kKeyZoom);
      break;
    case Qt::Key_Minus:
      ZoomAt(middle, 1 / kKeyZoom);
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
      QWidget::keyPressEvent(event);
  }
}

void RollWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Clamp();
  emit ViewChanged();
}

}  // namespace tonwrit
