// What a player must send so that nothing hangs on the receiver: it sees every message as it
// goes out, and at a stop (or the end, or a jump) gives a note-off for each note still
// sounding, All Notes Off (controller 123) on each channel the schedule uses on each port, and
// clock Stop where the schedule sends clock. Its memory is taken when it is made: a real-time
// thread may call Sent and Silence.
//   LiveSilencer silencer(schedule);
//   send(bytes); silencer.Sent(port, bytes);  ...;  silencer.Silence([&](port, message) {...});
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "live/live_schedule.h"

namespace tonwrit::live {

class LiveSilencer {
 public:
  explicit LiveSilencer(const LiveSchedule& schedule)
      : sounding(schedule.ports.size()), channels(schedule.ports.size()) {
    for (std::size_t port = 0; port < channels.size(); ++port)
      channels[port] = schedule.ports[port].channels;
    if (schedule.clock)
      clockPort = schedule.clockPort;
  }

  // A message that went out on port.
  void Sent(std::uint32_t port, std::span<const std::uint8_t> message) noexcept {
    if (message.size() < 3 || port >= sounding.size())
      return;
    const std::uint8_t kind = message[0] & 0xF0;
    const std::size_t key = (message[0] & 0x0F) * std::size_t{128} + message[1];
    std::uint16_t& count = sounding[port][key];
    if (kind == 0x90 && message[2] > 0) {
      if (count < UINT16_MAX)
        ++count;
    } else if ((kind == 0x80 || kind == 0x90) && count > 0) {
      --count;
    }
  }

  // Hands each message of the silence to send(port, message), then forgets what sounded.
  // message is a span of 1 to 3 bytes, valid during the call.
  template <class Send>
  void Silence(Send&& send) noexcept {
    for (std::uint32_t port = 0; port < sounding.size(); ++port) {
      for (std::size_t key = 0; key < kKeys; ++key) {
        for (; sounding[port][key] > 0; --sounding[port][key]) {
          const std::array<std::uint8_t, 3> off{static_cast<std::uint8_t>(0x80 | (key / 128)),
                                                static_cast<std::uint8_t>(key % 128), 0};
          send(port, std::span<const std::uint8_t>(off));
        }
      }
      for (std::uint8_t channel = 0; channel < 16; ++channel) {
        if ((channels[port] >> channel & 1) == 0)
          continue;
        const std::array<std::uint8_t, 3> allOff{static_cast<std::uint8_t>(0xB0 | channel),
                                                 kAllNotesOff, 0};
        send(port, std::span<const std::uint8_t>(allOff));
      }
    }
    if (clockPort) {
      const std::array<std::uint8_t, 1> stop{kClockStop};
      send(*clockPort, std::span<const std::uint8_t>(stop));
    }
  }

 private:
  static constexpr std::size_t kKeys = 16 * 128;
  std::vector<std::array<std::uint16_t, kKeys>> sounding;  // by port, then channel and pitch
  std::vector<std::uint16_t> channels;                     // by port: bit c for channel c
  std::optional<std::uint32_t> clockPort;
};

}  // namespace tonwrit::live
