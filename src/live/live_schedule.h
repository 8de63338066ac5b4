// What a live player sends, and when: every channel and system exclusive event of a MIDI file
// (the whole file, or an excerpt of it as the Notes window plays it), in the order they sound,
// each at its time from the file's tempo map, on the port of its track or on one port for all,
// with MIDI clock when asked. Built once before the playing, so that a player's real-time side
// only walks a list.
//   LiveSchedule schedule;
//   if (BuildLiveSchedule(excerpt.midi, {.fileStartTick = excerpt.startTick}, schedule).ok())
//     player.Play(std::make_shared<const LiveSchedule>(std::move(schedule)));
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "midi/read/smf_reader.h"
#include "midi/read/tempo_map.h"

namespace tonwrit::live {

// How the tracks reach the ports.
enum class PortLayout : std::uint8_t {
  kOnePort,       // every channel on one port, "Tonwrit"
  kPortPerTrack,  // a port for each track that sends anything, named after the track
};

inline constexpr std::string_view kOnePortName = "Tonwrit";
// The port clock goes to when each track has its own.
inline constexpr std::string_view kClockPortName = "clock";

struct LiveScheduleOptions {
  PortLayout layout = PortLayout::kOnePort;
  bool clock = false;  // MIDI clock, Start or Song Position Pointer and Continue, and Stop
  // The tick of the whole piece at the bytes' tick 0 (an excerpt's startTick): clock pulses
  // keep the piece's beat, and a start past 0 says where with a Song Position Pointer.
  std::uint32_t fileStartTick = 0;
};

// The MIDI clock messages.
inline constexpr std::uint8_t kClockPulse = 0xF8;
inline constexpr std::uint8_t kClockStart = 0xFA;
inline constexpr std::uint8_t kClockContinue = 0xFB;
inline constexpr std::uint8_t kClockStop = 0xFC;
inline constexpr std::uint8_t kSongPosition = 0xF2;
inline constexpr int kPulsesPerQuarter = 24;
inline constexpr int kPulsesPerSixteenth = 6;
inline constexpr std::uint8_t kAllNotesOff = 123;

struct LiveEvent {
  double seconds = 0;        // from the start of the playing, by the tempo map
  std::uint32_t port = 0;    // index into LiveSchedule::ports
  std::uint32_t offset = 0;  // its bytes in LiveSchedule::bytes
  std::uint32_t size = 0;
};

struct LivePort {
  std::string name;            // unique among the schedule's ports
  std::uint16_t channels = 0;  // bit c: a channel event on channel c goes here
};

struct LiveSchedule {
  std::vector<LivePort> ports;
  std::vector<LiveEvent> events;  // in the order they are sent: never earlier than the one before
  // The bytes of every event as sent: a channel message with its status, a system exclusive
  // message from F0 to F7.
  std::vector<std::uint8_t> bytes;
  TempoMap tempo;               // of the bytes played
  double endSeconds = 0;        // the last end of track: there the players silence every channel
  std::uint32_t clockPort = 0;  // valid when clock is on
  bool clock = false;

  [[nodiscard]] std::span<const std::uint8_t> Bytes(const LiveEvent& event) const noexcept {
    return {bytes.data() + event.offset, event.size};
  }
};

// The frame of a time at a sample rate, as every player and its tests count it.
[[nodiscard]] inline std::uint64_t FrameAt(double seconds, std::uint32_t rate) noexcept {
  return static_cast<std::uint64_t>(std::llround(seconds * rate));
}

// Reads midi (strictly, with ReadSmf's messages) into the schedule. Meta events are not sent;
// a track's first name names its port. Clock pulses fall on the piece's grid of 24 per quarter
// note; a start at tick 0 sends Start with the first pulse, a later one a Song Position
// Pointer at once and Continue with the first pulse on a sixteenth note, then pulses from
// there. Stop is the players' (LiveSilencer), at the end as at any stop.
[[nodiscard]] SmfError BuildLiveSchedule(std::span<const std::uint8_t> midi,
                                         const LiveScheduleOptions& options, LiveSchedule& out);

}  // namespace tonwrit::live
