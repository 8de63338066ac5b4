// Decodes the body of one "MTrk" chunk into events with absolute times, for tests that check
// what an instrument or a run produced. Strict: malformed bytes make it report an error.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tonwrit::test {

struct DecodedEvent {
  std::uint32_t time = 0;  // absolute, in ticks
  std::uint8_t status = 0;
  std::uint8_t data1 = 0;  // note, or the meta type
  std::uint8_t data2 = 0;  // velocity (channel events)
  std::string text;        // meta events
  bool operator==(const DecodedEvent&) const = default;
};

struct DecodedTrack {
  std::vector<DecodedEvent> events;
  std::string error;  // empty when the bytes were well formed
};

// body: the bytes after the 8-byte chunk header.
DecodedTrack DecodeTrackBody(std::span<const std::uint8_t> body);

// Splits a whole file into its track bodies; an error text when the chunks do not add up.
struct DecodedFile {
  std::uint16_t format = 0;
  std::uint16_t trackCount = 0;
  std::uint16_t division = 0;
  std::vector<DecodedTrack> tracks;
  std::string error;
};
DecodedFile DecodeFile(std::span<const std::uint8_t> bytes);

// Shorthands for expectations: note on/off with channel, note and velocity at a time.
DecodedEvent On(std::uint32_t time, int note, int channel = 0, int velocity = 96);
DecodedEvent Off(std::uint32_t time, int note, int channel = 0, int velocity = 96);

}  // namespace tonwrit::test
