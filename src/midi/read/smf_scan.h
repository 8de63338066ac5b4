// The walk through a Standard MIDI File that the readers and the note view share, strict or as a
// player reads: the header and chunk layout first, then the events of one track handed to a
// handler, from the chunk's start or from a point the handler noted on an earlier walk.
//   SmfLayout layout;  if (ReadSmfLayout(bytes, layout).ok())
//     for (const SmfChunk& track : layout.tracks) ScanSmfTrack(bytes, track, handler);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "midi/read/smf_reader.h"

namespace tonwrit {

inline constexpr std::uint8_t kSmfMetaTrackName = 0x03;
inline constexpr std::uint8_t kSmfMetaLyric = 0x05;
inline constexpr std::uint8_t kSmfMetaMarker = 0x06;
inline constexpr std::uint8_t kSmfMetaEndOfTrack = 0x2F;
inline constexpr std::uint8_t kSmfMetaTempo = 0x51;

struct SmfChunk {
  std::string name;       // "track 2", for messages
  std::size_t begin = 0;  // the first byte after the chunk header
  std::size_t end = 0;
};

struct SmfLayout {
  std::uint16_t format = 0;
  std::uint16_t ticksPerQuarter = 0;
  std::vector<SmfChunk> tracks;
};

// Checks the header and that the chunks fill the file as their lengths say; skips chunks of
// other kinds. The messages of ReadSmf. kLenient takes any format and number of tracks and
// looks no further than the header's tracks. On a fault in the chunks, layout holds the tracks
// before it.
[[nodiscard]] SmfError ReadSmfLayout(std::span<const std::uint8_t> bytes, SmfLayout& layout,
                                     SmfRules rules = SmfRules::kStrict);

// The microseconds per quarter note of a tempo event's three bytes.
[[nodiscard]] inline std::uint32_t SmfMicrosPerQuarter(std::span<const std::uint8_t> data) {
  return (std::uint32_t{data[0]} << 16) | (std::uint32_t{data[1]} << 8) | data[2];
}

// Pairs note-ons with the note-offs that end them: the earliest sounding note of a key first.
// Start is what a handler keeps of a sounding note. Each key is a queue: a push and a pop cost
// the same however many notes of the key sound.
template <class Start>
class SmfOpenNotes {
 public:
  static constexpr std::size_t kKeys = 16 * 128;  // by channel and pitch

  [[nodiscard]] static std::size_t Key(std::uint8_t channel, std::uint8_t pitch) noexcept {
    return channel * std::size_t{128} + pitch;
  }
  void Push(std::uint8_t channel, std::uint8_t pitch, Start start) {
    keys[Key(channel, pitch)].items.push_back(start);
  }
  // The note a note-off of this key ends; false when none sounds (the note-off ends nothing).
  bool Pop(std::uint8_t channel, std::uint8_t pitch, Start& start) {
    Queue& sounding = keys[Key(channel, pitch)];
    if (sounding.head == sounding.items.size())
      return false;
    start = sounding.items[sounding.head++];
    if (sounding.head == sounding.items.size()) {
      sounding.items.clear();
      sounding.head = 0;
    } else if (sounding.head >= kCompactAfter && sounding.head * 2 >= sounding.items.size()) {
      // The ended half goes at once, so that each note is moved at most once on average, and
      // so does memory the queue no longer needs.
      sounding.items.erase(sounding.items.begin(),
                           sounding.items.begin() + static_cast<std::ptrdiff_t>(sounding.head));
      sounding.head = 0;
      if (sounding.items.capacity() >= 4 * sounding.items.size())
        sounding.items.shrink_to_fit();
    }
    return true;
  }
  // The notes of a key (Key) still sounding.
  [[nodiscard]] std::size_t Sounding(std::size_t key) const noexcept {
    return keys[key].items.size() - keys[key].head;
  }
  // Hands every note still sounding to end, with its key (at the end of track they last until
  // it), the notes of a key in the order they began.
  template <class End>
  void EndAll(End end) {
    for (std::size_t key = 0; key < kKeys; ++key) {
      Queue& sounding = keys[key];
      for (std::size_t i = sounding.head; i < sounding.items.size(); ++i)
        end(sounding.items[i], key);
      sounding.items.clear();
      sounding.head = 0;
    }
  }

