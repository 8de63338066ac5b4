// Reads a MIDI file back with an independent parser (Python's mido) for tests.
//   auto midi = ReadWithMido(path);  // midi["tracks"][0]["name"] == "Track_0"
#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

namespace tonwrit::test {

// The file as mido_dump.py prints it; {"error": ...} when mido rejects it or cannot be run.
nlohmann::json ReadWithMido(const std::filesystem::path& midiFile);

// Only the note events of a track as (type, time, note) triples in file order.
struct NoteEvent {
  std::string type;
  unsigned time;
  int channel;
  int note;
  int velocity;
  bool operator==(const NoteEvent&) const = default;
};
std::vector<NoteEvent> NotesOf(const nlohmann::json& track);

}  // namespace tonwrit::test
