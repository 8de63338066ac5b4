#include "audio/synth.h"

#include <dlfcn.h>
#include <fluidsynth.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "audio/soundfont.h"

namespace tonwrit::audio {

namespace {

// The engine's functions, looked up in its library when a synthesizer is first wanted rather
// than at every start: most runs make no sound, and the library brings some seventy others.
#define TONWRIT_FLUID_FUNCTIONS(F)      \
  F(fluid_file_renderer_process_block)  \
  F(fluid_is_soundfont)                 \
  F(fluid_player_add_mem)               \
  F(fluid_player_get_current_tick)      \
  F(fluid_player_get_status)            \
  F(fluid_player_play)                  \
  F(fluid_player_set_tick_callback)     \
  F(fluid_player_stop)                  \
  F(fluid_set_log_function)             \
  F(fluid_settings_foreach_option)      \
  F(fluid_settings_getint)              \
  F(fluid_settings_setint)              \
  F(fluid_settings_setnum)              \
  F(fluid_settings_setstr)              \
  F(fluid_synth_get_active_voice_count) \
  F(fluid_synth_sfload)                 \
  F(fluid_synth_write_float)            \
  F(new_fluid_audio_driver)             \
  F(new_fluid_file_renderer)            \
  F(new_fluid_player)                   \
  F(new_fluid_settings)                 \
  F(new_fluid_synth)                    \
  F(delete_fluid_settings)              \
  F(delete_fluid_synth)                 \
  F(delete_fluid_player)                \
  F(delete_fluid_file_renderer)         \
  F(delete_fluid_audio_driver)

struct Engine {
#define TONWRIT_FLUID_POINTER(name) decltype(&::name) name = nullptr;
  TONWRIT_FLUID_FUNCTIONS(TONWRIT_FLUID_POINTER)
#undef TONWRIT_FLUID_POINTER
};

// The log of the libraries beneath the engine (GLib's g_log: libinstpatch's complaints about a
// broken file), which would otherwise print on stderr. Declared here as GLib declares it.
using GlibLogFunction = void (*)(const char* domain, int level, const char* message, void* data);
using GlibSetLogHandler = unsigned (*)(const char* domain, int levels, GlibLogFunction function,
                                       void* data);
constexpr int kGlibCritical = 1 << 3;
constexpr int kGlibWarning = 1 << 4;
constexpr int kGlibMessage = 1 << 5;
constexpr int kGlibInfo = 1 << 6;
constexpr int kGlibDebug = 1 << 7;

struct LoadedEngine {
  Engine engine;
  GlibSetLogHandler setGlibLogHandler = nullptr;  // none where the engine needs no GLib
  bool ok = false;
  std::string why;  // when not ok
};

// Loads the library once; it stays for the process's life (its threads may outlive a synth).
const LoadedEngine& Loaded() {
  static const LoadedEngine loaded = [] {
    LoadedEngine result;
    void* library = ::dlopen(TONWRIT_FLUIDSYNTH_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* error = ::dlerror();
      result.why = error != nullptr ? error : TONWRIT_FLUIDSYNTH_LIBRARY;
      return result;
    }
#define TONWRIT_FLUID_LOOK_UP(name)                                                  \
  result.engine.name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name)); \
  if (result.engine.name == nullptr) {                                               \
    result.why = std::string(#name) + " missing in " TONWRIT_FLUIDSYNTH_LIBRARY;     \
    return result;                                                                   \
  }
    TONWRIT_FLUID_FUNCTIONS(TONWRIT_FLUID_LOOK_UP)
#undef TONWRIT_FLUID_LOOK_UP
    // Found among the engine's own dependencies, if it has GLib.
    result.setGlibLogHandler =
        reinterpret_cast<GlibSetLogHandler>(::dlsym(library, "g_log_set_handler"));
    result.ok = true;
    return result;
  }();
  return loaded;
}

// The engine, once Loaded() said ok: every synth is opened only then.
const Engine& E() {
  return Loaded().engine;
}

template <typename T, auto Engine::*Delete>
struct Deleter {
  void operator()(T* handle) const noexcept { (E().*Delete)(handle); }
};

// Where the thread of an open audio output tells that it has ended: nothing renders any more,
// and the player's state stands still. Shared with that thread, which may end at any time.
class OutputWatch {
 public:
  void Ended(const std::string& said) {
    const std::lock_guard lock(mutex);
    ended = true;
    why = said;
  }
  // Once the thread has ended, what the engine said last on it ("" for nothing); nothing while
  // it runs.
  [[nodiscard]] std::optional<std::string> Why() const {
    const std::lock_guard lock(mutex);
    return ended ? std::optional<std::string>(why) : std::nullopt;
  }

