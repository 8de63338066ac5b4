// Reads any Standard MIDI File into its notes, texts and tempo changes, strictly: a malformed
// file gives one message naming what is wrong and where (chunk and byte offset), never a guess.
//   SmfContent content;
//   if (const SmfError error = ReadSmf(bytes, content); !error.ok()) Show(error.Text());
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "midi/read/tempo_map.h"

namespace tonwrit {

// One sounding note: from its note-on to the note-off that ends it (or the end of its track).
struct SmfNote {
  std::uint32_t start = 0;   // absolute tick
  std::uint32_t length = 0;  // ticks
  std::uint8_t pitch = 0;
  std::uint8_t velocity = 0;
  std::uint8_t channel = 0;

  friend bool operator==(const SmfNote&, const SmfNote&) = default;
};

struct SmfText {
  std::uint32_t tick = 0;
  std::string text;  // the event's bytes as written

  friend bool operator==(const SmfText&, const SmfText&) = default;
};

struct SmfTrack {
  std::string name;            // the first track name event (FF 03), or empty
  std::vector<SmfNote> notes;  // in order of their start
  std::vector<SmfText> lyrics;
  std::vector<SmfText> markers;
  std::uint32_t endTick = 0;  // the tick of the end of track
};

struct SmfContent {
  std::uint16_t format = 0;
  std::uint16_t ticksPerQuarter = 0;
  std::vector<SmfTrack> tracks;
  std::vector<SmfTempo> tempos;  // of every track, in order of their tick

  // The tick of the last end of track.
  [[nodiscard]] std::uint32_t EndTick() const noexcept;
};

// What kind of fault a reading met, for a caller that words it its own way.
enum class SmfFault : std::uint8_t {
  kOther,          // none in the bytes: the file could not be read, or the reading stopped
  kNotSmf,         // no header chunk: no "MThd", or a header length below 6
  kHeaderCut,      // a header longer than the file
  kHeaderValue,    // a format or a number of tracks that the rules refuse
  kDivision,       // a time code or zero division
  kChunk,          // a chunk cut short or longer than the rest of the file, or a track too many
  kTracksMissing,  // the file ends before the tracks the header names
  kEvent,          // a fault in a track's events
};

// Where a malformed file went wrong: the chunk ("header", "track 3", counting from 1, or
// "chunk 5" for one of another kind), the byte offset in the file and what is wrong.
struct SmfError {
  std::string chunk;
  std::uint64_t offset = 0;
  std::string what;  // empty when the file was read
  SmfFault fault = SmfFault::kOther;

  [[nodiscard]] bool ok() const noexcept { return what.empty(); }
  // "track 2, byte 1300: delta time longer than 4 bytes"
  [[nodiscard]] std::string Text() const;
};

// Reads bytes into content (replacing what it held). Takes formats 0, 1 and 2 with ticks per
// quarter note; skips chunks of other kinds; rejects time code divisions, truncated or
// mis-sized chunks, delta times longer than 4 bytes, times beyond 32 bits, events cut short or
// unknown, running status without a status, a missing end of track and bytes after it.
[[nodiscard]] SmfError ReadSmf(std::span<const std::uint8_t> bytes, SmfContent& content);

// As above from a file; a file that cannot be read gives "file, byte 0: cannot read ...".
[[nodiscard]] SmfError ReadSmfFile(std::string_view path, SmfContent& content);

// How much of what is wrong in a file a reading refuses.
enum class SmfRules : std::uint8_t {
  kStrict,   // all that ReadSmf refuses
  kLenient,  // only what keeps a player from finding the events: see ReadSmfTiming
};

// What playing a file takes from it.
struct SmfTiming {
  std::uint64_t endTick = 0;  // the last end of track
  TempoMap tempo;
};

// Reads the end and the tempo changes of bytes into timing (replacing what it held). kStrict
// refuses what ReadSmf refuses, with its messages. kLenient reads as a player plays: any format
// and number of tracks, the header's tracks and nothing after them, a track without an end of
// track (it ends with its last event) or with bytes after it (not looked at), an end of track
// with data, times beyond 32 bits, running status across meta and system exclusive events,
// other system statuses (taken as events of two data bytes that set running status), data
// bytes above 127; it passes over tempo events of other lengths than 3. It still refuses, in
// kStrict's words, a missing or cut header, a time code or zero division, a chunk cut short or
// longer than the file, missing tracks and broken events (those of a track before a fault in
// the chunks after it).
[[nodiscard]] SmfError ReadSmfTiming(std::span<const std::uint8_t> bytes, SmfTiming& timing,
                                     SmfRules rules);

}  // namespace tonwrit
