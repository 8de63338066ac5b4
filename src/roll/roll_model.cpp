#include "roll/roll_model.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <utility>

#include <oneapi/tbb/parallel_for.h>

#include "common/io/file_bytes.h"

namespace tonwrit {

namespace {

constexpr std::size_t kPitches = 128;
constexpr std::uint8_t kInstrumentName = 0x04;
constexpr std::uint8_t kTimeSignature = 0x58;

// The last tick a note shows on: a note of no length still shows where it starts.
std::uint32_t LastTick(const SmfNote& note) noexcept {
  return note.start + (note.length > 0 ? note.length - 1 : 0);
}

// A track's summary: buckets finer than usual while it takes at most an eighth of a byte per byte
// of the track, coarser ones only where the usual would take more than four.
PitchSummary SummaryFor(const SmfChunk& chunk) {
  const std::size_t bytes = chunk.end - chunk.begin;
  return PitchSummary(bytes / 256, 1 + bytes / 8);
}

}  // namespace

// The one pass over a track: checkpoints with the keys sounding there, the long notes, texts,
// tempo and the pitch summary.
class RollModel::Indexer {
 public:
  Indexer(TrackIndex& track, const std::stop_token& stop)
      : track(track),
        stop(stop),
        texts{track.info.name, track.info.lyrics, track.info.markers, track.tempos} {}

  bool Next(const SmfScanPoint& at) {
    if (events == nextCheckpoint) {
      if (stop.stop_requested()) {
        stopped = true;
        return false;
      }
      const auto first = static_cast<std::uint32_t>(track.sounding.size());
      for (const std::uint16_t key : active)
        track.sounding.push_back({key, static_cast<std::uint32_t>(open.Sounding(key))});
      track.checkpoints.push_back({at, serial, first});
      stretch = static_cast<std::uint32_t>(track.checkpoints.size() - 1);
      nextCheckpoint = events + std::max(kCheckpointEvents, active.size());
    }
    ++events;
    return true;
  }
  void NoteOn(std::uint32_t tick, std::uint8_t channel, std::uint8_t pitch, std::uint8_t velocity) {
    const std::size_t key = SmfOpenNotes<Open>::Key(channel, pitch);
    if (open.Sounding(key) == 0) {
      place[key] = static_cast<std::uint16_t>(active.size());
      active.push_back(static_cast<std::uint16_t>(key));
    }
    if (track.info.channel < 0)
      track.info.channel = channel;
    open.Push(channel, pitch, Open{serial++, tick, stretch, velocity});
    track.lowest = std::min<int>(track.lowest, pitch);
    track.highest = std::max<int>(track.highest, pitch);
  }
  void NoteOff(std::uint32_t tick, std::uint8_t channel, std::uint8_t pitch) {
    Open note{};
    if (!open.Pop(channel, pitch, note))
      return;
    Ended(note, channel, pitch, tick);
    if (const std::size_t key = SmfOpenNotes<Open>::Key(channel, pitch); open.Sounding(key) == 0) {
      // Its place goes to the last key sounding.
      active[place[key]] = active.back();
      place[active.back()] = place[key];
      active.pop_back();
    }
  }
  void Program(std::uint32_t /*tick*/, std::uint8_t /*channel*/, std::uint8_t program) {
    if (track.info.program < 0)
      track.info.program = program;
  }
  void Meta(std::uint32_t tick, std::uint8_t type, std::span<const std::uint8_t> data) {
    if (type == kInstrumentName && !instrumentNamed) {
      track.info.instrument.assign(reinterpret_cast<const char*>(data.data()), data.size());
      instrumentNamed = true;
    } else if (type == kTimeSignature && data.size() >= 2) {
      track.meters.push_back({tick, data[0], data[1]});
    }
    if (type != kSmfMetaEndOfTrack)
      return texts.Take(tick, type, data);
    open.EndAll([&](const Open& note, std::size_t key) {
      Ended(note, static_cast<std::uint8_t>(key / 128), static_cast<std::uint8_t>(key % 128), tick);
    });
    track.info.endTick = tick;
  }

