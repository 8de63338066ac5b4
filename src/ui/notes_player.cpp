#include "ui/notes_player.h"

#include <utility>

#include <QTimer>

#include "audio/audio_player.h"
#include "audio/soundfont.h"
#include "ui/resources.h"
#include "ui/soundfont_setting.h"
#include "ui/ui_services.h"

namespace tonwrit {

namespace {

// How often the cursor follows the music.
constexpr int kPollMs = 100;

}  // namespace

NotesPlayer::NotesPlayer(QObject* parent)
    : QObject(parent), player(std::make_unique<audio::AudioPlayer>()), poll(new QTimer(this)) {
  poll->setInterval(kPollMs);
  connect(poll, &QTimer::timeout, this, &NotesPlayer::Poll);
}

NotesPlayer::~NotesPlayer() {
  player.reset();
}

QString NotesPlayer::Play(const std::vector<std::uint8_t>& midi) {
  // Halts the sound only. If the new music starts, playing stays true and no Ended is sent for the
  // old; if it fails, Stop below sends it.
  player->Stop();
  const audio::SoundFontSearch found = FindDesktopSoundFont();
  if (!found.ok()) {
    Stop();
    // A chosen file is the user's own: no advice to install one.
    return FromBytes(found.chosen.empty() ? found.Message() + kMsgSoundFontAdvice
                                          : found.Message());
  }
  const audio::AudioOutcome started = player->Play(
      midi, {.soundFont = found.path, .drivers = audioDrivers, .outputFile = audioOutputFile});
  if (!started.ok()) {
    Stop();
    // A chosen SoundFont the synthesizer can't load is one that can't be read.
    return FromBytes(started.result == audio::AudioResult::kBadSoundFont && !found.chosen.empty()
                         ? audio::CantReadSoundFont(found.path)
                         : started.message);
  }
  playing = true;
  poll->start();
  // Places the cursor at once instead of after the first interval.
  emit Moved(0);
  return {};
}

void NotesPlayer::Stop() {
  End(false);
}

void NotesPlayer::End(bool reachedEnd) {
  player->Stop();
  poll->stop();
  // The flag is cleared before the signal, so a slot may call Play from within Ended.
  if (std::exchange(playing, false))
    emit Ended(reachedEnd);
}

double NotesPlayer::PositionSeconds() const {
  return playing ? player->PositionSeconds() : 0.0;
}

double NotesPlayer::LengthSeconds() const {
  return playing ? player->LengthSeconds() : 0.0;
}

void NotesPlayer::SetAudioOutput(std::vector<std::string> drivers, std::string outputFile) {
  audioDrivers = std::move(drivers);
  audioOutputFile = std::move(outputFile);
}

void NotesPlayer::Poll() {
  if (player->IsPlaying()) {
    emit Moved(player->PositionSeconds());
    return;
  }
  // Not an end to play again from the start: the output would give out again.
  if (const audio::AudioOutcome ended = player->Outcome(); !ended.ok()) {
    End(false);
    emit Failed(FromBytes(ended.message));
    return;
  }
  End(true);
}

}  // namespace tonwrit
