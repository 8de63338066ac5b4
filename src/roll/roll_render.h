// Draws the piano roll's note area into a plain pixel buffer (0xAARRGGBB), window-free, so the
// desktop view shows it as an image and the bench measures it: per note when zoomed in, per
// pixel column from the model's summary when zoomed out. Only the visible part is touched.
// Where notes of a pitch overlap, the one on top fills the upper part of the row and the one
// beneath it the lower part, so that a track under another still shows.
//   RollView view{.firstTick = 0, .ticksPerPixel = 8, .width = 800, .height = 600};
//   RollPixels pixels;  RenderRoll(model, view, style, pixels);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "roll/roll_model.h"

namespace tonwrit {

inline constexpr int kPitchCount = 128;

// What part of the roll is shown and how large.
struct RollView {
  double firstTick = 0;      // at the left edge
  double ticksPerPixel = 4;  // zoom: more is farther out
  int rowHeight = 6;         // pixels per pitch
  int scrollY = 0;           // pixels from the top of the highest pitch's row
  int width = 0;
  int height = 0;

  [[nodiscard]] double TickAtX(double x) const noexcept { return firstTick + x * ticksPerPixel; }
  [[nodiscard]] double XAtTick(double tick) const noexcept {
    return (tick - firstTick) / ticksPerPixel;
  }
  // The top of pitch's row, and the pitch at a height (none above or below the 128 rows).
  [[nodiscard]] int RowTop(int pitch) const noexcept {
    return (kPitchCount - 1 - pitch) * rowHeight - scrollY;
  }
  [[nodiscard]] std::optional<int> PitchAtY(int y) const noexcept;
};

// A stretch of a track's time whose notes show as chosen (the text selection's notes).
struct TickRange {
  std::uint32_t from = 0;
  std::uint32_t to = 0;  // exclusive
  [[nodiscard]] bool Holds(std::uint32_t tick) const noexcept { return tick >= from && tick < to; }
};

struct RollStyle {
  std::vector<std::uint32_t> trackColours;       // per track; a track past the end gets grey
  std::vector<bool> hidden;                      // per track; missing means shown
  std::vector<std::optional<TickRange>> chosen;  // per track: notes starting here stand out
  [[nodiscard]] bool Shown(std::size_t track) const noexcept {
    return track >= hidden.size() || !hidden[track];
  }
};

struct RollPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;  // rows top to bottom
  // Scratch space, kept from paint to paint.
  std::vector<SmfNote> notes;
  std::vector<std::uint32_t> cells;
  std::vector<std::int32_t> nextFree;
  std::vector<std::uint32_t> under;  // the note beneath a cell's, where one shows
  std::vector<std::int32_t> nextOpen;
  struct Run {
    int pitch;
    std::int32_t x0;
    std::int32_t x1;
  };
  std::vector<Run> runs;  // what the track being drawn has painted
};

// The colours tracks take, distinct on a light background.
inline constexpr std::size_t kPaletteSize = 16;
[[nodiscard]] std::uint32_t PaletteColour(std::size_t index) noexcept;
// What names a track's instrument, which its colour follows: its track name, else its
// instrument name, else its first program and channel.
[[nodiscard]] std::string InstrumentKey(const RollTrack& track);
// Each track's colour, from its InstrumentKey alone, so that an instrument keeps its colour from
// file to file whatever the order of the tracks. Tracks with notes take distinct colours while
// the palette lasts: of two that want one, the one whose key sorts first keeps it and the other
// takes the next free one.
[[nodiscard]] std::vector<std::uint32_t> TrackColours(const RollModel& model);
// One track's of the above (as costly as all of them).
[[nodiscard]] std::uint32_t TrackColour(const RollModel& model, std::size_t track);
// A note's colour at its velocity: the full colour at 127, paler the softer.
[[nodiscard]] std::uint32_t NoteShade(std::uint32_t colour, std::uint8_t velocity) noexcept;
// The colour a chosen note takes in place of its track's.
inline constexpr std::uint32_t kChosenColour = 0xFFE0301E;

void RenderRoll(const RollModel& model, const RollView& view, const RollStyle& style,
                RollPixels& pixels);

// The note drawn at a pixel: the one on top (the last shown track drawn there), or in the lower
// part of its row the one beneath it from another track, where there is one.
struct NoteHit {
  std::size_t track = 0;
  SmfNote note;
};
[[nodiscard]] std::optional<NoteHit> NoteAtPixel(const RollModel& model, const RollView& view,
                                                 const RollStyle& style, int x, int y);

}  // namespace tonwrit
