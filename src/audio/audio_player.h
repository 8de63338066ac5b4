// Plays MIDI bytes through the system's audio output in the background (the audio driver's own
// thread); the caller's thread only asks where it is and stops it.
//   AudioPlayer player;
//   AudioOutcome started = player.Play(midi, {.soundFont = path});
//   if (!started.ok()) show started.message;  // "No audio output available: ..."
//   ... player.PositionSeconds() of player.LengthSeconds() ...; player.Stop();
//   ... or, once !player.IsPlaying(): if (!player.Outcome().ok()) show its message.
// Playing ends, and IsPlaying says so, at the music's end, at Stop, and when the audio output
// gives out (its thread ended: a write that failed, a device gone), which Outcome reports.
// Every member is called on one thread, the caller's.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "audio/audio_result.h"
#include "audio/midi_timing.h"
#include "audio/synth.h"

namespace tonwrit::audio {

// Names the drivers to try in place of the system's, comma-separated ("file" plays into a file).
inline constexpr char kAudioDriverVariable[] = "TONWRIT_AUDIO_DRIVER";
// Where the "file" driver writes when the caller names no drivers of its own.
inline constexpr char kAudioFileVariable[] = "TONWRIT_AUDIO_FILE";

// The drivers tried when none are named, in order: those of TONWRIT_AUDIO_DRIVER when it is
// set, else the sound servers, then the sound card.
[[nodiscard]] std::vector<std::string> SystemAudioDrivers();

struct PlayOptions {
  std::string soundFont;  // the SoundFont file (see FindSoundFont)
  int sampleRate = kDefaultSampleRate;
  std::vector<std::string> drivers;  // empty: SystemAudioDrivers()
  std::string outputFile;            // where the "file" driver writes, if it is named
};

class AudioPlayer {
 public:
  AudioPlayer() = default;
  ~AudioPlayer();
  AudioPlayer(const AudioPlayer&) = delete;
  AudioPlayer& operator=(const AudioPlayer&) = delete;

  // Stops what is playing and starts midi from its beginning: kOk, kBadMidi, kBadSoundFont,
  // kNoAudioOutput ("No audio output available: " and what each driver said) or kEngineFailed.
  AudioOutcome Play(std::span<const std::uint8_t> midi, const PlayOptions& options);
  // Stops at once and closes the audio output; nothing happens when nothing plays.
  void Stop();

  // Until the music has ended and its last voices have died away, the audio output has given
  // out, or Stop.
  [[nodiscard]] bool IsPlaying() const;
  // How what plays stands: kOk while it plays, once it has reached its end and when nothing
  // plays; kNoAudioOutput when the audio output gave out before the end ("The audio output
  // stopped: " with the driver and what it said), until Stop or the next Play.
  [[nodiscard]] AudioOutcome Outcome() const;
  // Where the music is, 0 to LengthSeconds(); 0 when nothing has been played.
  [[nodiscard]] double PositionSeconds() const;
  [[nodiscard]] double LengthSeconds() const;

 private:
  // The music, or its last voices, still sounding as far as the synthesizer knows.
  [[nodiscard]] bool Sounding() const;

  MidiTiming timing;
  std::unique_ptr<Synth> synth;
};

}  // namespace tonwrit::audio
