// The note index over files made to break it (tests/support/crafted_smf.h) and a file the
// program itself makes of a Japanese text (one chord of 2,899 notes of one key): every note
// found, by any stretch of time asked for, as the strict reader and mido count them, in memory
// that follows the file's size. Their times are measured by make bench, not here.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crafted_smf.h"
#include "midi/read/smf_reader.h"
#include "mido_reader.h"
#include "roll/roll_model.h"
#include "roll/roll_render.h"
#include "temp_dir.h"

namespace tonwrit {
namespace {

struct Case {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (test::CraftedSmf& file : test::CraftedFiles(1))
    cases.push_back({file.name, std::move(file.bytes)});
  const std::filesystem::path made = std::filesystem::path(TONWRIT_TEST_DATA_DIR) / "conversions" /
                                     "japanese-word-end-chord" / "expected.mid";
  std::ifstream in(made, std::ios::binary);
  cases.push_back({"program-made japanese-word-end-chord",
                   {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}});
  return cases;
}

std::uint64_t LastTick(const SmfNote& note) {
  return std::uint64_t{note.start} + std::max<std::uint32_t>(note.length, 1) - 1;
}

// The stretches to ask for: around every tick where notes begin or end, the whole file, and
// stretches of every width from a fixed sequence of pseudo-random starts.
std::vector<std::pair<std::uint32_t, std::uint32_t>> Stretches(const SmfContent& content) {
  std::set<std::uint32_t> all = {0, content.EndTick(), 0xFFFFFFFEu};
  for (const SmfTrack& track : content.tracks) {
    for (const SmfNote& note : track.notes) {
      all.insert(note.start);
      all.insert(static_cast<std::uint32_t>(LastTick(note)));
    }
  }
  // At most about 300 of them, spread over the whole file.
  std::vector<std::uint32_t> ticks;
  const std::size_t step = all.size() / 300 + 1;
  std::size_t i = 0;
  for (const std::uint32_t tick : all) {
    if (i++ % step == 0 || tick + 1 == 0 || tick == content.EndTick())
      ticks.push_back(tick);
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stretches = {{0, 0xFFFFFFFFu}};
  for (const std::uint32_t tick : ticks) {
    for (const std::uint32_t before : {0u, 1u, 700u}) {
      const std::uint32_t from = tick >= before ? tick - before : 0;
      for (const std::uint32_t width : {1u, 2u, 1500u, 100000u}) {
        stretches.emplace_back(from, from + std::min(width, 0xFFFFFFFFu - from));
      }
    }
  }
  std::uint64_t seed = 12345;
  const std::uint64_t end = std::max<std::uint32_t>(content.EndTick(), 1);
  for (int n = 0; n < 200; ++n) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    const auto from = static_cast<std::uint32_t>((seed >> 20) % end);
    const std::uint64_t width = std::uint64_t{1} << ((seed >> 8) % 33);
    stretches.emplace_back(
        from, static_cast<std::uint32_t>(std::min<std::uint64_t>(from + width, 0xFFFFFFFFu)));
  }
  std::erase_if(stretches, [](const auto& s) { return s.second <= s.first; });
  return stretches;
}

TEST(CraftedFiles, EveryNoteIsFoundByAnyStretchAskedFor) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty());
    SmfContent content;
    const SmfError read = ReadSmf(c.bytes, content);
    ASSERT_TRUE(read.ok()) << read.Text();
    RollModel model;
    const SmfError indexed = model.Index(nullptr, c.bytes);
    ASSERT_TRUE(indexed.ok()) << indexed.Text();
    ASSERT_EQ(model.TrackCount(), content.tracks.size());
    EXPECT_EQ(model.EndTick(), content.EndTick());

