#include "audio/played_part.h"

#include <cstring>
#include <limits>

#include "midi/read/smf_scan.h"
#include "midi/smf_chunks.h"
#include "midi/vlq.h"

namespace tonwrit::audio {

namespace {

constexpr std::uint8_t kMetaSmpteOffset = 0x54;
constexpr std::uint8_t kMetaTimeSignature = 0x58;
constexpr std::uint8_t kMetaKeySignature = 0x59;

// How far past the excerpt's end the player is handed the music. The player times a tick from
// the last tempo change in whole milliseconds and a single-precision tick length, rounded to
// the nearest tick: with a tempo set only at the start, it reaches no tick after
// TickAt(to + 1 s) + 2 before the excerpt's last block, whatever the tempo.
constexpr double kSecondsPast = 1.0;
constexpr std::uint64_t kTicksPast = 3;

// Whether the player reads the file as the strict reader does, and so reads the same events
// in its part: a header of six bytes, the tracks back to back with nothing between them (it
// stops at a chunk whose name is not ASCII), and none of the events it refuses the whole file
// for; and no tempo change before end but at the start, after which its timing drifts from
// the exact one by up to a block of ticks.
struct Planner {
  std::uint64_t end;  // the candidate cut
  std::size_t notes = 0;
  std::size_t allNotes = 0;
  bool cuttable = true;

  void Event(std::uint32_t tick, const SmfEvent& event) {
    if (event.IsNoteOn()) {
      ++allNotes;
      if (tick < end)
        ++notes;
    } else if (event.status == 0xF7) {
      cuttable = false;  // the player takes no escaped system exclusive
    } else if (event.IsMeta()) {
      const std::size_t length = event.data.size();
      const std::uint8_t type = event.metaType;
      if ((type == kSmfMetaTempo && tick > 0 && tick < end) ||
          (type == kMetaSmpteOffset && length != 5) ||
          (type == kMetaTimeSignature && length != 4) || (type == kMetaKeySignature && length != 2))
        cuttable = false;
    }
  }
  static bool Next(const SmfScanPoint&) { return true; }
};

bool TracksBackToBack(std::span<const std::uint8_t> midi, const SmfLayout& layout) {
  std::size_t pos = kSmfHeaderChunkBytes;
  for (const SmfChunk& track : layout.tracks) {
    if (track.begin != pos + kSmfTrackHeaderBytes)
      return false;
    pos = track.end;
  }
  return pos == midi.size();
}

}  // namespace

PlayedPart PlanPlayedPart(std::span<const std::uint8_t> midi, const MidiTiming& timing,
                          const RenderOptions& options) {
  std::uint64_t end = std::numeric_limits<std::uint64_t>::max();
  if (options.toSeconds && !options.playEveryEvent) {
    // The player counts ticks in an int.
    const std::uint64_t last = timing.TickAt(*options.toSeconds + kSecondsPast);
    if (last < std::numeric_limits<std::int32_t>::max() - kTicksPast &&
        last + kTicksPast < timing.LastTick())
      end = last + kTicksPast;
  }
  Planner planner{end};
  SmfLayout layout;
  bool read = ReadSmfLayout(midi, layout).ok();
  for (std::size_t t = 0; read && t < layout.tracks.size(); ++t)
    read = ScanSmfTrack(midi, layout.tracks[t], planner).ok();
  PlayedPart part;
  if (read && planner.cuttable && end != std::numeric_limits<std::uint64_t>::max() &&
      TracksBackToBack(midi, layout)) {
    part.end = end;
    part.notes = planner.notes;
  } else {
    part.notes = planner.allNotes;
  }
  return part;
}

std::vector<std::uint8_t> CutPlayedPart(std::span<const std::uint8_t> midi, std::uint64_t end) {
  SmfLayout layout;
  if (!ReadSmfLayout(midi, layout).ok())
    return {midi.begin(), midi.end()};
  // The bytes of a track's events before end, and the tick of the last of them.
  struct Keeper {
    std::span<const std::uint8_t> file;
    std::uint64_t end;
    std::size_t kept;  // the end of the last event kept
    std::uint64_t lastTick = 0;
    bool cut = false;

    void Event(std::uint32_t tick, const SmfEvent& event) {
      if (tick >= end) {
        cut = true;
        return;
      }
      kept = static_cast<std::size_t>(event.bytes.data() + event.bytes.size() - file.data());
      lastTick = tick;
    }
    [[nodiscard]] bool Next(const SmfScanPoint&) const { return !cut; }
  };
  std::vector<std::uint8_t> out(midi.begin(), midi.begin() + kSmfHeaderChunkBytes);
  for (const SmfChunk& track : layout.tracks) {
    Keeper keeper{midi, end, track.begin};
    static_cast<void>(ScanSmfTrack(midi, track, keeper));
    if (!keeper.cut) {
      out.insert(out.end(),
                 midi.begin() + static_cast<std::ptrdiff_t>(track.begin) - kSmfTrackHeaderBytes,
                 midi.begin() + static_cast<std::ptrdiff_t>(track.end));
      continue;
    }
    // An event at end or later came after the last one kept, so the gap fits a delta time.
    const auto gap = static_cast<std::uint32_t>(end - keeper.lastTick);
    std::uint8_t tail[8];
    int length = VlqPut(tail, gap);
    for (const std::uint8_t byte : {std::uint8_t{0xFF}, kSmfMetaEndOfTrack, std::uint8_t{0}})
      tail[length++] = byte;
    const std::size_t body = keeper.kept - track.begin + static_cast<std::size_t>(length);
    const auto header = SmfTrackHeader(static_cast<std::uint32_t>(body));
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), midi.begin() + static_cast<std::ptrdiff_t>(track.begin),
               midi.begin() + static_cast<std::ptrdiff_t>(keeper.kept));
    out.insert(out.end(), tail, tail + length);
  }
  return out;
}

}  // namespace tonwrit::audio
