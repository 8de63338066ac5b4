// Draws the piano roll's note area into a plain pixel buffer (0xAARRGGBB), window-free, so the
// desktop view shows it as an image and the bench measures it: per note when zoomed in, per
// pixel column from the model's summary when zoomed out. Only the visible part is touched.
//   RollView view{.firstTick = 0, .ticksPerPixel = 8, .width = 800, .height = 600};
//   RollPixels pixels;  RenderRoll(model, view, style, pixels);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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
};

// The 16 track colours of the view, distinct on a light background.
[[nodiscard]] std::uint32_t TrackColour(std::size_t track) noexcept;
// The colour a chosen note takes in place of its track's.
inline constexpr std::uint32_t kChosenColour = 0xFFE0301E;

void RenderRoll(const RollModel& model, const RollView& view, const RollStyle& style,
                RollPixels& pixels);

// The note drawn at a pixel: the one on top (the last shown track drawn there).
struct NoteHit {
  std::size_t track = 0;
  SmfNote note;
};
[[nodiscard]] std::optional<NoteHit> NoteAtPixel(const RollModel& model, const RollView& view,
                                                 const RollStyle& style, int x, int y);

}  // namespace tonwrit
