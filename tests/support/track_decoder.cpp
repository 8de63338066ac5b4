/*
 * Turns the bytes of a MIDI file into event lists that a test can compare with ==. DecodeFile
 * checks the header, walks the chunks and hands each body to DecodeTrackBody, which reads a delta
 * time and then an event until the bytes run out. The first error stops the walk and is returned
 * as text beside what was decoded up to there, so a caller looks at error before it relies on the
 * events. On and Off build the events a test expects.
 */
#include "track_decoder.h"

namespace tonwrit::test {

namespace {

// Takes seven bits from each byte, the high bit meaning that another follows: 0x81 0x48 gives (1
// << 7) | 0x48 = 200. Fails when the bytes run out or the fourth byte still asks for more; pos has
// then moved past the bytes read.
bool ReadVlq(std::span<const std::uint8_t> bytes, std::size_t& pos, std::uint32_t& value) {
  value = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos >= bytes.size())
      return false;
    const std::uint8_t b = bytes[pos++];
    value = (value << 7) | (b & 0x7F);
    if ((b & 0x80) == 0)
      return true;
  }
  return false;
}

// Big-endian number of n bytes, at most 4. It checks no bounds, so callers compare sizes first.
std::uint32_t Be(std::span<const std::uint8_t> b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i)
    v = (v << 8) | b[at + i];
  return v;
}

}  // namespace

DecodedTrack DecodeTrackBody(std::span<const std::uint8_t> body) {
  DecodedTrack track;
  std::size_t pos = 0;
  std::uint64_t now = 0;
  while (pos < body.size()) {
    std::uint32_t delta = 0;
    if (!ReadVlq(body, pos, delta)) {
      track.error = "bad delta time at " + std::to_string(pos);
      return track;
    }
    now += delta;
    if (pos >= body.size()) {
      track.error = "event missing at end";
      return track;
    }
    DecodedEvent e;
    e.time = static_cast<std::uint32_t>(now);
    e.status = body[pos++];
    if (e.status >= 0x80 && e.status <= 0xEF) {
      // Kinds 0xC0 and 0xD0 carry one data byte, the other channel events two; data2 stays 0 for
      // the short ones.
      const int dataBytes = (e.status & 0xF0) == 0xC0 || (e.status & 0xF0) == 0xD0 ? 1 : 2;
      if (pos + dataBytes > body.size()) {
        track.error = "channel event cut short";
        return track;
      }
      e.data1 = body[pos++];
      if (dataBytes == 2)
        e.data2 = body[pos++];
    } else if (e.status == 0xFF) {
      std::uint32_t length = 0;
      if (pos >= body.size()) {
        track.error = "meta event cut short";
        return track;
      }
      e.data1 = body[pos++];
      // ReadVlq must run first: it sets length and moves pos to the start of the text.
      if (!ReadVlq(body, pos, length) || pos + length > body.size()) {
        track.error = "meta event length wrong";
        return track;
      }
      e.text.assign(reinterpret_cast<const char*>(body.data() + pos), length);
      pos += length;
    } else {
      // A byte below 0x80 lands here too, so running status is refused, as are 0xF0 to 0xFE.
      track.error = "unexpected status byte " + std::to_string(e.status);
      return track;
    }
    track.events.push_back(std::move(e));
  }
  return track;
}

DecodedFile DecodeFile(std::span<const std::uint8_t> bytes) {
  DecodedFile file;
  if (bytes.size() < 14 || Be(bytes, 0, 4) != 0x4D546864 || Be(bytes, 4, 4) != 6) {
    file.error = "no MThd header";
    return file;
  }
  file.format = static_cast<std::uint16_t>(Be(bytes, 8, 2));
  file.trackCount = static_cast<std::uint16_t>(Be(bytes, 10, 2));
  file.division = static_cast<std::uint16_t>(Be(bytes, 12, 2));
  std::size_t pos = 14;
  while (pos < bytes.size()) {
    if (pos + 8 > bytes.size() || Be(bytes, pos, 4) != 0x4D54726B) {
      file.error = "bad track chunk header at " + std::to_string(pos);
      return file;
    }
    const std::uint32_t length = Be(bytes, pos + 4, 4);
    if (pos + 8 + length > bytes.size()) {
      file.error = "track length beyond the file";
      return file;
    }
    file.tracks.push_back(DecodeTrackBody(bytes.subspan(pos + 8, length)));
    // The track is already stored, so the events before its error stay readable.
    if (!file.tracks.back().error.empty()) {
      file.error = file.tracks.back().error;
      return file;
    }
    pos += 8 + length;
  }
  if (file.tracks.size() != file.trackCount)
    file.error = "track count differs from header";
  return file;
}

// The channel counts from 0 and must stay below 16: 9 gives 0x99, while 16 would give 0xA0,
// another kind of event.
DecodedEvent On(std::uint32_t time, int note, int channel, int velocity) {
  return {time,
          static_cast<std::uint8_t>(0x90 + channel),
          static_cast<std::uint8_t>(note),
          static_cast<std::uint8_t>(velocity),
          {}};
}

DecodedEvent Off(std::uint32_t time, int note, int channel, int velocity) {
  return {time,
          static_cast<std::uint8_t>(0x80 + channel),
          static_cast<std::uint8_t>(note),
          static_cast<std::uint8_t>(velocity),
          {}};
}

}  // namespace tonwrit::test
