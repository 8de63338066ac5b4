#include "audio/sound_encoder.h"

#include <dlfcn.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

namespace tonwrit::audio {

namespace {

// The library's functions, looked up when an encoder is first wanted rather than at every
// start: it brings a dozen codec libraries that most runs never use.
#define TONWRIT_SNDFILE_FUNCTIONS(F) \
  F(sf_close)                        \
  F(sf_command)                      \
  F(sf_format_check)                 \
  F(sf_open_virtual)                 \
  F(sf_writef_float)

struct Library {
#define TONWRIT_SNDFILE_POINTER(name) decltype(&::name) name = nullptr;
  TONWRIT_SNDFILE_FUNCTIONS(TONWRIT_SNDFILE_POINTER)
#undef TONWRIT_SNDFILE_POINTER
};

// Whether the library could not be loaded for want of memory to map it.
bool libraryOutOfMemory = false;

// Loads the library once, for the process's life: none when it or a function is missing.
const Library* Loaded() {
  static const std::optional<Library> loaded = []() -> std::optional<Library> {
    void* handle = ::dlopen(TONWRIT_SNDFILE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      libraryOutOfMemory = why != nullptr && LoaderSaysOutOfMemory(why);
      return std::nullopt;
    }
    Library library;
#define TONWRIT_SNDFILE_LOOK_UP(name)                                         \
  library.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name)); \
  if (library.name == nullptr)                                                \
    return std::nullopt;
    TONWRIT_SNDFILE_FUNCTIONS(TONWRIT_SNDFILE_LOOK_UP)
#undef TONWRIT_SNDFILE_LOOK_UP
    return library;
  }();
  return loaded ? &*loaded : nullptr;
}

// libsndfile's compression level c is LAME's variable bit rate V(10c) and Vorbis quality 1 - c.
// MP3 at V2, commonly held transparent: the synthesizer's clean tones and silences come to about
// 95 kbit/s (some 85 MB for two hours). Vorbis at quality 0.4, of about the same size.
constexpr double kMp3Compression = 0.2;
constexpr double kVorbisCompression = 0.6;

// The sample rates of MPEG-1, 2 and 2.5 audio.
constexpr std::array kMpegRates = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

int FormatOf(Codec codec) {
  return codec == Codec::kMp3 ? SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III
                              : SF_FORMAT_OGG | SF_FORMAT_VORBIS;
}

const char* NameOf(Codec codec) {
  return codec == Codec::kMp3 ? "MP3" : "Ogg Vorbis";
}

// The file as the library sees it, written at positions of its own (the MP3 writer seeks back to
// fill in the stream's first frame), with the first failure kept: the library itself only logs
// a short write. Without a descriptor everything is dropped (a trial).
struct Target {
  int fd = -1;
  sf_count_t position = 0;
  sf_count_t end = 0;  // past the last byte written
  bool failed = false;
};

Target& TargetOf(void* data) {
  return *static_cast<Target*>(data);
}

sf_count_t TargetLength(void* data) {
  const Target& target = TargetOf(data);
  struct stat info {};
  if (target.fd < 0 || ::fstat(target.fd, &info) != 0)
    return target.end;
  return std::max<sf_count_t>(info.st_size, target.end);
}

sf_count_t TargetSeek(sf_count_t offset, int whence, void* data) {
  Target& target = TargetOf(data);
  const sf_count_t base = whence == SEEK_SET   ? 0
                          : whence == SEEK_CUR ? target.position
                                               : TargetLength(data);
  if (base + offset < 0)
    return -1;
  target.position = base + offset;
  return target.position;
}

sf_count_t TargetRead(void* bytes, sf_count_t count, void* data) {
  Target& target = TargetOf(data);
  sf_count_t done = 0;
  while (target.fd >= 0 && done < count) {
    const ssize_t n = ::pread(target.fd, static_cast<char*>(bytes) + done,
                              static_cast<std::size_t>(count - done), target.position);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    done += n;
    target.position += n;
  }
  return done;
}

sf_count_t TargetWrite(const void* bytes, sf_count_t count, void* data) {
  Target& target = TargetOf(data);
  sf_count_t done = 0;
  while (done < count) {
    ssize_t n = count - done;
    if (target.fd >= 0)
      n = ::pwrite(target.fd, static_cast<const char*>(bytes) + done,
                   static_cast<std::size_t>(count - done), target.position);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      target.failed = true;
      break;
    }
    done += n;
    target.position += n;
    target.end = std::max(target.end, target.position);
  }
  return done;
}

