// A JACK client of the tests' own that records every MIDI message arriving at its input
// ports, each with the frame at which it arrived on the recorder's time line (the frames of
// the periods it has run before, plus the event's offset in its period), and counts the
// periods. Its record is made before it starts, so
// the callback never allocates.
//   JackRecorder recorder(server.Name(), {"in"});
//   recorder.Connect(player.ClientName() + ":Tonwrit", "in");  ... play ...
//   for (const Arrival& a : recorder.Arrivals()) ...
#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "wait.h"

namespace tonwrit::test {

struct Arrival {
  std::int64_t frame = 0;
  std::uint32_t port = 0;  // index into the recorder's ports
  std::array<std::uint8_t, 3> bytes{};
  std::uint8_t size = 0;  // 1 to 3; a longer message keeps its first 3 bytes

  [[nodiscard]] std::uint8_t Status() const { return bytes[0]; }
};

class JackRecorder {
 public:
  JackRecorder(const std::string& server, const std::vector<std::string>& portNames,
               std::size_t capacity = 1 << 22)
      : record(capacity) {
    jack_status_t status{};
    client = jack_client_open("recorder",
                              static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                              &status, server.c_str());
    if (client == nullptr)
      return;
    for (const std::string& name : portNames)
      ports.push_back(
          jack_port_register(client, name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0));
    jack_set_process_callback(client, &JackRecorder::Process, this);
    ok = jack_activate(client) == 0;
  }
  ~JackRecorder() {
    if (client != nullptr) {
      jack_deactivate(client);
      jack_client_close(client);
    }
  }
  JackRecorder(const JackRecorder&) = delete;
  JackRecorder& operator=(const JackRecorder&) = delete;

  [[nodiscard]] bool Ok() const { return ok; }
  [[nodiscard]] jack_client_t* Client() const { return client; }
  [[nodiscard]] std::string PortName(std::size_t port) const { return jack_port_name(ports[port]); }
  bool Connect(const std::string& source, std::size_t port) {
    return jack_connect(client, source.c_str(), jack_port_name(ports[port])) == 0;
  }
  // What has arrived so far.
  [[nodiscard]] std::span<const Arrival> Arrivals() const {
    return {record.data(), count.load(std::memory_order_acquire)};
  }
  [[nodiscard]] bool Overflowed() const { return overflowed.load(); }
  // The first frame of the last cycle the recorder has run in.
  [[nodiscard]] std::int64_t CycleFrame() const { return cycleFrame.load(); }
  // Waits until the server has run n more cycles with the recorder in them.
  void WaitCycles(std::uint64_t n) const {
    const std::uint64_t until = cycles.load() + n;
    WaitFor([&] { return cycles.load() >= until; });
  }
  // Waits for a message that done(arrivals) accepts.
  template <class Done>
  void WaitUntil(Done done) const {
    WaitFor([&] { return done(Arrivals()); });
  }

 private:
  static int Process(jack_nframes_t frames, void* self) {
    auto* recorder = static_cast<JackRecorder*>(self);
    std::size_t n = recorder->count.load(std::memory_order_relaxed);
    for (std::uint32_t p = 0; p < recorder->ports.size(); ++p) {
      void* buffer = jack_port_get_buffer(recorder->ports[p], frames);
      const jack_nframes_t events = jack_midi_get_event_count(buffer);
      for (jack_nframes_t i = 0; i < events; ++i) {
        jack_midi_event_t event{};
        if (jack_midi_event_get(&event, buffer, i) != 0)
          continue;
        if (n == recorder->record.size()) {
          recorder->overflowed.store(true);
          break;
        }
        Arrival& a = recorder->record[n++];
        a.frame = recorder->now + event.time;
        a.port = p;
        a.size = static_cast<std::uint8_t>(std::min<std::size_t>(event.size, 3));
        for (std::size_t b = 0; b < a.size; ++b)
          a.bytes[b] = event.buffer[b];
      }
    }
    recorder->count.store(n, std::memory_order_release);
    recorder->cycleFrame.store(recorder->now);
    recorder->now += frames;
    recorder->cycles.fetch_add(1);
    return 0;
  }

  jack_client_t* client = nullptr;
  std::vector<jack_port_t*> ports;
  std::vector<Arrival> record;
  std::atomic<std::size_t> count{0};
  std::atomic<std::uint64_t> cycles{0};
  std::atomic<std::int64_t> cycleFrame{0};
  std::atomic<bool> overflowed{false};
  bool ok = false;
  std::int64_t now = 0;
};

}  // namespace tonwrit::test
