// The desktop's SoundFont setting, kept with the recent files: a file the user chose, or
// nothing for the automatic lookup (TONWRIT_SOUNDFONT, then the system's files).
//   audio::SoundFontSearch found = FindDesktopSoundFont();
//   if (!found.ok()) show FromBytes(found.Message());
#pragma once

#include <QString>

#include "audio/soundfont.h"

namespace tonwrit {

// The chosen file; empty for the automatic lookup.
[[nodiscard]] QString ChosenSoundFont();
// An empty path goes back to the automatic lookup.
void SetChosenSoundFont(const QString& path);

// The lookup with the chosen file first.
[[nodiscard]] audio::SoundFontSearch FindDesktopSoundFont();

}  // namespace tonwrit
