// Which SoundFont the synthesizer loads. First found wins: the file the user chose, then the
// environment variable TONWRIT_SOUNDFONT, then the system's General MIDI files.
//   SoundFontSearch found = FindSoundFont(chosenFile);
//   if (!found.ok()) { show found.Message(); }  else load found.path
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tonwrit::audio {

inline constexpr const char* kSoundFontVariable = "TONWRIT_SOUNDFONT";

// Debian's default General MIDI link, then the files of its TimGM6mb and FluidR3 packages.
inline constexpr std::string_view kSystemSoundFonts[] = {
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
};

struct SoundFontCandidate {
  std::string label;  // how the user names it: the path, or "TONWRIT_SOUNDFONT (not set)"
  std::string path;   // empty when there was nothing to look at
  bool found = false;
};

struct SoundFontSearch {
  std::string path;                       // the file to load; empty when none was found
  std::vector<SoundFontCandidate> tried;  // in order, up to and including the one found

  [[nodiscard]] bool ok() const noexcept { return !path.empty(); }
  // "No SoundFont found; tried: a.sf2, TONWRIT_SOUNDFONT (not set), /usr/share/..."
  [[nodiscard]] std::string Message() const;
  // The candidates looked at before the one found (a chosen file that is missing, say).
  [[nodiscard]] std::vector<SoundFontCandidate> Skipped() const;
};

// A readable regular file counts as found. chosen may be empty (nothing chosen); environment
// is the variable's value or null when it is not set.
[[nodiscard]] SoundFontSearch FindSoundFont(std::string_view chosen, const char* environment,
                                            std::span<const std::string_view> systemFiles);
// As above with the process's environment and kSystemSoundFonts.
[[nodiscard]] SoundFontSearch FindSoundFont(std::string_view chosen);

}  // namespace tonwrit::audio
