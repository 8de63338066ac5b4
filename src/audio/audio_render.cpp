#include "audio/audio_render.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace tonwrit::audio {

namespace {

namespace fs = std::filesystem;

constexpr int kTempNameAttempts = 100;
constexpr std::uint64_t kWavHeaderBytes = 44;
constexpr std::uint64_t kBytesPerFrame = 4;  // two 16-bit samples

AudioOutcome CantWrite() {
  return AudioOutcome::Fail(AudioResult::kCantWrite, "Can't write audio file");
}

std::uint64_t FramesAt(double seconds, int sampleRate) {
  return static_cast<std::uint64_t>(std::llround(std::max(0.0, seconds) * sampleRate));
}

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", seconds);
  return text;
}

// A new file beside the target that becomes the target only when committed; dropped otherwise.
class TempAudioFile {
 public:
  TempAudioFile() = default;
  TempAudioFile(const TempAudioFile&) = delete;
  TempAudioFile& operator=(const TempAudioFile&) = delete;
  ~TempAudioFile() {
    if (!path.empty())
      ::unlink(path.c_str());
  }

  AudioOutcome Create(const std::string& outPath) {
    std::error_code error;
    target = outPath;
    if (fs::is_symlink(fs::symlink_status(target, error))) {
      // Replace the file the link names, not the link.
      const fs::path resolved = fs::canonical(target, error);
      if (!error)
        target = resolved.string();
    }
    struct stat info {};
    replacing = ::stat(target.c_str(), &info) == 0;
    if (replacing && !S_ISREG(info.st_mode))
      return CantWrite();  // a folder or a device is not replaced by a file

    const fs::path where(target);
    const std::string folder =
        where.has_parent_path() ? where.parent_path().string() : std::string(".");
    std::mt19937_64 random(std::random_device{}());
    static constexpr char kAlphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
      std::string name = folder + "/." + where.filename().string() + ".";
      for (int i = 0; i < 6; ++i)
        name += kAlphabet[random() % (sizeof(kAlphabet) - 1)];
      // 0666 lets the umask decide the bits of a new file.
      const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && errno == EEXIST)
        continue;
      if (fd < 0)
        return CantWrite();
      path = name;
      if (replacing) {
        // Keep the replaced file's permission bits and, where allowed, its owner.
        (void)::fchmod(fd, info.st_mode & 07777);
        if (::geteuid() == 0)
          (void)::fchown(fd, info.st_uid, info.st_gid);
      }
      return ::close(fd) == 0 ? AudioOutcome::Ok() : CantWrite();
    }
    return CantWrite();
  }

  [[nodiscard]] const std::string& Path() const noexcept { return path; }

  AudioOutcome Commit() {
    // Replacing a file: the new bytes must be on disk before the rename, or a crash could
    // leave neither file.
    if (replacing) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      const bool synced = fd >= 0 && ::fsync(fd) == 0;
      if (fd >= 0 && ::close(fd) != 0)
        return CantWrite();
      if (!synced)
        return CantWrite();
    }
    if (std::rename(path.c_str(), target.c_str()) != 0)
      return CantWrite();
    path.clear();
    return AudioOutcome::Ok();
  }

 private:
  std::string target;
  std::string path;
  bool replacing = false;
};

}  // namespace

std::vector<AudioFormat> OfferedAudioFormats() {
  const std::vector<std::string> types = Synth::OfferedFileTypes();
  auto offered = [&](const char* type) {
    return std::find(types.begin(), types.end(), type) != types.end();
  };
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

AudioEstimate EstimateAudio(const MidiTiming& timing, const RenderOptions& options) {
  double end = timing.LengthSeconds() + kMaxTailSeconds;
  if (options.toSeconds)
    end = std::min(end, *options.toSeconds);
  const double seconds = std::max(0.0, end - options.fromSeconds);
  const std::uint64_t frames = FramesAt(seconds, options.sampleRate);
  return {seconds, kWavHeaderBytes + frames * kBytesPerFrame};
}

AudioBudget CheckAudioBudget(const AudioEstimate& estimate, std::uint64_t freeBytes) {
  if (estimate.seconds > kMaxAudioSeconds)
    return AudioBudget::kTooLong;
  if (estimate.bytes > freeBytes)
    return AudioBudget::kTooBig;
  return AudioBudget::kFits;
}

AudioOutcome ReadMidiFile(const std::string& path, std::vector<std::uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (in)
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in && !in.eof())
    return AudioOutcome::Fail(AudioResult::kBadMidi, "Can't read the MIDI file " + path);
  return AudioOutcome::Ok();
}

