#include "midi/read/smf_excerpt.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "midi/read/smf_scan.h"
#include "midi/smf_chunks.h"
#include "midi/track_bytes.h"

namespace tonwrit {

namespace {

constexpr std::uint8_t kSmfMetaTimeSignature = 0x58;
constexpr std::uint8_t kSmfMetaKeySignature = 0x59;

const SmfExcerptTrack kWholeTrack{};

const SmfExcerptTrack& ChoiceOf(std::span<const SmfExcerptTrack> choice, std::size_t track) {
  return track < choice.size() ? choice[track] : kWholeTrack;
}

bool Chosen(const SmfExcerptTrack& track, std::uint32_t tick) {
  return track.sounds && track.notes && track.notes->Holds(tick);
}

// The first pass: where the chosen notes start and end, and when the track sets the tempo. A
// note-off ends the earliest sounding note of its key, as the roll pairs them; the second pass
// pairs them the same way.
class Finder {
 public:
  Finder(const SmfExcerptTrack& track, std::vector<std::uint32_t>& tempoTicks)
      : track(track), tempoTicks(tempoTicks) {}

  bool Next(const SmfScanPoint& /*point*/) { return true; }
  void NoteOn(std::uint32_t tick, std::uint8_t channel, std::uint8_t pitch,
              std::uint8_t /*velocity*/) {
    const bool chosen = Chosen(track, tick);
    if (chosen) {
      start = std::min(start, tick);
      ++count;
    }
    open->Push(channel, pitch, chosen);
  }
  void NoteOff(std::uint32_t tick, std::uint8_t channel, std::uint8_t pitch) {
    bool chosen = false;
    if (open->Pop(channel, pitch, chosen) && chosen)
      end = std::max(end, tick);
  }
  void Meta(std::uint32_t tick, std::uint8_t type, std::span<const std::uint8_t> /*data*/) {
    if (type == kSmfMetaTempo)
      tempoTicks.push_back(tick);
    if (type != kSmfMetaEndOfTrack)
      return;
    // A note without its note-off sounds until the end of its track.
    open->EndAll([&](bool chosen, std::size_t /*key*/) {
      if (chosen)
        end = std::max(end, tick);
    });
  }

  std::uint32_t start = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t end = 0;
  std::size_t count = 0;

 private:
  const SmfExcerptTrack& track;
  std::vector<std::uint32_t>& tempoTicks;
  std::unique_ptr<SmfOpenNotes<bool>> open = std::make_unique<SmfOpenNotes<bool>>();
};

// The track whose tempo holds at tick, of the tempo ticks of each track: of tempos at one tick
// the one listed last, the last track's; none before the first tempo.
std::optional<std::size_t> TempoSetterAt(const std::vector<std::vector<std::uint32_t>>& tempoTicks,
                                         std::uint32_t tick) {
  std::optional<std::size_t> setter;
  std::uint32_t setAt = 0;
  for (std::size_t t = 0; t < tempoTicks.size(); ++t) {
    const auto after = std::upper_bound(tempoTicks[t].begin(), tempoTicks[t].end(), tick);
    if (after != tempoTicks[t].begin() && (!setter || *(after - 1) >= setAt)) {
      setter = t;
      setAt = *(after - 1);
    }
  }
  return setter;
}

// A track of the excerpt: its events at the excerpt's ticks, in order, each with its status.
class TrackWriter {
 public:
  TrackWriter(std::vector<std::uint8_t>& body, std::uint32_t startTick)
      : body(body), startTick(startTick) {}

  // An event at the file's tick: set-up before the start goes to tick 0.
  void Put(std::uint32_t tick, std::span<const std::uint8_t> event) {
    PutDelta(tick);
    body.insert(body.end(), event.begin(), event.end());
  }
  void Put(std::uint32_t tick, std::uint8_t status, std::span<const std::uint8_t> data) {
    PutDelta(tick);
    body.push_back(status);
    body.insert(body.end(), data.begin(), data.end());
  }
  void End(std::uint32_t tick) {
    constexpr std::uint8_t kEnd[] = {0xFF, kSmfMetaEndOfTrack, 0};
    Put(tick, kEnd);
  }

 private:
  // Events left out between two kept ones may leave a gap no delta time can span: the writer's
  // fillers bridge it.
  void PutDelta(std::uint32_t tick) {
    const std::uint32_t at = tick < startTick ? 0 : tick - startTick;
    std::uint8_t bytes[detail::kMaxDeltaPartLength];
    body.insert(body.end(), bytes, bytes + detail::WriteDeltaPart(bytes, at - now));
    now = at;
  }