sf_count_t TargetTell(void* data) {
  return TargetOf(data).position;
}

SF_VIRTUAL_IO TargetIo() {
  return {TargetLength, TargetSeek, TargetRead, TargetWrite, TargetTell};
}

struct Closer {
  void operator()(SNDFILE* handle) const noexcept { Loaded()->sf_close(handle); }
};

}  // namespace

struct SoundEncoder::Stream {
  Target target;  // outlives the handle that writes to it
  std::unique_ptr<SNDFILE, Closer> handle;
};

SoundEncoder::~SoundEncoder() = default;

bool SoundEncoder::OutOfMemory() {
  return Loaded() == nullptr && libraryOutOfMemory;
}

bool SoundEncoder::CanWrite(Codec codec, int sampleRate) {
  const Library* library = Loaded();
  if (library == nullptr)
    return false;
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 2;
  info.format = FormatOf(codec);
  // The format check takes any rate, and the MP3 writer refuses one that MPEG does not define
  // only when opened, leaking its encoder: such rates are not asked for.
  if (!library->sf_format_check(&info) ||
      (codec == Codec::kMp3 &&
       std::find(kMpegRates.begin(), kMpegRates.end(), sampleRate) == kMpegRates.end()))
    return false;
  SF_VIRTUAL_IO io = TargetIo();
  Target dropped;
  const std::unique_ptr<SNDFILE, Closer> trial(
      library->sf_open_virtual(&io, SFM_WRITE, &info, &dropped));
  return trial != nullptr;
}

AudioOutcome SoundEncoder::Open(Codec codec, int sampleRate, int fd,
                                std::unique_ptr<SoundEncoder>* encoder) {
  if (!CanWrite(codec, sampleRate))
    return AudioOutcome::Fail(AudioResult::kUnknownFormat, std::string("Can't write ") +
                                                               NameOf(codec) + " audio at " +
                                                               std::to_string(sampleRate) + " Hz");
  const Library& library = *Loaded();
  std::unique_ptr<SoundEncoder> made(new SoundEncoder());
  made->stream = std::make_unique<Stream>();
  Stream& s = *made->stream;
  s.target.fd = fd;
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 2;
  info.format = FormatOf(codec);
  SF_VIRTUAL_IO io = TargetIo();
  s.handle.reset(library.sf_open_virtual(&io, SFM_WRITE, &info, &s.target));
  if (!s.handle)
    return AudioOutcome::Fail(AudioResult::kCantWrite, "Can't write audio file");
  // Both settings hold only before the first samples; the MP3 writer reads the level again when
  // the mode is set, and fails the mode while no level is set.
  double compression = codec == Codec::kMp3 ? kMp3Compression : kVorbisCompression;
  int mode = SF_BITRATE_MODE_VARIABLE;
  if (library.sf_command(s.handle.get(), SFC_SET_COMPRESSION_LEVEL, &compression,
                         sizeof compression) != SF_TRUE ||
      (codec == Codec::kMp3 &&
       library.sf_command(s.handle.get(), SFC_SET_BITRATE_MODE, &mode, sizeof mode) != SF_TRUE))
    return AudioOutcome::Fail(AudioResult::kEngineFailed,
                              std::string("Can't set up the ") + NameOf(codec) + " encoder");
  *encoder = std::move(made);
  return AudioOutcome::Ok();
}

bool SoundEncoder::Write(std::span<const float> samples) {
  // Full scale at most, as in the 16-bit files the engine writes; the MP3 encoder takes no more.
  clipped.resize(samples.size());
  std::transform(samples.begin(), samples.end(), clipped.begin(),
                 [](float sample) { return std::clamp(sample, -1.0f, 1.0f); });
  const auto frames = static_cast<sf_count_t>(clipped.size() / 2);
  return stream->handle &&
         Loaded()->sf_writef_float(stream->handle.get(), clipped.data(), frames) == frames &&
         !stream->target.failed;
}

bool SoundEncoder::Close() {
  if (!stream->handle)
    return false;
  const int closed = Loaded()->sf_close(stream->handle.release());
  const Target& target = stream->target;
  if (closed != 0 || target.failed)
    return false;
  // A longer file would keep the end of what it held before.
  struct stat info {};
  if (::fstat(target.fd, &info) != 0)
    return false;
  return info.st_size <= target.end || ::ftruncate(target.fd, target.end) == 0;
}

}  // namespace tonwrit::audio
