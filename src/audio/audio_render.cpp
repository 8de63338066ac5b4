/*
 * Turns MIDI data into an audio file whose format follows from the output name's extension, and
 * estimates beforehand how long and how large the result can get. RenderAudio settles the format,
 * then drives a RenderLoop: Start reads the timing, opens the synthesizer and plays past what
 * comes before the excerpt, Run feeds a sink block by block, and Finish reports the totals. These
 * steps share one frame counter, which counts from the beginning of the music and not of the
 * excerpt, so they must run in that order, each only after the one before succeeded.
 */
#include "audio/audio_render.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ios>
#include <iterator>

#include "audio/played_part.h"
#include "audio/render_loop.h"
#include "common/io/file_identity.h"
#include "common/io/safe_file.h"
#include "common/result.h"

namespace tonwrit::audio {

namespace {

namespace fs = std::filesystem;

// The header of a plain PCM WAV file. The estimate uses it whatever format is chosen.
constexpr std::uint64_t kWavHeaderBytes = 44;
constexpr std::uint64_t kBytesPerFrame = 4;  // two 16-bit samples

AudioOutcome CantWrite() {
  return AudioOutcome::Fail(AudioResult::kCantWrite, "Can't write audio file");
}

// Rounds to the nearest frame and takes negative times as 0: 0.5 s at 44100 Hz is frame 22050.
std::uint64_t FramesAt(double seconds, int sampleRate) {
  return static_cast<std::uint64_t>(std::llround(std::max(0.0, seconds) * sampleRate));
}

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", seconds);
  return text;
}

}  // namespace

std::vector<AudioFormat> OfferedAudioFormats() {
  const std::vector<std::string> types = Synth::OfferedFileTypes();
  auto offered = [&](const char* type) {
    return std::find(types.begin(), types.end(), type) != types.end();
  };
  // The order here is also the order in which the unknown format message names the extensions.
  std::vector<AudioFormat> formats;
  if (offered("wav"))
    formats.push_back({".wav", "wav"});
  if (offered("flac"))
    formats.push_back({".flac", "flac"});
  // The file renderer names the Ogg container by its audio extension.
  if (offered("oga"))
    formats.push_back({".ogg", "oga"});
  else if (offered("ogg"))
    formats.push_back({".ogg", "ogg"});
  return formats;
}

AudioOutcome FindAudioFormat(const std::string& path, AudioFormat* format) {
  // Only the last extension counts, dot included, and case does not: "Song.FLAC" looks for
  // ".flac". A name without one matches nothing and gets the message below.
  std::string extension = fs::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::vector<AudioFormat> formats = OfferedAudioFormats();
  for (const AudioFormat& offered : formats) {
    if (offered.extension == extension) {
      *format = offered;
      return AudioOutcome::Ok();
    }
  }
  std::string names;
  for (const AudioFormat& offered : formats)
    names += (names.empty() ? "" : ", ") + offered.extension;
  return AudioOutcome::Fail(AudioResult::kUnknownFormat,
                            "Unknown audio format: " + fs::path(path).filename().string() +
                                "; the formats offered are " + names);
}

// Counts the whole tail, though Run stops sooner once the voices have died away. An end beyond
// music and tail adds nothing. From 10 s to 30 s of a longer piece at 44100 Hz gives 882000
// frames, so 3528044 bytes.
AudioEstimate EstimateAudio(const MidiTiming& timing, const RenderOptions& options) {
  double end = timing.LengthSeconds() + kMaxTailSeconds;
  if (options.toSeconds)
    end = std::min(end, *options.toSeconds);
  const double seconds = std::max(0.0, end - options.fromSeconds);
  const std::uint64_t frames = FramesAt(seconds, options.sampleRate);
  return {seconds, kWavHeaderBytes + frames * kBytesPerFrame};
}

// Length is judged first, so audio that is both too long and too big is reported as too long.
// Exactly reaching either limit still fits.
AudioBudget CheckAudioBudget(const AudioEstimate& estimate, std::uint64_t freeBytes) {
  if (estimate.seconds > kMaxAudioSeconds)
    return AudioBudget::kTooLong;
  if (estimate.bytes > freeBytes)
    return AudioBudget::kTooBig;
  return AudioBudget::kFits;
}

