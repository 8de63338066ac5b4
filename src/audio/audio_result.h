// The outcome of an audio operation: a result code and, on failure, one line for the user.
//   AudioOutcome done = RenderAudio(midi, "poem.wav", options);
//   if (!done.ok()) { show done.message; }
#pragma once

#include <string>
#include <utility>

namespace tonwrit::audio {

enum class AudioResult {
  kOk,             // done
  kNoSoundFont,    // no SoundFont file was found where it was looked for
  kBadSoundFont,   // the SoundFont file could not be loaded
  kUnknownFormat,  // the output's extension names no format the file writer offers
  kBadMidi,        // the MIDI data could not be read
  kEmptyExcerpt,   // the excerpt starts after the end of the music
  kCantWrite,      // the audio file could not be written; no part of it is left
  kCancelled,      // the caller cancelled; no part of the file is left
  kNoAudioOutput,  // no audio driver could be opened, or the one open gave out
  kEngineFailed,   // the synthesizer could not be set up
};

struct [[nodiscard]] AudioOutcome {
  AudioResult result = AudioResult::kOk;
  std::string message;  // empty when ok

  [[nodiscard]] bool ok() const noexcept { return result == AudioResult::kOk; }
  [[nodiscard]] static AudioOutcome Ok() { return {}; }
  [[nodiscard]] static AudioOutcome Fail(AudioResult result, std::string message) {
    return {result, std::move(message)};
  }
};

}  // namespace tonwrit::audio
