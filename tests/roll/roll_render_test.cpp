#include "roll/roll_render.h"

#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

#include "smf_bytes.h"

namespace tonwrit {
namespace {

// Two tracks: three notes, and one note at the same place as the first track's second.
const std::vector<test::TrackSpec> kTwoTracks = {
    {{{0, 96, 60, 90, 0}, {192, 96, 64, 90, 0}, {384, 192, 67, 90, 0}}, 576, {}},
    {{{192, 96, 64, 80, 1}}, 576, {}},
};

std::uint32_t PixelAt(const RollPixels& pixels, int x, int y) {
  return pixels.argb[static_cast<std::size_t>(y) * pixels.width + x];
}

// The middle of a note's rectangle, as the view places it.
std::pair<int, int> Middle(const RollView& view, const SmfNote& note) {
  return {static_cast<int>(view.XAtTick(note.start + note.length / 2.0)),
          view.RowTop(note.pitch) + view.rowHeight / 2};
}

TEST(RollRender, DrawsShownTracksInTheirColoursAndChosenNotesApart) {
  const RollModel model = test::ModelOf(kTwoTracks);
  const RollView view{.firstTick = 0,
                      .ticksPerPixel = 2,
                      .rowHeight = 4,
                      .scrollY = 200,
                      .width = 300,
                      .height = 200};
  RollStyle style;
  style.trackColours = {TrackColour(0), TrackColour(1)};
  RollPixels pixels;
  RenderRoll(model, view, style, pixels);
  ASSERT_EQ(pixels.argb.size(), 300U * 200U);
  const SmfNote& first = kTwoTracks[0].notes[0];
  const SmfNote& shared = kTwoTracks[0].notes[1];
  const auto [x0, y0] = Middle(view, first);
  const auto [x1, y1] = Middle(view, shared);
  EXPECT_EQ(PixelAt(pixels, x0, y0), TrackColour(0));
  EXPECT_EQ(PixelAt(pixels, x1, y1), TrackColour(1));  // the later track is on top
  const std::uint32_t background = PixelAt(pixels, x0, y0 - 2 * view.rowHeight);

  // Hiding the bass shows the melody's note beneath; hiding both leaves the background.
  style.hidden = {false, true};
  RenderRoll(model, view, style, pixels);
  EXPECT_EQ(PixelAt(pixels, x1, y1), TrackColour(0));
  style.hidden = {true, true};
  RenderRoll(model, view, style, pixels);
  EXPECT_NE(PixelAt(pixels, x0, y0), TrackColour(0));
  EXPECT_EQ(PixelAt(pixels, x0, y0 - 2 * view.rowHeight), background);

  // Notes starting in a chosen stretch stand out; the others keep their colour.
  style.hidden = {};
  style.chosen = {TickRange{0, 192}, std::nullopt};
  RenderRoll(model, view, style, pixels);
  EXPECT_EQ(PixelAt(pixels, x0, y0), kChosenColour);
  EXPECT_EQ(PixelAt(pixels, x1, y1), TrackColour(1));
}

TEST(RollRender, ZoomedOutColumnsShowWhereNotesSound) {
  std::vector<test::TrackSpec> tracks(1);
  for (std::uint32_t i = 0; i < 1000; ++i)
    tracks[0].notes.push_back({i * 1000, 500, static_cast<std::uint8_t>(40 + i % 2), 90, 0});
  tracks[0].notes.push_back({2'000'000, 10, 100, 90, 0});
  tracks[0].endTick = 2'000'010;
  const RollModel model = test::ModelOf(tracks);
  const RollView view{.firstTick = 0,
                      .ticksPerPixel = 8192,
                      .rowHeight = 2,
                      .scrollY = 0,
                      .width = 400,
                      .height = 256};
  RollStyle style;
  style.trackColours = {TrackColour(0)};
  RollPixels pixels;
  RenderRoll(model, view, style, pixels);
  const auto shown = [&](int x, int pitch) {
    return PixelAt(pixels, x, view.RowTop(pitch)) == TrackColour(0);
  };
  EXPECT_TRUE(shown(0, 40) && shown(0, 41) && shown(121, 40));
  EXPECT_FALSE(shown(130, 40));  // past the run of notes
  EXPECT_TRUE(shown(static_cast<int>(2'000'000 / 8192), 100));
  EXPECT_FALSE(shown(200, 100));
}

// A view whose notes would take more than a few hundred events per pixel column to decode draws
// the densest tracks from their summaries, like a view zoomed out: every pitch sounding in a
// column shows, without the darker first column of each note.
TEST(RollRender, ATrackTooDenseForTheViewIsDrawnFromItsSummary) {
  std::vector<test::TrackSpec> tracks(2);
  for (std::uint32_t i = 0; i < 3000; ++i)
    tracks[0].notes.push_back({i, 2000, 60, 90, 0});
  tracks[0].endTick = 5000;
  tracks[1].notes.push_back({0, 4000, 62, 90, 1});
  tracks[1].endTick = 5000;
  const RollModel model = test::ModelOf(tracks);
  RollView view{.firstTick = 0,
                .ticksPerPixel = 500,
                .rowHeight = 4,
                .scrollY = (127 - 62) * 4,
                .width = 8,
                .height = 20};
  RollStyle style;
  style.trackColours = {TrackColour(0), TrackColour(1)};
  RollPixels pixels;
  ASSERT_GT(model.EventsIn(0, 0, 4000), 256U * 8);
  RenderRoll(model, view, style, pixels);
  for (int x = 0; x < 8; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(PixelAt(pixels, x, view.RowTop(60) + 1), TrackColour(0));  // no darker edge
  }
  // The other track, with few events, is still drawn note by note, its first column darker.
  EXPECT_NE(PixelAt(pixels, 0, view.RowTop(62) + 1), TrackColour(1));
  EXPECT_EQ(PixelAt(pixels, 1, view.RowTop(62) + 1), TrackColour(1));
  // Wider, the same notes are few per column, and drawn one by one.
  view.width = 400;
  view.ticksPerPixel = 20;
  RenderRoll(model, view, style, pixels);
  EXPECT_NE(PixelAt(pixels, 0, view.RowTop(60) + 1), TrackColour(0));
}

TEST(RollRender, APixelFindsTheNoteDrawnThere) {
  const RollModel model = test::ModelOf(kTwoTracks);
  RollView view{.firstTick = 100,
                .ticksPerPixel = 1.5,
                .rowHeight = 5,
                .scrollY = 150,
                .width = 400,
                .height = 300};
  RollStyle style;
  for (const auto& [track, note] : {std::pair<std::size_t, std::size_t>{0, 2}, {1, 0}}) {
    const auto [x, y] = Middle(view, kTwoTracks[track].notes[note]);
    const std::optional<NoteHit> hit = NoteAtPixel(model, view, style, x, y);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->track, track);
    EXPECT_EQ(hit->note, kTwoTracks[track].notes[note]);
  }
  const auto [x, y] = Middle(view, kTwoTracks[1].notes[0]);
  style.hidden = {false, true};
  const std::optional<NoteHit> beneath = NoteAtPixel(model, view, style, x, y);
  ASSERT_TRUE(beneath.has_value());
  EXPECT_EQ(beneath->track, 0U);
  EXPECT_EQ(NoteAtPixel(model, view, style, x, y - 3 * view.rowHeight), std::nullopt);
  EXPECT_EQ(NoteAtPixel(model, view, style, -1, y), std::nullopt);
}

}  // namespace
}  // namespace tonwrit