  [[nodiscard]] bool Stopped() const noexcept { return stopped; }
  [[nodiscard]] std::uint32_t Notes() const noexcept { return serial; }
  [[nodiscard]] std::size_t Events() const noexcept { return events; }

 private:
  // A note sounding while the pass goes on.
  struct Open {
    std::uint32_t serial;
    std::uint32_t start;
    std::uint32_t stretch;  // the checkpoints before its note-on, less one
    std::uint8_t velocity;
  };

  void Ended(const Open& note, std::uint8_t channel, std::uint8_t pitch, std::uint32_t end) {
    const SmfNote ended{note.start, end - note.start, pitch, note.velocity, channel};
    track.summary.Add(ended.start, LastTick(ended), pitch);
    track.firstSound = std::min(track.firstSound, ended.start);
    track.lastSound = std::max(track.lastSound, LastTick(ended));
    // A lookup starts one stretch before what it shows: a note that lasts beyond the next
    // checkpoint would not be found that way.
    if (stretch > note.stretch + 1)
      track.longNotes.push_back({note.serial, ended});
  }

  TrackIndex& track;
  const std::stop_token& stop;
  SmfTrackTexts texts;
  SmfOpenNotes<Open> open;
  // The keys with notes sounding, for the checkpoints, in any order; place[key] is a sounding
  // key's place among them.
  std::vector<std::uint16_t> active;
  std::array<std::uint16_t, SmfOpenNotes<Open>::kKeys> place{};
  std::size_t events = 0;
  std::size_t nextCheckpoint = 0;
  std::uint32_t stretch = 0;
  std::uint32_t serial = 0;
  bool stopped = false;
  bool instrumentNamed = false;
};

// Decodes the notes of a stretch of time from a checkpoint on, until every note it found has
// ended. The notes sounding at the checkpoint are not its own: the first note-offs of their keys
// end them. Long notes come from their list, with their lengths, as their note-ons pass.
class RollModel::Decoder {
 public:
  Decoder(std::uint32_t to, std::uint32_t serial, std::span<const LongNote> longNotes,
          std::vector<SmfNote>& out)
      : to(to), serial(serial), longNotes(longNotes), out(out), stamp(NextStamp()) {
    entries.clear();
    touched.clear();
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  ~Decoder() {
    // A walk over a great many notes leaves no great memory behind.
    if (entries.capacity() > kKeptEntries)
      std::vector<Entry>().swap(entries);
  }

  void Foreign(std::size_t key, std::uint32_t count) { State(key).foreign = count; }

  bool Next(const SmfScanPoint& at) const noexcept { return at.tick < to || pending > 0; }
  void NoteOn(std::uint32_t tick, std::uint8_t channel, std::uint8_t pitch, std::uint8_t velocity) {
    const bool isLong = nextLong < longNotes.size() && longNotes[nextLong].serial == serial;
    ++serial;
    if (tick >= to) {
      // Later in its key's queue than every note found: it ends none of them.
      nextLong += isLong ? 1 : 0;
      return;
    }
    const std::size_t key = SmfOpenNotes<int>::Key(channel, pitch);
    if (isLong) {
      out.push_back(longNotes[nextLong++].note);
      Push(key, kForeign);
      return;
    }
    Push(key, static_cast<std::uint32_t>(out.size()));
    out.push_back({tick, 0, pitch, velocity, channel});
    ++pending;
  }
  void NoteOff(std::uint32_t tick, std::uint8_t channel, std::uint8_t pitch) {
    KeyState& state = keys[SmfOpenNotes<int>::Key(channel, pitch)];
    if (state.stamp != stamp)
      return;  // nothing sounds there
    if (state.foreign > 0) {
      --state.foreign;
      return;
    }
    const std::uint32_t first = state.head;
    if (first == kNone)
      return;
    Entry& entry = entries[first];
    if (entry.note == kForeign && --entry.foreign > 0)
      return;
    state.head = entry.next;
    if (state.head == kNone)
      state.tail = kNone;
    if (entry.note != kForeign) {
      out[entry.note].length = tick - out[entry.note].start;
      --pending;
    }
  }
  void Meta(std::uint32_t tick, std::uint8_t type, std::span<const std::uint8_t> /*data*/) {
    if (type != kSmfMetaEndOfTrack)
      return;
    for (const std::size_t key : touched) {
      for (std::uint32_t e = keys[key].head; e != kNone; e = entries[e].next) {
        if (entries[e].note != kForeign)
          out[entries[e].note].length = tick - out[entries[e].note].start;
      }
    }
    pending = 0;
  }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  static constexpr std::uint32_t kForeign = 0xFFFFFFFFu;
  // In a key's queue: a note found (its place in out), or a run of notes that are not (long
  // notes, whose lengths their list gives) that follow one another in the queue.
  struct Entry {
    std::uint32_t next;
    std::uint32_t note;     // kForeign for a run
    std::uint32_t foreign;  // the notes of a run
  };

  // A key's queue and the note-offs it still owes to notes that are not the decoder's; valid
  // only when stamped with the decoding's number. Kept from one decoding to the next on each
  // thread, so that a decoding costs what its keys take, not what all 2,048 would (a file of
  // thousands of short tracks is drawn track by track).
  struct KeyState {
    std::uint32_t stamp;
    std::uint32_t head;
    std::uint32_t tail;
    std::uint32_t foreign;
  };
  using KeyStates = std::array<KeyState, SmfOpenNotes<int>::kKeys>;
  static thread_local inline KeyStates keys{};
  static thread_local inline std::uint32_t lastStamp = 0;

  static std::uint32_t NextStamp() noexcept {
    if (++lastStamp == 0) {
      // Every number has been used: no key's state may look like the new decoding's.
      keys.fill({});
      lastStamp = 1;
    }
    return lastStamp;
  }
  KeyState& State(std::size_t key) {
    KeyState& state = keys[key];
    if (state.stamp != stamp) {
      touched.push_back(static_cast<std::uint16_t>(key));
      state = {stamp, kNone, kNone, 0};
    }
    return state;
  }

  void Push(std::size_t key, std::uint32_t note) {
    KeyState& state = State(key);
    if (note == kForeign && state.tail != kNone && entries[state.tail].note == kForeign) {
      ++entries[state.tail].foreign;
      return;
    }
    const auto e = static_cast<std::uint32_t>(entries.size());
    entries.push_back({kNone, note, note == kForeign ? 1u : 0u});
    if (state.tail == kNone)
      state.head = e;
    else
      entries[state.tail].next = e;
    state.tail = e;
  }

  std::uint32_t to;
  std::uint32_t serial;
  std::span<const LongNote> longNotes;
  std::size_t nextLong = 0;
  std::vector<SmfNote>& out;
  std::size_t pending = 0;
  std::uint32_t stamp;  // this decoding's number
  // The thread's queues and the keys stamped with this decoding's number: one decoding at a
  // time on a thread, none of them allocating once the thread has decoded before.
  static constexpr std::size_t kKeptEntries = std::size_t{1} << 16;
  static thread_local inline std::vector<Entry> entries;
  static thread_local inline std::vector<std::uint16_t> touched;
};

SmfError RollModel::IndexFile(std::string_view path, std::stop_token stop) {
  *this = RollModel();
  auto file = std::make_shared<FileBytes>();
  std::string reason;
  const FileRead read = ReadFileBytes(path, *file, reason, stop);
  if (read == FileRead::kStopped)
    return {"file", 0, std::string(kStopped)};
  if (read != FileRead::kRead)
    return {"file", 0, "cannot read " + std::string(path) + " (" + reason + ")"};
  const std::span<const std::uint8_t> fileBytes = file->Bytes();
  return Index(std::move(file), fileBytes, std::move(stop));
}

SmfError RollModel::Index(std::shared_ptr<const void> newOwner,
                          std::span<const std::uint8_t> newBytes, std::stop_token stop) {
  *this = RollModel();
  SmfLayout layout;
  if (SmfError error = ReadSmfLayout(newBytes, layout); !error.ok())
    return error;
  bytes = newBytes;
  tracks.resize(layout.tracks.size());
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    tracks[t].chunk = std::move(layout.tracks[t]);
    tracks[t].summary = SummaryFor(tracks[t].chunk);
  }