    std::vector<SmfNote> found;
    for (std::size_t t = 0; t < content.tracks.size(); ++t) {
      SCOPED_TRACE(testing::Message() << "track " << t);
      const std::vector<SmfNote>& notes = content.tracks[t].notes;
      EXPECT_EQ(model.Track(t).noteCount, notes.size());
      for (const auto& [from, to] : Stretches(content)) {
        model.NotesIn(t, from, to, found);
        std::vector<SmfNote> expected;
        PitchMask sounding;
        for (const SmfNote& note : notes) {
          if (note.start < to && LastTick(note) >= from) {
            expected.push_back(note);
            sounding.Set(note.pitch);
          }
        }
        ASSERT_EQ(found.size(), expected.size()) << "[" << from << ", " << to << ")";
        ASSERT_EQ(found, expected) << "[" << from << ", " << to << ")";
        // The summary holds every sounding pitch, and only pitches sounding in the buckets the
        // stretch touches.
        const PitchMask summary = model.PitchesIn(t, from, to);
        const std::uint64_t bucket = model.BucketTicks(t);
        const std::uint64_t b0 = from / bucket * bucket;
        const std::uint64_t b1 = (std::uint64_t{to} - 1) / bucket * bucket + bucket;
        PitchMask bucketed;
        for (const SmfNote& note : notes) {
          if (note.start < b1 && LastTick(note) >= b0)
            bucketed.Set(note.pitch);
        }
        for (int pitch = 0; pitch < 128; ++pitch) {
          const auto p = static_cast<std::uint8_t>(pitch);
          ASSERT_TRUE(!sounding.Has(p) || summary.Has(p))
              << "pitch " << pitch << " missing in [" << from << ", " << to << ")";
          ASSERT_TRUE(!summary.Has(p) || bucketed.Has(p))
              << "pitch " << pitch << " extra in [" << from << ", " << to << ")";
        }
      }
    }
    // However far the ticks, however long the notes: a few bytes of index per byte of file.
    EXPECT_LE(model.MemoryBytes(), 16 * c.bytes.size() + 64 * 1024)
        << model.MemoryBytes() << " bytes of index for " << c.bytes.size() << " of file";
  }
}

// A note's left edge as the view draws it.
std::uint32_t Darker(std::uint32_t argb) {
  const std::uint32_t r = ((argb >> 16) & 0xFF) * 3 / 5;
  const std::uint32_t g = ((argb >> 8) & 0xFF) * 3 / 5;
  const std::uint32_t b = (argb & 0xFF) * 3 / 5;
  return 0xFF000000 | (r << 16) | (g << 8) | b;
}

// The roll painted the plain way: the background, then every note of every shown track in
// order, a later one over an earlier one, what a note of another track covers moving beneath
// it; then each row's upper part from the note on top and its lower part (from the middle on,
// for rows of 3 pixels or more) from the note beneath, where there is one.
void PaintEveryNote(const RollModel& model, const RollView& view, const RollStyle& style,
                    RollPixels& pixels) {
  RollStyle background = style;
  background.hidden.assign(model.TrackCount(), true);
  RenderRoll(model, view, background, pixels);
  struct Cell {
    std::uint32_t top = 0;
    std::size_t track = 0;
    std::uint32_t under = 0;
  };
  std::vector<Cell> cells(static_cast<std::size_t>(view.width) * kPitchCount);
  const auto fill = [&](double x0, double x1, int pitch, std::size_t track, std::uint32_t colour) {
    // Clamped before the cast: a note far outside the view lies beyond what an int holds.
    const double width = static_cast<double>(view.width);
    const int left = static_cast<int>(std::clamp(x0, 0.0, width));
    const int right = static_cast<int>(std::clamp(x1, 0.0, width));
    for (int x = left; x < right; ++x) {
      Cell& cell = cells[static_cast<std::size_t>(pitch) * view.width + x];
      if (cell.top != 0 && cell.track != track)
        cell.under = cell.top;
      cell.top = colour;
      cell.track = track;
    }
  };
  std::vector<SmfNote> notes;
  const auto from = static_cast<std::uint32_t>(view.firstTick);
  const auto to =
      static_cast<std::uint32_t>(std::min(std::ceil(view.TickAtX(view.width)), 4294967295.0));
  for (std::size_t t = 0; t < model.TrackCount(); ++t) {
    if (!style.Shown(t))
      continue;
    model.NotesIn(t, from, std::max(to, from + 1), notes);
    for (const SmfNote& note : notes) {
      const double x0 = std::floor(view.XAtTick(note.start));
      const double x1 =
          std::max(x0 + 1, std::floor(view.XAtTick(static_cast<double>(note.start) + note.length)));
      const bool chosen =
          style.chosen.size() > t && style.chosen[t] && style.chosen[t]->Holds(note.start);
      const std::uint32_t colour =
          chosen ? kChosenColour : NoteShade(style.trackColours[t], note.velocity);
      fill(x0, x1, note.pitch, t, colour);
      if (x1 - x0 >= 3)
        fill(x0, x0 + 1, note.pitch, t, Darker(colour));
    }
  }
  ASSERT_EQ(view.rowHeight, 3);  // no darker last line
  for (int pitch = 0; pitch < kPitchCount; ++pitch) {
    for (int dy = 0; dy < view.rowHeight; ++dy) {
      const int y = view.RowTop(pitch) + dy;
      if (y < 0 || y >= view.height)
        continue;
      for (int x = 0; x < view.width; ++x) {
        const Cell& cell = cells[static_cast<std::size_t>(pitch) * view.width + x];
        const std::uint32_t colour = dy >= 2 && cell.under != 0 ? cell.under : cell.top;
        if (colour != 0)
          pixels.argb[static_cast<std::size_t>(y) * view.width + x] = colour;
      }
    }
  }
}

