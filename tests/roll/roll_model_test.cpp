#include "roll/roll_model.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace tonwrit {
namespace {

// A track of short notes over 40 000 ticks, some long ones among them, and a second track.
SmfContent Sample() {
  SmfContent content;
  content.ticksPerQuarter = 192;
  SmfTrack& first = content.tracks.emplace_back();
  for (std::uint32_t i = 0; i < 400; ++i) {
    const auto pitch = static_cast<std::uint8_t>(30 + (i * 7) % 60);
    const std::uint32_t length = i % 50 == 0 ? 9000 : 96 + (i % 3) * 40;
    first.notes.push_back({i * 100, length, pitch, 90, 0});
  }
  first.endTick = 49000;
  SmfTrack& second = content.tracks.emplace_back();
  second.notes.push_back({5000, 0, 127, 1, 9});  // no length: still shows where it starts
  second.endTick = 5000;
  return content;
}

TEST(RollModel, NotesInAndPitchesInAgreeWithEveryNote) {
  const SmfContent content = Sample();
  const RollModel model(content);
  EXPECT_EQ(model.EndTick(), 49000U);
  EXPECT_EQ(model.NoteCount(), 401U);
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges = {
      {0, 1},       {150, 160},     {9000, 9001},   {9050, 13000}, {0, 49001},
      {2047, 2049}, {20000, 28192}, {39000, 60000}, {4999, 5001},  {100000, 200000}};
  for (std::size_t track = 0; track < content.tracks.size(); ++track) {
    for (const auto& [from, to] : ranges) {
      SCOPED_TRACE(testing::Message() << "track " << track << " [" << from << ", " << to << ")");
      const auto found = model.NotesIn(track, from, to);
      PitchMask sounding;
      for (const SmfNote& note : content.tracks[track].notes) {
        const std::uint32_t end = note.start + std::max<std::uint32_t>(note.length, 1);
        if (note.start >= to || end <= from)
          continue;
        sounding.Set(note.pitch);
        EXPECT_NE(std::find(found.begin(), found.end(), note), found.end())
            << "missing the note at " << note.start;
      }
      // The summary is exact to its buckets: every sounding pitch, and only pitches of notes
      // in the buckets the stretch touches.
      const PitchMask summary = model.PitchesIn(track, from, to);
      PitchMask bucketed;
      const std::uint32_t b0 = from / RollModel::kBucketTicks * RollModel::kBucketTicks;
      const std::uint32_t b1 =
          (to - 1) / RollModel::kBucketTicks * RollModel::kBucketTicks + RollModel::kBucketTicks;
      for (const SmfNote& note : content.tracks[track].notes) {
        const std::uint32_t end = note.start + std::max<std::uint32_t>(note.length, 1);
        if (note.start < b1 && end > b0)
          bucketed.Set(note.pitch);
      }
      for (int pitch = 0; pitch < 128; ++pitch) {
        const auto p = static_cast<std::uint8_t>(pitch);
        EXPECT_TRUE(!sounding.Has(p) || summary.Has(p)) << "pitch " << pitch << " missing";
        EXPECT_TRUE(!summary.Has(p) || bucketed.Has(p)) << "pitch " << pitch << " extra";
      }
    }
  }
}

TEST(RollModel, SecondsFollowTheTempoChanges) {
  SmfContent content;
  content.ticksPerQuarter = 192;
  content.tracks.emplace_back().endTick = 1000;
  content.tempos = {{384, 1000000}};  // 120 bpm for two quarters, then 60
  const RollModel model(std::move(content));
  EXPECT_DOUBLE_EQ(model.SecondsAt(192), 0.5);
  EXPECT_DOUBLE_EQ(model.SecondsAt(384), 1.0);
  EXPECT_DOUBLE_EQ(model.SecondsAt(576), 2.0);
  for (const std::uint32_t tick : {0U, 100U, 384U, 577U, 1000U})
    EXPECT_EQ(model.TickAt(model.SecondsAt(tick) + 1e-9), tick);
}

}  // namespace
}  // namespace tonwrit
