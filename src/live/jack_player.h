// The JACK backend (on a JACK server, or on PipeWire through its JACK library): a client whose
// process callback writes each event at its own frame within the period (counting the frames
// of the periods it has run since the playing began), from a list of frames made before the
// playing starts, on one MIDI output port for all channels or one per
// track. It never starts a server of its own. Optionally it follows the server's transport:
// rolling starts the playing at the transport's frame, stopping stops it (silenced), a locate
// while rolling silences and goes on from the new frame.
//   JackOptions options{.connectTo = {"synth:midi_in"}};
//   std::string error;
//   std::unique_ptr<JackPlayer> player = OpenJackPlayer(options, error);
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "live/live_player.h"

namespace tonwrit::live {

struct JackOptions {
  std::string clientName = "Tonwrit";
  std::string serverName;  // empty: the default server ($JACK_DEFAULT_SERVER, else "default")
  // The ports every port of the player connects to when it is made; none: left for others to
  // connect.
  std::vector<std::string> connectTo;
  bool followTransport = false;
};

class JackPlayer final : public LivePlayer {
 public:
  JackPlayer(const JackPlayer&) = delete;
  JackPlayer& operator=(const JackPlayer&) = delete;
  ~JackPlayer() override;

  [[nodiscard]] std::string Play(std::shared_ptr<const LiveSchedule> schedule) override;
  void Stop() override;
  [[nodiscard]] PlayProgress Progress() const override;
  [[nodiscard]] std::string Failure() const override;

  // The client's full name on the server ("Tonwrit", or "Tonwrit-01" where that was taken).
  [[nodiscard]] std::string ClientName() const;
  [[nodiscard]] std::uint32_t SampleRate() const;

  // Made by OpenJackPlayer, the one that knows what an Impl holds.
  struct Impl;
  explicit JackPlayer(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl;
};

// A client on the running server; null, with the reason in error, when there is none or the
// client cannot be made.
[[nodiscard]] std::unique_ptr<JackPlayer> OpenJackPlayer(const JackOptions& options,
                                                         std::string& error);

// The MIDI input ports of the server's clients, "client:port", in the server's order; none,
// with the reason in error, when no server runs.
[[nodiscard]] std::vector<std::string> JackMidiInputs(const std::string& serverName,
                                                      std::string& error);

}  // namespace tonwrit::live
