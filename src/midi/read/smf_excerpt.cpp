#include "midi/read/smf_excerpt.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "midi/read/smf_scan.h"
#include "midi/vlq.h"

namespace tonwrit {

namespace {

constexpr std::uint8_t kSmfMetaText = 0x01;
constexpr std::uint8_t kSmfMetaTimeSignature = 0x58;
constexpr std::uint8_t kSmfMetaKeySignature = 0x59;

const SmfExcerptTrack kWholeTrack{};

const SmfExcerptTrack& ChoiceOf(std::span<const SmfExcerptTrack> choice, std::size_t track) {
  return track < choice.size() ? choice[track] : kWholeTrack;
}

bool Chosen(const SmfExcerptTrack& track, std::uint32_t tick) {
  return track.sounds && track.notes && track.notes->Holds(tick);
}

// The first pass: where the chosen notes start and end. A note-off ends the earliest sounding
// note of its key, as the roll pairs them; the second pass pairs them the same way.
class Finder {
 public:
  explicit Finder(const SmfExcerptTrack& track) : track(track) {}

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
  std::unique_ptr<SmfOpenNotes<bool>> open = std::make_unique<SmfOpenNotes<bool>>();
};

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
  void PutDelta(std::uint32_t tick) {
    const std::uint32_t at = tick < startTick ? 0 : tick - startTick;
    std::uint32_t delta = at - now;
    now = at;
    // Events left out between two kept ones may leave a gap no delta time can span: empty text
    // events bridge it.
    constexpr std::uint8_t kFiller[] = {0xFF, kSmfMetaText, 0};
    while (delta > kVlqMax) {
      PutVlq(kVlqMax);
      body.insert(body.end(), std::begin(kFiller), std::end(kFiller));
      delta -= kVlqMax;
    }
    PutVlq(delta);
  }
  void PutVlq(std::uint32_t value) {
    std::uint8_t bytes[4];
    const int length = VlqPut(bytes, value);
    body.insert(body.end(), bytes, bytes + length);
  }

  std::vector<std::uint8_t>& body;
  const std::uint32_t startTick;
  std::uint32_t now = 0;
};

std::uint32_t ReadVlq(std::span<const std::uint8_t> file, std::size_t& pos) {
  std::uint32_t value = 0;
  std::uint8_t byte = 0;
  do {
    byte = file[pos++];
    value = (value << 7) | (byte & 0x7Fu);
  } while ((byte & 0x80) != 0);
  return value;
}

// The second pass over a track the first found well formed: copies what the excerpt keeps.
void CopyTrack(std::span<const std::uint8_t> file, const SmfChunk& chunk,
               const SmfExcerptTrack& track, const SmfExcerpt& excerpt,
               std::vector<std::uint8_t>& body) {
  TrackWriter out(body, excerpt.startTick);
  auto open = std::make_unique<SmfOpenNotes<bool>>();
  std::size_t pos = chunk.begin;
  std::uint32_t tick = 0;
  std::uint8_t runningStatus = 0;
  while (pos < chunk.end) {
    tick += ReadVlq(file, pos);
    const bool inTime = tick <= excerpt.endTick;
    const std::size_t eventAt = pos;
    if (file[pos] >= 0x80)
      ++pos;
    const std::uint8_t status = pos > eventAt ? file[eventAt] : runningStatus;
    if (status == 0xFF) {
      runningStatus = 0;
      const std::uint8_t type = file[pos++];
      const std::uint32_t length = ReadVlq(file, pos);
      pos += length;
      if (type == kSmfMetaEndOfTrack) {
        open->EndAll([&](bool chosen, std::size_t key) {
          if (!chosen)
            return;
          const std::uint8_t noteOff[] = {static_cast<std::uint8_t>(0x80 | (key >> 7)),
                                          static_cast<std::uint8_t>(key & 0x7F), 0};
          out.Put(tick, noteOff);
        });
        break;
      }
      const bool kept = type == kSmfMetaTempo || type == kSmfMetaTimeSignature ||
                        type == kSmfMetaKeySignature || type == kSmfMetaTrackName;
      if (kept && inTime)
        out.Put(tick, file.subspan(eventAt, pos - eventAt));
      continue;
    }
    if (status == 0xF0 || status == 0xF7) {
      runningStatus = 0;
      const std::uint32_t length = ReadVlq(file, pos);
      pos += length;
      if (track.sounds && inTime)
        out.Put(tick, file.subspan(eventAt, pos - eventAt));
      continue;
    }
    runningStatus = status;
    const int high = status & 0xF0;
    const std::size_t dataBytes = high == 0xC0 || high == 0xD0 ? 1 : 2;
    const std::span<const std::uint8_t> data = file.subspan(pos, dataBytes);
    pos += dataBytes;
    const auto channel = static_cast<std::uint8_t>(status & 0x0F);
    if (high == 0x90 && data[1] > 0) {
      const bool chosen = Chosen(track, tick);
      open->Push(channel, data[0], chosen);
      if (chosen)
        out.Put(tick, status, data);
    } else if (high == 0x80 || high == 0x90) {
      bool chosen = false;
      if (open->Pop(channel, data[0], chosen) && chosen)
        out.Put(tick, status, data);
    } else if (track.sounds && inTime && (high != 0xA0 || tick >= excerpt.startTick)) {
      // Key pressure belongs to a note sounding then; the rest is the channel's state.
      out.Put(tick, status, data);
    }
  }
  out.End(excerpt.endTick);
}

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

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
  for (std::size_t t = 0; t < layout.tracks.size(); ++t) {
    Finder finder(ChoiceOf(choice, t));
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
  midi = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
  PutBigEndian(midi, static_cast<std::uint32_t>(layout.tracks.size()), 2);
  PutBigEndian(midi, layout.ticksPerQuarter, 2);
  std::vector<std::uint8_t> body;
  for (std::size_t t = 0; t < layout.tracks.size(); ++t) {
    body.clear();
    CopyTrack(bytes, layout.tracks[t], ChoiceOf(choice, t), excerpt, body);
    midi.insert(midi.end(), {'M', 'T', 'r', 'k'});
    PutBigEndian(midi, static_cast<std::uint32_t>(body.size()), 4);
    midi.insert(midi.end(), body.begin(), body.end());
  }
  out = std::move(excerpt);
  return {};
}

}  // namespace tonwrit