  std::vector<std::uint8_t>& body;
  const std::uint32_t startTick;
  std::uint32_t now = 0;
};

// The second pass over a track the first found well formed: copies what the excerpt keeps.
class Copier {
 public:
  // Without earlyTempos the track's tempos up to the start are left out: all of them go to tick
  // 0, where a later track's would hold over the tempo of the file at the start.
  Copier(const SmfExcerptTrack& track, const SmfExcerpt& excerpt, bool earlyTempos,
         std::vector<std::uint8_t>& body)
      : track(track), excerpt(excerpt), earlyTempos(earlyTempos), out(body, excerpt.startTick) {}

  bool Next(const SmfScanPoint& /*point*/) { return true; }
  void Event(std::uint32_t tick, const SmfEvent& event) {
    const bool inTime = tick <= excerpt.endTick;
    if (event.IsMeta()) {
      if (event.metaType == kSmfMetaEndOfTrack)
        return EndNotes(tick);
      const std::uint8_t type = event.metaType;
      const bool kept = type == kSmfMetaTempo
                            ? earlyTempos || tick > excerpt.startTick
                            : type == kSmfMetaTimeSignature || type == kSmfMetaKeySignature ||
                                  type == kSmfMetaTrackName;
      if (kept && inTime)
        out.Put(tick, event.bytes);
    } else if (event.IsSysEx()) {
      if (track.sounds && inTime)
        out.Put(tick, event.bytes);
    } else if (event.IsNoteOn()) {
      const bool chosen = Chosen(track, tick);
      open->Push(event.Channel(), event.data[0], chosen);
      if (chosen)
        out.Put(tick, event.status, event.data);
    } else if (event.IsNoteOff()) {
      bool chosen = false;
      if (open->Pop(event.Channel(), event.data[0], chosen) && chosen)
        out.Put(tick, event.status, event.data);
    } else if (track.sounds && inTime && (event.Kind() != 0xA0 || tick >= excerpt.startTick)) {
      // Key pressure belongs to a note sounding then; the rest is the channel's state.
      out.Put(tick, event.status, event.data);
    }
  }
  void Finish() { out.End(excerpt.endTick); }

 private:
  // A chosen note still sounding ends with its track.
  void EndNotes(std::uint32_t tick) {
    open->EndAll([&](bool chosen, std::size_t key) {
      if (!chosen)
        return;
      const std::uint8_t noteOff[] = {static_cast<std::uint8_t>(0x80 | (key >> 7)),
                                      static_cast<std::uint8_t>(key & 0x7F), 0};
      out.Put(tick, noteOff);
    });
  }

  const SmfExcerptTrack& track;
  const SmfExcerpt& excerpt;
  const bool earlyTempos;
  TrackWriter out;
  std::unique_ptr<SmfOpenNotes<bool>> open = std::make_unique<SmfOpenNotes<bool>>();
};

}  // namespace

SmfError BuildSmfExcerpt(std::span<const std::uint8_t> bytes,
                         std::span<const SmfExcerptTrack> choice, SmfExcerpt& out) {
  out = SmfExcerpt{};
  SmfLayout layout;
  if (SmfError error = ReadSmfLayout(bytes, layout); !error.ok())
    return error;
  std::uint32_t start = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t end = 0;
  std::size_t count = 0;
  std::vector<std::vector<std::uint32_t>> tempoTicks(layout.tracks.size());
  for (std::size_t t = 0; t < layout.tracks.size(); ++t) {
    Finder finder(ChoiceOf(choice, t), tempoTicks[t]);
    if (SmfError error = ScanSmfTrack(bytes, layout.tracks[t], finder); !error.ok())
      return error;
    start = std::min(start, finder.start);
    end = std::max(end, finder.end);
    count += finder.count;
  }
  if (count == 0)
    return {};

  SmfExcerpt excerpt;
  excerpt.startTick = start;
  excerpt.endTick = end;
  excerpt.noteCount = count;
  std::vector<std::uint8_t>& midi = excerpt.midi;
  const auto header =
      SmfHeaderChunk(static_cast<std::uint16_t>(layout.tracks.size()), layout.ticksPerQuarter);
  midi.assign(header.begin(), header.end());
  const std::optional<std::size_t> tempoSetter = TempoSetterAt(tempoTicks, start);
  std::vector<std::uint8_t> body;
  for (std::size_t t = 0; t < layout.tracks.size(); ++t) {
    body.clear();
    Copier copier(ChoiceOf(choice, t), excerpt, !tempoSetter || t <= *tempoSetter, body);
    // The first pass found the track well formed.
    static_cast<void>(ScanSmfTrack(bytes, layout.tracks[t], copier));
    copier.Finish();
    const auto track = SmfTrackHeader(static_cast<std::uint32_t>(body.size()));
    midi.insert(midi.end(), track.begin(), track.end());
    midi.insert(midi.end(), body.begin(), body.end());
  }
  out = std::move(excerpt);
  return {};
}

}  // namespace tonwrit