 private:
  static constexpr std::size_t kCompactAfter = 64;
  struct Queue {
    std::vector<Start> items;
    std::size_t head = 0;  // items before it have ended
  };
  std::array<Queue, kKeys> keys;
};

// What the meta events of a track tell besides its end: its first name, its lyrics and markers,
// and the tempo changes.
struct SmfTrackTexts {
  std::string& name;
  std::vector<SmfText>& lyrics;
  std::vector<SmfText>& markers;
  std::vector<SmfTempo>& tempos;
  bool named = false;

  void Take(std::uint32_t tick, std::uint8_t type, std::span<const std::uint8_t> data);
};

// Where a walk stands before an event: a later walk may start there.
struct SmfScanPoint {
  std::size_t pos = 0;
  std::uint64_t tick = 0;
  std::uint8_t runningStatus = 0;
};

// A tick as a walk hands it over: 32 bits under kStrict, which refuses later times.
template <SmfRules Rules>
using SmfTick = std::conditional_t<Rules == SmfRules::kStrict, std::uint32_t, std::uint64_t>;

// Walks the track's events from start (its chunk's beginning when start.pos is 0), calling
//   bool handler.Next(const SmfScanPoint&)   before each event; false ends the walk there
//   void handler.NoteOn(SmfTick tick, std::uint8_t channel, std::uint8_t pitch,
//                       std::uint8_t velocity)
//   void handler.NoteOff(SmfTick tick, std::uint8_t channel, std::uint8_t pitch)
//   void handler.Meta(SmfTick tick, std::uint8_t type, std::span<const std::uint8_t>)
//   void handler.Program(SmfTick tick, std::uint8_t channel, std::uint8_t program)  (optional)
// (a note-on of velocity 0 is a note-off; the end of track is a meta event, and a tempo event
// has 3 bytes). The first fault ends the walk with its message. kLenient refuses only what
// ReadSmfTiming says, hands over no channel event with a data byte above 127, and ends the walk
// at the end of track, or hands one over at the last event's tick where the chunk has none.
template <SmfRules Rules = SmfRules::kStrict, class Handler>
[[nodiscard]] SmfError ScanSmfTrack(std::span<const std::uint8_t> file, const SmfChunk& chunk,
                                    Handler& handler, SmfScanPoint start = {});

// ---------------------------------------------------------------------------------------------

namespace smf_detail {

inline std::string Hex(std::uint8_t byte) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "0x%02X", byte);
  return text.data();
}

}  // namespace smf_detail

