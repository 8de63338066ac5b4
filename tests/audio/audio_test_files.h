// Small MIDI files made in the test, and a full disk for the files it writes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "file_size_limit.h"
#include "temp_dir.h"

namespace tonwrit::test {

// The defaults let a test that does not care about pitch give only the two ticks.
struct TestNote {
  std::uint32_t on;   // tick
  std::uint32_t off;  // tick
  std::uint8_t key = 60;
  std::uint8_t channel = 0;
};

// One track's events at absolute ticks, written with deltas, ended at endTick.
class TrackBytes {
 public:
  // Events may be added in any order of ticks; the running number keeps those at the same tick in
  // the order they were added.
  void Add(std::uint32_t tick, std::vector<std::uint8_t> event) {
    events.push_back({tick, order++, std::move(event)});
  }
  // The tempo in microseconds per quarter note, as three bytes with the highest first: 600000 is
  // 09 27 C0. Bits above the 24th are lost.
  void Tempo(std::uint32_t tick, std::uint32_t micros) {
    Add(tick, {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(micros >> 16),
               static_cast<std::uint8_t>(micros >> 8), static_cast<std::uint8_t>(micros)});
  }
  void Notes(const std::vector<TestNote>& notes) {
    for (const TestNote& n : notes) {
      Add(n.on, {static_cast<std::uint8_t>(0x90 | n.channel), n.key, 100});
      Add(n.off, {static_cast<std::uint8_t>(0x80 | n.channel), n.key, 0});
    }
  }
  // Sorts a copy, so the track can be extended or written again afterwards.
  [[nodiscard]] std::string Chunk(std::uint32_t endTick) const {
    auto sorted = events;
    std::sort(sorted.begin(), sorted.end(), [](const Event& a, const Event& b) {
      // std::sort does not keep equal elements in order, so the running number decides ties.
      return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    std::string body;
    std::uint32_t now = 0;
    auto put = [&](std::uint32_t tick, const std::vector<std::uint8_t>& bytes) {
      // The subtraction is unsigned and relies on the sorted order: an earlier tick would wrap
      // round to a huge delta.
      body += Vlq(tick - now);
      now = tick;
      body.append(bytes.begin(), bytes.end());
    };
    for (const Event& e : sorted)
      put(e.tick, e.bytes);
    // The end of the track cannot come before its last event, even if endTick is smaller.
    put(std::max(endTick, now), {0xFF, 0x2F, 0x00});
    return "MTrk" + BigEndian(static_cast<std::uint32_t>(body.size()), 4) + body;
  }

  // Seven bits a byte, highest first, with the top bit set on all but the last byte: 384 becomes
  // 83 00.
  static std::string Vlq(std::uint32_t value) {
    std::string bytes(1, static_cast<char>(value & 0x7F));
    while ((value >>= 7) != 0)
      bytes.insert(bytes.begin(), static_cast<char>(0x80 | (value & 0x7F)));
    return bytes;
  }
  static std::string BigEndian(std::uint32_t value, int count) {
    std::string bytes;
    for (int i = count - 1; i >= 0; --i)
      bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
  }

 private:
  struct Event {
    std::uint32_t tick;
    int order;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Event> events;
  int order = 0;
};

// A format 1 file of the tracks' chunks at 192 ticks per quarter note.
inline std::string MidiFile(const std::vector<std::string>& trackChunks,
                            std::uint16_t division = 192) {
  // The header's length is 6: format, track count and division, two bytes each.
  return "MThd" + TrackBytes::BigEndian(6, 4) + TrackBytes::BigEndian(1, 2) +
         TrackBytes::BigEndian(static_cast<std::uint32_t>(trackChunks.size()), 2) +
         TrackBytes::BigEndian(division, 2) + [&] {
           std::string all;
           for (const auto& chunk : trackChunks)
             all += chunk;
           return all;
         }();
}

inline std::vector<std::uint8_t> AsBytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// Two notes at 100 quarter notes per minute: 0 to 1.2 s and 1.8 to 2.4 s.
inline std::vector<std::uint8_t> TwoNotes() {
  // A quarter lasts 0.6 s, so 384 ticks are 384 / 192 * 0.6 = 1.2 s.
  TrackBytes track;
  track.Tempo(0, 600000);
  track.Notes({{0, 384, 60}, {576, 768, 67}});
  return AsBytes(MidiFile({track.Chunk(768)}));
}
inline constexpr double kTwoNotesSeconds = 2.4;

}  // namespace tonwrit::test
