#include "roll/roll_render.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <utility>

namespace tonwrit {

namespace {

constexpr std::uint32_t kWhiteKeyRow = 0xFFFFFFFF;
constexpr std::uint32_t kBlackKeyRow = 0xFFF0F0F3;
constexpr std::uint32_t kOctaveLine = 0xFFD0D0D8;
constexpr std::uint32_t kBeatLine = 0xFFE4E4EA;
constexpr std::uint32_t kBarLine = 0xFFB8B8C4;
constexpr std::uint32_t kGrey = 0xFF808080;
// Lines closer than this are left out: they would only grey the roll.
constexpr double kMinLineSpacing = 6.0;
constexpr int kBeatsPerBar = 4;
// Events a repaint decodes per pixel column, at most, before the densest tracks are drawn from
// their summaries instead of note by note.
constexpr std::size_t kEventsPerColumn = 256;

constexpr std::array<std::uint32_t, 16> kColours = {
    0xFF1F77B4, 0xFF2CA02C, 0xFF9467BD, 0xFFFF7F0E, 0xFF17BECF, 0xFF8C564B, 0xFFE377C2, 0xFFBCBD22,
    0xFF393B79, 0xFF637939, 0xFF8C6D31, 0xFF843C39, 0xFF7B4173, 0xFF3182BD, 0xFF31A354, 0xFF756BB1,
};

bool IsBlackKey(int pitch) noexcept {
  switch (pitch % 12) {
    case 1:
    case 3:
    case 6:
    case 8:
    case 10:
      return true;
    default:
      return false;
  }
}

// A darker shade for a note's left edge, so that repeated notes stay apart.
std::uint32_t Darker(std::uint32_t argb) noexcept {
  const std::uint32_t r = ((argb >> 16) & 0xFF) * 3 / 5;
  const std::uint32_t g = ((argb >> 8) & 0xFF) * 3 / 5;
  const std::uint32_t b = (argb & 0xFF) * 3 / 5;
  return 0xFF000000 | (r << 16) | (g << 8) | b;
}

class Canvas {
 public:
  explicit Canvas(RollPixels& pixels) : pixels(pixels) {}

  void FillRect(int x0, int y0, int x1, int y1, std::uint32_t colour) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, pixels.width);
    y1 = std::min(y1, pixels.height);
    if (x0 >= x1 || y0 >= y1)
      return;
    for (int y = y0; y < y1; ++y) {
      std::uint32_t* row = pixels.argb.data() + static_cast<std::size_t>(y) * pixels.width;
      std::fill(row + x0, row + x1, colour);
    }
  }

 private:
  RollPixels& pixels;
};

void DrawBackground(const RollModel& model, const RollView& view, Canvas& canvas) {
  for (int pitch = 0; pitch < kPitchCount; ++pitch) {
    const int top = view.RowTop(pitch);
    if (top >= view.height || top + view.rowHeight <= 0)
      continue;
    canvas.FillRect(0, top, view.width, top + view.rowHeight,
                    IsBlackKey(pitch) ? kBlackKeyRow : kWhiteKeyRow);
    if (pitch % 12 == 0)
      canvas.FillRect(0, top + view.rowHeight - 1, view.width, top + view.rowHeight, kOctaveLine);
  }
  const double beat = model.TicksPerQuarter();
  const double beatPixels = beat / view.ticksPerPixel;
  if (beatPixels * kBeatsPerBar < kMinLineSpacing)
    return;
  const bool beats = beatPixels >= kMinLineSpacing;
  const int bottom = view.RowTop(0) + view.rowHeight;
  const auto firstBeat = static_cast<std::int64_t>(std::ceil(view.firstTick / beat));
  const auto lastBeat = static_cast<std::int64_t>(view.TickAtX(view.width) / beat);
  for (std::int64_t b = std::max<std::int64_t>(firstBeat, 0); b <= lastBeat; ++b) {
    const bool bar = b % kBeatsPerBar == 0;
    if (!bar && !beats)
      continue;
    const auto x = static_cast<int>(std::floor(view.XAtTick(static_cast<double>(b) * beat)));
    canvas.FillRect(x, view.RowTop(kPitchCount - 1), x + 1, bottom, bar ? kBarLine : kBeatLine);
  }
}

std::uint32_t ColourOf(const RollStyle& style, std::size_t track) noexcept {
  return track < style.trackColours.size() ? style.trackColours[track] : kGrey;
}

// The track's chosen stretch; an empty one chooses nothing.
TickRange ChosenOf(const RollStyle& style, std::size_t track) noexcept {
  return track < style.chosen.size() && style.chosen[track] ? *style.chosen[track] : TickRange{};
}

std::uint32_t ClampTick(double tick) noexcept {
  if (tick <= 0)
    return 0;
  return tick >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(tick);
}

