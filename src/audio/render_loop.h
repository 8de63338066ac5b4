// The render that every audio file shares, whatever writes it: the checks, the music before the
// excerpt played and dropped, then blocks handed to a sink until the excerpt's end or until the
// last voice has died away. Internal to the audio library.
//   RenderLoop loop(options);
//   if (AudioOutcome started = loop.Start(midi); !started.ok()) return started;
//   ...open the sink...; AudioOutcome done = loop.Run(sink); ...close it...; loop.Finish(rendered);
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "audio/audio_render.h"
#include "audio/synth.h"

namespace tonwrit::audio {

// Where the blocks go: the engine's file renderer, or an encoder fed with the samples.
class BlockSink {
 public:
  virtual ~BlockSink() = default;
  // Makes the synthesizer's next block of BlockFrames() frames and keeps it: false when it
  // can't be kept.
  virtual bool TakeBlock(Synth& synth) = 0;
};

class RenderLoop {
 public:
  explicit RenderLoop(const RenderOptions& options) : options(options) {}

  // Reads the MIDI data, checks the excerpt, opens the synthesizer and plays the music before
  // the excerpt: kOk, kBadMidi, kEmptyExcerpt, kBadSoundFont, kEngineFailed or kCancelled.
  AudioOutcome Start(std::span<const std::uint8_t> midi);
  // Started: the synthesizer the sink takes its blocks from.
  [[nodiscard]] Synth& Synthesizer() { return *synth; }
  // Hands blocks to sink to the excerpt's end: kOk, kCancelled, or kCantWrite when the sink
  // fails.
  AudioOutcome Run(BlockSink& sink);
  // Once the sink has closed its file: the last progress, and what was made.
  void Finish(RenderedAudio* rendered);

 private:
  void Report(std::uint64_t frame);
  [[nodiscard]] bool Cancelled() const;

  const RenderOptions& options;
  MidiTiming timing;
  std::unique_ptr<Synth> synth;
  std::uint64_t frame = 0;
  std::uint64_t startFrame = 0;
  std::uint64_t endFrame = UINT64_MAX;
  double progressFrames = 1;
  int shownPerMille = -1;
};

}  // namespace tonwrit::audio