AudioOutcome ReadMidiFile(const std::string& path, std::vector<std::uint8_t>* bytes) {
  const auto cantRead = [&path] {
    return AudioOutcome::Fail(AudioResult::kBadMidi, "Can't read the MIDI file " + path);
  };
  std::ifstream in(path, std::ios::binary);
  try {
    if (in)
      bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    // The buffer's read error (a folder opens, but cannot be read), which the stream's state
    // does not show.
    return cantRead();
  }
  // Catches a file that did not open. The iterators read past the stream's state, so an empty file
  // gets through with no bytes and is left to the MIDI reader.
  if (!in && !in.eof())
    return cantRead();
  return AudioOutcome::Ok();
}

AudioOutcome RenderAudioFile(const std::string& midiPath, const std::string& outPath,
                             const RenderOptions& options, RenderedAudio* rendered) {
  const InputFile midiInput(midiPath);
  std::vector<std::uint8_t> midi;
  if (AudioOutcome read = ReadMidiFile(midiPath, &midi); !read.ok())
    return read;
  return RenderAudio(midi, outPath, options, rendered);
}

AudioOutcome RenderLoop::Start(std::span<const std::uint8_t> midi) {
  if (AudioOutcome read = MidiTiming::Read(midi, &timing); !read.ok())
    return read;
  const double length = timing.LengthSeconds();
  // Both excerpt checks come before the synthesizer is opened, so a bad range costs no SoundFont
  // loading. An end equal to the start counts as empty.
  if (options.fromSeconds < 0 || (options.toSeconds && *options.toSeconds <= options.fromSeconds))
    return AudioOutcome::Fail(AudioResult::kEmptyExcerpt, "The excerpt ends before it starts");
  // A start of 0 is accepted even when the music has no length.
  if (options.fromSeconds > 0 && options.fromSeconds >= length)
    return AudioOutcome::Fail(AudioResult::kEmptyExcerpt,
                              "The excerpt starts at " + SecondsText(options.fromSeconds) +
                                  ", after the end of the music (" + SecondsText(length) + ")");

  if (AudioOutcome opened = Synth::Open({options.soundFont, options.sampleRate}, &synth);
      !opened.ok())
    return opened;
  // The player holds every event it is handed (and copies them): an excerpt that ends early
  // hands it the music to its end alone.
  if (const PlayedPart part = PlanPlayedPart(midi, timing, options); part.end) {
    if (AudioOutcome started = synth->StartPlayer(CutPlayedPart(midi, *part.end)); !started.ok())
      return started;
  } else if (AudioOutcome started = synth->StartPlayer(midi); !started.ok()) {
    return started;
  }

  // Frames are counted at the rate the synthesizer reports, the one Finish passes on. At 44100 Hz
  // an excerpt from 2 s to 5 s runs from frame 88200 to 220500.
  const int rate = synth->SampleRate();
  startFrame = FramesAt(options.fromSeconds, rate);
  endFrame = options.toSeconds ? FramesAt(*options.toSeconds, rate) : UINT64_MAX;
  // Progress counts the music's frames (and those skipped before the excerpt).
  progressFrames =
      static_cast<double>(std::max<std::uint64_t>(1, std::min(endFrame, FramesAt(length, rate))));

  // The excerpt sounds as in the whole: the music before it is played, and dropped.
  const std::uint64_t skipChunk = 16 * static_cast<std::uint64_t>(synth->BlockFrames());
  // Skipping in chunks leaves room for cancelling and progress, and the last chunk is cut to land
  // exactly on the start. With blocks of 64 frames a chunk is 1024, so 88200 takes 86 chunks and
  // then 136 frames.
  while (frame < startFrame) {
    if (Cancelled())
      return AudioOutcome::Fail(AudioResult::kCancelled, "Cancelled");
    const std::uint64_t n = std::min(skipChunk, startFrame - frame);
    synth->Skip(n);
    frame += n;
    Report(frame);
  }
  return AudioOutcome::Ok();
}