 private:
  mutable std::mutex mutex;
  bool ended = false;  // guarded by mutex
  std::string why;     // guarded by mutex
};

// The engine reports through a log; its errors and warnings are kept per thread so that the
// call that failed can say why, and nothing is printed. On an audio output's thread the watch
// is told when the thread ends, with the last message (a write that failed, say): the engine's
// drivers end their thread on an error without telling anyone. One object, so that the message
// still lives when the watch is told.
struct ThreadLog {
  std::string lastMessage;
  unsigned messageCount = 0;
  std::shared_ptr<OutputWatch> outputWatch;  // on an audio output's thread, once it renders
  unsigned outOfMemoryCount = 0;             // the engine's words for an allocation that failed

  ThreadLog() = default;
  ThreadLog(const ThreadLog&) = delete;
  ThreadLog& operator=(const ThreadLog&) = delete;
  ~ThreadLog() {
    if (outputWatch)
      outputWatch->Ended(lastMessage);
  }
};
thread_local ThreadLog threadLog;

void KeepLogMessage(int level, const char* message, void* /*data*/) {
  if (level > FLUID_WARN || message == nullptr)
    return;
  threadLog.lastMessage = message;
  ++threadLog.messageCount;
  if (threadLog.lastMessage == "Out of memory")
    ++threadLog.outOfMemoryCount;
}

// Called on the thread that renders, each time the player has moved on: the first call there
// arms the watch of the audio output now open (data points to it).
int WatchOutputThread(void* data, int /*tick*/) {
  const auto& watch = *static_cast<const std::shared_ptr<OutputWatch>*>(data);
  if (threadLog.outputWatch != watch) {
    threadLog.outputWatch = watch;
    threadLog.lastMessage.clear();
  }
  return FLUID_OK;
}

// GLib's messages without a domain (libinstpatch gives none): its criticals and warnings are
// kept as the engine's errors are, the rest dropped.
void KeepGlibMessage(const char* /*domain*/, int level, const char* message, void* data) {
  if ((level & (kGlibCritical | kGlibWarning)) != 0)
    KeepLogMessage(FLUID_ERR, message, data);
}

void InstallLogFunctions() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
      E().fluid_set_log_function(level, KeepLogMessage, nullptr);
    if (Loaded().setGlibLogHandler != nullptr)
      (void)Loaded().setGlibLogHandler(
          nullptr, kGlibCritical | kGlibWarning | kGlibMessage | kGlibInfo | kGlibDebug,
          KeepGlibMessage, nullptr);
  });
}

// What the engine last said, for a message: ": why" or nothing.
std::string Why() {
  return threadLog.lastMessage.empty() ? std::string() : ": " + threadLog.lastMessage;
}

void AddOption(void* data, const char* /*name*/, const char* option) {
  static_cast<std::vector<std::string>*>(data)->emplace_back(option);
}

std::vector<std::string> OptionsOf(fluid_settings_t* settings, const char* name) {
  std::vector<std::string> options;
  E().fluid_settings_foreach_option(settings, name, &options, AddOption);
  return options;
}

}  // namespace

struct Synth::Handles {
  std::unique_ptr<fluid_settings_t, Deleter<fluid_settings_t, &Engine::delete_fluid_settings>>
      settings;
  std::unique_ptr<fluid_synth_t, Deleter<fluid_synth_t, &Engine::delete_fluid_synth>> synth;
  std::unique_ptr<fluid_player_t, Deleter<fluid_player_t, &Engine::delete_fluid_player>> player;
  std::unique_ptr<fluid_file_renderer_t,
                  Deleter<fluid_file_renderer_t, &Engine::delete_fluid_file_renderer>>
      renderer;
  // The open audio output's: the driver's thread holds it too, and tells it when it ends.
  std::shared_ptr<OutputWatch> outputWatch;
  std::string outputDriver;
  std::unique_ptr<fluid_audio_driver_t,
                  Deleter<fluid_audio_driver_t, &Engine::delete_fluid_audio_driver>>
      driver;
};

