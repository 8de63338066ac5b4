// The one place that tells a MIDI file from a text or an ensemble, and shows it in the Notes
// window, wherever it came from (the command line, "Öffnen", a drop on the frame or the dialog).
//   if (IsMidiFile(path)) { ShowMidiFile(notesWindow, this, services, path); return; }
#pragma once

#include <memory>

#include <QString>

#include "ui/ui_services.h"

class QWidget;

namespace tonwrit {

class NotesWindow;

// True for a name ending in .mid or .midi (any case), or a regular file whose first bytes are
// "MThd".
[[nodiscard]] bool IsMidiFile(const QString& path);

// Reads the file into window in the background and shows and raises the window. The window is
// made on first use, as a child window of parent (null: a window of its own); a file it cannot
// show is told in a message box over parent, and the window hides when it shows nothing else.
void ShowMidiFile(std::unique_ptr<NotesWindow>& window, QWidget* parent, UiServices& services,
                  const QString& path);

}  // namespace tonwrit