AudioOutcome RenderLoop::Run(BlockSink& sink) {
  const std::uint64_t tailFrames = FramesAt(kMaxTailSeconds, synth->SampleRate());
  std::uint64_t tailStart = UINT64_MAX;
  const std::uint64_t lastTick = timing.LastTick();
  // Blocks are taken whole, so the sound can run past the end by less than one block: 100 frames
  // wanted in blocks of 64 become 128.
  while (frame < endFrame) {
    if (Cancelled())
      return AudioOutcome::Fail(AudioResult::kCancelled, "Cancelled");
    if (!synth->PlayerPlaying())
      break;
    if (synth->PlayerTick() >= lastTick) {
      // Every event has been played: the sound goes on while voices die away.
      tailStart = std::min(tailStart, frame);
      // The minimum above pins tailStart to the first frame after the last event, so this
      // difference starts at 0 and cannot wrap. The limit ends voices that would ring on.
      if (synth->ActiveVoices() == 0 || frame - tailStart >= tailFrames)
        break;
    }
    if (!sink.TakeBlock(*synth))
      return CantWrite();
    frame += static_cast<std::uint64_t>(synth->BlockFrames());
    Report(frame);
  }
  // The sound would lack what the engine found no memory for: all of it, when that was the file.
  if (synth->RanOutOfMemory())
    return AudioOutcome::Fail(AudioResult::kBadMidi, "Can't play the MIDI data: Out of memory");
  return AudioOutcome::Ok();
}

void RenderLoop::Finish(RenderedAudio* rendered) {
  // Rendering can stop before the counted frames are reached, so the caller gets a closing 1.0
  // unless Report has already given it.
  if (options.progress && shownPerMille != 1000)
    options.progress(1.0);
  if (rendered != nullptr)
    *rendered = {frame - startFrame, synth->SampleRate()};
}

// Calls back only when the whole per mille changes: of 44100 frames, 22050 and 22060 both give
// 500, hence one call. The tail goes beyond the counted frames and stays at 1000.
void RenderLoop::Report(std::uint64_t at) {
  if (!options.progress)
    return;
  const int perMille =
      static_cast<int>(std::min(1.0, static_cast<double>(at) / progressFrames) * 1000);
  if (perMille != shownPerMille) {
    shownPerMille = perMille;
    options.progress(perMille / 1000.0);
  }
}

// Relaxed order is enough because the flag stands alone and guards no other data. Without a flag
// nothing can cancel.
bool RenderLoop::Cancelled() const {
  return options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed);
}

AudioOutcome RenderAudio(std::span<const std::uint8_t> midi, const std::string& outPath,
                         const RenderOptions& options, RenderedAudio* rendered) {
  AudioFormat format;
  if (AudioOutcome found = FindAudioFormat(outPath, &format); !found.ok())
    return found;
  RenderLoop loop(options);
  if (AudioOutcome started = loop.Start(midi); !started.ok())
    return started;
  Synth& synth = loop.Synthesizer();

  // The engine's file renderer makes each block and appends it to its file.
  struct FileRendererSink final : BlockSink {
    bool TakeBlock(Synth& synth) override { return synth.RenderBlock().ok(); }
  } sink;
  // The renderer opens the file by name: the writer's file, through the descriptor it gives.
  AudioOutcome written = AudioOutcome::Ok();
  // The body can only tell the writer that it failed, so the reason is kept in written.
  auto body = [&](int fd, FileOps&) {
    if (!synth.OpenFile("/proc/self/fd/" + std::to_string(fd), format.fileType).ok()) {
      written = CantWrite();
      return false;
    }
    written = loop.Run(sink);
    if (!written.ok())
      return false;
    // The renderer must finish its file before the body returns, while the descriptor is still the
    // writer's to give.
    if (!synth.CloseFile().ok()) {
      written = CantWrite();
      return false;
    }
    return true;
  };
  const InputFile soundFontInput(options.soundFont);
  const int result = WriteFileSafely(outPath, 0, body, Seeking::kYes);
  // The body's own reason, such as a cancellation, goes before the writer's result, which covers
  // failures outside the body.
  if (!written.ok())
    return written;
  if (result != kOk)
    return CantWrite();
  loop.Finish(rendered);
  return AudioOutcome::Ok();
}

}  // namespace tonwrit::audio
