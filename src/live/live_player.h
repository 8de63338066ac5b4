// A player that sends a schedule to a live MIDI port, whatever the backend (JACK, the ALSA
// sequencer): what the tool and the desktop see of it. Playing runs on the backend's own
// thread or clock; these calls come from one thread, and none waits for the music.
//   std::unique_ptr<LivePlayer> player = OpenJackPlayer(options, error);
//   if (player && player->Play(schedule).empty())
//     while (player->Progress().state == PlayState::kPlaying) ...;
//   player->Stop();  // or let it go: destruction stops it the same way
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "live/live_schedule.h"

namespace tonwrit::live {

enum class PlayState : std::uint8_t {
  kIdle,     // nothing to play yet, or (following a transport) waiting for it to roll
  kPlaying,  // sending the schedule
  kEnded,    // sent it to the end, then silenced every channel (a transport that goes back
             // before the end plays it again)
  kStopped,  // stopped by Stop, then silenced every channel
  kFailed,   // the server or the port went away: Failure says why
};

struct PlayProgress {
  PlayState state = PlayState::kIdle;
  double seconds = 0;  // into the schedule, as far as it has been sent
};

class LivePlayer {
 public:
  LivePlayer() = default;
  LivePlayer(const LivePlayer&) = delete;
  LivePlayer& operator=(const LivePlayer&) = delete;
  // Stops as Stop does.
  virtual ~LivePlayer() = default;

  // Plays the schedule from its start, on ports named as it says (made where they are not
  // there yet); one still playing is stopped first, silenced. Empty, or why it cannot play.
  [[nodiscard]] virtual std::string Play(std::shared_ptr<const LiveSchedule> schedule) = 0;
  // Ends the playing: note-offs for the notes sounding, All Notes Off on every channel the
  // schedule uses, clock Stop where it sends clock. Returns once they are sent (or the server
  // is gone); nothing when nothing plays.
  virtual void Stop() = 0;
  [[nodiscard]] virtual PlayProgress Progress() const = 0;
  // Why the state is kFailed; empty otherwise.
  [[nodiscard]] virtual std::string Failure() const = 0;
};

}  // namespace tonwrit::live
