// The walk through a Standard MIDI File that the readers, the note view, the excerpt and a
// player share, strict or as a player reads: the header and chunk layout first, then the events
// of one track handed to a handler, by kind or raw with their bytes, from the chunk's start or
// from a point the handler noted on an earlier walk.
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
#include "midi/vlq.h"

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

// One event as the file holds it, for a handler that copies or sends events. The spans point
// into the walked bytes.
struct SmfEvent {
  // From its status byte (none under running status) to its last data byte.
  std::span<const std::uint8_t> bytes;
  // Running status resolved: 0x80 to 0xEF for a channel event, 0xFF meta, 0xF0 or 0xF7 system
  // exclusive; under kLenient also 0xF1 to 0xFE, taken as two data bytes.
  std::uint8_t status = 0;
  std::uint8_t metaType = 0;
  // A channel event's data bytes (one or two, each at most 127); a meta or system exclusive
  // event's data after its length.
  std::span<const std::uint8_t> data;

  [[nodiscard]] bool IsMeta() const noexcept { return status == 0xFF; }
  [[nodiscard]] bool IsSysEx() const noexcept { return status == 0xF0 || status == 0xF7; }
  [[nodiscard]] bool IsChannel() const noexcept { return status >= 0x80 && status < 0xF0; }
  [[nodiscard]] std::uint8_t Kind() const noexcept { return status & 0xF0; }
  [[nodiscard]] std::uint8_t Channel() const noexcept { return status & 0x0F; }
  // A note-on of velocity 0 is a note-off.
  [[nodiscard]] bool IsNoteOn() const noexcept { return Kind() == 0x90 && data[1] > 0; }
  [[nodiscard]] bool IsNoteOff() const noexcept {
    return Kind() == 0x80 || (Kind() == 0x90 && data[1] == 0);
  }
};

// The one walk over a track's events: every reader, the note view, the excerpt and a player go
// through it, so that they all find the same events at the same ticks. It walks the track's
// events from start (its chunk's beginning when start.pos is 0) in the order of the file, with
// ticks that never go back, and reads nothing outside the chunk. A handler takes them in one of
// two forms. By kind:
//   void handler.NoteOn(SmfTick tick, std::uint8_t channel, std::uint8_t pitch,
//                       std::uint8_t velocity)
//   void handler.NoteOff(SmfTick tick, std::uint8_t channel, std::uint8_t pitch)
//   void handler.Meta(SmfTick tick, std::uint8_t type, std::span<const std::uint8_t> data)
//   void handler.Program(SmfTick tick, std::uint8_t channel, std::uint8_t program)  (optional)
// (other channel events and system exclusive events are passed over), or, where the handler
// needs every event and its bytes, raw:
//   void handler.Event(SmfTick tick, const SmfEvent& event)
// and in both forms
//   bool handler.Next(const SmfScanPoint&)   before each event; false ends the walk there.
// The end of track is a meta event and ends the walk; a tempo event has 3 bytes. The first
// fault ends the walk with its message, after the events before it. kLenient refuses only what
// ReadSmfTiming says, hands over no channel event with a data byte above 127 and no tempo event
// of another length, and hands over an end of track (with no bytes) at the last event's tick
// where the chunk has none.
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

// Hands an event to a handler of either form.
template <class Handler, class Tick>
void Hand(Handler& handler, Tick tick, const SmfEvent& event) {
  if constexpr (requires { handler.Event(tick, event); }) {
    handler.Event(tick, event);
  } else if (event.IsMeta()) {
    handler.Meta(tick, event.metaType, event.data);
  } else if (!event.IsChannel()) {
    return;
  } else if (event.IsNoteOn()) {
    handler.NoteOn(tick, event.Channel(), event.data[0], event.data[1]);
  } else if (event.IsNoteOff()) {
    handler.NoteOff(tick, event.Channel(), event.data[0]);
  } else if constexpr (requires { handler.Program(tick, event.status, event.status); }) {
    if (event.Kind() == 0xC0)
      handler.Program(tick, event.Channel(), event.data[0]);
  }
}

}  // namespace smf_detail

template <SmfRules Rules, class Handler>
SmfError ScanSmfTrack(std::span<const std::uint8_t> file, const SmfChunk& chunk, Handler& handler,
                      SmfScanPoint start) {
  constexpr bool kStrict = Rules == SmfRules::kStrict;
  const std::uint8_t* const data = file.data();
  const std::size_t end = chunk.end;
  std::size_t pos = start.pos == 0 ? chunk.begin : start.pos;
  std::uint64_t tick = start.tick;
  std::uint8_t runningStatus = start.runningStatus;
  bool ended = false;
  auto fail = [&](std::size_t offset, std::string what) {
    return SmfError{chunk.name, offset, std::move(what), SmfFault::kEvent};
  };
  // A variable-length quantity within the chunk.
  auto readVlq = [&](std::uint32_t& value, const char* what, std::string& error) {
    const std::uint8_t* p = data + pos;
    switch (VlqRead(p, data + end, value)) {
      case VlqFault::kNone:
        pos = static_cast<std::size_t>(p - data);
        return true;
      case VlqFault::kTooLong:
        error = std::string(what) + " longer than 4 bytes";
        return false;
      case VlqFault::kCut:
        break;
    }
    error = std::string(what) + " cut short by the end of the chunk";
    return false;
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
          const SmfEvent meta{file.subspan(eventAt, pos + length - eventAt), status, type,
                              file.subspan(pos, length)};
          pos += length;
          smf_detail::Hand(handler, when, meta);
          if (!kStrict && ended)
            return {};
          continue;
        }
        if (status == 0xF0 || status == 0xF7) {
          std::uint32_t length = 0;
          if (std::optional<SmfError> bad = readLength(length))
            return *bad;
          const SmfEvent sysEx{file.subspan(eventAt, pos + length - eventAt), status, 0,
                               file.subspan(pos, length)};
          pos += length;
          smf_detail::Hand(handler, when, sysEx);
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
    const SmfEvent channel{file.subspan(eventAt, pos - eventAt), status, 0,
                           file.subspan(pos - dataBytes, dataBytes)};
    smf_detail::Hand(handler, when, channel);
  }
  if (!ended) {
    if (kStrict)
      return fail(end, "missing end of track");
    const SmfEvent endOfTrack{{}, 0xFF, kSmfMetaEndOfTrack, {}};
    smf_detail::Hand(handler, static_cast<SmfTick<Rules>>(tick), endOfTrack);
  }
  return {};
}

}  // namespace tonwrit
