/*
 * Walks the ALSA sequencer's clients and, inside each, its ports, keeping those that pass the
 * capability test; the sequencer handle lives only as long as the call.
 */
#include "live/alsa_ports.h"

#include <alsa/asoundlib.h>

#include <memory>

namespace tonwrit::live {

namespace {

struct SeqCloser {
  void operator()(snd_seq_t* seq) const noexcept { snd_seq_close(seq); }
};

// The library reports to stderr by default; the caller says what went wrong in its own words.
void Quiet(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/,
           const char* /*format*/, ...) {}

}  // namespace

std::vector<AlsaPort> AlsaWritablePorts(std::string& error) {
  snd_lib_error_set_handler(Quiet);
  snd_seq_t* opened = nullptr;
  if (const int failed = snd_seq_open(&opened, "default", SND_SEQ_OPEN_OUTPUT, 0); failed < 0) {
    // Set only on this path, so an empty list with error untouched means that no port qualified.
    error = std::string("no sequencer: ") + snd_strerror(failed);
    return {};
  }
  // Owned from here on, so the handle is closed even if building the list throws.
  const std::unique_ptr<snd_seq_t, SeqCloser> seq(opened);
  std::vector<AlsaPort> ports;
  snd_seq_client_info_t* client = nullptr;
  snd_seq_port_info_t* port = nullptr;
  snd_seq_client_info_alloca(&client);
  snd_seq_port_info_alloca(&port);
  // The query looks for the next higher number, so -1 makes it begin at client 0.
  snd_seq_client_info_set_client(client, -1);
  while (snd_seq_query_next_client(seq.get(), client) >= 0) {
    const int id = snd_seq_client_info_get_client(client);
    if (id == SND_SEQ_CLIENT_SYSTEM)
      continue;
    snd_seq_port_info_set_client(port, id);
    // Begins again for each client, as the record still holds the previous client's last port.
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(seq.get(), port) >= 0) {
      constexpr unsigned kWritable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
      if ((snd_seq_port_info_get_capability(port) & kWritable) != kWritable)
        continue;
      ports.push_back({id, snd_seq_port_info_get_port(port),
                       std::string(snd_seq_client_info_get_name(client)) + ":" +
                           snd_seq_port_info_get_name(port)});
    }
  }
  return ports;
}

}  // namespace tonwrit::live