AudioOutcome RenderAudioFile(const std::string& midiPath, const std::string& outPath,
                             const RenderOptions& options, RenderedAudio* rendered) {
  std::vector<std::uint8_t> midi;
  if (AudioOutcome read = ReadMidiFile(midiPath, &midi); !read.ok())
    return read;
  return RenderAudio(midi, outPath, options, rendered);
}

AudioOutcome RenderAudio(std::span<const std::uint8_t> midi, const std::string& outPath,
                         const RenderOptions& options, RenderedAudio* rendered) {
  AudioFormat format;
  if (AudioOutcome found = FindAudioFormat(outPath, &format); !found.ok())
    return found;
  MidiTiming timing;
  if (AudioOutcome read = MidiTiming::Read(midi, &timing); !read.ok())
    return read;
  const double length = timing.LengthSeconds();
  if (options.fromSeconds < 0 || (options.toSeconds && *options.toSeconds <= options.fromSeconds))
    return AudioOutcome::Fail(AudioResult::kEmptyExcerpt, "The excerpt ends before it starts");
  if (options.fromSeconds > 0 && options.fromSeconds >= length)
    return AudioOutcome::Fail(AudioResult::kEmptyExcerpt,
                              "The excerpt starts at " + SecondsText(options.fromSeconds) +
                                  ", after the end of the music (" + SecondsText(length) + ")");

  std::unique_ptr<Synth> synth;
  if (AudioOutcome opened = Synth::Open({options.soundFont, options.sampleRate}, &synth);
      !opened.ok())
    return opened;
  if (AudioOutcome started = synth->StartPlayer(midi); !started.ok())
    return started;

  const int rate = synth->SampleRate();
  const std::uint64_t startFrame = FramesAt(options.fromSeconds, rate);
  const std::uint64_t endFrame =
      options.toSeconds ? FramesAt(*options.toSeconds, rate) : UINT64_MAX;
  const std::uint64_t tailFrames = FramesAt(kMaxTailSeconds, rate);
  // Progress counts the music's frames (and those skipped before the excerpt).
  const double progressFrames =
      static_cast<double>(std::max<std::uint64_t>(1, std::min(endFrame, FramesAt(length, rate))));
  int shownPerMille = -1;
  auto report = [&](std::uint64_t frame) {
    if (!options.progress)
      return;
    const int perMille =
        static_cast<int>(std::min(1.0, static_cast<double>(frame) / progressFrames) * 1000);
    if (perMille != shownPerMille) {
      shownPerMille = perMille;
      options.progress(perMille / 1000.0);
    }
  };
  auto cancelled = [&] {
    return options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed);
  };

  // The excerpt sounds as in the whole: the music before it is played, and dropped.
  std::uint64_t frame = 0;
  const std::uint64_t skipChunk = 16 * static_cast<std::uint64_t>(synth->BlockFrames());
  while (frame < startFrame) {
    if (cancelled())
      return AudioOutcome::Fail(AudioResult::kCancelled, "Cancelled");
    const std::uint64_t n = std::min(skipChunk, startFrame - frame);
    synth->Skip(n);
    frame += n;
    report(frame);
  }

  TempAudioFile file;
  if (AudioOutcome created = file.Create(outPath); !created.ok())
    return created;
  if (AudioOutcome opened = synth->OpenFile(file.Path(), format.fileType); !opened.ok())
    return CantWrite();

  std::uint64_t tailStart = UINT64_MAX;
  const std::uint64_t lastTick = timing.LastTick();
  while (frame < endFrame) {
    if (cancelled())
      return AudioOutcome::Fail(AudioResult::kCancelled, "Cancelled");
    if (!synth->PlayerPlaying())
      break;
    if (synth->PlayerTick() >= lastTick) {
      // Every event has been played: the sound goes on while voices die away.
      tailStart = std::min(tailStart, frame);
      if (synth->ActiveVoices() == 0 || frame - tailStart >= tailFrames)
        break;
    }
    if (!synth->RenderBlock().ok())
      return CantWrite();
    frame += static_cast<std::uint64_t>(synth->BlockFrames());
    report(frame);
  }
  if (!synth->CloseFile().ok())
    return CantWrite();
  if (AudioOutcome committed = file.Commit(); !committed.ok())
    return committed;
  if (options.progress && shownPerMille != 1000)
    options.progress(1.0);
  if (rendered != nullptr)
    *rendered = {frame - startFrame, rate};
  return AudioOutcome::Ok();
}

}  // namespace tonwrit::audio
