// One FluidSynth engine: its settings, the synthesizer with a SoundFont, a MIDI file player,
// and where the sound goes (a file renderer or an audio driver). The C handles are created in
// that order and destroyed in reverse; their error codes become AudioOutcomes here and nowhere
// else.
//   std::unique_ptr<Synth> synth;
//   if (Synth::Open({.soundFont = path, .sampleRate = 44100}, &synth).ok() &&
//       synth->StartPlayer(midi).ok() && synth->OpenFile("out.wav", "wav").ok())
//     while (!synth->PlayerAt(lastTick)) synth->RenderBlock();
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/audio_result.h"

namespace tonwrit::audio {

inline constexpr int kDefaultSampleRate = 44100;
// The synthesizer's sample rate range.
inline constexpr int kMinSampleRate = 8000;
inline constexpr int kMaxSampleRate = 96000;

struct SynthOptions {
  std::string soundFont;  // the SoundFont file to load
  int sampleRate = kDefaultSampleRate;
};

class Synth {
 public:
  // Creates the settings and the synthesizer and loads the SoundFont: kOk, kBadSoundFont
  // (CantReadSoundFont's message, however the file was found), or kEngineFailed.
  static AudioOutcome Open(const SynthOptions& options, std::unique_ptr<Synth>* synth);
  ~Synth();
  Synth(const Synth&) = delete;
  Synth& operator=(const Synth&) = delete;

  // The file types the file renderer offers ("wav", "flac", "oga", ...).
  [[nodiscard]] static std::vector<std::string> OfferedFileTypes();

  // A player that plays the MIDI bytes (copied) from the start as sound is made: kOk or kBadMidi.
  AudioOutcome StartPlayer(std::span<const std::uint8_t> midi);

  // Opens the file RenderBlock writes to, with a type of OfferedFileTypes (16-bit samples):
  // kOk or kCantWrite.
  AudioOutcome OpenFile(const std::string& path, const std::string& type);
  // Makes one block of BlockFrames() frames and appends it to the file: kOk or kCantWrite.
  AudioOutcome RenderBlock();
  // Finishes the file (its header) and closes it: kOk or kCantWrite.
  AudioOutcome CloseFile();
  // Makes frames of sound and drops them, as the file renderer would make them.
  void Skip(std::uint64_t frames);
  // Makes frames of sound as the file renderer would, for another writer: the samples in -1..1
  // (louder ones beyond), left and right interleaved, valid until the next call.
  std::span<const float> Make(int frames);

  // Opens the first of drivers ("pulseaudio", "alsa", "file", ...) that works; the sound then
  // runs in the driver's thread: kOk or kNoAudioOutput naming what each driver said. After
  // StartPlayer, the driver's thread is watched from its first block on.
  AudioOutcome OpenAudioOutput(std::span<const std::string> drivers);
  // Once the open audio output's thread has ended by itself (a write that failed, a device
  // gone), nothing renders and the player stands still: the driver and what the engine said
  // ("file: Audio file write error: ..."). Nothing while it runs, and without an output.
  [[nodiscard]] std::optional<std::string> OutputLoss() const;
  // Sets a string setting before OpenFile or OpenAudioOutput ("audio.file.name", say).
  AudioOutcome SetString(const std::string& name, const std::string& value);

  [[nodiscard]] int BlockFrames() const noexcept { return blockFrames; }
  [[nodiscard]] int SampleRate() const noexcept { return sampleRate; }
  // The player's position in ticks, and whether it is still playing.
  [[nodiscard]] std::uint64_t PlayerTick() const;
  [[nodiscard]] bool PlayerPlaying() const;
  // Stops the player; sounding notes are released.
  void StopPlayer();
  // Voices still sounding, including those dying away.
  [[nodiscard]] int ActiveVoices() const;
  // Whether the engine ran out of memory on this thread since the player started: it then
  // drops what it could not hold (the file's events, say) and plays on, telling only its log.
  [[nodiscard]] bool RanOutOfMemory() const noexcept;

 private:
  Synth() = default;

  struct Handles;  // the C handles, in creation order
  std::unique_ptr<Handles> handles;
  std::vector<float> scratch;
  int blockFrames = 64;
  int sampleRate = kDefaultSampleRate;
  unsigned outOfMemoryAtStart = 0;
};

}  // namespace tonwrit::audio
