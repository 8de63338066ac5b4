#include "roll/roll_model.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "smf_bytes.h"

namespace tonwrit {
namespace {

using test::TrackSpec;

// A track of short notes over 40 000 ticks (more events than between two checkpoints), some
// long ones among them, and a second track with a note of no length.
std::vector<TrackSpec> Sample() {
  std::vector<TrackSpec> tracks(2);
  for (std::uint32_t i = 0; i < 400; ++i) {
    const auto pitch = static_cast<std::uint8_t>(30 + (i * 7) % 60);
    const std::uint32_t length = i % 50 == 0 ? 9000 : 96 + (i % 3) * 40;
    tracks[0].notes.push_back({i * 100, length, pitch, 90, 0});
  }
  tracks[0].endTick = 49000;
  tracks[1].notes.push_back({5000, 0, 127, 1, 9});
  tracks[1].endTick = 5000;
  return tracks;
}

// Same-key notes overlap here: the reader pairs each note-off with the earliest sounding note,
// and the model, decoding from a checkpoint, must pair them the same way.
TEST(RollModel, NotesInAndPitchesInAgreeWithEveryNoteTheReaderFinds) {
  const RollModel model = test::ModelOf(Sample());
  SmfContent read;
  ASSERT_TRUE(ReadSmf(test::SmfBytes(Sample()), read).ok());
  const std::vector<SmfTrack>& tracks = read.tracks;
  EXPECT_EQ(model.EndTick(), 49000U);
  EXPECT_EQ(model.NoteCount(), 401U);
  EXPECT_EQ(model.PitchRange(), std::make_pair(30, 127));
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges = {
      {0, 1},       {150, 160},     {9000, 9001},   {9050, 13000}, {0, 49001},
      {2047, 2049}, {20000, 28192}, {39000, 60000}, {4999, 5001},  {100000, 200000}};
  std::vector<SmfNote> found;
  for (std::size_t track = 0; track < tracks.size(); ++track) {
    for (const auto& [from, to] : ranges) {
      SCOPED_TRACE(testing::Message() << "track " << track << " [" << from << ", " << to << ")");
      model.NotesIn(track, from, to, found);
      std::vector<SmfNote> expected;
      PitchMask sounding;
      for (const SmfNote& note : tracks[track].notes) {
        const std::uint32_t end = note.start + std::max<std::uint32_t>(note.length, 1);
        if (note.start >= to || end <= from)
          continue;
        sounding.Set(note.pitch);
        expected.push_back(note);
      }
      EXPECT_EQ(found, expected);
      // The summary is exact to its buckets: every sounding pitch, and only pitches of notes
      // in the buckets the stretch touches.
      const PitchMask summary = model.PitchesIn(track, from, to);
      PitchMask bucketed;
      const std::uint32_t b0 = from / RollModel::kBucketTicks * RollModel::kBucketTicks;
      const std::uint32_t b1 =
          (to - 1) / RollModel::kBucketTicks * RollModel::kBucketTicks + RollModel::kBucketTicks;
      for (const SmfNote& note : tracks[track].notes) {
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
  std::vector<TrackSpec> tracks(1);
  tracks[0].endTick = 1000;
  const RollModel plain = test::ModelOf(tracks);
  EXPECT_DOUBLE_EQ(plain.SecondsAt(192), 0.5);  // 120 bpm when the file sets none
  const RollModel slow = test::ModelOf(tracks, 1000000);
  EXPECT_DOUBLE_EQ(slow.SecondsAt(192), 1.0);
  EXPECT_DOUBLE_EQ(slow.SecondsAt(576), 3.0);
  for (const std::uint32_t tick : {0U, 100U, 384U, 577U, 1000U})
    EXPECT_EQ(slow.TickAt(slow.SecondsAt(tick) + 1e-9), tick);
}

// A time the player gives for a tick (it times the file with the same map) puts the cursor back
// on that tick.
TEST(RollModel, ThePlayersSecondsLeadBackToTheirTick) {
  std::vector<TrackSpec> tracks(1);
  tracks[0].endTick = 20000;
  const RollModel model = test::ModelOf(tracks, 648649);  // 92.5 bpm
  for (std::uint32_t tick = 0; tick <= tracks[0].endTick; ++tick)
    ASSERT_EQ(model.TickAt(model.SecondsAt(tick)), tick);
  EXPECT_EQ(model.TickAt(1e300), 0xFFFFFFFFU);  // the last tick a time of 32 bits holds
}

// The index and the strict reader see the same notes and texts in every file of the tests, and
// refuse a malformed one with the same words.
TEST(RollModel, AgreesWithTheReader) {
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(TONWRIT_TEST_DATA_DIR)) {
    if (entry.path().extension() != ".mid")
      continue;
    SCOPED_TRACE(entry.path().string());
    ++files;
    SmfContent content;
    ASSERT_TRUE(ReadSmfFile(entry.path().string(), content).ok());
    RollModel model;
    ASSERT_TRUE(model.IndexFile(entry.path().string()).ok());
    ASSERT_EQ(model.TrackCount(), content.tracks.size());
    std::vector<SmfNote> notes;
    for (std::size_t t = 0; t < content.tracks.size(); ++t) {
      model.NotesIn(t, 0, model.EndTick() + 1, notes);
      EXPECT_EQ(notes, content.tracks[t].notes);
      EXPECT_EQ(model.Track(t).name, content.tracks[t].name);
      EXPECT_EQ(model.Track(t).lyrics, content.tracks[t].lyrics);
      EXPECT_EQ(model.Track(t).noteCount, content.tracks[t].notes.size());
    }
  }
  EXPECT_GT(files, 0);

  std::vector<std::uint8_t> cut = test::SmfBytes(Sample());
  cut.resize(cut.size() - 3);  // the end of track's bytes, and with them the chunk's length
  RollModel model;
  SmfContent content;
  EXPECT_EQ(model.Index(nullptr, cut).Text(), ReadSmf(cut, content).Text());
  EXPECT_EQ(model.TrackCount(), 0U);
  EXPECT_EQ(model.IndexFile("no/such.mid").Text(),
            "file, byte 0: cannot read no/such.mid (No such file or directory)");

  // A named pipe nobody writes to is refused at once, not waited for.
  const std::filesystem::path fifo =
      std::filesystem::temp_directory_path() / ("roll-model-fifo-" + std::to_string(::getpid()));
  std::filesystem::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(model.IndexFile(fifo.string()).Text(),
            "file, byte 0: cannot read " + fifo.string() + " (Invalid argument)");
  std::filesystem::remove(fifo);
}

}  // namespace
}  // namespace tonwrit
