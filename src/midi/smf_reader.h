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

struct SmfTempo {
  std::uint32_t tick = 0;
  std::uint32_t microsPerQuarter = 0;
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

// Where a malformed file went wrong: the chunk ("header", "track 3", counting from 1, or
// "chunk 5" for one of another kind), the byte offset in the file and what is wrong.
struct SmfError {
  std::string chunk;
  std::uint64_t offset = 0;
  std::string what;  // empty when the file was read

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

}  // namespace tonwrit