// The note area as a table of pitch by pixel column, painted from the top down: the last shown
// track first and, within a track, its last note first, each cell once. Every row keeps for
// each column the next column at or after it not painted yet, so that a note covered up costs a
// look, not its width. The table then goes to the pixels row by row.
class Cells {
 public:
  Cells(const RollView& view, RollPixels& pixels)
      : view(view),
        pixels(pixels),
        width(view.width),
        columns(static_cast<std::size_t>(width) + 1) {
    pixels.cells.assign(static_cast<std::size_t>(width) * kPitchCount, 0);
    pixels.nextFree.resize(columns * kPitchCount);
    for (std::size_t row = 0; row < kPitchCount; ++row) {
      std::int32_t* free = pixels.nextFree.data() + row * columns;
      for (int x = 0; x <= width; ++x)
        free[x] = x;
    }
  }

  [[nodiscard]] bool RowShown(int pitch) const noexcept {
    const int top = view.RowTop(pitch);
    return top < view.height && top + view.rowHeight > 0;
  }

  // Paints [x0, x1) of the pitch's row where nothing is yet; the first column in edge colour
  // when asked (x0 must then be in view).
  void Paint(int pitch, int x0, int x1, std::uint32_t colour, std::uint32_t edgeColour,
             bool edged) {
    std::int32_t* free = Free(pitch);
    std::uint32_t* row = pixels.cells.data() + static_cast<std::size_t>(pitch) * width;
    x1 = std::min(x1, width);
    for (std::int32_t x = Find(free, std::max(x0, 0)); x < x1;) {
      std::int32_t runEnd = x + 1;
      while (runEnd < x1 && free[runEnd] == runEnd)
        ++runEnd;
      for (std::int32_t c = x; c < runEnd; ++c) {
        free[c] = runEnd;
        row[c] = colour;
      }
      if (edged && x == x0)
        row[x] = edgeColour;
      x = Find(free, runEnd);
    }
  }

  // One cell, when nothing is there yet.
  void PaintCell(int pitch, int x, std::uint32_t colour) {
    std::int32_t* free = Free(pitch);
    if (free[x] != x)
      return;
    free[x] = x + 1;
    pixels.cells[static_cast<std::size_t>(pitch) * width + x] = colour;
  }

  void ToPixels() {
    for (int pitch = 0; pitch < kPitchCount; ++pitch) {
      const int top = std::max(view.RowTop(pitch), 0);
      const int bottom = std::min(view.RowTop(pitch) + view.rowHeight, pixels.height);
      const std::uint32_t* row = pixels.cells.data() + static_cast<std::size_t>(pitch) * width;
      for (int y = top; y < bottom; ++y) {
        std::uint32_t* out = pixels.argb.data() + static_cast<std::size_t>(y) * pixels.width;
        for (int x = 0; x < width; ++x) {
          if (row[x] != 0)
            out[x] = row[x];
        }
      }
    }
  }

 private:
  std::int32_t* Free(int pitch) noexcept {
    return pixels.nextFree.data() + static_cast<std::size_t>(pitch) * columns;
  }
  // The first column at or after x not painted yet (width when none), halving the paths it
  // walks.
  static std::int32_t Find(std::int32_t* free, std::int32_t x) noexcept {
    while (free[x] != x) {
      free[x] = free[free[x]];
      x = free[x];
    }
    return x;
  }

  const RollView& view;
  RollPixels& pixels;
  int width;
  std::size_t columns;
};

// A track's notes, each from its start to its end (notes begun before the left edge from the
// edge), a later note over an earlier one; a note's first column darker, so that repeated notes
// stay apart.
void DrawNotes(const RollModel& model, const RollView& view, std::size_t track,
               std::uint32_t colour, TickRange chosen, std::vector<SmfNote>& notes, Cells& cells) {
  const std::uint32_t from = ClampTick(view.firstTick);
  const std::uint32_t to = std::max(ClampTick(std::ceil(view.TickAtX(view.width))), from + 1);
  const std::uint32_t edge = Darker(colour);
  const std::uint32_t chosenEdge = Darker(kChosenColour);
  model.NotesShown(track, from, to, view.firstTick, view.ticksPerPixel, notes);
  for (auto note = notes.rbegin(); note != notes.rend(); ++note) {
    if (!cells.RowShown(note->pitch))
      continue;
    const double start = view.XAtTick(note->start);
    const double end = view.XAtTick(static_cast<double>(note->start) + note->length);
    if (start >= view.width || end < 0)
      continue;
    const auto x0 = static_cast<int>(std::floor(std::max(start, -1.0)));
    const int x1 = std::max(x0 + 1, static_cast<int>(std::floor(std::min(end, 1e9))));
    if (x1 <= 0)
      continue;
    const bool isChosen = chosen.Holds(note->start);
    cells.Paint(note->pitch, x0, x1, isChosen ? kChosenColour : colour,
                isChosen ? chosenEdge : edge, x0 >= 0 && x1 - x0 >= 3);
  }
}

