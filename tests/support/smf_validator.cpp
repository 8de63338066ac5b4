/*
 * Decodes a whole file and returns the first rule it breaks as text, or an empty string. Decoding
 * errors come first, then the header, then each track's events in order, with the track's number
 * put before the message.
 */
#include "smf_validator.h"

#include "track_decoder.h"

namespace tonwrit::test {

std::string ValidateSmf(std::span<const std::uint8_t> bytes) {
  const DecodedFile file = DecodeFile(bytes);
  if (!file.error.empty())
    return file.error;
  if (file.format != 1)
    return "format is not 1";
  if (file.division != 192)
    return "division is not 192";
  for (std::size_t t = 0; t < file.tracks.size(); ++t) {
    const auto& events = file.tracks[t].events;
    const std::string where = "track " + std::to_string(t) + ": ";
    // The loop below would pass a track without events, so the missing end is caught here.
    if (events.empty())
      return where + "no end of track";
    for (std::size_t i = 0; i < events.size(); ++i) {
      const DecodedEvent& e = events[i];
      const bool last = i + 1 == events.size();
      const bool endOfTrack = e.status == 0xFF && e.data1 == 0x2F;
      // One comparison catches both an end of track before the last event and a last event that is
      // something else.
      if (endOfTrack != last)
        return where + "end of track is not the last event";
      if (endOfTrack && !e.text.empty())
        return where + "end of track with data";
      if (e.status >= 0x80 && e.status <= 0xEF) {
        const int high = e.status & 0xF0;
        // Notes, and the program and pan that set a track up.
        const bool setup = high == 0xC0 || (high == 0xB0 && e.data1 == 10);
        if (high != 0x80 && high != 0x90 && !setup)
          return where + "unexpected channel event";
        if (e.data1 > 0x7F || e.data2 > 0x7F)
          return where + "data byte above 127";
      } else if (e.status == 0xFF) {
        const bool tempo = e.data1 == 0x51 && e.text.size() == 3;
        // The time signature: a numerator, a denominator's power of two up to 32, 24 clocks
        // a click, eight 32nds a quarter.
        auto byte = [&e](std::size_t i) { return static_cast<std::uint8_t>(e.text[i]); };
        // The size test must stay ahead of byte(), which indexes the text unchecked. 6/8 is stored
        // as 6, 3, 24, 8, since 2^3 is 8.
        const bool meter = e.data1 == 0x58 && e.text.size() == 4 && byte(0) >= 1 && byte(0) <= 32 &&
                           byte(1) <= 5 && byte(2) == 24 && byte(3) == 8;
        // The key signature: seven flats to seven sharps, major or minor.
        const bool key = e.data1 == 0x59 && e.text.size() == 2 &&
                         static_cast<std::int8_t>(byte(0)) >= -7 &&
                         static_cast<std::int8_t>(byte(0)) <= 7 && byte(1) <= 1;
        // Key bytes are read as signed above: three flats are stored as 253, which is -3.
        if ((meter || key) && e.time != 0)
          return where + "a signature after the start";
        // Types 1 to 6 pass with any text. A tempo or signature with a wrong size or value left
        // its flag false, so it is reported here as unexpected.
        if (!endOfTrack && !tempo && !meter && !key && (e.data1 < 1 || e.data1 > 6))
          return where + "unexpected meta event";
      }
    }
  }
  return {};
}

}  // namespace tonwrit::test
