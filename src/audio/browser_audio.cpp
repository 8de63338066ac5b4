/*
 * Chooses a codec by asking the encoder what it can write, then drives one render loop whose
 * blocks a small sink passes to that encoder. The format query and the render share the same
 * choice, so the announced MIME type matches the bytes as long as both are given the same sample
 * rate. The encoder opens only after the loop has started, and closes before the loop finishes.
 */
#include "audio/browser_audio.h"

#include <memory>

#include "audio/render_loop.h"
#include "audio/sound_encoder.h"
#include "common/out_of_memory.h"

namespace tonwrit::audio {

namespace {

std::optional<Codec> BrowserCodec(int sampleRate) {
  // The order is the preference: Ogg Vorbis is tried only when MP3 can't be written at this rate,
  // as at 96000 Hz.
  for (const Codec codec : {Codec::kMp3, Codec::kVorbis}) {
    if (SoundEncoder::CanWrite(codec, sampleRate))
      return codec;
  }
  return std::nullopt;
}

AudioOutcome CantWrite() {
  return AudioOutcome::Fail(AudioResult::kCantWrite, "Can't write audio file");
}

// The synthesizer's blocks, encoded.
class EncoderSink final : public BlockSink {
 public:
  explicit EncoderSink(SoundEncoder& encoder) : encoder(encoder) {}
  bool TakeBlock(Synth& synth) override { return encoder.Write(synth.Make(synth.BlockFrames())); }

 private:
  SoundEncoder& encoder;
};

}  // namespace

std::optional<BrowserAudioFormat> FindBrowserAudioFormat(int sampleRate) {
  const std::optional<Codec> codec = BrowserCodec(sampleRate);
  if (!codec)
    return std::nullopt;
  if (*codec == Codec::kMp3)
    return BrowserAudioFormat{"audio/mpeg", "MP3"};
  return BrowserAudioFormat{"audio/ogg", "Ogg Vorbis"};
}

AudioOutcome RenderBrowserAudio(std::span<const std::uint8_t> midi, int fd,
                                const RenderOptions& options, RenderedAudio* rendered) {
  const std::optional<Codec> codec = BrowserCodec(options.sampleRate);
  if (!codec && SoundEncoder::OutOfMemory())
    return AudioOutcome::Fail(AudioResult::kNoMemory, std::string(kMsgNoMemory));
  if (!codec)
    return AudioOutcome::Fail(AudioResult::kUnknownFormat, "Can't write MP3 or Ogg Vorbis audio");
  RenderLoop loop(options);
  if (AudioOutcome started = loop.Start(midi); !started.ok())
    return started;
  std::unique_ptr<SoundEncoder> encoder;
  // Unreadable MIDI data or an empty excerpt has already returned, so fd is still untouched in
  // those cases.
  if (AudioOutcome opened =
          SoundEncoder::Open(*codec, loop.Synthesizer().SampleRate(), fd, &encoder);
      !opened.ok())
    return opened;
  EncoderSink sink(*encoder);
  if (AudioOutcome done = loop.Run(sink); !done.ok())
    return done;
  // Closing can still write, and cuts off older content past the new end, so its failure fails the
  // whole render.
  if (!encoder->Close())
    return CantWrite();
  loop.Finish(rendered);
  return AudioOutcome::Ok();
}

}  // namespace tonwrit::audio
