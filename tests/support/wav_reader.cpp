/*
 * Answers questions about WAV and MIDI files by running a Python script once per call and parsing
 * the JSON it prints. The three public functions only put the arguments together; RunWavTool
 * starts the process, collects its output and turns a failure into an object with "error".
 */
#include "wav_reader.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace tonwrit::test {

namespace {

nlohmann::json RunWavTool(const std::string& arguments) {
  // Error output joins the normal output, so a Python traceback fails to parse as JSON and comes
  // back as the error text.
  const std::string command =
      std::string("'") + TONWRIT_PYTHON + "' '" + TONWRIT_WAV_TOOL + "' " + arguments + " 2>&1";
  // The deleter closes the pipe on each way out; the exit status is not looked at.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe)
    return {{"error", "cannot run python"}};
  std::string output;
  std::array<char, 65536> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
    output.append(buffer.data(), n);
  auto parsed = nlohmann::json::parse(output, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded())
    return {{"error", output}};
  return parsed;
}

// The quotes keep a path with spaces one shell argument.
std::string Quoted(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

}  // namespace

nlohmann::json ReadWav(const std::filesystem::path& wavFile, double windowSeconds) {
  return RunWavTool("info " + Quoted(wavFile) + " " + std::to_string(windowSeconds));
}

nlohmann::json CompareWav(const std::filesystem::path& part, const std::filesystem::path& whole,
                          std::uint64_t offsetFrames) {
  return RunWavTool("same " + Quoted(part) + " " + Quoted(whole) + " " +
                    std::to_string(offsetFrames));
}

nlohmann::json MidiNoteSeconds(const std::filesystem::path& midiFile) {
  return RunWavTool("notes " + Quoted(midiFile));
}

}  // namespace tonwrit::test
