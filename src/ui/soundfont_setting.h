// The desktop's SoundFont setting, kept with the recent files: a file the user chose, or
// nothing for the automatic lookup (TONWRIT_SOUNDFONT, then the system's files).
//   audio::SoundFontSearch found = FindDesktopSoundFont();
//   if (!found.ok()) show FromBytes(found.Message());
#pragma once

#include <QString>

#include "audio/soundfont.h"

class QWidget;

namespace tonwrit {

// The chosen file; empty for the automatic lookup.
[[nodiscard]] QString ChosenSoundFont();
// An empty path goes back to the automatic lookup.
void SetChosenSoundFont(const QString& path);

class UiServices;

// Asks for a .sf2 file over parent and makes it the chosen one: true when one was chosen.
bool ChooseSoundFontFile(UiServices& services, QWidget* parent);

// The lookup with the chosen file first.
[[nodiscard]] audio::SoundFontSearch FindDesktopSoundFont();

}  // namespace tonwrit
