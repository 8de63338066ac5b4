#include "roll/roll_model.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

#include "common/mapped_file.h"

namespace tonwrit {

namespace {

constexpr double kDefaultMicrosPerQuarter = 500000.0;

// The one pass over a track: checkpoints, texts, tempo, the pitch summary.
class Indexer {
 public:
  Indexer(RollTrack& info, std::vector<SmfScanPoint>& checkpoints, std::vector<PitchMask>& finest,
          std::vector<SmfTempo>& tempos)
      : info(info),
        checkpoints(checkpoints),
        finest(finest),
        texts{info.name, info.lyrics, info.markers, tempos} {}

  bool Next(const SmfScanPoint& at) {
    if (events++ % RollModel::kCheckpointEvents == 0)
      checkpoints.push_back(at);
    return true;
  }
  void NoteOn(std::uint32_t tick, std::uint8_t channel, std::uint8_t pitch, std::uint8_t) {
    open.Push(channel, pitch, Sounding{tick, pitch});
    ++info.noteCount;
    lowest = std::min<int>(lowest, pitch);
    highest = std::max<int>(highest, pitch);
  }
  void NoteOff(std::uint32_t tick, std::uint8_t channel, std::uint8_t pitch) {
    Sounding note{};
    if (open.Pop(channel, pitch, note))
      Sounded(note, tick);
  }
  void Meta(std::uint32_t tick, std::uint8_t type, std::span<const std::uint8_t> data) {
    if (type != kSmfMetaEndOfTrack)
      return texts.Take(tick, type, data);
    open.EndAll([&](const Sounding& note) { Sounded(note, tick); });
    info.endTick = tick;
  }

  std::uint32_t longest = 0;
  int lowest = 128;
  int highest = -1;

 private:
  struct Sounding {
    std::uint32_t start;
    std::uint8_t pitch;
  };

  void Sounded(const Sounding& note, std::uint32_t end) {
    const std::uint32_t start = note.start;
    longest = std::max(longest, end - start);
    // A note of no length still shows where it starts.
    const std::uint32_t last = (end > start ? end - 1 : start) / RollModel::kBucketTicks;
    if (last >= finest.size())
      finest.resize(std::max<std::size_t>(last + 1, finest.size() * 2));
    for (std::uint32_t b = start / RollModel::kBucketTicks; b <= last; ++b)
      finest[b].Set(note.pitch);
  }

  RollTrack& info;
  std::vector<SmfScanPoint>& checkpoints;
  std::vector<PitchMask>& finest;
  SmfTrackTexts texts;
  SmfOpenNotes<Sounding> open;
  std::size_t events = 0;
};

// Decodes the notes of a stretch, from a checkpoint on, until every note begun before the
// stretch's end has ended.
class Decoder {
 public:
  Decoder(std::uint32_t to, std::vector<SmfNote>& out) : to(to), out(out) {}

  bool Next(const SmfScanPoint& at) const noexcept { return at.tick < to || pending > 0; }
  void NoteOn(std::uint32_t tick, std::uint8_t channel, std::uint8_t pitch, std::uint8_t velocity) {
    if (tick >= to)
      return;
    open.Push(channel, pitch, out.size());
    out.push_back({tick, 0, pitch, velocity, channel});
    ++pending;
  }
  void NoteOff(std::uint32_t tick, std::uint8_t channel, std::uint8_t pitch) {
    std::size_t index = 0;
    if (open.Pop(channel, pitch, index)) {
      out[index].length = tick - out[index].start;
      --pending;
    }
  }
  void Meta(std::uint32_t tick, std::uint8_t type, std::span<const std::uint8_t>) {
    if (type != kSmfMetaEndOfTrack)
      return;
    open.EndAll([&](std::size_t index) { out[index].length = tick - out[index].start; });
    pending = 0;
  }

