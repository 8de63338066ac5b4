/*
 * Runs a Python script on a MIDI file, parses what it prints as JSON, and picks the note events
 * out of a track of that result.
 */
#include "mido_reader.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace tonwrit::test {

nlohmann::json ReadWithMido(const std::filesystem::path& midiFile) {
  // Standard error joins the output, so a Python traceback fails to parse as JSON and comes back
  // as the error text.
  const std::string command = std::string("'") + TONWRIT_PYTHON + "' '" + TONWRIT_MIDO_DUMP +
                              "' '" + midiFile.string() + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe)
    return {{"error", "cannot run python"}};
  std::string output;
  std::array<char, 65536> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) {
    output.append(buffer.data(), n);
  }
  auto parsed = nlohmann::json::parse(output, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded())
    return {{"error", output}};
  return parsed;
}

std::vector<NoteEvent> NotesOf(const nlohmann::json& track) {
  std::vector<NoteEvent> notes;
  for (const auto& e : track.at("events")) {
    const std::string type = e.at("type");
    // Other events are skipped before their fields are read, since at() throws on a missing key
    // such as "note".
    if (type != "note_on" && type != "note_off")
      continue;
    notes.push_back({type, e.at("time").get<unsigned>(), e.at("channel").get<int>(),
                     e.at("note").get<int>(), e.at("velocity").get<int>()});
  }
  return notes;
}

}  // namespace tonwrit::test
