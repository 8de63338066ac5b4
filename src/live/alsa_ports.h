// The ALSA sequencer's ports that take MIDI from others (what a player could connect to), as
// `aconnect -l` lists them; the kernel's sequencer (/dev/snd/seq) must be there.
//   std::string error;
//   for (const AlsaPort& port : AlsaWritablePorts(error)) show(port.client, port.port, port.name);
#pragma once

#include <string>
#include <vector>

namespace tonwrit::live {

struct AlsaPort {
  int client = 0;
  int port = 0;
  std::string name;  // "client name:port name"
};

// The ports other clients may write to, but the system's own; none, with the reason in error,
// where there is no sequencer.
[[nodiscard]] std::vector<AlsaPort> AlsaWritablePorts(std::string& error);

}  // namespace tonwrit::live
