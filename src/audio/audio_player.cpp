#include "audio/audio_player.h"

#include <algorithm>

namespace tonwrit::audio {

std::vector<std::string> SystemAudioDrivers() {
  // Not the drivers that start a server of their own or fall back to silence without a device.
  return {"pipewire", "pulseaudio", "alsa", "oss"};
}

AudioPlayer::~AudioPlayer() {
  Stop();
}

AudioOutcome AudioPlayer::Play(std::span<const std::uint8_t> midi, const PlayOptions& options) {
  Stop();
  MidiTiming read;
  if (AudioOutcome outcome = MidiTiming::Read(midi, &read); !outcome.ok())
    return outcome;
  std::unique_ptr<Synth> made;
  if (AudioOutcome opened = Synth::Open({options.soundFont, options.sampleRate}, &made);
      !opened.ok())
    return opened;
  if (!options.outputFile.empty()) {
    if (AudioOutcome set = made->SetString("audio.file.name", options.outputFile); !set.ok())
      return set;
  }
  if (AudioOutcome started = made->StartPlayer(midi); !started.ok())
    return started;
  const std::vector<std::string> drivers =
      options.drivers.empty() ? SystemAudioDrivers() : options.drivers;
  if (AudioOutcome output = made->OpenAudioOutput(drivers); !output.ok())
    return output;
  timing = std::move(read);
  synth = std::move(made);
  return AudioOutcome::Ok();
}

void AudioPlayer::Stop() {
  if (!synth)
    return;
  synth->StopPlayer();
  // The audio driver goes first, so nothing plays while the rest is taken down.
  synth.reset();
}

bool AudioPlayer::IsPlaying() const {
  // The last notes ring on after the player has passed the end; stopping then would cut them.
  return synth && (synth->PlayerPlaying() || synth->ActiveVoices() > 0);
}

double AudioPlayer::PositionSeconds() const {
  if (!synth)
    return 0.0;
  return std::min(timing.SecondsAt(synth->PlayerTick()), timing.LengthSeconds());
}

double AudioPlayer::LengthSeconds() const {
  return timing.LengthSeconds();
}

}  // namespace tonwrit::audio
