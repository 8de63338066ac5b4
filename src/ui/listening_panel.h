// The main dialog's column "Music": "Play", "Stop", "Export audio..." and "Export page..." sound
// the written MIDI file with the SoundFont chosen in the frame's menu; "&Show notes" sits here
// too, its work is the dialog's. The controls are the dialog's by number (GetDlgItem), as its own
// are.
//   ListeningPanel panel(dialog, dialog, [&](auto& midi) { return CurrentMidi(midi); },
//                        [&] { return document.get(); });
// Everything here runs on the GUI thread; an export renders on a worker of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QWidget>

#include "conversion/run_surface.h"
#include "midi/token_starts.h"
#include "ui/background_work.h"

class QTimer;

namespace tonwrit {

namespace audio {
class AudioPlayer;
}

class EnsembleDocument;
class ModalDialog;

// A time as the dialog shows it: "m:ss", or "h:mm:ss" from an hour on.
[[nodiscard]] QString ClockText(long long seconds);
// The clock text of seconds rounded down, as a playing position shows.
[[nodiscard]] QString MinutesSeconds(double seconds);

// Where the music of "Play" is: seconds from its start, and its whole length.
struct PlaybackPosition {
  double seconds = 0;
  double lengthSeconds = 0;
};

class ListeningPanel final : public QWidget {
  Q_OBJECT

 public:
  // The written file's bytes, generated first when the settings changed since it was written:
  // false after a message.
  using CurrentMidi = std::function<bool(std::vector<std::uint8_t>& midi)>;
  // The dialog's document, with what its last run wrote; null while a run has it.
  using Document = std::function<const EnsembleDocument*()>;

  // Lies on dialog, whose status line and messages are surface's. While a run has the
  // document, the status line is the run's too.
  ListeningPanel(ModalDialog& dialog, RunSurface& surface, CurrentMidi currentMidi,
                 Document document);
  // The player goes first: its audio driver's thread must end before anything else does.
  ~ListeningPanel() override;

  // Play returns at once; the music plays on in the background.
  void OnPlay();
  void OnStop();
  void OnExportAudio();
  // The read-along page of the written file and its text, offered beside the text.
  void OnExportPage();
  // The SoundFont that plays, as the buttons' tooltip.
  void ShowSoundFont();
  // The dialog closes or the application quits: the music ends, and an export under way is
  // stopped (its partial file removed).
  void Stop();
  // While "Export audio..." or "Export page..." renders.
  [[nodiscard]] bool Exporting() const noexcept { return exporting.Busy(); }

  // While "Play" sounds: where it is. Nothing when nothing plays.
  [[nodiscard]] std::optional<PlaybackPosition> GetPlaybackPosition() const;
  // The audio drivers "Play" tries (empty: the system's) and the file FluidSynth's "file"
  // driver writes; tests play into a file this way.
  void SetAudioOutput(std::vector<std::string> drivers, std::string outputFile = {});

 signals:
  // While playing, each time the position has been looked at (several times a second).
  void PlaybackMoved(double seconds);
  // The music was stopped, ended, or was not playing when asked to end.
  void PlaybackEnded();

 private:
  // The written file's bytes and the SoundFont to sound them with; none after a message.
  [[nodiscard]] std::optional<std::string> ReadyToSound(std::vector<std::uint8_t>& midi);
  void ShowPlaybackPosition();
  void EndPlayback();
  // Renders midi into path with a progress dialog that cancels it.
  void ExportAudioTo(const QString& path, const std::vector<std::uint8_t>& midi,
                     const std::string& soundFont);
  // What the written file was made from, for its page: the text, and where each of the file's
  // tracks starts each token (none: the run did not note them).
  struct WrittenRun {
    QString textPath;
    std::shared_ptr<const std::vector<TokenStarts>> tokenStarts;
  };
  // Writes the page of midi and run into path, as ExportAudioTo renders.
  void ExportPageTo(const QString& path, std::vector<std::uint8_t> midi, WrittenRun run,
                    const std::string& soundFont);
  // An export failed: the status line is blanked and the message shown.
  void ShowFailure(std::string_view text);

  ModalDialog& dialog;
  RunSurface& surface;
  const CurrentMidi currentMidi;
  const Document document;
  std::unique_ptr<audio::AudioPlayer> player;
  QTimer* playbackTimer;
  QString statusBeforePlayback;  // shown again when the music ends
  std::vector<std::string> audioDrivers;
  std::string audioOutputFile;
  BackgroundWork exporting;
};

}  // namespace tonwrit
