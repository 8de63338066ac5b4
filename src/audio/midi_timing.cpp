/*
 * Reads the timing of MIDI data with the lenient SMF reader and turns its faults into one-line
 * messages for the user.
 */
#include "audio/midi_timing.h"

#include <string>
#include <utility>

namespace tonwrit::audio {

namespace {

// The player's own words for what it cannot read.
std::string Why(const SmfError& error) {
  switch (error.fault) {
    case SmfFault::kNotSmf:
      return "no MIDI file header";
    case SmfFault::kHeaderCut:
      return "a short header";
    case SmfFault::kDivision:
      return "time code divisions are not supported";
    case SmfFault::kChunk:
      return "a chunk longer than the file";
    case SmfFault::kTracksMissing:
      return "fewer tracks than the header names";
    case SmfFault::kEvent:
      return "a broken event in " + error.chunk;
    case SmfFault::kHeaderValue:
    case SmfFault::kOther:
      break;
  }
  // Faults given no wording above leave the switch and take the reader's own text.
  return error.Text();
}

}  // namespace

AudioOutcome MidiTiming::Read(std::span<const std::uint8_t> bytes, MidiTiming* timing) {
  // Filled locally and moved out only on success, which keeps the caller's timing unchanged after
  // a fault.
  MidiTiming result;
  if (const SmfError error = ReadSmfTiming(bytes, result.timing, SmfRules::kLenient); !error.ok())
    return AudioOutcome::Fail(AudioResult::kBadMidi, "Can't read the MIDI data: " + Why(error));
  *timing = std::move(result);
  return AudioOutcome::Ok();
}

}  // namespace tonwrit::audio
