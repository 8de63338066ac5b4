#include "roll/roll_render.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <numeric>
#include <string>
#include <tuple>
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

// A darker shade for a note's left edge and lower line, so that repeated notes and notes of
// neighbouring pitches stay apart.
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

std::uint32_t ClampTick(double tick) noexcept {
  if (tick <= 0)
    return 0;
  return tick >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(tick);
}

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
  const int bottom = view.RowTop(0) + view.rowHeight;
  const std::uint32_t from = ClampTick(std::ceil(view.firstTick));
  const std::uint32_t to = ClampTick(std::ceil(view.TickAtX(view.width)));
  const auto minTicks = static_cast<std::uint64_t>(std::ceil(kMinLineSpacing * view.ticksPerPixel));
  model.Meter().ForEachBeat(from, to, minTicks, [&](const MeterMap::Beat& beat) {
    const auto x = static_cast<int>(std::floor(view.XAtTick(beat.tick)));
    canvas.FillRect(x, view.RowTop(kPitchCount - 1), x + 1, bottom,
                    beat.StartsBar() ? kBarLine : kBeatLine);
    return true;
  });
}

std::uint32_t ColourOf(const RollStyle& style, std::size_t track) noexcept {
  return track < style.trackColours.size() ? style.trackColours[track] : kGrey;
}

// The track's chosen stretch; an empty one chooses nothing.
TickRange ChosenOf(const RollStyle& style, std::size_t track) noexcept {
  return track < style.chosen.size() && style.chosen[track] ? *style.chosen[track] : TickRange{};
}

// The note area as two tables of pitch by pixel column, the note on top and the note beneath
// it from another track, painted from the top down: the last shown track first and, within a
// track, its last note first. A cell takes the first track to reach it on top and the next one
// beneath. Within a track each cell is looked at once: every row keeps for each column the next
// column at or after it the track has not painted yet, so that a note the track itself covers
// up costs a look, not its width, and the next column with room left, so that the tracks below
// two others pass over it the same way. The tables then go to the pixels row by row.
class Cells {
 public:
  Cells(const RollView& view, RollPixels& pixels)
      : view(view),
        pixels(pixels),
        width(view.width),
        columns(static_cast<std::size_t>(width) + 1) {
    pixels.cells.assign(static_cast<std::size_t>(width) * kPitchCount, 0);
    pixels.under.assign(static_cast<std::size_t>(width) * kPitchCount, 0);
    for (std::vector<std::int32_t>* list : {&pixels.nextFree, &pixels.nextOpen}) {
      list->resize(columns * kPitchCount);
      for (std::size_t row = 0; row < kPitchCount; ++row)
        std::iota(list->begin() + static_cast<std::ptrdiff_t>(row * columns),
                  list->begin() + static_cast<std::ptrdiff_t>((row + 1) * columns), 0);
    }
    pixels.runs.clear();
  }

  [[nodiscard]] bool RowShown(int pitch) const noexcept {
    const int top = view.RowTop(pitch);
    return top < view.height && top + view.rowHeight > 0;
  }

  // Paints [x0, x1) of the pitch's row where the track has not yet and a cell has room; the
  // first column in edge colour when asked (x0 must then be in view).
  void Paint(int pitch, int x0, int x1, std::uint32_t colour, std::uint32_t edgeColour,
             bool edged) {
    std::int32_t* free = Free(pitch);
    std::int32_t* open = Open(pitch);
    x1 = std::min(x1, width);
    for (std::int32_t x = std::max(x0, 0);;) {
      x = Find(open, x);
      if (x >= x1)
        break;
      if (const std::int32_t next = Find(free, x); next != x) {
        x = next;
        continue;
      }
      Take(pitch, free, open, x, edged && x == x0 ? edgeColour : colour);
      ++x;
    }
  }

  // One cell, when the track has not painted it yet and it has room.
  void PaintCell(int pitch, int x, std::uint32_t colour) {
    std::int32_t* free = Free(pitch);
    std::int32_t* open = Open(pitch);
    if (free[x] == x && open[x] == x)
      Take(pitch, free, open, x, colour);
  }