  // Tracks are independent: one pass each, spread over the cores. What a pass throws stays in
  // its task as that track's error; only a thread oneTBB cannot start leaves Index (its caller
  // reports that as memory running out).
  std::vector<SmfError> errors(tracks.size());
  const auto indexOne = [&](std::size_t t) noexcept {
    try {
      errors[t] = IndexTrack(tracks[t], stop);
    } catch (const std::bad_alloc&) {
      errors[t] = {tracks[t].chunk.name, 0, std::string(kNoMemory)};
    } catch (const std::exception& error) {
      errors[t] = {tracks[t].chunk.name, 0, error.what()};
    }
  };
  tbb::parallel_for(std::size_t{0}, tracks.size(), indexOne);
  if (stop.stop_requested()) {
    *this = RollModel();
    return {"file", 0, std::string(kStopped)};
  }
  for (const SmfError& error : errors) {
    if (!error.ok()) {
      *this = RollModel();
      return error;
    }
  }

  owner = std::move(newOwner);
  std::vector<SmfTempo> tempos;
  std::vector<SmfMeter> meters;
  for (TrackIndex& track : tracks) {
    meters.insert(meters.end(), track.meters.begin(), track.meters.end());
    track.meters = {};
    endTick = std::max(endTick, track.info.endTick);
    lowest = std::min(lowest, track.lowest);
    highest = std::max(highest, track.highest);
    tempos.insert(tempos.end(), track.tempos.begin(), track.tempos.end());
    track.tempos = {};
  }
  tempo = TempoMap(layout.ticksPerQuarter, tempos);
  meter = MeterMap(layout.ticksPerQuarter, meters);
  return {};
}

SmfError RollModel::IndexTrack(TrackIndex& track, const std::stop_token& stop) const {
  // The open-note queues are large: keep the indexer off the stack.
  auto indexer = std::make_unique<Indexer>(track, stop);
  if (SmfError error = ScanSmfTrack(bytes, track.chunk, *indexer); !error.ok())
    return error;
  if (indexer->Stopped())
    return {"file", 0, std::string(kStopped)};
  track.info.noteCount = indexer->Notes();
  track.info.eventCount = indexer->Events();
  track.info.longNoteCount = track.longNotes.size();
  // Long notes were listed as they ended: often, but not always, as they began.
  const auto bySerial = [](const LongNote& a, const LongNote& b) { return a.serial < b.serial; };
  if (!std::is_sorted(track.longNotes.begin(), track.longNotes.end(), bySerial))
    std::sort(track.longNotes.begin(), track.longNotes.end(), bySerial);
  track.checkpoints.shrink_to_fit();
  track.sounding.shrink_to_fit();
  track.longNotes.shrink_to_fit();
  IndexLongNotes(track);
  track.summary.Finish(track.info.endTick);
  return {};
}

void RollModel::IndexLongNotes(TrackIndex& track) {
  const std::vector<LongNote>& longNotes = track.longNotes;
  std::vector<std::uint32_t> last(longNotes.size());
  for (std::size_t i = 0; i < longNotes.size(); ++i)
    last[i] = LastTick(longNotes[i].note);
  if (longNotes.empty()) {
    track.longLast = GroupMaxTree(std::move(last));
    return;
  }
  // Counted by pitch, then placed in note-on order within each pitch.
  track.pitchStart.assign(kPitches + 1, 0);
  for (const LongNote& note : longNotes)
    ++track.pitchStart[note.note.pitch + 1];
  for (std::size_t pitch = 0; pitch < kPitches; ++pitch)
    track.pitchStart[pitch + 1] += track.pitchStart[pitch];
  std::vector<std::uint32_t> placed(track.pitchStart.begin(), track.pitchStart.end() - 1);
  track.byPitch.resize(longNotes.size());
  std::vector<std::uint32_t> pitchLast(longNotes.size());
  for (std::size_t i = 0; i < longNotes.size(); ++i) {
    const std::uint32_t at = placed[longNotes[i].note.pitch]++;
    track.byPitch[at] = static_cast<std::uint32_t>(i);
    pitchLast[at] = last[i];
  }
  track.longLast = GroupMaxTree(std::move(last));
  track.pitchLast = GroupMaxTree(std::move(pitchLast));
}

std::size_t RollModel::NoteCount() const noexcept {
  std::size_t count = 0;
  for (const TrackIndex& track : tracks)
    count += track.info.noteCount;
  return count;
}

template <class Longs>
void RollModel::Collect(std::size_t track, std::uint32_t from, std::uint32_t to,
                        std::vector<SmfNote>& out, Longs longs) const {
  out.clear();
  const TrackIndex& index = tracks[track];
  if (to <= from || index.checkpoints.empty())
    return;
  // The stretch that holds the first event at or after from (every event before its
  // checkpoint is earlier than from, however many share a tick), and the one before it: a
  // short note sounding at from began in one of the two.
  const auto after = std::lower_bound(
      index.checkpoints.begin(), index.checkpoints.end(), from,
      [](const Checkpoint& point, std::uint32_t tick) { return point.at.tick < tick; });
  const std::size_t holding = std::max<std::ptrdiff_t>(after - index.checkpoints.begin() - 1, 0);
  const std::size_t first = holding > 0 ? holding - 1 : 0;
  const Checkpoint& start = index.checkpoints[first];

  // Long notes begun before the checkpoint that still sound, then what the walk finds.
  const auto firstLong = static_cast<std::size_t>(
      std::lower_bound(
          index.longNotes.begin(), index.longNotes.end(), start.serial,
          [](const LongNote& note, std::uint32_t serial) { return note.serial < serial; }) -
      index.longNotes.begin());
  longs(firstLong);
  Decoder decoder(to, start.serial, std::span<const LongNote>(index.longNotes).subspan(firstLong),
                  out);
  const std::size_t soundingEnd = first + 1 < index.checkpoints.size()
                                      ? index.checkpoints[first + 1].sounding
                                      : index.sounding.size();
  for (std::size_t k = start.sounding; k < soundingEnd; ++k)
    decoder.Foreign(index.sounding[k].key, index.sounding[k].count);
  // The file was read whole once already: a walk over it finds no fault.
  static_cast<void>(ScanSmfTrack(bytes, index.chunk, decoder, start.at));
  std::erase_if(out, [from](const SmfNote& note) { return LastTick(note) < from; });
}

void RollModel::NotesIn(std::size_t track, std::uint32_t from, std::uint32_t to,
                        std::vector<SmfNote>& out) const {
  const TrackIndex& index = tracks[track];
  Collect(track, from, to, out, [&](std::size_t firstLong) {
    index.longLast.ForEachAtLeast(firstLong, from,
                                  [&](std::size_t i) { out.push_back(index.longNotes[i].note); });
  });
}

void RollModel::NotesShown(std::size_t track, std::uint32_t from, std::uint32_t to, double origin,
                           double grain, std::vector<SmfNote>& out) const {
  const TrackIndex& index = tracks[track];
  if (!(grain > 0))
    grain = 1;
  Collect(track, from, to, out, [&](std::size_t firstLong) {
    if (firstLong == 0)
      return;
    std::vector<std::uint32_t> shown;
    for (std::size_t pitch = 0; pitch < kPitches; ++pitch) {
      // This pitch's long notes begun before the checkpoint, searched from the last back.
      const std::size_t lo = index.pitchStart[pitch];
      std::size_t hi = static_cast<std::size_t>(
          std::lower_bound(index.byPitch.begin() + static_cast<std::ptrdiff_t>(lo),
                           index.byPitch.begin() + index.pitchStart[pitch + 1], firstLong,
                           [](std::uint32_t place, std::size_t bound) { return place < bound; }) -
          index.byPitch.begin());
      std::uint64_t bound = from;  // the last tick a note must reach to show
      while (bound <= 0xFFFFFFFFu) {
        const std::size_t found =
            index.pitchLast.LastAtLeast(lo, hi, static_cast<std::uint32_t>(bound));
        if (found == hi)
          break;
        shown.push_back(index.byPitch[found]);
        hi = found;
        const SmfNote& note = index.longNotes[index.byPitch[found]].note;
        const std::uint64_t noteEnd = std::uint64_t{note.start} + note.length;
        if (noteEnd >= to)
          break;  // it covers its row to the view's right edge
        // The notes begun before it show only where they reach a column past its end.
        const double column = std::floor((static_cast<double>(noteEnd) - origin) / grain);
        const double next = std::ceil(origin + (column + 1) * grain);
        const std::uint64_t nextLast =
            next >= 4294967296.0 ? std::uint64_t{1} << 32 : static_cast<std::uint64_t>(next) - 1;
        bound = std::max<std::uint64_t>(noteEnd, nextLast);
      }
    }
    std::sort(shown.begin(), shown.end());
    for (const std::uint32_t i : shown)
      out.push_back(index.longNotes[i].note);
  });
}

std::size_t RollModel::EventsIn(std::size_t track, std::uint32_t from,
                                std::uint32_t to) const noexcept {
  const std::vector<Checkpoint>& checkpoints = tracks[track].checkpoints;
  const auto at = [&](std::uint32_t tick) {
    return std::lower_bound(
        checkpoints.begin(), checkpoints.end(), tick,
        [](const Checkpoint& point, std::uint32_t t) { return point.at.tick < t; });
  };
  if (to <= from)
    return 0;
  const auto stretches = static_cast<std::size_t>(at(to) - at(from) + 1);
  return std::min(stretches * kCheckpointEvents, tracks[track].info.eventCount);
}

PitchMask RollModel::PitchesIn(std::size_t track, std::uint32_t from, std::uint32_t to) const {
  // A bucket may reach far beyond the track's notes: a short track's few bytes allow few.
  const TrackIndex& index = tracks[track];
  if (index.firstSound > index.lastSound)
    return {};
  const auto end =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(to, std::uint64_t{index.lastSound} + 1));
  return index.summary.In(std::max(from, index.firstSound), end);
}

std::uint32_t RollModel::TickAt(double seconds) const noexcept {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(tempo.TickAt(seconds), std::numeric_limits<std::uint32_t>::max()));
}

std::size_t RollModel::MemoryBytes() const noexcept {
  std::size_t total = sizeof(*this) + tempo.MemoryBytes() + tracks.capacity() * sizeof(TrackIndex);
  for (const TrackIndex& track : tracks) {
    total += track.checkpoints.capacity() * sizeof(Checkpoint) +
             track.sounding.capacity() * sizeof(SoundingKey) +
             track.longNotes.capacity() * sizeof(LongNote) + track.longLast.MemoryBytes() +
             track.pitchLast.MemoryBytes() +
             (track.byPitch.capacity() + track.pitchStart.capacity()) * sizeof(std::uint32_t) +
             track.summary.MemoryBytes() + track.info.name.capacity() +
             track.info.instrument.capacity();
    for (const SmfText& text : track.info.lyrics)
      total += sizeof(SmfText) + text.text.capacity();
    for (const SmfText& text : track.info.markers)
      total += sizeof(SmfText) + text.text.capacity();
  }
  return total;
}

}  // namespace tonwrit