// A track drawn from its summary: each pixel column shows the pitches sounding in its stretch
// of time.
void DrawColumns(const RollModel& model, const RollView& view, std::size_t track,
                 std::uint32_t colour, TickRange chosen, Cells& cells) {
  const std::uint32_t end = model.Track(track).endTick;
  for (int x = 0; x < view.width; ++x) {
    const std::uint32_t from = ClampTick(view.TickAtX(static_cast<double>(x)));
    const std::uint32_t to = ClampTick(view.TickAtX(static_cast<double>(x + 1)));
    if (from > end)
      break;
    const PitchMask mask = model.PitchesIn(track, from, std::max(to, from + 1));
    if (mask.Empty())
      continue;
    const bool isChosen = chosen.from < chosen.to && chosen.from < to && chosen.to > from;
    for (int word = 0; word < 2; ++word) {
      std::uint64_t bits = mask.bits[word];
      while (bits != 0) {
        const int pitch = word * 64 + std::countr_zero(bits);
        bits &= bits - 1;
        if (cells.RowShown(pitch))
          cells.PaintCell(pitch, x, isChosen ? kChosenColour : colour);
      }
    }
  }
}

// Which tracks a view draws from their summaries: all when a pixel column is as wide as a
// bucket of the summary; otherwise, while the notes in view would take more than
// kEventsPerColumn events per pixel column to decode, the track with the most of them.
std::vector<bool> FromSummary(const RollModel& model, const RollView& view,
                              const RollStyle& style) {
  std::vector<bool> summary(model.TrackCount(), view.ticksPerPixel >= RollModel::kBucketTicks);
  if (view.ticksPerPixel >= RollModel::kBucketTicks)
    return summary;
  const std::uint32_t from = ClampTick(view.firstTick);
  const std::uint32_t to = std::max(ClampTick(std::ceil(view.TickAtX(view.width))), from + 1);
  std::vector<std::pair<std::size_t, std::size_t>> events;  // events in view, track
  std::size_t total = 0;
  for (std::size_t track = 0; track < model.TrackCount(); ++track) {
    if (!style.Shown(track))
      continue;
    events.emplace_back(model.EventsIn(track, from, to), track);
    total += events.back().first;
  }
  std::sort(events.begin(), events.end(), std::greater<>());
  const std::size_t budget = kEventsPerColumn * static_cast<std::size_t>(view.width);
  for (const auto& [count, track] : events) {
    if (total <= budget)
      break;
    summary[track] = true;
    total -= count;
  }
  return summary;
}

}  // namespace

std::optional<int> RollView::PitchAtY(int y) const noexcept {
  const int row = (y + scrollY) / std::max(rowHeight, 1);
  if (y + scrollY < 0 || row >= kPitchCount)
    return std::nullopt;
  return kPitchCount - 1 - row;
}

std::uint32_t TrackColour(std::size_t track) noexcept {
  return kColours[track % kColours.size()];
}

void RenderRoll(const RollModel& model, const RollView& view, const RollStyle& style,
                RollPixels& pixels) {
  pixels.width = std::max(view.width, 0);
  pixels.height = std::max(view.height, 0);
  pixels.argb.assign(static_cast<std::size_t>(pixels.width) * pixels.height, kWhiteKeyRow);
  if (pixels.argb.empty() || view.ticksPerPixel <= 0)
    return;
  Canvas canvas(pixels);
  DrawBackground(model, view, canvas);
  const std::vector<bool> fromSummary = FromSummary(model, view, style);
  Cells cells(view, pixels);
  for (std::size_t track = model.TrackCount(); track-- > 0;) {
    if (!style.Shown(track))
      continue;
    if (fromSummary[track])
      DrawColumns(model, view, track, ColourOf(style, track), ChosenOf(style, track), cells);
    else
      DrawNotes(model, view, track, ColourOf(style, track), ChosenOf(style, track), pixels.notes,
                cells);
  }
  cells.ToPixels();
}

std::optional<NoteHit> NoteAtPixel(const RollModel& model, const RollView& view,
                                   const RollStyle& style, int x, int y) {
  const std::optional<int> pitch = view.PitchAtY(y);
  if (!pitch || x < 0 || x >= view.width || view.ticksPerPixel <= 0)
    return std::nullopt;
  const double from = view.TickAtX(x);
  const double to = view.TickAtX(x + 1);
  std::vector<SmfNote> notes;
  for (std::size_t track = model.TrackCount(); track-- > 0;) {
    if (!style.Shown(track))
      continue;
    model.NotesShown(track, ClampTick(from),
                     std::max(ClampTick(std::ceil(to)), ClampTick(from) + 1), view.firstTick,
                     view.ticksPerPixel, notes);
    // The latest note drawn over the pixel is the one on top.
    for (std::size_t i = notes.size(); i-- > 0;) {
      const SmfNote& note = notes[i];
      if (note.pitch != *pitch)
        continue;
      const double start = note.start;
      const double end = start + std::max<double>(note.length, view.ticksPerPixel);
      if (start < to && end > from)
        return NoteHit{track, note};
    }
  }
  return std::nullopt;
}

}  // namespace tonwrit
