// Reads WAV files back with an independent reader (Python's wave module) for tests.
//   auto wav = ReadWav(path, 1.0);  // wav["frames"], wav["rate"], wav["rms"][second]
#pragma once

#include <cstdint>
#include <filesystem>

#include <nlohmann/json.hpp>

namespace tonwrit::test {

// {"frames", "rate", "channels", "width", "rms": [per window of windowSeconds, 0 to 1]};
// {"error": ...} when the file can't be read.
nlohmann::json ReadWav(const std::filesystem::path& wavFile, double windowSeconds);

// {"part_frames", "whole_frames", "same", "first_difference"}: whether part holds exactly the
// samples of whole from frame offsetFrames on.
nlohmann::json CompareWav(const std::filesystem::path& part, const std::filesystem::path& whole,
                          std::uint64_t offsetFrames);

// {"length", "note_on_seconds"}: a MIDI file's length and note starts in seconds at its tempo,
// as mido reads them.
nlohmann::json MidiNoteSeconds(const std::filesystem::path& midiFile);

}  // namespace tonwrit::test