template <SmfRules Rules, class Handler>
SmfError ScanSmfTrack(std::span<const std::uint8_t> file, const SmfChunk& chunk, Handler& handler,
                      SmfScanPoint start) {
  constexpr bool kStrict = Rules == SmfRules::kStrict;
  constexpr int kMaxVlqBytes = 4;
  const std::uint8_t* const data = file.data();
  const std::size_t end = chunk.end;
  std::size_t pos = start.pos == 0 ? chunk.begin : start.pos;
  std::uint64_t tick = start.tick;
  std::uint8_t runningStatus = start.runningStatus;
  bool ended = false;
  auto fail = [&](std::size_t offset, std::string what) {
    return SmfError{chunk.name, offset, std::move(what), SmfFault::kEvent};
  };
  // A variable-length quantity of at most four bytes within the chunk.
  auto readVlq = [&](std::uint32_t& value, const char* what, std::string& error) {
    const std::size_t at = pos;
    value = 0;
    for (int n = 0;; ++n) {
      if (n == kMaxVlqBytes) {
        error = std::string(what) + " longer than 4 bytes";
        pos = at;
        return false;
      }
      if (pos >= end) {
        error = std::string(what) + " cut short by the end of the chunk";
        pos = at;
        return false;
      }
      const std::uint8_t byte = data[pos++];
      value = (value << 7) | (byte & 0x7Fu);
      if ((byte & 0x80) == 0)
        return true;
    }
  };
  std::string error;
  // An event's data length, which must stay within the chunk.
  auto readLength = [&](std::uint32_t& length) -> std::optional<SmfError> {
    const std::size_t lengthAt = pos;
    if (!readVlq(length, "event length", error))
      return fail(lengthAt, error);
    if (length > end - pos)
      return fail(lengthAt,
                  "event length " + std::to_string(length) + " runs past the end of the chunk");
    return std::nullopt;
  };

  while (pos < end) {
    if (ended)
      return fail(pos, "bytes after the end of track");
    if (!handler.Next(SmfScanPoint{pos, tick, runningStatus}))
      return {};
    std::uint32_t delta = 0;
    const std::size_t deltaAt = pos;
    if (!readVlq(delta, "delta time", error))
      return fail(deltaAt, error);
    tick += delta;
    if (kStrict && tick > std::numeric_limits<std::uint32_t>::max())
      return fail(deltaAt, "time beyond 32 bits");
    const auto when = static_cast<SmfTick<Rules>>(tick);

    const std::size_t eventAt = pos;
    if (pos >= end)
      return fail(eventAt, "event missing after its delta time");
    std::uint8_t status = data[pos];
    if (status < 0x80) {
      if (runningStatus == 0)
        return fail(eventAt, "data byte " + smf_detail::Hex(status) + " without a status byte");
      status = runningStatus;
    } else {
      ++pos;
      if (status < 0xF0) {
        runningStatus = status;
      } else {
        // System events cancel running status (a player keeps it across meta and system
        // exclusive events).
        if (kStrict)
          runningStatus = 0;
        if (status == 0xFF) {
          if (pos >= end)
            return fail(eventAt, "meta event cut short by the end of the chunk");
          const std::uint8_t type = data[pos++];
          std::uint32_t length = 0;
          if (std::optional<SmfError> bad = readLength(length))
            return *bad;
          if (type == kSmfMetaEndOfTrack) {
            if (kStrict && length != 0)
              return fail(eventAt, "end of track with data");
            ended = true;
          } else if (type == kSmfMetaTempo && length != 3) {
            if (kStrict)
              return fail(eventAt, "tempo event of " + std::to_string(length) + " bytes, not 3");
            pos += length;
            continue;
          }
          handler.Meta(when, type, file.subspan(pos, length));
          pos += length;
          if (!kStrict && ended)
            return {};
          continue;
        }
        if (status == 0xF0 || status == 0xF7) {
          std::uint32_t length = 0;
          if (std::optional<SmfError> bad = readLength(length))
            return *bad;
          pos += length;
          continue;
        }
        if (kStrict)
          return fail(eventAt,
                      "status byte " + smf_detail::Hex(status) + " is not allowed in a file");
        runningStatus = status;
      }
    }
    const int high = status & 0xF0;
    const std::size_t dataBytes = high == 0xC0 || high == 0xD0 ? 1 : 2;
    if (end - pos < dataBytes)
      return fail(eventAt, "event cut short by the end of the chunk");
    const std::uint8_t data1 = data[pos];
    const std::uint8_t data2 = dataBytes == 2 ? data[pos + 1] : 0;
    pos += dataBytes;
    if (data1 > 0x7F || data2 > 0x7F) {
      if (kStrict)
        return fail(eventAt, "data byte above 127 in a channel event");
      continue;
    }
    const auto channel = static_cast<std::uint8_t>(status & 0x0F);
    if (high == 0x90 && data2 > 0)
      handler.NoteOn(when, channel, data1, data2);
    else if (high == 0x80 || high == 0x90)
      handler.NoteOff(when, channel, data1);
    else if constexpr (requires { handler.Program(when, channel, data1); }) {
      if (high == 0xC0)
        handler.Program(when, channel, data1);
    }
  }
  if (!ended) {
    if (kStrict)
      return fail(end, "missing end of track");
    handler.Meta(static_cast<SmfTick<Rules>>(tick), kSmfMetaEndOfTrack, {});
  }
  return {};
}

}  // namespace tonwrit
