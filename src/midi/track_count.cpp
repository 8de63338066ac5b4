#include "midi/track_count.h"

namespace tonwrit {

int TrackCount::AddMeta(std::span<const std::uint8_t> event, AbsoluteTicks time) {
  if (!detail::IsMetaEvent(event) || !Begin(time))
    return kFailed;
  bytes += event.size();
  return kOk;
}

// An insert in front of its slot's events takes the bytes an event behind them would.
int TrackCount::InsertAtFront(std::span<const std::uint8_t> event, AbsoluteTicks time) {
  return AddMeta(event, time);
}

}  // namespace tonwrit