  // The next track starts on cells of its own.
  void EndTrack() {
    for (const RollPixels::Run& run : pixels.runs)
      std::iota(Free(run.pitch) + run.x0, Free(run.pitch) + run.x1, run.x0);
    pixels.runs.clear();
  }

  // Each row's upper part in its note's colour, the lower part in the colour of the note
  // beneath where there is one, the last line darker when the rows are tall enough to spare it.
  void ToPixels() {
    const int height = view.rowHeight;
    const int split = height >= 3 ? (height + 1) / 2 : height;
    const int line = height >= 4 ? height - 1 : height;
    for (int pitch = 0; pitch < kPitchCount; ++pitch) {
      const int rowTop = view.RowTop(pitch);
      const int top = std::max(rowTop, 0);
      const int bottom = std::min(rowTop + height, pixels.height);
      const std::uint32_t* row = pixels.cells.data() + static_cast<std::size_t>(pitch) * width;
      const std::uint32_t* under = pixels.under.data() + static_cast<std::size_t>(pitch) * width;
      for (int y = top; y < bottom; ++y) {
        const int inRow = y - rowTop;
        std::uint32_t* out = pixels.argb.data() + static_cast<std::size_t>(y) * pixels.width;
        if (inRow < split) {
          for (int x = 0; x < width; ++x) {
            if (row[x] != 0)
              out[x] = row[x];
          }
        } else {
          for (int x = 0; x < width; ++x) {
            const std::uint32_t colour = under[x] != 0 ? under[x] : row[x];
            if (colour != 0)
              out[x] = inRow == line ? Darker(colour) : colour;
          }
        }
      }
    }
  }

