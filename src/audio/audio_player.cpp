#include "audio/audio_player.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace tonwrit::audio {

std::vector<std::string> SystemAudioDrivers() {
  if (const char* chosen = std::getenv(kAudioDriverVariable); chosen != nullptr && *chosen != 0) {
    std::vector<std::string> drivers;
    std::string_view rest(chosen);
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      if (const std::string_view name = rest.substr(0, comma); !name.empty())
        drivers.emplace_back(name);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    if (!drivers.empty())
      return drivers;
  }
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
  std::string outputFile = options.outputFile;
  if (const char* named = std::getenv(kAudioFileVariable);
      outputFile.empty() && options.drivers.empty() && named != nullptr)
    outputFile = named;
  if (!outputFile.empty()) {
    if (AudioOutcome set = made->SetString("audio.file.name", outputFile); !set.ok())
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

bool AudioPlayer::Sounding() const {
  // The last notes ring on after the player has passed the end; stopping then would cut them.
  return synth && (synth->PlayerPlaying() || synth->ActiveVoices() > 0);
}

bool AudioPlayer::IsPlaying() const {
  // Without the output's thread the synthesizer stands still, sounding for ever.
  return Sounding() && !synth->OutputLoss();
}

AudioOutcome AudioPlayer::Outcome() const {
  // Music that had ended before the output gave out has played all the same.
  if (Sounding()) {
    if (const std::optional<std::string> lost = synth->OutputLoss())
      return AudioOutcome::Fail(AudioResult::kNoAudioOutput, "The audio output stopped: " + *lost);
  }
  return AudioOutcome::Ok();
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