 private:
  std::uint32_t to;
  std::vector<SmfNote>& out;
  SmfOpenNotes<std::size_t> open;
  std::size_t pending = 0;
};

void BuildLevels(std::vector<std::vector<PitchMask>>& levels) {
  while (levels.back().size() > 1) {
    const std::vector<PitchMask>& below = levels.back();
    std::vector<PitchMask> above((below.size() + 1) / 2);
    for (std::size_t i = 0; i < below.size(); ++i)
      above[i / 2] |= below[i];
    levels.push_back(std::move(above));
  }
}

}  // namespace

SmfError RollModel::IndexFile(std::string_view path) {
  std::string reason;
  std::shared_ptr<const MappedFile> file = MappedFile::Open(path, &reason);
  if (file == nullptr)
    return {"file", 0, "cannot read " + std::string(path) + " (" + reason + ")"};
  const std::span<const std::uint8_t> fileBytes = file->Bytes();
  return Index(std::move(file), fileBytes);
}

SmfError RollModel::Index(std::shared_ptr<const void> newOwner,
                          std::span<const std::uint8_t> newBytes) {
  *this = RollModel();
  SmfLayout layout;
  if (SmfError error = ReadSmfLayout(newBytes, layout); !error.ok())
    return error;
  bytes = newBytes;
  tracks.resize(layout.tracks.size());
  for (std::size_t t = 0; t < tracks.size(); ++t)
    tracks[t].chunk = std::move(layout.tracks[t]);

  // Tracks are independent: one pass each, spread over the cores.
  std::vector<SmfError> errors(tracks.size());
  const std::size_t workers =
      std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, tracks.size());
  {
    std::vector<std::jthread> pool;
    for (std::size_t w = 1; w < workers; ++w) {
      pool.emplace_back([&, w] {
        for (std::size_t t = w; t < tracks.size(); t += workers)
          errors[t] = IndexTrack(tracks[t]);
      });
    }
    for (std::size_t t = 0; t < tracks.size(); t += workers)
      errors[t] = IndexTrack(tracks[t]);
  }
  for (const SmfError& error : errors) {
    if (!error.ok()) {
      *this = RollModel();
      return error;
    }
  }

  owner = std::move(newOwner);
  ticksPerQuarter = layout.ticksPerQuarter;
  std::vector<SmfTempo> tempos;
  for (TrackIndex& track : tracks) {
    endTick = std::max(endTick, track.info.endTick);
    lowest = std::min(lowest, track.lowest);
    highest = std::max(highest, track.highest);
    tempos.insert(tempos.end(), track.tempos.begin(), track.tempos.end());
    track.tempos = {};
  }
  std::stable_sort(tempos.begin(), tempos.end(),
                   [](const SmfTempo& a, const SmfTempo& b) { return a.tick < b.tick; });
  const double perQuarter = ticksPerQuarter;
  tempo.push_back({0, 0.0, kDefaultMicrosPerQuarter / 1e6 / perQuarter});
  for (const SmfTempo& change : tempos) {
    const TempoPoint& before = tempo.back();
    const double seconds =
        before.seconds + static_cast<double>(change.tick - before.tick) * before.secondsPerTick;
    const double secondsPerTick = static_cast<double>(change.microsPerQuarter) / 1e6 / perQuarter;
    if (change.tick == before.tick)
      tempo.back() = {change.tick, seconds, secondsPerTick};
    else
      tempo.push_back({change.tick, seconds, secondsPerTick});
  }
  return {};
}

SmfError RollModel::IndexTrack(TrackIndex& track) const {
  std::vector<PitchMask>& finest = track.levels.emplace_back();
  // The open-note lists are large: keep the indexer off the stack.
  auto indexer = std::make_unique<Indexer>(track.info, track.checkpoints, finest, track.tempos);
  if (SmfError error = ScanSmfTrack(bytes, track.chunk, *indexer); !error.ok())
    return error;
  track.longestNote = indexer->longest;
  track.lowest = indexer->lowest;
  track.highest = indexer->highest;
  finest.resize(track.info.endTick / kBucketTicks + 1);
  finest.shrink_to_fit();
  BuildLevels(track.levels);
  return {};
}

