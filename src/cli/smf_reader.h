// A small, strict reader of Standard MIDI Files: it checks the structure of every chunk and
// event and sums up each track. It never reads outside the bytes it is given, whatever they are.
//   SmfReadResult r = ReadSmfFile("poem.mid");
//   if (r.ok()) for (const SmfTrack& t : r.file.tracks) use(t.trackName, t.noteOns);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tonwrit::cli {

// The tempo a file without tempo events plays at: 120 quarter notes per minute.
inline constexpr std::uint32_t kDefaultMicrosecondsPerQuarter = 500000;

struct SmfTrack {
  std::optional<std::string> trackName;       // first sequence/track name event (meta 3)
  std::optional<std::string> instrumentName;  // first instrument name event (meta 4)
  int channel = -1;                           // channel of the first channel event, or -1
  std::uint64_t noteOns = 0;                  // note-on events, whatever their velocity
  std::uint64_t events = 0;                   // all events, end of track included
  std::uint64_t endTick = 0;                  // absolute time of the end of track
};

struct SmfFile {
  std::uint16_t format = 0;
  std::uint16_t division = 0;  // ticks per quarter note
  std::vector<SmfTrack> tracks;

  // The time of the latest end of track.
  [[nodiscard]] std::uint64_t LengthTicks() const noexcept;
  // LengthTicks in seconds at the default tempo.
  [[nodiscard]] double LengthSeconds() const noexcept;
};

struct SmfReadResult {
  SmfFile file;
  std::string error;  // what is wrong and at which byte offset; empty when the file is valid
  [[nodiscard]] bool ok() const noexcept { return error.empty(); }
};

// Accepts formats 0 to 2 with metrical division; chunks other than "MTrk" are skipped; running
// status is allowed. Refuses truncated or overlong chunks, a track count that disagrees with
// the header, data bytes with the top bit set, system real-time or common bytes as events,
// delta times of more than four bytes, and tracks that do not end with their end of track.
[[nodiscard]] SmfReadResult ReadSmf(std::span<const std::uint8_t> bytes);
[[nodiscard]] SmfReadResult ReadSmfFile(const std::string& path);

}  // namespace tonwrit::cli