Synth::~Synth() = default;

AudioOutcome Synth::Open(const SynthOptions& options, std::unique_ptr<Synth>* result) {
  if (!Loaded().ok)
    return AudioOutcome::Fail(AudioResult::kEngineFailed,
                              "Can't set up the synthesizer: " + Loaded().why);
  InstallLogFunctions();
  threadLog.lastMessage.clear();
  std::unique_ptr<Synth> made(new Synth());
  made->handles = std::make_unique<Handles>();
  Handles& h = *made->handles;

  h.settings.reset(E().new_fluid_settings());
  if (!h.settings)
    return AudioOutcome::Fail(AudioResult::kEngineFailed, "Can't set up the synthesizer" + Why());
  // As the engine's own command renders files: the player follows the samples made, not the
  // clock, and memory is not locked.
  if (E().fluid_settings_setnum(h.settings.get(), "synth.sample-rate", options.sampleRate) !=
          FLUID_OK ||
      E().fluid_settings_setstr(h.settings.get(), "player.timing-source", "sample") != FLUID_OK ||
      E().fluid_settings_setint(h.settings.get(), "synth.lock-memory", 0) != FLUID_OK)
    return AudioOutcome::Fail(
        AudioResult::kEngineFailed,
        "Can't set up the synthesizer at " + std::to_string(options.sampleRate) + " Hz" + Why());
  E().fluid_settings_getint(h.settings.get(), "audio.period-size", &made->blockFrames);
  made->sampleRate = options.sampleRate;

  h.synth.reset(E().new_fluid_synth(h.settings.get()));
  if (!h.synth)
    return AudioOutcome::Fail(AudioResult::kEngineFailed, "Can't set up the synthesizer" + Why());
  // Only SoundFonts: the engine's other loaders would print their complaints on stderr.
  if (!E().fluid_is_soundfont(options.soundFont.c_str()) ||
      E().fluid_synth_sfload(h.synth.get(), options.soundFont.c_str(), 1) == FLUID_FAILED)
    return AudioOutcome::Fail(AudioResult::kBadSoundFont, CantReadSoundFont(options.soundFont));
  *result = std::move(made);
  return AudioOutcome::Ok();
}

std::vector<std::string> Synth::OfferedFileTypes() {
  if (!Loaded().ok)
    return {};
  InstallLogFunctions();
  const std::unique_ptr<fluid_settings_t, Deleter<fluid_settings_t, &Engine::delete_fluid_settings>>
      settings(E().new_fluid_settings());
  if (!settings)
    return {};
  return OptionsOf(settings.get(), "audio.file.type");
}

AudioOutcome Synth::StartPlayer(std::span<const std::uint8_t> midi) {
  Handles& h = *handles;
  threadLog.lastMessage.clear();
  outOfMemoryAtStart = threadLog.outOfMemoryCount;
  h.player.reset(E().new_fluid_player(h.synth.get()));
  if (!h.player)
    return AudioOutcome::Fail(AudioResult::kEngineFailed, "Can't set up the player" + Why());
  if (E().fluid_player_add_mem(h.player.get(), midi.data(), midi.size()) != FLUID_OK ||
      E().fluid_player_play(h.player.get()) != FLUID_OK)
    return AudioOutcome::Fail(AudioResult::kBadMidi, "Can't play the MIDI data" + Why());
  return AudioOutcome::Ok();
}

AudioOutcome Synth::SetString(const std::string& name, const std::string& value) {
  threadLog.lastMessage.clear();
  if (E().fluid_settings_setstr(handles->settings.get(), name.c_str(), value.c_str()) != FLUID_OK)
    return AudioOutcome::Fail(AudioResult::kEngineFailed,
                              "Can't set " + name + " to " + value + Why());
  return AudioOutcome::Ok();
}

AudioOutcome Synth::OpenFile(const std::string& path, const std::string& type) {
  Handles& h = *handles;
  threadLog.lastMessage.clear();
  if (!SetString("audio.file.name", path).ok() || !SetString("audio.file.type", type).ok() ||
      !SetString("audio.file.format", "s16").ok())
    return AudioOutcome::Fail(AudioResult::kCantWrite, "Can't write audio file" + Why());
  h.renderer.reset(E().new_fluid_file_renderer(h.synth.get()));
  if (!h.renderer)
    return AudioOutcome::Fail(AudioResult::kCantWrite, "Can't write audio file" + Why());
  return AudioOutcome::Ok();
}

