#include "live/jack_player.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/transport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>

#include "live/live_silencer.h"

namespace tonwrit::live {

namespace {

struct ClientCloser {
  void operator()(jack_client_t* client) const noexcept { jack_client_close(client); }
};
using ClientHandle = std::unique_ptr<jack_client_t, ClientCloser>;

struct PortsFree {
  void operator()(const char** ports) const noexcept { jack_free(static_cast<void*>(ports)); }
};
using PortList = std::unique_ptr<const char*, PortsFree>;

// The library reports to stderr by default; the player says what went wrong in its own words.
void Quiet(const char* /*message*/) {}

void QuietLibrary() {
  static const bool quieted = [] {
    jack_set_error_function(Quiet);
    jack_set_info_function(Quiet);
    return true;
  }();
  (void)quieted;
}

ClientHandle OpenClient(const std::string& name, const std::string& server, std::string& error) {
  QuietLibrary();
  jack_status_t status{};
  const auto options =
      static_cast<jack_options_t>(JackNoStartServer | (server.empty() ? 0 : JackServerName));
  ClientHandle client(server.empty()
                          ? jack_client_open(name.c_str(), options, &status)
                          : jack_client_open(name.c_str(), options, &status, server.c_str()));
  if (!client) {
    const std::string which =
        server.empty() ? std::string("the JACK server") : "the JACK server " + server;
    if ((status & JackServerFailed) != 0)
      error = "cannot connect to " + which + ": it is not running";
    else if ((status & JackVersionError) != 0)
      error = "cannot connect to " + which + ": its version does not match the library's";
    else
      error = "cannot open a client on " + which;
  }
  return client;
}

// The waits of the main thread for the process callback: it runs once a period, so a wait
// that sees no cycle for this long finds the server gone.
constexpr auto kCycleTimeout = std::chrono::seconds(5);

}  // namespace

// What the process callback plays: made by the main thread, then only read by it while the
// callback may use it; the fields marked RT belong to the callback alone.
struct JackPlan {
  JackPlan(std::shared_ptr<const LiveSchedule> s, std::vector<jack_port_t*> p, std::uint32_t rate)
      : schedule(std::move(s)), ports(std::move(p)), buffers(ports.size()), silencer(*schedule) {
    frames.reserve(schedule->events.size());
    for (const LiveEvent& event : schedule->events)
      frames.push_back(static_cast<std::int64_t>(FrameAt(event.seconds, rate)));
    endFrame = static_cast<std::int64_t>(FrameAt(schedule->endSeconds, rate));
  }

  std::shared_ptr<const LiveSchedule> schedule;
  std::vector<jack_port_t*> ports;   // by the schedule's port
  std::vector<std::int64_t> frames;  // by event, from the start
  std::int64_t endFrame = 0;

  // RT
  std::vector<void*> buffers;  // this cycle's, by port
  LiveSilencer silencer;
  std::size_t cursor = 0;
  std::int64_t startFrame = 0;      // the client's frame (Impl::now) at frame 0 of the plan
  std::int64_t transportNext = -1;  // the transport frame the next cycle should see rolling
  bool playing = false;
  bool done = false;     // ended or stopped: nothing more unless the transport starts it again
  bool stopped = false;  // by Stop: nothing more at all
};

struct JackPlayer::Impl {
  JackOptions options;
  ClientHandle client;
  std::uint32_t rate = 0;
  std::map<std::string, jack_port_t*> ports;     // main thread: every port registered, by name
  std::vector<std::unique_ptr<JackPlan>> plans;  // main thread: the current one last

  std::atomic<JackPlan*> published{nullptr};
  std::atomic<JackPlan*> inUse{nullptr};
  std::atomic<std::uint32_t> stopAsked{0};
  std::atomic<std::uint64_t> cycles{0};
  std::atomic<PlayState> state{PlayState::kIdle};
  std::atomic<std::int64_t> sentFrame{0};
  std::atomic<bool> gone{false};
  std::array<char, 256> goneReason{};

  // RT
  std::uint32_t stopSeen = 0;
  // The frames of the periods the client has run: its time line. The server's own frame time
  // follows the system clock where the driver has none (the dummy driver), so it may move on
  // by more or less than a period from one period to the next.
  std::int64_t now = 0;

  static int Process(jack_nframes_t frames, void* self) {
    static_cast<Impl*>(self)->Cycle(frames);
    return 0;
  }
  static void Shutdown(jack_status_t /*code*/, const char* reason, void* self) {
    auto* impl = static_cast<Impl*>(self);
    std::snprintf(impl->goneReason.data(), impl->goneReason.size(), "%s", reason);
    impl->gone.store(true, std::memory_order_release);
  }

