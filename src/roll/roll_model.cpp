#include "roll/roll_model.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tonwrit {

namespace {

constexpr double kDefaultMicrosPerQuarter = 500000.0;

}  // namespace

RollModel::RollModel(SmfContent content)
    : ticksPerQuarter(content.ticksPerQuarter == 0 ? std::uint16_t{192} : content.ticksPerQuarter),
      endTick(content.EndTick()) {
  tracks.reserve(content.tracks.size());
  for (SmfTrack& smf : content.tracks) {
    TrackIndex& track = tracks.emplace_back();
    track.smf = std::move(smf);
    for (const SmfNote& note : track.smf.notes)
      track.longestNote = std::max(track.longestNote, note.length);
    BuildSummary(track);
  }

  const double perQuarter = static_cast<double>(ticksPerQuarter);
  tempo.push_back({0, 0.0, kDefaultMicrosPerQuarter / 1e6 / perQuarter});
  for (const SmfTempo& change : content.tempos) {
    const TempoPoint& before = tempo.back();
    const double seconds =
        before.seconds + static_cast<double>(change.tick - before.tick) * before.secondsPerTick;
    const double secondsPerTick = static_cast<double>(change.microsPerQuarter) / 1e6 / perQuarter;
    if (change.tick == before.tick)
      tempo.back() = {change.tick, seconds, secondsPerTick};
    else
      tempo.push_back({change.tick, seconds, secondsPerTick});
  }
}

void RollModel::BuildSummary(TrackIndex& track) const {
  const std::size_t buckets = endTick / kBucketTicks + 1;
  std::vector<PitchMask>& finest = track.levels.emplace_back(buckets);
  for (const SmfNote& note : track.smf.notes) {
    // A note of no length still shows where it starts.
    const std::uint32_t last = note.start + (note.length > 0 ? note.length - 1 : 0);
    for (std::uint32_t b = note.start / kBucketTicks; b <= last / kBucketTicks; ++b)
      finest[b].Set(note.pitch);
  }
  while (track.levels.back().size() > 1) {
    const std::vector<PitchMask>& below = track.levels.back();
    std::vector<PitchMask> above((below.size() + 1) / 2);
    for (std::size_t i = 0; i < below.size(); ++i)
      above[i / 2] |= below[i];
    track.levels.push_back(std::move(above));
  }
}

std::size_t RollModel::NoteCount() const noexcept {
  std::size_t count = 0;
  for (const TrackIndex& track : tracks)
    count += track.smf.notes.size();
  return count;
}

std::span<const SmfNote> RollModel::NotesIn(std::size_t track, std::uint32_t from,
                                            std::uint32_t to) const {
  const TrackIndex& index = tracks[track];
  const std::vector<SmfNote>& notes = index.smf.notes;
  const auto byStart = [](const SmfNote& note, std::uint32_t tick) { return note.start < tick; };
  // A note sounding at from started at most the longest note's length before it.
  const std::uint32_t earliest = from > index.longestNote ? from - index.longestNote : 0;
  const auto first = std::lower_bound(notes.begin(), notes.end(), earliest, byStart);
  const auto last = std::lower_bound(first, notes.end(), to, byStart);
  return {first, last};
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
  const auto after =
      std::upper_bound(tempo.begin(), tempo.end(), tick,
                       [](std::uint32_t t, const TempoPoint& point) { return t < point.tick; });
  const TempoPoint& point = *(after - 1);
  return point.seconds + static_cast<double>(tick - point.tick) * point.secondsPerTick;
}

std::uint32_t RollModel::TickAt(double seconds) const {
  if (seconds <= 0)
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
  std::size_t bytes = sizeof(*this) + tempo.capacity() * sizeof(TempoPoint);
  for (const TrackIndex& track : tracks) {
    bytes += sizeof(TrackIndex) + track.smf.notes.capacity() * sizeof(SmfNote);
    for (const SmfText& text : track.smf.lyrics)
      bytes += sizeof(SmfText) + text.text.capacity();
    for (const SmfText& text : track.smf.markers)
      bytes += sizeof(SmfText) + text.text.capacity();
    for (const std::vector<PitchMask>& level : track.levels)
      bytes += level.capacity() * sizeof(PitchMask);
  }
  return bytes;
}

}  // namespace tonwrit