AudioOutcome Synth::RenderBlock() {
  if (!handles->renderer ||
      E().fluid_file_renderer_process_block(handles->renderer.get()) != FLUID_OK)
    return AudioOutcome::Fail(AudioResult::kCantWrite, "Can't write audio file" + Why());
  return AudioOutcome::Ok();
}

AudioOutcome Synth::CloseFile() {
  // Closing writes the header's sizes; the engine only logs a failure, so a message logged
  // while closing is one.
  const unsigned before = threadLog.messageCount;
  const bool open = handles->renderer != nullptr;
  handles->renderer.reset();
  if (!open || threadLog.messageCount != before)
    return AudioOutcome::Fail(AudioResult::kCantWrite, "Can't write audio file" + Why());
  return AudioOutcome::Ok();
}

void Synth::Skip(std::uint64_t frames) {
  constexpr std::uint64_t kChunk = 4096;
  while (frames > 0) {
    const std::uint64_t n = std::min(frames, kChunk);
    Make(static_cast<int>(n));
    frames -= n;
  }
}

std::span<const float> Synth::Make(int frames) {
  scratch.resize(2 * static_cast<std::size_t>(std::max(0, frames)));
  E().fluid_synth_write_float(handles->synth.get(), frames, scratch.data(), 0, 2, scratch.data(), 1,
                              2);
  return scratch;
}

AudioOutcome Synth::OpenAudioOutput(std::span<const std::string> drivers) {
  Handles& h = *handles;
  const std::vector<std::string> offered = OptionsOf(h.settings.get(), "audio.driver");
  std::string reasons;
  // The player moves on only where the sound is made: its calls find the driver's thread.
  if (h.player)
    E().fluid_player_set_tick_callback(h.player.get(), WatchOutputThread, &h.outputWatch);
  for (const std::string& driver : drivers) {
    threadLog.lastMessage.clear();
    std::string reason;
    if (std::find(offered.begin(), offered.end(), driver) == offered.end()) {
      reason = "not offered";
    } else if (E().fluid_settings_setstr(h.settings.get(), "audio.driver", driver.c_str()) !=
               FLUID_OK) {
      reason = "can't be chosen";
    } else {
      // A fresh watch for each driver: one that failed may have rendered before it gave up.
      h.outputWatch = std::make_shared<OutputWatch>();
      h.driver.reset(E().new_fluid_audio_driver(h.settings.get(), h.synth.get()));
      if (h.driver) {
        h.outputDriver = driver;
        return AudioOutcome::Ok();
      }
      reason = threadLog.lastMessage.empty() ? "can't be opened" : threadLog.lastMessage;
    }
    reasons += (reasons.empty() ? "" : "; ") + driver + ": " + reason;
  }
  if (reasons.empty())
    reasons = "no driver to try";
  return AudioOutcome::Fail(AudioResult::kNoAudioOutput, "No audio output available: " + reasons);
}

std::optional<std::string> Synth::OutputLoss() const {
  const Handles& h = *handles;
  if (!h.driver || !h.outputWatch)
    return std::nullopt;
  const std::optional<std::string> why = h.outputWatch->Why();
  if (!why)
    return std::nullopt;
  return h.outputDriver + ": " + (why->empty() ? std::string("its thread ended") : *why);
}

std::uint64_t Synth::PlayerTick() const {
  if (!handles->player)
    return 0;
  return static_cast<std::uint64_t>(
      std::max(0, E().fluid_player_get_current_tick(handles->player.get())));
}

bool Synth::PlayerPlaying() const {
  return handles->player &&
         E().fluid_player_get_status(handles->player.get()) == FLUID_PLAYER_PLAYING;
}

void Synth::StopPlayer() {
  if (handles->player)
    E().fluid_player_stop(handles->player.get());
}

bool Synth::RanOutOfMemory() const noexcept {
  return threadLog.outOfMemoryCount != outOfMemoryAtStart;
}

int Synth::ActiveVoices() const {
  return E().fluid_synth_get_active_voice_count(handles->synth.get());
}

}  // namespace tonwrit::audio
