// Standard MIDI File bytes for the roll's tests: each track's notes as note-on and note-off
// events in time order, with its lyrics and an end of track.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "midi/read/smf_reader.h"
#include "roll/roll_model.h"

namespace tonwrit::test {

// Any other event: its tick and bytes (status byte on, no running status).
struct EventSpec {
  std::uint32_t tick = 0;
  std::vector<std::uint8_t> bytes;
};

struct TrackSpec {
  std::vector<SmfNote> notes;
  std::uint32_t endTick = 0;
  std::vector<SmfText> lyrics;
  std::vector<EventSpec> events;  // before the notes of their tick
};

// A meta event's bytes.
inline std::vector<std::uint8_t> Meta(std::uint8_t type, std::string_view data) {
  std::vector<std::uint8_t> bytes = {0xFF, type, static_cast<std::uint8_t>(data.size())};
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

inline void PutVlq(std::vector<std::uint8_t>& out, std::uint32_t value) {
  std::uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n-- > 0)
    out.push_back(static_cast<std::uint8_t>(groups[n] | (n > 0 ? 0x80 : 0)));
}

inline std::vector<std::uint8_t> SmfBytes(const std::vector<TrackSpec>& tracks,
                                          std::uint32_t microsPerQuarter = 0) {
  std::vector<std::uint8_t> file = {
      'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, static_cast<std::uint8_t>(tracks.size()), 0, 192};
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    struct Event {
      std::uint32_t tick;
      int order;  // ends first, then notes of no length, then starts
      std::vector<std::uint8_t> bytes;
    };
    std::vector<Event> events;
    if (t == 0 && microsPerQuarter > 0)
      events.push_back({0,
                        -1,
                        {0xFF, 0x51, 3, static_cast<std::uint8_t>(microsPerQuarter >> 16),
                         static_cast<std::uint8_t>(microsPerQuarter >> 8),
                         static_cast<std::uint8_t>(microsPerQuarter)}});
    for (const SmfText& lyric : tracks[t].lyrics) {
      std::vector<std::uint8_t> bytes = {0xFF, 0x05, static_cast<std::uint8_t>(lyric.text.size())};
      bytes.insert(bytes.end(), lyric.text.begin(), lyric.text.end());
      events.push_back({lyric.tick, -1, bytes});
    }
    for (const EventSpec& event : tracks[t].events)
      events.push_back({event.tick, -1, event.bytes});
    for (const SmfNote& n : tracks[t].notes) {
      const auto on = static_cast<std::uint8_t>(0x90 | n.channel);
      const auto off = static_cast<std::uint8_t>(0x80 | n.channel);
      if (n.length == 0) {
        events.push_back({n.start, 1, {on, n.pitch, n.velocity, 0, off, n.pitch, 0}});
      } else {
        events.push_back({n.start, 2, {on, n.pitch, n.velocity}});
        events.push_back({n.start + n.length, 0, {off, n.pitch, 0}});
      }
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
      return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    std::vector<std::uint8_t> body;
    std::uint32_t now = 0;
    for (const Event& e : events) {
      PutVlq(body, e.tick - now);
      now = e.tick;
      // A note of no length is two events; the second comes at once.
      if (e.order == 1) {
        body.insert(body.end(), e.bytes.begin(), e.bytes.begin() + 3);
        body.insert(body.end(), e.bytes.begin() + 3, e.bytes.end());
      } else {
        body.insert(body.end(), e.bytes.begin(), e.bytes.end());
      }
    }
    PutVlq(body, std::max(tracks[t].endTick, now) - now);
    body.insert(body.end(), {0xFF, 0x2F, 0x00});
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    const auto size = static_cast<std::uint32_t>(body.size());
    for (const int shift : {24, 16, 8, 0})
      file.push_back(static_cast<std::uint8_t>(size >> shift));
    file.insert(file.end(), body.begin(), body.end());
  }
  return file;
}

// A model over the bytes of the tracks; the model keeps the bytes.
inline RollModel ModelOf(const std::vector<TrackSpec>& tracks, std::uint32_t microsPerQuarter = 0) {
  auto bytes =
      std::make_shared<const std::vector<std::uint8_t>>(SmfBytes(tracks, microsPerQuarter));
  RollModel model;
  const std::span<const std::uint8_t> view(*bytes);
  const SmfError error = model.Index(bytes, view);
  EXPECT_TRUE(error.ok()) << error.Text();
  return model;
}

}  // namespace tonwrit::test