  void Cycle(jack_nframes_t frames) noexcept;
  void Send(JackPlan& plan, std::int64_t until) noexcept;
  void Silence(JackPlan& plan, jack_nframes_t offset) noexcept;
  void StartAt(JackPlan& plan, std::int64_t frame) noexcept;

  // Waits (main thread) until done() holds or the server is gone; false when it is.
  template <class Done>
  bool WaitForCallback(Done done) const {
    std::uint64_t seen = cycles.load();
    auto since = std::chrono::steady_clock::now();
    while (!done()) {
      if (gone.load(std::memory_order_acquire))
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (const std::uint64_t c = cycles.load(); c != seen) {
        seen = c;
        since = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - since > kCycleTimeout) {
        return false;
      }
    }
    return true;
  }
};

void JackPlayer::Impl::StartAt(JackPlan& plan, std::int64_t frame) noexcept {
  plan.startFrame = now - frame;
  plan.cursor = static_cast<std::size_t>(
      std::lower_bound(plan.frames.begin(), plan.frames.end(), frame) - plan.frames.begin());
  plan.playing = true;
  plan.done = false;
  state.store(PlayState::kPlaying, std::memory_order_release);
}

void JackPlayer::Impl::Send(JackPlan& plan, std::int64_t until) noexcept {
  const LiveSchedule& schedule = *plan.schedule;
  while (plan.cursor < plan.frames.size()) {
    const std::int64_t at = plan.startFrame + plan.frames[plan.cursor];
    if (at >= until)
      return;
    const LiveEvent& event = schedule.events[plan.cursor];
    // Late only where the server skipped frames; never before its time.
    const auto offset = static_cast<jack_nframes_t>(std::max<std::int64_t>(at - now, 0));
    const std::span<const std::uint8_t> bytes = schedule.Bytes(event);
    if (jack_midi_event_write(plan.buffers[event.port], offset, bytes.data(), bytes.size()) != 0)
      return;  // the period's buffer is full: the rest goes in the next one
    plan.silencer.Sent(event.port, bytes);
    ++plan.cursor;
  }
}

void JackPlayer::Impl::Silence(JackPlan& plan, jack_nframes_t offset) noexcept {
  plan.silencer.Silence([&](std::uint32_t port, std::span<const std::uint8_t> message) {
    (void)jack_midi_event_write(plan.buffers[port], offset, message.data(), message.size());
  });
  plan.playing = false;
  plan.done = true;
}

void JackPlayer::Impl::Cycle(jack_nframes_t frames) noexcept {
  JackPlan* plan = published.load(std::memory_order_acquire);
  inUse.store(plan, std::memory_order_release);
  if (plan != nullptr) {
    for (std::size_t i = 0; i < plan->ports.size(); ++i) {
      plan->buffers[i] = jack_port_get_buffer(plan->ports[i], frames);
      jack_midi_clear_buffer(plan->buffers[i]);
    }
    const std::uint32_t asked = stopAsked.load(std::memory_order_acquire);
    if (asked != stopSeen) {
      stopSeen = asked;
      if (plan->playing) {
        Silence(*plan, 0);
        state.store(PlayState::kStopped, std::memory_order_release);
      }
      plan->done = true;
      plan->stopped = true;
    } else if (options.followTransport) {
      jack_position_t position{};
      const bool rolling = jack_transport_query(client.get(), &position) == JackTransportRolling;
      const auto at = static_cast<std::int64_t>(position.frame);
      if (plan->playing && (!rolling || at != plan->transportNext)) {
        Silence(*plan, 0);
        state.store(PlayState::kIdle, std::memory_order_release);
      }
      // Rolling starts it, or goes on after a locate; the end holds until the transport
      // comes back before it.
      if (rolling && !plan->playing && !plan->stopped && at < plan->endFrame)
        StartAt(*plan, at);
      plan->transportNext = rolling ? at + frames : -1;
    } else if (!plan->playing && !plan->done) {
      StartAt(*plan, 0);
    }
    if (plan->playing) {
      Send(*plan, now + frames);
      const std::int64_t end = plan->startFrame + plan->endFrame;
      if (plan->cursor == plan->frames.size() && end < now + frames) {
        Silence(*plan, static_cast<jack_nframes_t>(std::max<std::int64_t>(end - now, 0)));
        state.store(PlayState::kEnded, std::memory_order_release);
      }
      sentFrame.store(std::min(now + frames - plan->startFrame, plan->endFrame),
                      std::memory_order_relaxed);
    }
  }
  now += frames;
  cycles.fetch_add(1, std::memory_order_release);
}

JackPlayer::JackPlayer(std::unique_ptr<Impl> i) : impl(std::move(i)) {}

JackPlayer::~JackPlayer() {
  Stop();
  jack_deactivate(impl->client.get());
}

std::string JackPlayer::Play(std::shared_ptr<const LiveSchedule> schedule) {
  Stop();
  if (impl->gone.load())
    return Failure();
  jack_client_t* client = impl->client.get();
  // The ports the schedule names: those there already keep their connections.
  std::vector<jack_port_t*> ports;
  std::map<std::string, jack_port_t*> kept;
  for (const LivePort& port : schedule->ports) {
    jack_port_t* handle = nullptr;
    if (auto found = impl->ports.find(port.name); found != impl->ports.end()) {
      handle = found->second;
    } else {
      handle = jack_port_register(client, port.name.c_str(), JACK_DEFAULT_MIDI_TYPE,
                                  JackPortIsOutput, 0);
      if (handle == nullptr)
        return "cannot make the JACK port " + port.name;
      for (const std::string& target : impl->options.connectTo) {
        if (const int failed = jack_connect(client, jack_port_name(handle), target.c_str());
            failed != 0 && failed != EEXIST)
          return "cannot connect to the JACK port " + target;
      }
    }
    kept[port.name] = handle;
    ports.push_back(handle);
  }
  auto plan = std::make_unique<JackPlan>(std::move(schedule), std::move(ports), impl->rate);
  JackPlan* next = plan.get();
  impl->plans.push_back(std::move(plan));
  impl->state.store(PlayState::kIdle);
  impl->sentFrame.store(0);
  impl->published.store(next, std::memory_order_release);
  if (!impl->WaitForCallback([&] { return impl->inUse.load(std::memory_order_acquire) == next; }))
    return Failure();
  // The callback no longer sees the plans before, nor the ports only they had.
  impl->plans.erase(impl->plans.begin(), impl->plans.end() - 1);
  for (auto& [name, handle] : impl->ports) {
    if (!kept.contains(name))
      jack_port_unregister(client, handle);
  }
  impl->ports = std::move(kept);
  return {};
}

void JackPlayer::Stop() {
  JackPlan* plan = impl->published.load();
  if (plan == nullptr)
    return;
  const std::uint64_t cycle = impl->cycles.load(std::memory_order_acquire);
  impl->stopAsked.fetch_add(1, std::memory_order_release);
  // Two cycles: the one that began before the request may have missed it.
  (void)impl->WaitForCallback(
      [&] { return impl->cycles.load(std::memory_order_acquire) >= cycle + 2; });
}

PlayProgress JackPlayer::Progress() const {
  if (impl->gone.load(std::memory_order_acquire))
    return {PlayState::kFailed, 0};
  return {impl->state.load(std::memory_order_acquire),
          static_cast<double>(impl->sentFrame.load(std::memory_order_relaxed)) / impl->rate};
}

std::string JackPlayer::Failure() const {
  if (!impl->gone.load(std::memory_order_acquire))
    return {};
  const std::string reason = impl->goneReason.data();
  return "the JACK server stopped" + (reason.empty() ? std::string() : ": " + reason);
}

std::string JackPlayer::ClientName() const {
  return jack_get_client_name(impl->client.get());
}

std::uint32_t JackPlayer::SampleRate() const {
  return impl->rate;
}

std::unique_ptr<JackPlayer> OpenJackPlayer(const JackOptions& options, std::string& error) {
  auto impl = std::make_unique<JackPlayer::Impl>();
  impl->options = options;
  impl->client = OpenClient(options.clientName, options.serverName, error);
  if (!impl->client)
    return nullptr;
  impl->rate = jack_get_sample_rate(impl->client.get());
  for (const std::string& target : options.connectTo) {
    if (jack_port_by_name(impl->client.get(), target.c_str()) == nullptr) {
      error = "there is no JACK port " + target;
      return nullptr;
    }
  }
  jack_set_process_callback(impl->client.get(), &JackPlayer::Impl::Process, impl.get());
  jack_on_info_shutdown(impl->client.get(), &JackPlayer::Impl::Shutdown, impl.get());
  if (jack_activate(impl->client.get()) != 0) {
    error = "cannot start the JACK client";
    return nullptr;
  }
  return std::make_unique<JackPlayer>(std::move(impl));
}

std::vector<std::string> JackMidiInputs(const std::string& serverName, std::string& error) {
  ClientHandle client = OpenClient("Tonwrit list", serverName, error);
  if (!client)
    return {};
  PortList found(jack_get_ports(client.get(), nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput));
  std::vector<std::string> names;
  for (const char** port = found.get(); port != nullptr && *port != nullptr; ++port)
    names.emplace_back(*port);
  return names;
}

}  // namespace tonwrit::live