 private:
  std::int32_t* Free(int pitch) noexcept {
    return pixels.nextFree.data() + static_cast<std::size_t>(pitch) * columns;
  }
  std::int32_t* Open(int pitch) noexcept {
    return pixels.nextOpen.data() + static_cast<std::size_t>(pitch) * columns;
  }
  // The track paints the cell: on top where nothing is yet, else beneath; a cell with both
  // is closed to the tracks after.
  void Take(int pitch, std::int32_t* free, std::int32_t* open, std::int32_t x,
            std::uint32_t colour) {
    free[x] = x + 1;
    if (!pixels.runs.empty() && pixels.runs.back().pitch == pitch && pixels.runs.back().x1 == x)
      ++pixels.runs.back().x1;
    else
      pixels.runs.push_back({pitch, x, x + 1});
    const std::size_t at = static_cast<std::size_t>(pitch) * width + x;
    if (pixels.cells[at] == 0) {
      pixels.cells[at] = colour;
    } else {
      pixels.under[at] = colour;
      open[x] = x + 1;
    }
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
// edge), a later note over an earlier one, paler the softer; a note's first column darker, so
// that repeated notes stay apart.
void DrawNotes(const RollModel& model, const RollView& view, std::size_t track,
               std::uint32_t colour, TickRange chosen, std::vector<SmfNote>& notes, Cells& cells) {
  const std::uint32_t from = ClampTick(view.firstTick);
  const std::uint32_t to = std::max(ClampTick(std::ceil(view.TickAtX(view.width))), from + 1);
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
    const std::uint32_t shade = isChosen ? kChosenColour : NoteShade(colour, note->velocity);
    cells.Paint(note->pitch, x0, x1, shade, isChosen ? chosenEdge : Darker(shade),
                x0 >= 0 && x1 - x0 >= 3);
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

// Which tracks a view draws from their summaries: each whose buckets are no wider than a pixel
// column (nor than kBucketTicks); then, while the notes in view would take more than
// kEventsPerColumn events per pixel column to decode, the track with the most of them. A track
// with buckets wider than a column (a short track beside a long one) has few bytes for its
// length, so its notes are few per column: its summary would show them a bucket wide.
std::vector<bool> FromSummary(const RollModel& model, const RollView& view,
                              const RollStyle& style) {
  std::vector<bool> summary(model.TrackCount(), false);
  const std::uint32_t from = ClampTick(view.firstTick);
  const std::uint32_t to = std::max(ClampTick(std::ceil(view.TickAtX(view.width))), from + 1);
  std::vector<std::pair<std::size_t, std::size_t>> events;  // events in view, track
  std::size_t total = 0;
  for (std::size_t track = 0; track < model.TrackCount(); ++track) {
    if (!style.Shown(track))
      continue;
    if (view.ticksPerPixel >= static_cast<double>(std::max<std::uint64_t>(
                                  RollModel::kBucketTicks, model.BucketTicks(track)))) {
      summary[track] = true;
      continue;
    }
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

std::uint32_t PaletteColour(std::size_t index) noexcept {
  return kColours[index % kColours.size()];
}

std::string InstrumentKey(const RollTrack& track) {
  if (!track.name.empty())
    return "track " + track.name;
  if (!track.instrument.empty())
    return "instrument " + track.instrument;
  return "program " + std::to_string(track.program) + " channel " + std::to_string(track.channel);
}

std::vector<std::uint32_t> TrackColours(const RollModel& model) {
  // FNV-1a: the same key gives the same place on every run and every machine.
  const auto hash = [](const std::string& key) {
    std::uint32_t h = 2166136261u;
    for (const char c : key)
      h = (h ^ static_cast<std::uint8_t>(c)) * 16777619u;
    return h;
  };
  struct Wish {
    std::size_t place;
    std::string key;
    std::size_t track;
  };
  std::vector<std::uint32_t> colours(model.TrackCount());
  std::vector<Wish> wishes;
  for (std::size_t track = 0; track < model.TrackCount(); ++track) {
    std::string key = InstrumentKey(model.Track(track));
    const std::size_t place = hash(key) % kColours.size();
    colours[track] = kColours[place];
    if (model.Track(track).noteCount > 0)
      wishes.push_back({place, std::move(key), track});
  }
  // Each wish in this order takes a place, until none is left: the first as many as there are
  // places are all that count.
  const auto counted = wishes.begin() + static_cast<std::ptrdiff_t>(
                                            std::min(wishes.size(), std::size_t{kColours.size()}));
  std::partial_sort(wishes.begin(), counted, wishes.end(), [](const Wish& a, const Wish& b) {
    return std::tie(a.place, a.key, a.track) < std::tie(b.place, b.key, b.track);
  });
  wishes.erase(counted, wishes.end());
  std::array<bool, kColours.size()> taken{};
  std::size_t left = taken.size();
  for (const Wish& wish : wishes) {
    if (left == 0)
      break;
    std::size_t place = wish.place;
    while (taken[place])
      place = (place + 1) % taken.size();
    taken[place] = true;
    --left;
    colours[wish.track] = kColours[place];
  }
  return colours;
}

std::uint32_t TrackColour(const RollModel& model, std::size_t track) {
  return TrackColours(model)[track];
}

std::uint32_t NoteShade(std::uint32_t colour, std::uint8_t velocity) noexcept {
  // The softest note keeps two fifths of its colour, the rest white.
  const std::uint32_t keep = 2 * 127 + 3 * std::min<std::uint32_t>(velocity, 127);  // of 635
  const auto mix = [keep](std::uint32_t channel) {
    return (channel * keep + 0xFF * (635 - keep) + 317) / 635;
  };
  return 0xFF000000 | (mix((colour >> 16) & 0xFF) << 16) | (mix((colour >> 8) & 0xFF) << 8) |
         mix(colour & 0xFF);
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
    cells.EndTrack();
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
  // In the lower part of a row the note beneath shows, where there is one.
  const int height = view.rowHeight;
  const bool lower =
      height >= 3 && y + view.scrollY - (kPitchCount - 1 - *pitch) * height >= (height + 1) / 2;
  std::optional<NoteHit> top;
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
      if (start < to && end > from) {
        if (top || !lower)
          return NoteHit{track, note};
        top = NoteHit{track, note};
        break;
      }
    }
  }
  return top;
}

}  // namespace tonwrit
