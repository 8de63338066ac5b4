/*
 * Picks one SoundFont path and keeps a record of what was tried. A chosen file is settled by
 * itself, with its header checked; otherwise the environment's path and then the system files are
 * tested until one is a readable regular file. Message() and Skipped() work from that record alone
 * and don't touch the disk again.
 */
#include "audio/soundfont.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tonwrit::audio {

namespace {

bool IsReadableFile(const std::string& path) {
  std::error_code error;
  // With the error_code a failed status query counts as false instead of throwing. Symbolic links
  // are followed, so a link to a regular file passes.
  return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), R_OK) == 0;
}

// The synthesizer takes a file whose RIFF form is "sfbk" (SF2 and SF3 alike).
bool IsSoundFontFile(const std::string& path) {
  if (!IsReadableFile(path))
    return false;
  std::ifstream in(path, std::ios::binary);
  std::array<char, 12> head{};
  // A file shorter than 12 bytes fails here.
  if (!in.read(head.data(), head.size()))
    return false;
  const std::string_view bytes(head.data(), head.size());
  // Bytes 4 to 7 hold the RIFF size, which is not compared.
  return bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "sfbk";
}

}  // namespace

std::string CantReadSoundFont(std::string_view path) {
  return "Error: Can't read SoundFont file " + std::string(path);
}

std::string SoundFontSearch::Message() const {
  if (ok())
    return {};
  if (!chosen.empty())
    return CantReadSoundFont(chosen);
  std::string text = "No SoundFont found; tried: ";
  for (std::size_t i = 0; i < tried.size(); ++i)
    text += (i > 0 ? ", " : "") + tried[i].label;
  return text;
}

std::vector<SoundFontCandidate> SoundFontSearch::Skipped() const {
  std::vector<SoundFontCandidate> skipped;
  for (const SoundFontCandidate& candidate : tried) {
    // The entry for an unset variable has an empty path and is left out.
    if (!candidate.found && !candidate.path.empty())
      skipped.push_back(candidate);
  }
  return skipped;
}

SoundFontSearch FindSoundFont(std::string_view chosen, const char* environment,
                              std::span<const std::string_view> systemFiles) {
  SoundFontSearch search;
  auto consider = [&](std::string label, std::string path) {
    const bool found = !path.empty() && IsReadableFile(path);
    // The path is copied here because it is still needed below, where it may be moved from.
    search.tried.push_back({std::move(label), path, found});
    if (found)
      search.path = std::move(path);
    return found;
  };
  if (!chosen.empty()) {
    // Kept even when the file fails, so that Message() names it rather than listing a lookup.
    search.chosen = chosen;
    const bool found = IsSoundFontFile(search.chosen);
    search.tried.push_back({search.chosen, search.chosen, found});
    if (found)
      search.path = search.chosen;
    return search;
  }
  // An empty value counts as not set; a value that names no readable file is recorded, and the
  // system files are still tried.
  if (environment == nullptr || *environment == '\0') {
    search.tried.push_back({std::string(kSoundFontVariable) + " (not set)", {}, false});
  } else if (consider(std::string(kSoundFontVariable) + "=" + environment, environment)) {
    return search;
  }
  for (std::string_view file : systemFiles) {
    if (consider(std::string(file), std::string(file)))
      return search;
  }
  return search;
}

SoundFontSearch FindSoundFont(std::string_view chosen) {
  return FindSoundFont(chosen, std::getenv(kSoundFontVariable), kSystemSoundFonts);
}

}  // namespace tonwrit::audio
