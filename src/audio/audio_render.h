// Renders MIDI data to an audio file on the synthesizer, as the engine's own command would, but
// ending when the last voice has died away (at most kMaxTailSeconds after the last event).
// The format follows the file's extension; the file appears only when it is complete.
//   RenderOptions options{.soundFont = FindSoundFont("").path};
//   AudioOutcome done = RenderAudioFile("poem.mid", "poem.wav", options);
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/audio_result.h"
#include "audio/midi_timing.h"
#include "audio/synth.h"

namespace tonwrit::audio {

// The sound after the last event lasts until the last voice has died away, at most this long.
inline constexpr double kMaxTailSeconds = 2.0;
// Longer audio is refused unless the caller insists (see CheckAudioBudget).
inline constexpr double kMaxAudioSeconds = 2 * 60 * 60;

struct AudioFormat {
  std::string extension;  // ".wav"
  std::string fileType;   // the file renderer's name for it ("wav", "flac", "oga")
};

// Those of .wav, .flac and .ogg that the file renderer offers, in that order.
[[nodiscard]] std::vector<AudioFormat> OfferedAudioFormats();
// The format of path's extension (any case): kOk, or kUnknownFormat ("Unknown audio format: x.mp3;
// the formats offered are .wav, .flac, .ogg").
AudioOutcome FindAudioFormat(const std::string& path, AudioFormat* format);

struct RenderOptions {
  std::string soundFont;                // the SoundFont file (see FindSoundFont)
  int sampleRate = kDefaultSampleRate;  // kMinSampleRate to kMaxSampleRate
  double fromSeconds = 0;               // the excerpt starts here, sounding as in the whole
  std::optional<double> toSeconds;      // and ends here (at the block that reaches it)
  // Called from the rendering thread with the part done, 0 to 1, whenever it grows by 0.1 %.
  std::function<void(double done)> progress;
  // Checked before every block; when it turns true the render stops with kCancelled.
  const std::atomic<bool>* cancel = nullptr;
  // The player is handed every event, however early the excerpt ends (see played_part.h):
  // the same audio, for a test to compare with.
  bool playEveryEvent = false;
};

struct AudioEstimate {
  double seconds = 0;       // the longest the audio can be (the whole tail counted)
  std::uint64_t bytes = 0;  // its size as 16-bit stereo samples (compressed formats are smaller)
};

// Known before rendering, from the MIDI data alone.
[[nodiscard]] AudioEstimate EstimateAudio(const MidiTiming& timing, const RenderOptions& options);

enum class AudioBudget {
  kFits,     // within kMaxAudioSeconds and the free space
  kTooLong,  // longer than kMaxAudioSeconds
  kTooBig,   // larger than the free space
};
[[nodiscard]] AudioBudget CheckAudioBudget(const AudioEstimate& estimate, std::uint64_t freeBytes);

struct RenderedAudio {
  std::uint64_t frames = 0;  // sample frames written (two samples each)
  int sampleRate = 0;
  [[nodiscard]] double Seconds() const {
    return sampleRate > 0 ? static_cast<double>(frames) / sampleRate : 0.0;
  }
};

// Renders the MIDI bytes to outPath, replacing an existing regular file only when complete:
// kOk, kUnknownFormat, kBadMidi, kEmptyExcerpt, kBadSoundFont, kCantWrite ("Can't write audio
// file"), kCancelled or kEngineFailed. On failure nothing is left at outPath but what was there.
AudioOutcome RenderAudio(std::span<const std::uint8_t> midi, const std::string& outPath,
                         const RenderOptions& options, RenderedAudio* rendered = nullptr);
// As RenderAudio, from a MIDI file.
AudioOutcome RenderAudioFile(const std::string& midiPath, const std::string& outPath,
                             const RenderOptions& options, RenderedAudio* rendered = nullptr);

// Reads a whole file: kOk, or kBadMidi naming it.
AudioOutcome ReadMidiFile(const std::string& path, std::vector<std::uint8_t>* bytes);

}  // namespace tonwrit::audio
