// The notes of a MIDI file as a piano roll sees them: per track, notes indexed by time, and a
// summary of which pitches sound in each stretch of time, so that a view of millions of notes
// draws per pixel column when zoomed out instead of per note.
//   SmfContent content;  if (ReadSmfFile("poem.mid", content).ok()) {
//     RollModel model(std::move(content));
//     for (const SmfNote& n : model.NotesIn(0, from, to)) draw(n);
//   }
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "midi/smf_reader.h"

namespace tonwrit {

// Which of the 128 pitches sound somewhere in a stretch of time.
struct PitchMask {
  std::array<std::uint64_t, 2> bits{};

  void Set(std::uint8_t pitch) noexcept { bits[pitch >> 6] |= std::uint64_t{1} << (pitch & 63); }
  [[nodiscard]] bool Has(std::uint8_t pitch) const noexcept {
    return ((bits[pitch >> 6] >> (pitch & 63)) & 1) != 0;
  }
  PitchMask& operator|=(const PitchMask& other) noexcept {
    bits[0] |= other.bits[0];
    bits[1] |= other.bits[1];
    return *this;
  }
  [[nodiscard]] bool Empty() const noexcept { return (bits[0] | bits[1]) == 0; }
};

class RollModel {
 public:
  // The stretch of time the finest summary level covers, in ticks.
  static constexpr std::uint32_t kBucketTicks = 2048;

  RollModel() = default;
  explicit RollModel(SmfContent content);

  [[nodiscard]] std::size_t TrackCount() const noexcept { return tracks.size(); }
  [[nodiscard]] const SmfTrack& Track(std::size_t track) const { return tracks[track].smf; }
  [[nodiscard]] std::uint16_t TicksPerQuarter() const noexcept { return ticksPerQuarter; }
  // The end of the longest track.
  [[nodiscard]] std::uint32_t EndTick() const noexcept { return endTick; }
  [[nodiscard]] std::size_t NoteCount() const noexcept;

  // The notes of the track that sound somewhere in [from, to), and perhaps a few before that
  // end earlier: callers clip. In order of their start.
  [[nodiscard]] std::span<const SmfNote> NotesIn(std::size_t track, std::uint32_t from,
                                                 std::uint32_t to) const;
  // The pitches of the track sounding somewhere in [from, to), from the summary: exact to a
  // bucket, for stretches of at least kBucketTicks.
  [[nodiscard]] PitchMask PitchesIn(std::size_t track, std::uint32_t from, std::uint32_t to) const;

  // Seconds from the start to tick through the file's tempo changes (120 bpm before any).
  [[nodiscard]] double SecondsAt(std::uint32_t tick) const;
  // The tick sounding at seconds.
  [[nodiscard]] std::uint32_t TickAt(double seconds) const;

  // Bytes the notes, texts and summaries take.
  [[nodiscard]] std::size_t MemoryBytes() const noexcept;

 private:
  struct TrackIndex {
    SmfTrack smf;
    std::uint32_t longestNote = 0;
    // levels[0]: one mask per kBucketTicks; each next level halves the count.
    std::vector<std::vector<PitchMask>> levels;
  };
  struct TempoPoint {
    std::uint32_t tick;
    double seconds;
    double secondsPerTick;
  };

  void BuildSummary(TrackIndex& track) const;

  std::vector<TrackIndex> tracks;
  std::vector<TempoPoint> tempo;
  std::uint16_t ticksPerQuarter = 192;
  std::uint32_t endTick = 0;
};

}  // namespace tonwrit