std::size_t RollModel::NoteCount() const noexcept {
  std::size_t count = 0;
  for (const TrackIndex& track : tracks)
    count += track.info.noteCount;
  return count;
}

void RollModel::NotesIn(std::size_t track, std::uint32_t from, std::uint32_t to,
                        std::vector<SmfNote>& out) const {
  out.clear();
  const TrackIndex& index = tracks[track];
  if (to <= from || index.checkpoints.empty())
    return;
  // A note sounding at from began at most the longest note's length before it.
  const std::uint32_t earliest = from > index.longestNote ? from - index.longestNote : 0;
  const auto after = std::upper_bound(
      index.checkpoints.begin(), index.checkpoints.end(), earliest,
      [](std::uint32_t tick, const SmfScanPoint& point) { return tick < point.tick; });
  const SmfScanPoint start = after == index.checkpoints.begin() ? SmfScanPoint{} : *(after - 1);
  auto decoder = std::make_unique<Decoder>(to, out);
  // The file was read whole once already: a walk over it finds no fault.
  static_cast<void>(ScanSmfTrack(bytes, index.chunk, *decoder, start));
  std::erase_if(out, [from](const SmfNote& note) {
    return std::uint64_t{note.start} + std::max<std::uint32_t>(note.length, 1) <= from;
  });
}

PitchMask RollModel::PitchesIn(std::size_t track, std::uint32_t from, std::uint32_t to) const {
  PitchMask mask;
  const std::vector<std::vector<PitchMask>>& levels = tracks[track].levels;
  if (to <= from || levels.empty())
    return mask;
  std::uint64_t first = from / kBucketTicks;
  std::uint64_t last = (to - 1) / kBucketTicks;  // inclusive
  // Climb while whole pairs are covered, so that any stretch costs a few masks per level.
  for (const std::vector<PitchMask>& level : levels) {
    last = std::min<std::uint64_t>(last, level.size() - 1);
    if (first > last)
      break;
    if (last - first < 4) {
      for (std::uint64_t b = first; b <= last; ++b)
        mask |= level[b];
      break;
    }
    if (first % 2 == 1)
      mask |= level[first++];
    if (last % 2 == 0)
      mask |= level[last--];
    first /= 2;
    last /= 2;
  }
  return mask;
}

double RollModel::SecondsAt(std::uint32_t tick) const {
  if (tempo.empty())
    return tick * kDefaultMicrosPerQuarter / 1e6 / ticksPerQuarter;
  const auto after =
      std::upper_bound(tempo.begin(), tempo.end(), tick,
                       [](std::uint32_t t, const TempoPoint& point) { return t < point.tick; });
  const TempoPoint& point = *(after - 1);
  return point.seconds + static_cast<double>(tick - point.tick) * point.secondsPerTick;
}

std::uint32_t RollModel::TickAt(double seconds) const {
  if (seconds <= 0 || tempo.empty())
    return 0;
  const auto after =
      std::upper_bound(tempo.begin(), tempo.end(), seconds,
                       [](double s, const TempoPoint& point) { return s < point.seconds; });
  const TempoPoint& point = *(after - 1);
  const double tick =
      static_cast<double>(point.tick) + (seconds - point.seconds) / point.secondsPerTick;
  return tick >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(std::floor(tick));
}

std::size_t RollModel::MemoryBytes() const noexcept {
  std::size_t total = sizeof(*this) + tempo.capacity() * sizeof(TempoPoint);
  for (const TrackIndex& track : tracks) {
    total += sizeof(TrackIndex) + track.checkpoints.capacity() * sizeof(SmfScanPoint);
    for (const SmfText& text : track.info.lyrics)
      total += sizeof(SmfText) + text.text.capacity();
    for (const SmfText& text : track.info.markers)
      total += sizeof(SmfText) + text.text.capacity();
    for (const std::vector<PitchMask>& level : track.levels)
      total += level.capacity() * sizeof(PitchMask);
  }
  return total;
}

}  // namespace tonwrit
