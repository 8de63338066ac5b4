// The Notes window's own playback: sounds an excerpt of the shown file with the desktop's
// SoundFont and follows it several times a second.
//   NotesPlayer player;  connect(&player, &NotesPlayer::Moved, ..., ShowCursor);
//   if (QString why = player.Play(excerpt.midi); !why.isEmpty()) show(why);
// Everything here runs on the GUI thread; the music plays on the audio driver's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

class QTimer;

namespace tonwrit {

namespace audio {
class AudioPlayer;
}

class NotesPlayer final : public QObject {
  Q_OBJECT

 public:
  explicit NotesPlayer(QObject* parent = nullptr);
  // The audio driver's thread ends first.
  ~NotesPlayer() override;

  // Stops what plays and starts midi from its beginning: an empty text, or the message to show
  // (no SoundFont, no audio output), and nothing plays.
  [[nodiscard]] QString Play(const std::vector<std::uint8_t>& midi);
  // Ends the music; Ended follows when it played.
  void Stop();
  [[nodiscard]] bool Playing() const noexcept { return playing; }
  // Seconds from the music's start, and its length; 0 when nothing plays.
  [[nodiscard]] double PositionSeconds() const;
  [[nodiscard]] double LengthSeconds() const;
  // The audio drivers tried (empty: the system's) and the file the "file" driver writes.
  void SetAudioOutput(std::vector<std::string> drivers, std::string outputFile = {});

 signals:
  // While playing, each time the position has been looked at.
  void Moved(double seconds);
  // The music was stopped, or reached its end (and its last notes died away).
  void Ended(bool reachedEnd);
  // The audio output gave out while the music played (a full disk under the "file" driver, a
  // device gone): the message to show, after Ended(false).
  void Failed(const QString& message);

 private:
  void Poll();
  void End(bool reachedEnd);

  std::unique_ptr<audio::AudioPlayer> player;
  QTimer* poll;
  std::vector<std::string> audioDrivers;
  std::string audioOutputFile;
  bool playing = false;
};

}  // namespace tonwrit
