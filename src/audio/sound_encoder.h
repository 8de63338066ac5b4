// One compressed audio stream written by libsndfile into a file the caller has open: MP3 or Ogg
// Vorbis, two channels, from float samples. The library is opened when an encoder is first
// wanted, as the synthesizer's is. Internal to the audio library.
//   std::unique_ptr<SoundEncoder> encoder;
//   if (SoundEncoder::Open(Codec::kMp3, 44100, fd, &encoder).ok())
//     while (...) encoder->Write(samples); ... encoder->Close();
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "audio/audio_result.h"

namespace tonwrit::audio {

enum class Codec { kMp3, kVorbis };

class SoundEncoder {
 public:
  // Whether libsndfile here writes the codec at the sample rate (MP3 takes 8000 to 48000 Hz
  // at the rates its versions define, Vorbis any).
  [[nodiscard]] static bool CanWrite(Codec codec, int sampleRate);
  // Whether the library could not be had for want of memory to map it.
  [[nodiscard]] static bool OutOfMemory();
  // Starts a stream in fd, a regular file written from offset 0 (the caller owns it and closes
  // it): kOk, kUnknownFormat when the codec can't be written at the rate, or kCantWrite.
  static AudioOutcome Open(Codec codec, int sampleRate, int fd,
                           std::unique_ptr<SoundEncoder>* encoder);
  ~SoundEncoder();
  SoundEncoder(const SoundEncoder&) = delete;
  SoundEncoder& operator=(const SoundEncoder&) = delete;

  // Encodes frames given as left and right samples interleaved: false once the file can't be
  // written.
  bool Write(std::span<const float> samples);
  // Ends the stream and writes what is known only at its end (an MP3's LAME/Xing frame, at the
  // file's start): false when any of it can't be written.
  bool Close();

 private:
  SoundEncoder() = default;

  struct Stream;  // the library's handle and the file it writes
  std::unique_ptr<Stream> stream;
  std::vector<float> clipped;
};

}  // namespace tonwrit::audio
