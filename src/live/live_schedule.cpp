#include "live/live_schedule.h"

#include <algorithm>
#include <limits>
#include <set>

#include "midi/read/smf_scan.h"

namespace tonwrit::live {

namespace {

// An event before its time is known: its tick and the order it came in.
struct Pending {
  std::uint64_t tick;
  LiveEvent event;
};

// Takes a track's events raw, with the bytes each sends.
class TrackCollector {
 public:
  TrackCollector(std::vector<Pending>& pending, std::vector<std::uint8_t>& bytes,
                 std::vector<SmfTempo>& tempos)
      : pending(pending), bytes(bytes), tempos(tempos) {}

  bool Next(const SmfScanPoint& /*point*/) { return true; }

  void Event(std::uint32_t tick, const SmfEvent& event) {
    endTick = std::max<std::uint64_t>(endTick, tick);
    if (event.IsMeta()) {
      if (event.metaType == kSmfMetaTempo)
        tempos.push_back({tick, SmfMicrosPerQuarter(event.data)});
      else if (event.metaType == kSmfMetaTrackName && !named) {
        name.assign(event.data.begin(), event.data.end());
        named = true;
      }
      return;
    }
    const auto offset = static_cast<std::uint32_t>(bytes.size());
    if (event.IsChannel()) {
      // Under running status the file leaves the status out; a port takes whole messages.
      bytes.push_back(event.status);
      channels |= static_cast<std::uint16_t>(1u << event.Channel());
    } else if (event.status == 0xF0) {
      bytes.push_back(0xF0);
    }
    // An F7 escape sends its data as they are.
    bytes.insert(bytes.end(), event.data.begin(), event.data.end());
    const auto size = static_cast<std::uint32_t>(bytes.size() - offset);
    if (size == 0)
      return;
    pending.push_back({tick, {.seconds = 0, .port = 0, .offset = offset, .size = size}});
    sends = true;
  }

