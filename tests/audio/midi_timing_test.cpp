/*
 * Checks how MidiTiming turns tempo events into a last tick and a length in seconds, and which
 * data it refuses with which message. The files are built in memory: TrackBytes collects events,
 * MidiFile puts the chunks behind a header, and MidiTiming::Read fills the timing object that the
 * checks then query. The expected numbers count on 192 ticks per quarter note unless a test gives
 * another division, and on 500000 microseconds per quarter until a tempo event says otherwise, so
 * 384 ticks last one second.
 */
#include "audio/midi_timing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iomanip>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "audio_test_files.h"
#include "conversion/tempo.h"

namespace tonwrit::audio {
namespace {

using test::AsBytes;
using test::MidiFile;
using test::TrackBytes;

TEST(MidiTimingTest, LengthFollowsTheTempoEvents) {
  struct Case {
    const char* name;
    std::string file;
    std::uint64_t lastTick;
    double seconds;
  };
  TrackBytes plain;
  plain.Notes({{0, 192}, {192, 384}});
  TrackBytes slower;  // 100 quarter notes per minute from the start
  slower.Tempo(0, 600000);
  slower.Notes({{0, 384}});
  TrackBytes change;  // 120, then twice as fast from tick 192
  change.Tempo(192, 250000);
  change.Notes({{0, 384}});
  TrackBytes tempoOnly;
  tempoOnly.Tempo(96, 1000000);
  TrackBytes longer;
  longer.Notes({{0, 960, 64, 1}});
  // Running status: the second note on and both note offs without their status byte.
  const std::string running = "MTrk" + TrackBytes::BigEndian(17, 4) +
                              std::string(
                                  "\x00\x90\x3C\x64\x60\x3E\x64\x60\x3C\x00\x00\x3E\x00"
                                  "\x00\xFF\x2F\x00",
                                  17);
  // At the default tempo 384 ticks are two quarter notes, 1.0 s; with a division of 96 they are
  // four, 2.0 s. A tempo in one track holds for the others too: 96 ticks at 120 take 0.25 s, the
  // remaining 864 at a second per quarter take 4.5 s. The running status track has two delta times
  // of 0x60, so it ends at tick 192.
  const std::vector<Case> cases = {
      {"no tempo: 120 per minute", MidiFile({plain.Chunk(384)}), 384, 1.0},
      {"a tempo at the start", MidiFile({slower.Chunk(384)}), 384, 1.2},
      {"a tempo change on the way", MidiFile({change.Chunk(384)}), 384, 0.5 + 0.25},
      {"the tempo of another track, the length of the longest",
       MidiFile({tempoOnly.Chunk(96), longer.Chunk(960)}), 960, 0.25 + (960 - 96) / 192.0},
      {"an end of track after the last note", MidiFile({plain.Chunk(768)}), 768, 2.0},
      {"running status", MidiFile({running}), 192, 0.5},
      {"another division", MidiFile({plain.Chunk(384)}, 96), 384, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MidiTiming timing;
    const AudioOutcome read = MidiTiming::Read(AsBytes(c.file), &timing);
    ASSERT_TRUE(read.ok()) << read.message;
    EXPECT_EQ(timing.LastTick(), c.lastTick);
    EXPECT_DOUBLE_EQ(timing.LengthSeconds(), c.seconds);
  }
}

TEST(MidiTimingTest, SecondsAtAnyTickCountEveryChangeBeforeIt) {
  TrackBytes track;
  track.Tempo(0, 1000000);    // 60 per minute: a second per quarter note
  track.Tempo(192, 500000);   // 120
  track.Tempo(384, 2000000);  // 30
  track.Notes({{0, 576}});
  MidiTiming timing;
  ASSERT_TRUE(MidiTiming::Read(AsBytes(MidiFile({track.Chunk(576)})), &timing).ok());
  EXPECT_DOUBLE_EQ(timing.SecondsAt(0), 0.0);
  EXPECT_DOUBLE_EQ(timing.SecondsAt(96), 0.5);
  EXPECT_DOUBLE_EQ(timing.SecondsAt(192), 1.0);
  // A change counts only for the ticks after it: 1.0 s up to tick 192, then 96 ticks at half a
  // second per quarter add 0.25 s.
  EXPECT_DOUBLE_EQ(timing.SecondsAt(288), 1.25);
  EXPECT_DOUBLE_EQ(timing.SecondsAt(384), 1.5);
  EXPECT_DOUBLE_EQ(timing.SecondsAt(576), 3.5);
}

// The length line (the summary's and the dialog's) times a run's file as the player does, to the
// last bit, for any tempo the run takes and any length: both are the whole tick-microseconds of
// the written tempo divided once.
TEST(MidiTimingTest, TheLengthLineAndThePlayerAgree) {
  std::mt19937_64 random(34);
  // The + 1 lets the remainder reach the highest tempo as well as the lowest, counted in
  // hundredths.
  constexpr std::uint64_t kTempos = (kMaxTempoBpm - kMinTempoBpm) * 100 + 1;
  for (int i = 0; i < 200'000; ++i) {
    const std::optional<Tempo> tempo =
        i % 16 == 0 ? std::nullopt : Tempo::FromHundredths(kMinTempoBpm * 100 + random() % kTempos);
    // Short and long files alike: up to the longest delta time.
    const std::uint64_t bits = random() % 29;
    // The mask is 0 to 28 bits wide: 0 gives a track of no length, 28 reaches 0x0FFFFFFF, the most
    // a four-byte delta time holds. Drawing the width first keeps short files from being rare.
    const auto ticks = static_cast<std::uint32_t>(random() & ((std::uint64_t{1} << bits) - 1));
    const std::uint32_t micros = tempo ? tempo->MicrosecondsPerQuarter() : 500000;
    TrackBytes track;
    if (tempo)
      track.Tempo(0, micros);
    MidiTiming timing;
    ASSERT_TRUE(MidiTiming::Read(AsBytes(MidiFile({track.Chunk(ticks)})), &timing).ok());
    const double shown = TicksToSeconds(ticks, tempo);
    // Widened before the multiplication, as 32 bits would overflow. Ticks stay below 2^28 and a
    // tempo event holds 24 bits, so the product stays below 2^52 and a double holds it exactly;
    // the division is the only step that rounds.
    const double exact = static_cast<double>(std::uint64_t{ticks} * micros) / 192e6;
    // Plain equality on purpose: EXPECT_DOUBLE_EQ would let a few last bits differ.
    ASSERT_EQ(timing.LengthSeconds(), shown)
        << ticks << " ticks at " << micros << " us: " << std::setprecision(17) << shown;
    ASSERT_EQ(shown, exact) << ticks << " ticks at " << micros << " us: " << std::setprecision(17)
                            << shown << ", not " << exact;
  }
}

TEST(MidiTimingTest, RefusesWhatIsNoMidiFile) {
  TrackBytes track;
  track.Notes({{0, 192}});
  const std::string good = MidiFile({track.Chunk(192)});
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  };
  // The track count sits in bytes 10 and 11 of the header, so the replacement claims one track
  // where none follows. The top bit of the division marks time code, and 0xE728 has it set. In the
  // last case 0x3C follows the delta time with no earlier status that it could run on.
  const std::vector<Case> cases = {
      {"empty", "", "Can't read the MIDI data: no MIDI file header"},
      {"a WAV file", "RIFF\x24\x00\x00\x00WAVEfmt ",
       "Can't read the MIDI data: no MIDI file header"},
      {"cut in the track", good.substr(0, good.size() - 2),
       "Can't read the MIDI data: a chunk longer than the file"},
      {"a time code division", MidiFile({track.Chunk(192)}, 0xE728),
       "Can't read the MIDI data: time code divisions are not supported"},
      {"a track missing", MidiFile({}).replace(10, 2, std::string("\x00\x01", 2)),
       "Can't read the MIDI data: fewer tracks than the header names"},
      {"a data byte without a status",
       MidiFile({"MTrk" + TrackBytes::BigEndian(4, 4) + std::string("\x00\x3C\x64\x00", 4)}),
       "Can't read the MIDI data: a broken event in track 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MidiTiming timing;
    const AudioOutcome read = MidiTiming::Read(AsBytes(c.bytes), &timing);
    EXPECT_EQ(read.result, AudioResult::kBadMidi);
    EXPECT_EQ(read.message, c.message);
  }
}

// The player takes files the strict reader refuses, and words what it cannot take its own way.
TEST(MidiTimingTest, ReadsAsThePlayerPlays) {
  TrackBytes track;
  track.Notes({{0, 192}});
  // Format 0 with two tracks, the second one without its end of track.
  const std::string unended =
      "MTrk" + TrackBytes::BigEndian(8, 4) + std::string("\x83\x00\x90\x3C\x64\x00\x3C\x00", 8);
  std::string twoInFormatZero = MidiFile({track.Chunk(192), unended});
  // The format is the 16-bit number in bytes 8 and 9, high byte first, so clearing its low byte
  // makes it 0.
  twoInFormatZero[9] = 0;
  MidiTiming timing;
  const AudioOutcome read = MidiTiming::Read(AsBytes(twoInFormatZero), &timing);
  ASSERT_TRUE(read.ok()) << read.message;
  // The second track's delta time 0x83 0x00 is 3 * 128 + 0 = 384, later than tick 192 where the
  // first ends. Without an end of track, its last event sets the length.
  EXPECT_EQ(timing.LastTick(), 384U);
  EXPECT_DOUBLE_EQ(timing.LengthSeconds(), 1.0);

  // Reads into the same timing object each time, so the last check of the test can tell whether a
  // refused file changed it.
  const auto refused = [&timing](const std::string& bytes) {
    const AudioOutcome outcome = MidiTiming::Read(AsBytes(bytes), &timing);
    EXPECT_EQ(outcome.result, AudioResult::kBadMidi);
    return outcome.message;
  };
  const std::string good = MidiFile({track.Chunk(192)});
  // Twelve bytes end before the division, the last two of the fourteen a header takes.
  EXPECT_EQ(refused(good.substr(0, 12)), "Can't read the MIDI data: a short header");
  EXPECT_EQ(refused(MidiFile({track.Chunk(192)}, 0)),
            "Can't read the MIDI data: time code divisions are not supported");
  // The chunk's length is right; it is the note on that lacks its two data bytes. The message
  // counts tracks from 1.
  const std::string cutEvent = "MTrk" + TrackBytes::BigEndian(2, 4) + std::string("\x00\x90", 2);
  EXPECT_EQ(refused(MidiFile({track.Chunk(192), cutEvent})),
            "Can't read the MIDI data: a broken event in track 2");
  EXPECT_EQ(timing.LastTick(), 384U);  // as the last file read left it
}

}  // namespace
}  // namespace tonwrit::audio