// The view paints each pixel once per track, from the top down, and leaves out long notes
// covered up whole: it must show what painting every note in order shows.
TEST(CraftedFiles, EachPixelShowsWhatPaintingEveryNoteInOrderWould) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    RollModel model;
    ASSERT_TRUE(model.Index(nullptr, c.bytes).ok());
    RollStyle style;
    for (std::size_t t = 0; t < model.TrackCount(); ++t) {
      style.trackColours.push_back(PaletteColour(t));
      style.chosen.push_back(TickRange{1000 * static_cast<std::uint32_t>(t), 1500});
    }
    const auto [low, high] = model.PitchRange();
    RollPixels drawn, painted;
    for (const double ticksPerPixel : {0.25, 3.0, 97.0, 1500.0}) {
      for (const double at : {0.0, 0.3, 0.5, 0.99}) {
        RollView view{.firstTick = at * model.EndTick(),
                      .ticksPerPixel = ticksPerPixel,
                      .rowHeight = 3,
                      .scrollY = std::max(0, (127 - (low + high) / 2) * 3 - 80),
                      .width = 240,
                      .height = 160};
        SCOPED_TRACE(testing::Message()
                     << ticksPerPixel << " ticks per pixel from " << view.firstTick);
        RenderRoll(model, view, style, drawn);
        PaintEveryNote(model, view, style, painted);
        std::size_t differ = 0;
        for (std::size_t i = 0; i < drawn.argb.size(); ++i) {
          if (drawn.argb[i] != painted.argb[i] && differ++ < 3)
            ADD_FAILURE() << "x " << i % 240 << " y " << i / 240 << " drawn " << std::hex
                          << drawn.argb[i] << " painted " << painted.argb[i];
        }
        EXPECT_EQ(differ, 0U);
      }
    }
  }
}

// The note count of each track as mido, an independent reader, counts note-ons.
TEST(CraftedFiles, NoteCountsAgreeWithMido) {
  const test::TempDir dir;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("crafted.mid");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.bytes.data()),
               static_cast<std::streamsize>(c.bytes.size()));
    RollModel model;
    ASSERT_TRUE(model.IndexFile(path).ok());
    const nlohmann::json midi = test::ReadWithMido(path);
    ASSERT_FALSE(midi.contains("error")) << midi.dump();
    ASSERT_EQ(model.TrackCount(), midi["tracks"].size());
    for (std::size_t t = 0; t < model.TrackCount(); ++t) {
      std::size_t noteOns = 0;
      for (const test::NoteEvent& event : test::NotesOf(midi["tracks"][t]))
        noteOns += event.type == "note_on" && event.velocity > 0 ? 1 : 0;
      EXPECT_EQ(model.Track(t).noteCount, noteOns) << "track " << t;
    }
  }
}

// The index reads its file into memory: rewriting the file in place afterwards, shorter, changes
// nothing it shows (a mapping of the file would end the program with SIGBUS).
TEST(CraftedFiles, AFileRewrittenAfterIndexingChangesNothingShown) {
  const test::TempDir dir;
  const std::string path = dir.File("rewritten.mid");
  const test::CraftedSmf file = test::OneLongNote(5000);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.bytes.data()),
             static_cast<std::streamsize>(file.bytes.size()));
  RollModel model;
  ASSERT_TRUE(model.IndexFile(path).ok());
  std::vector<SmfNote> before;
  model.NotesIn(0, 0, model.EndTick() + 1, before);
  {
    std::ofstream cut(path, std::ios::binary | std::ios::trunc);
    cut << "MThd";
  }
  std::vector<SmfNote> after;
  model.NotesIn(0, 0, model.EndTick() + 1, after);
  EXPECT_EQ(after, before);
  EXPECT_EQ(after.size(), 5001U);
}

TEST(CraftedFiles, AStoppedIndexingLeavesTheModelEmpty) {
  const test::CraftedSmf file = test::OneKeyPile(5000);
  std::stop_source stop;
  stop.request_stop();
  RollModel model;
  EXPECT_EQ(model.Index(nullptr, file.bytes, stop.get_token()).Text(),
            "file, byte 0: indexing stopped");
  EXPECT_EQ(model.TrackCount(), 0U);
}

}  // namespace
}  // namespace tonwrit
