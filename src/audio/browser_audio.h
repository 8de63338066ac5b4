// The music of a page, in the compressed format browsers play: MP3 where libsndfile here can
// write it, else Ogg Vorbis. Rendered as RenderAudio renders an audio file, into a file the
// caller has open.
//   std::optional<BrowserAudioFormat> format = FindBrowserAudioFormat(options.sampleRate);
//   AudioOutcome done = RenderBrowserAudio(midi, fd, options, &rendered);
//   if (done.ok()) { embed the file as "data:" + format->mimeType + ";base64,..." }
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "audio/audio_render.h"

namespace tonwrit::audio {

struct BrowserAudioFormat {
  std::string mimeType;  // "audio/mpeg" or "audio/ogg"
  std::string name;      // "MP3" or "Ogg Vorbis"
};

// The format the page's audio takes here at the sample rate: MP3 when libsndfile can write it
// (at 8000 to 48000 Hz, the rates MPEG defines), else Ogg Vorbis; none when neither can be
// written (then RenderBrowserAudio fails with kUnknownFormat).
[[nodiscard]] std::optional<BrowserAudioFormat> FindBrowserAudioFormat(
    int sampleRate = kDefaultSampleRate);

// Renders the MIDI bytes as RenderAudio does (the same checks, excerpt, tail, progress, cancel
// and results) in the format FindBrowserAudioFormat(options.sampleRate) names, into fd: a
// regular file open for reading and writing at offset 0, which the caller owns and throws away
// on failure. An MP3 starts with a LAME/Xing frame that gives its length and the encoder's delay
// and padding, so that players know its duration and drop the padding. kOk, kUnknownFormat
// ("Can't write MP3 or Ogg Vorbis audio"), kBadMidi, kEmptyExcerpt, kBadSoundFont, kCantWrite
// ("Can't write audio file"), kCancelled or kEngineFailed.
AudioOutcome RenderBrowserAudio(std::span<const std::uint8_t> midi, int fd,
                                const RenderOptions& options, RenderedAudio* rendered = nullptr);

}  // namespace tonwrit::audio
