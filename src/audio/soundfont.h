// Which SoundFont the synthesizer loads: the file the user chose, and only that one; when none
// was chosen, the first found of the environment variable TONWRIT_SOUNDFONT and the system's
// General MIDI files.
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
  std::string chosen;                     // the file the user chose; empty for the lookup

  [[nodiscard]] bool ok() const noexcept { return !path.empty(); }
  // "Error: Can't read SoundFont file a.sf2" for a chosen file; for the lookup "No SoundFont
  // found; tried: TONWRIT_SOUNDFONT (not set), /usr/share/...", to which advice may be added.
  [[nodiscard]] std::string Message() const;
  // The candidates looked at before the one found (a chosen file that is missing, say).
  [[nodiscard]] std::vector<SoundFontCandidate> Skipped() const;
};

// Looked up, a readable regular file counts as found; a chosen one must also be a SoundFont
// (a RIFF file of the form "sfbk"), or nothing is found: a missing file, a folder or a text is
// never passed over for another. chosen may be empty (nothing chosen); environment is the
// variable's value or null when it is not set.
[[nodiscard]] SoundFontSearch FindSoundFont(std::string_view chosen, const char* environment,
                                            std::span<const std::string_view> systemFiles);
// As above with the process's environment and kSystemSoundFonts.
[[nodiscard]] SoundFontSearch FindSoundFont(std::string_view chosen);

// The message for a chosen SoundFont that cannot be used: "Error: Can't read SoundFont file a.sf2".
[[nodiscard]] std::string CantReadSoundFont(std::string_view path);

}  // namespace tonwrit::audio