  std::vector<Pending>& pending;
  std::vector<std::uint8_t>& bytes;
  std::vector<SmfTempo>& tempos;
  std::string name;
  bool named = false;
  bool sends = false;
  std::uint16_t channels = 0;
  std::uint64_t endTick = 0;
};

// A name no port of ports has yet: "Bass", else "Bass 2", "Bass 3", ...
std::string UniqueName(std::string name, const std::set<std::string>& taken) {
  // A port's full name is "client:port"; a colon in a track name would read as a second one.
  std::replace(name.begin(), name.end(), ':', '-');
  if (!taken.contains(name))
    return name;
  for (int n = 2;; ++n) {
    std::string numbered = name + " " + std::to_string(n);
    if (!taken.contains(numbered))
      return numbered;
  }
}

// The clock of the piece from fileStartTick on: the pulses on the piece's grid of 24 per quarter
// note until the end, with what starts them.
void AddClock(const TempoMap& tempo, std::uint32_t fileStartTick, std::uint64_t endTick,
              std::uint32_t port, std::vector<LiveEvent>& clock, std::vector<std::uint8_t>& bytes) {
  const std::uint64_t perQuarter = tempo.TicksPerQuarter();
  const auto add = [&](double seconds, std::initializer_list<std::uint8_t> message) {
    clock.push_back({.seconds = seconds,
                     .port = port,
                     .offset = static_cast<std::uint32_t>(bytes.size()),
                     .size = static_cast<std::uint32_t>(message.size())});
    bytes.insert(bytes.end(), message);
  };
  // Pulse k falls at piece tick k * perQuarter / 24, which need not be whole: within one tick
  // the tempo holds, so its time lies on the line between the tick's and the next one's.
  const auto secondsOfPulse = [&](std::uint64_t k) {
    const std::uint64_t twentyFourths = k * perQuarter - std::uint64_t{24} * fileStartTick;
    const std::uint64_t whole = twentyFourths / 24;
    const double at = tempo.SecondsAt(whole);
    const std::uint64_t part = twentyFourths % 24;
    return part == 0 ? at : at + (tempo.SecondsAt(whole + 1) - at) * static_cast<double>(part) / 24;
  };
  std::uint64_t first = 0;
  if (fileStartTick == 0) {
    add(0, {kClockStart});
  } else {
    // A receiver starts on the sixteenth note the pointer names, with the next pulse.
    const std::uint64_t sixteenthTwentyFourths = perQuarter * kPulsesPerSixteenth;
    const std::uint64_t sixteenth =
        (std::uint64_t{24} * fileStartTick + sixteenthTwentyFourths - 1) / sixteenthTwentyFourths;
    const auto pointer = static_cast<std::uint16_t>(std::min<std::uint64_t>(sixteenth, 0x3FFF));
    add(0, {kSongPosition, static_cast<std::uint8_t>(pointer & 0x7F),
            static_cast<std::uint8_t>(pointer >> 7)});
    first = sixteenth * kPulsesPerSixteenth;
    add(secondsOfPulse(first), {kClockContinue});
  }
  const std::uint64_t endTwentyFourths = std::uint64_t{24} * (fileStartTick + endTick);
  for (std::uint64_t k = first; k * perQuarter < endTwentyFourths; ++k)
    add(secondsOfPulse(k), {kClockPulse});
}

}  // namespace

SmfError BuildLiveSchedule(std::span<const std::uint8_t> midi, const LiveScheduleOptions& options,
                           LiveSchedule& out) {
  out = LiveSchedule{};
  SmfLayout layout;
  if (SmfError error = ReadSmfLayout(midi, layout); !error.ok())
    return error;
  std::vector<Pending> pending;
  std::vector<SmfTempo> tempos;
  std::uint64_t endTick = 0;
  std::set<std::string> taken;
  for (std::size_t track = 0; track < layout.tracks.size(); ++track) {
    const std::size_t first = pending.size();
    TrackCollector collector(pending, out.bytes, tempos);
    if (SmfError error = ScanSmfTrack(midi, layout.tracks[track], collector); !error.ok())
      return error;
    endTick = std::max(endTick, collector.endTick);
    if (options.layout == PortLayout::kOnePort) {
      if (out.ports.empty())
        out.ports.push_back({std::string(kOnePortName), 0});
      out.ports.front().channels |= collector.channels;
      continue;
    }
    if (!collector.sends)
      continue;
    const std::string name = UniqueName(
        collector.name.empty() ? "track " + std::to_string(track + 1) : collector.name, taken);
    taken.insert(name);
    const auto port = static_cast<std::uint32_t>(out.ports.size());
    out.ports.push_back({name, collector.channels});
    for (std::size_t i = first; i < pending.size(); ++i)
      pending[i].event.port = port;
  }
  if (out.ports.empty())
    out.ports.push_back({std::string(kOnePortName), 0});
  out.tempo = TempoMap(layout.ticksPerQuarter, tempos);
  out.endSeconds = out.tempo.SecondsAt(endTick);

  // The tracks' events by tick; of one tick, those of earlier tracks first, each track's in its
  // order.
  std::stable_sort(pending.begin(), pending.end(),
                   [](const Pending& a, const Pending& b) { return a.tick < b.tick; });
  std::vector<LiveEvent> music;
  music.reserve(pending.size());
  for (Pending& p : pending) {
    p.event.seconds = out.tempo.SecondsAt(p.tick);
    music.push_back(p.event);
  }
  pending = {};

  out.clock = options.clock;
  if (!options.clock) {
    out.events = std::move(music);
    return {};
  }
  if (options.layout == PortLayout::kPortPerTrack) {
    out.clockPort = static_cast<std::uint32_t>(out.ports.size());
    out.ports.push_back({UniqueName(std::string(kClockPortName), taken), 0});
  }
  std::vector<LiveEvent> clock;
  AddClock(out.tempo, options.fileStartTick, endTick, out.clockPort, clock, out.bytes);
  // A pulse goes before the notes of its moment.
  out.events.resize(music.size() + clock.size());
  std::merge(clock.begin(), clock.end(), music.begin(), music.end(), out.events.begin(),
             [](const LiveEvent& a, const LiveEvent& b) { return a.seconds < b.seconds; });
  return {};
}

}  // namespace tonwrit::live
