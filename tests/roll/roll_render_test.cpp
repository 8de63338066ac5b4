#include "roll/roll_render.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "smf_bytes.h"

namespace tonwrit {
namespace {

// Two tracks: three notes, and one note at the same place as the first track's second.
const std::vector<test::TrackSpec> kTwoTracks = {
    {{{0, 96, 60, 90, 0}, {192, 96, 64, 90, 0}, {384, 192, 67, 90, 0}}, 576, {}, {}},
    {{{192, 96, 64, 80, 1}}, 576, {}, {}},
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
  style.trackColours = {PaletteColour(0), PaletteColour(1)};
  RollPixels pixels;
  RenderRoll(model, view, style, pixels);
  ASSERT_EQ(pixels.argb.size(), 300U * 200U);
  const SmfNote& first = kTwoTracks[0].notes[0];
  const SmfNote& shared = kTwoTracks[0].notes[1];
  const std::uint32_t melody = NoteShade(PaletteColour(0), 90);
  const std::uint32_t bass = NoteShade(PaletteColour(1), 80);
  const auto [x0, y0] = Middle(view, first);
  const auto [x1, y1] = Middle(view, shared);
  const int upper = view.RowTop(shared.pitch);
  EXPECT_EQ(PixelAt(pixels, x0, y0), melody);
  // The later track is on top, the melody beneath it shows in the lower half of the row, and
  // the row's last line is darker.
  EXPECT_EQ(PixelAt(pixels, x1, upper), bass);
  EXPECT_EQ(PixelAt(pixels, x1, upper + 2), melody);
  EXPECT_NE(PixelAt(pixels, x1, upper + 3), melody);
  const std::uint32_t background = PixelAt(pixels, x0, y0 - 2 * view.rowHeight);

  // Hiding the bass shows the melody's note whole; hiding both leaves the background.
  style.hidden = {false, true};
  RenderRoll(model, view, style, pixels);
  EXPECT_EQ(PixelAt(pixels, x1, upper), melody);
  EXPECT_EQ(PixelAt(pixels, x1, upper + 2), melody);
  style.hidden = {true, true};
  RenderRoll(model, view, style, pixels);
  EXPECT_NE(PixelAt(pixels, x0, y0), melody);
  EXPECT_EQ(PixelAt(pixels, x0, y0 - 2 * view.rowHeight), background);

  // Notes starting in a chosen stretch stand out; the others keep their colour.
  style.hidden = {};
  style.chosen = {TickRange{0, 192}, std::nullopt};
  RenderRoll(model, view, style, pixels);
  EXPECT_EQ(PixelAt(pixels, x0, y0), kChosenColour);
  EXPECT_EQ(PixelAt(pixels, x1, upper), bass);
}

// A track named in the file, its instrument named, or neither (its program and channel).
test::TrackSpec Named(std::string_view trackName, std::string_view instrument = {},
                      int program = -1, std::uint8_t channel = 0) {
  test::TrackSpec track;
  if (!trackName.empty())
    track.events.push_back({0, test::Meta(0x03, trackName)});
  if (!instrument.empty())
    track.events.push_back({0, test::Meta(0x04, instrument)});
  if (program >= 0)
    track.events.push_back(
        {0, {static_cast<std::uint8_t>(0xC0 | channel), static_cast<std::uint8_t>(program)}});
  track.notes = {{0, 96, 60, 90, channel}};
  track.endTick = 96;
  return track;
}

std::map<std::string, std::uint32_t> ColoursByKey(const RollModel& model) {
  std::map<std::string, std::uint32_t> colours;
  const std::vector<std::uint32_t> all = TrackColours(model);
  for (std::size_t t = 0; t < model.TrackCount(); ++t) {
    colours[InstrumentKey(model.Track(t))] = all[t];
    EXPECT_EQ(TrackColour(model, t), all[t]);
  }
  return colours;
}

TEST(RollRender, AnInstrumentKeepsItsColourWhateverTheOrderOfTheTracks) {
  const std::vector<test::TrackSpec> tracks = {Named("Melody"),      Named("Bass"),
                                               Named("", "Flute"),   Named("", "", 33, 2),
                                               Named("", "", -1, 9), Named("Drums")};
  const RollModel model = test::ModelOf(tracks);
  EXPECT_EQ(InstrumentKey(model.Track(0)), "track Melody");
  EXPECT_EQ(InstrumentKey(model.Track(2)), "instrument Flute");
  EXPECT_EQ(InstrumentKey(model.Track(3)), "program 33 channel 2");
  EXPECT_EQ(InstrumentKey(model.Track(4)), "program -1 channel 9");
  const std::map<std::string, std::uint32_t> colours = ColoursByKey(model);
  std::set<std::uint32_t> distinct;
  for (const auto& [key, colour] : colours)
    distinct.insert(colour);
  EXPECT_EQ(distinct.size(), tracks.size());

  // Reversed, and another file with the same instruments and other notes.
  std::vector<test::TrackSpec> reversed(tracks.rbegin(), tracks.rend());
  EXPECT_EQ(ColoursByKey(test::ModelOf(reversed)), colours);
  for (test::TrackSpec& track : reversed)
    track.notes[0].pitch = 70;
  std::swap(reversed[0], reversed[3]);
  EXPECT_EQ(ColoursByKey(test::ModelOf(reversed)), colours);
}

TEST(RollRender, TheTracksOfAFileTakeDistinctColoursWhileThePaletteLasts) {
  std::vector<test::TrackSpec> tracks;
  std::vector<std::string> names;
  for (int i = 0; i < static_cast<int>(kPaletteSize) + 2; ++i)
    names.push_back("Voice " + std::to_string(i));
  for (const std::string& name : names)
    tracks.push_back(Named(name));
  tracks.push_back({});  // a track without notes takes no colour from the others
  const RollModel model = test::ModelOf(tracks);
  const std::vector<std::uint32_t> colours = TrackColours(model);
  // Eighteen instruments use every colour of the palette.
  EXPECT_EQ(std::set<std::uint32_t>(colours.begin(), colours.end()).size(), kPaletteSize);
  // The same again: no clash is settled by chance.
  EXPECT_EQ(TrackColours(test::ModelOf(tracks)), colours);
}

TEST(RollRender, SofterNotesArePalerAndNeverTheChosenColour) {
  for (std::size_t i = 0; i < kPaletteSize; ++i) {
    const std::uint32_t colour = PaletteColour(i);
    SCOPED_TRACE(i);
    EXPECT_EQ(NoteShade(colour, 127), colour);
    // Each channel moves towards white as the velocity falls.
    std::uint32_t louder = colour;
    for (const std::uint8_t velocity : {96, 64, 32, 1}) {
      const std::uint32_t shade = NoteShade(colour, velocity);
      EXPECT_NE(shade, kChosenColour);
      for (const int shift : {0, 8, 16})
        EXPECT_GE((shade >> shift) & 0xFF, (louder >> shift) & 0xFF);
      EXPECT_NE(shade, louder);
      louder = shade;
    }
  }
  // Drawn: a soft note and a loud one of the same track differ.
  std::vector<test::TrackSpec> tracks(1);
  tracks[0].notes = {{0, 96, 60, 20, 0}, {96, 96, 60, 127, 0}};
  const RollModel model = test::ModelOf(tracks);
  const RollView view{
      .ticksPerPixel = 2, .rowHeight = 6, .scrollY = 67 * 6, .width = 100, .height = 20};
  RollStyle style;
  style.trackColours = {PaletteColour(3)};
  RollPixels pixels;
  RenderRoll(model, view, style, pixels);
  EXPECT_EQ(PixelAt(pixels, 24, view.RowTop(60) + 1), NoteShade(PaletteColour(3), 20));
  EXPECT_EQ(PixelAt(pixels, 72, view.RowTop(60) + 1), PaletteColour(3));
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
  style.trackColours = {PaletteColour(0)};
  RollPixels pixels;
  RenderRoll(model, view, style, pixels);
  const auto shown = [&](int x, int pitch) {
    return PixelAt(pixels, x, view.RowTop(pitch)) == PaletteColour(0);
  };
  EXPECT_TRUE(shown(0, 40) && shown(0, 41) && shown(121, 40));
  EXPECT_FALSE(shown(130, 40));  // past the run of notes
  EXPECT_TRUE(shown(static_cast<int>(2'000'000 / 8192), 100));
  EXPECT_FALSE(shown(200, 100));
}

// A short track beside a long one (drums that stop early, then rest to the piece's end): the
// few bytes of the short track give its summary buckets far longer than a pixel column, yet
// zoomed out its row shows nothing after its last note, and a lone note shows where it sounds.
TEST(RollRender, ZoomedOutAShortTrackShowsNothingWhereItIsSilent) {
  constexpr std::uint32_t kEnd = 2'000'000;
  constexpr std::uint8_t kDrum = 36;
  constexpr std::uint32_t kLone = 1'000'000;
  std::vector<test::TrackSpec> tracks(2);
  for (std::uint32_t i = 0; i < kEnd / 1000; ++i)
    tracks[0].notes.push_back({i * 1000, 500, 60, 90, 0});
  tracks[0].endTick = kEnd;
  for (std::uint32_t i = 0; i < 8; ++i)
    tracks[1].notes.push_back({i * 192, 96, kDrum, 110, 9});
  tracks[1].notes.push_back({kLone, 96, kDrum, 110, 9});
  tracks[1].endTick = kEnd;
  const RollModel model = test::ModelOf(tracks);
  ASSERT_GT(model.BucketTicks(1), std::uint64_t{1} << 16);  // the fault's premise
  // The summary itself knows that nothing sounds after the last note.
  EXPECT_TRUE(model.PitchesIn(1, kLone + 96, kEnd).Empty());
  EXPECT_TRUE(model.PitchesIn(1, kLone + 95, kEnd).Has(kDrum));
  RollStyle style;
  style.trackColours = {PaletteColour(0), PaletteColour(1)};
  RollPixels pixels;
  for (const double ticksPerPixel : {2048.0, 8192.0, 65536.0}) {
    SCOPED_TRACE(ticksPerPixel);
    const RollView view{.firstTick = 0,
                        .ticksPerPixel = ticksPerPixel,
                        .rowHeight = 2,
                        .scrollY = 0,
                        .width = static_cast<int>(kEnd / ticksPerPixel) + 1,
                        .height = 256};
    RenderRoll(model, view, style, pixels);
    const auto drumColumns = [&] {
      std::vector<int> columns;
      for (int x = 0; x < view.width; ++x) {
        if (PixelAt(pixels, x, view.RowTop(kDrum)) != PixelAt(pixels, x, view.RowTop(kDrum + 2)))
          columns.push_back(x);
      }
      return columns;
    };
    const int lone = static_cast<int>(kLone / ticksPerPixel);
    const int start = static_cast<int>(8 * 192 / ticksPerPixel);
    for (const int x : drumColumns()) {
      SCOPED_TRACE(x);
      EXPECT_TRUE(x <= start || x == lone || x == lone + 1);
    }
    EXPECT_NE(PixelAt(pixels, 0, view.RowTop(kDrum)), PixelAt(pixels, 0, view.RowTop(kDrum + 2)));
    EXPECT_NE(PixelAt(pixels, lone, view.RowTop(kDrum)),
              PixelAt(pixels, lone, view.RowTop(kDrum + 2)));
  }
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
  style.trackColours = {PaletteColour(0), PaletteColour(1)};
  RollPixels pixels;
  ASSERT_GT(model.EventsIn(0, 0, 4000), 256U * 8);
  RenderRoll(model, view, style, pixels);
  for (int x = 0; x < 8; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(PixelAt(pixels, x, view.RowTop(60) + 1), PaletteColour(0));  // no darker edge
  }
  // The other track, with few events, is still drawn note by note, its first column darker.
  EXPECT_NE(PixelAt(pixels, 0, view.RowTop(62) + 1), NoteShade(PaletteColour(1), 90));
  EXPECT_EQ(PixelAt(pixels, 1, view.RowTop(62) + 1), NoteShade(PaletteColour(1), 90));
  // Wider, the same notes are few per column, and drawn one by one.
  view.width = 400;
  view.ticksPerPixel = 20;
  RenderRoll(model, view, style, pixels);
  EXPECT_NE(PixelAt(pixels, 0, view.RowTop(60) + 1), PaletteColour(0));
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
  // The lower part of the row finds the note beneath, the one drawn there.
  style.trackColours = {PaletteColour(0), PaletteColour(1)};
  RollPixels pixels;
  RenderRoll(model, view, style, pixels);
  for (const auto& [dy, track] : {std::pair<int, std::size_t>{0, 1}, {2, 1}, {3, 0}, {4, 0}}) {
    SCOPED_TRACE(dy);
    const int at = view.RowTop(kTwoTracks[1].notes[0].pitch) + dy;
    const std::optional<NoteHit> hit = NoteAtPixel(model, view, style, x, at);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->track, track);
    if (dy < 4) {  // the last line is darker
      EXPECT_EQ(PixelAt(pixels, x, at), NoteShade(PaletteColour(track), hit->note.velocity));
    }
  }
  style.hidden = {false, true};
  const std::optional<NoteHit> beneath = NoteAtPixel(model, view, style, x, y);
  ASSERT_TRUE(beneath.has_value());
  EXPECT_EQ(beneath->track, 0U);
  EXPECT_EQ(NoteAtPixel(model, view, style, x, y - 3 * view.rowHeight), std::nullopt);
  EXPECT_EQ(NoteAtPixel(model, view, style, -1, y), std::nullopt);
}

}  // namespace
}  // namespace tonwrit
