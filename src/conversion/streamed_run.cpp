// The conversion run that keeps no track whole in memory: the text is read twice, first to
// count each track's bytes and events (which gives the order of the tracks and where each
// starts in the file), then to make the tracks again and write each at its place as it grows
// (with markers, the first track is counted again in between, with them). The instruments are
// split into groups, one per core, and each group reads the text itself; one thread writes.

#include <sys/stat.h>

#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "common/out_of_memory.h"
#include "common/region_writer.h"
#include "common/safe_file.h"
#include "conversion/playground.h"
#include "midi/event_table.h"
#include "midi/midi_file_image.h"
#include "midi/setup_events.h"
#include "midi/track_count.h"
#include "midi/track_stream.h"
#include "text/sentence.h"

namespace tonwrit {

namespace {

// Takes a track's bytes into its own place of the file, never past it.
class FileRegionSink : public TrackSink {
 public:
  FileRegionSink(RegionWriter& writer, std::uint64_t offset, std::uint64_t length)
      : writer(writer), offset(offset), left(length) {}

  [[nodiscard]] bool Put(std::span<const std::uint8_t> bytes) override {
    if (bytes.size() > left || !writer.Write(bytes, offset))
      return false;
    offset += bytes.size();
    left -= bytes.size();
    return true;
  }
  [[nodiscard]] std::uint64_t Left() const noexcept { return left; }

 private:
  RegionWriter& writer;
  std::uint64_t offset;
  std::uint64_t left;
};

// A word above this size is read by one reader only, instead of one per core.
constexpr std::uint64_t kLargeWordBytes = 4 << 20;

// What a failure of the track means.
std::string_view FailureOf(const TrackStream* stream, std::string_view otherwise) {
  if (stream != nullptr && stream->OutOfMemory())
    return kMsgNoMemory;
  if (stream != nullptr && stream->SinkFailed())
    return kMsgCantWrite;
  return otherwise;
}

// Whether two instruments make tracks of the same length and events from any text: they may
// differ only in what does not change a track's size.
bool SameTrackShape(const tnw_I_Filter& a, const tnw_I_Filter& b) {
  return a.GetNoteLength() == b.GetNoteLength() && a.GetNotePlayLength() == b.GetNotePlayLength() &&
         a.GetWordPlay() == b.GetWordPlay() && a.GetLyrics() == b.GetLyrics() &&
         a.GetFilterText() == b.GetFilterText();
}

}  // namespace

// One track in a reading of the text: counted (the first readings) or written (the last).
struct Playground::TrackWork {
  tnw_I_Filter* instrument = nullptr;
  TrackCount* count = nullptr;
  TrackStream* stream = nullptr;
  // Tracks that play alike, written as echoes of this one's stream.
  std::vector<TrackWork> echoes;

  [[nodiscard]] int InsertAtFront(std::span<const std::uint8_t> bytes, AbsoluteTicks time) const {
    return count != nullptr ? count->InsertAtFront(bytes, time)
                            : stream->InsertAtFront(bytes, time);
  }
  // What a failure of the track means. An echo's stream takes the same adds right after this
  // one's, so a full disk or a lack of memory may show in an echo first.
  [[nodiscard]] std::string_view FailureOr(std::string_view otherwise) const {
    bool memory = stream != nullptr && stream->OutOfMemory();
    bool sink = stream != nullptr && stream->SinkFailed();
    for (const TrackWork& echo : echoes) {
      memory = memory || echo.stream->OutOfMemory();
      sink = sink || echo.stream->SinkFailed();
    }
    return memory ? kMsgNoMemory : sink ? kMsgCantWrite : otherwise;
  }
};

// How a group's reading ended: done, stopped (another group failed, or the run was asked to
// stop), or failed with a message.
struct Playground::ReadingEnd {
  enum Kind { kDone, kStopped, kFailed } kind = kDone;
  std::string_view message;
};

// Everything one reading of the text needs, shared by its groups.
struct Playground::Reading {
  std::uint64_t sentences = 0;  // the sentence ends of the text: tokens after the last never play
  const tnw_I_Filter* marked = nullptr;  // the track that takes the markers, if any
  bool oneGroup = false;
  std::atomic<bool> stop{false};
  // Called by the group on the run's own thread after every part: false stops the run.
  std::function<bool(std::uint64_t bytesRead)> report;
};

Playground::ReadingEnd Playground::ReadText(Reading& reading, TextReader& reader,
                                            std::span<const TrackWork> tracks, bool reports) const {
  auto failed = [&](std::string_view message) {
    reading.stop = true;
    return ReadingEnd{ReadingEnd::kFailed, message};
  };
  if (reader.Open(m_textPath) != kOk)
    return failed(kMsgCantRead);
  const TrackWork* marked = nullptr;
  for (const TrackWork& track : tracks) {
    if (track.instrument == reading.marked)
      marked = &track;
  }

  Sentence part;
  std::uint64_t sentencesDone = 0;
  bool inSentence = false;
  int read = kOk;
  for (;;) {
    part.Clear();
    read = reader.ReadSentencePart(&part, kPartTokens);
    if (read != kOk)
      break;
    // Tokens after the last sentence end are read (a read error there still counts) but
    // never played, as a run that reads whole sentences leaves them.
    if (!PartPlays(sentencesDone, reading.sentences))
      continue;
    auto ended = [&part] { return IsSentenceEnd(part.GetAt(part.GetTokenCount())->GetKind()); };
    bool ends = ended();
    if (!inSentence) {
      if (marked != nullptr) {
        // The marker needs the sentence's first words, which a long run of marks can push
        // past the first part: more parts join it until the words are long enough for the
        // marker (each token looked at once).
        std::size_t joined = 0;
        std::uint32_t looked = 0;
        auto wordsLongEnough = [&] {
          for (; looked < part.GetTokenCount(); ++looked) {
            const Token& token = *part.GetAt(looked + 1);
            if (token.GetKind() == KIND_WORD && !token.Text().empty())
              joined += (joined > 0 ? 1 : 0) + token.Text().size();
          }
          return joined > kMarkerTextBytes;
        };
        while (!ends && !wordsLongEnough() &&
               (read = reader.ReadSentencePart(&part, kPartTokens)) == kOk)
          ends = ended();
        if (read != kOk)
          break;
        const std::string text = MarkerText(part);
        if (!text.empty()) {
          const MetaTextBytes event(kMarkerType, text);
          if (marked->InsertAtFront({event.data(), event.size()},
                                    marked->instrument->GetRunningTime()) != kOk)
            return failed(FailureOf(marked->stream, kMsgNoMemory));
        }
      }
      for (const TrackWork& track : tracks)
        track.instrument->StartSentence();
    }
    for (const TrackWork& track : tracks) {
      if (track.instrument->TranslatePart(&part, 1, part.GetTokenCount(), ends) != kOk)
        return failed(track.FailureOr(kMsgCantTranslate));
    }
    inSentence = !ends;
    sentencesDone += ends ? 1 : 0;
    if (reading.stop.load(std::memory_order_relaxed) ||
        (reports && reading.report && !reading.report(reader.BytesRead()))) {
      reading.stop = true;
      return {ReadingEnd::kStopped, {}};
    }
  }
  if (read != kEndOfText)
    return failed(reader.OutOfMemory() ? kMsgNoMemory : kMsgCantRead);
  // Fewer sentence ends than counted before: the text changed while it was read.
  if (sentencesDone != reading.sentences)
    return failed(kMsgCantRead);
  auto finish = [&](const TrackWork& track) {
    if (!track.instrument->FinishStream())
      return false;
    return track.stream == nullptr || track.stream->Finish();
  };
  for (const TrackWork& track : tracks) {
    if (!finish(track))
      return failed(track.FailureOr(kMsgNoEventTable));
    for (const TrackWork& echo : track.echoes) {
      echo.instrument->Follow(*track.instrument);
      if (!finish(echo))
        return failed(FailureOf(echo.stream, kMsgNoEventTable));
    }
  }
  return {};
}

std::size_t Playground::Groups(std::size_t tracks) {
  const auto cores = static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
  return std::max<std::size_t>(1, std::min(cores, tracks));
}

Playground::ReadingEnd Playground::ReadInGroups(Reading& reading,
                                                std::span<const TrackWork> tracks) {
  const std::size_t groups = reading.oneGroup ? 1 : Groups(tracks.size());
  std::vector<std::vector<TrackWork>> members(groups);
  for (std::size_t i = 0; i < tracks.size(); ++i)
    members[i % groups].push_back(tracks[i]);

  // A group that never runs (no memory to hand it on) leaves the reading failed for want of it.
  std::vector<ReadingEnd> ends(groups, {ReadingEnd::kFailed, kMsgNoMemory});
  // Each group reads with a reader of its own; the first on this thread, which alone reports.
  auto readGroup = [&](std::size_t g) {
    TextReader own;
    TextReader& reader = g == 0 ? m_reader : own;
    try {
      ends[g] = ReadText(reading, reader, members[g], g == 0);
    } catch (const std::bad_alloc&) {
      reading.stop = true;
      ends[g] = {ReadingEnd::kFailed, kMsgNoMemory};
    }
    static_cast<void>(reader.Close());
  };
  tbb::task_group others;
  for (std::size_t g = 1; g < groups; ++g) {
    try {
      others.run([&readGroup, g] { readGroup(g); });
    } catch (const std::exception& e) {
      // oneTBB queues a group before it starts a thread for it: one it could not start leaves
      // the group to this thread's wait below; one without memory for the group never runs.
      if (!IsOutOfMemory(e))
        throw;
    }
  }
  readGroup(0);
  others.wait();

  for (const ReadingEnd& end : ends) {
    if (end.kind == ReadingEnd::kFailed)
      return end;
  }
  for (const ReadingEnd& end : ends) {
    if (end.kind == ReadingEnd::kStopped)
      return end;
  }
  return {};
}

bool Playground::CanStream() const {
  if (wholeInMemory)
    return false;
  // Only times that never go back let a track's bytes go before it is complete.
  for (std::uint32_t i = 0; i < m_capacity && m_instruments[i]; ++i) {
    if (m_instruments[i]->GetNoteLength() < 0)
      return false;
  }
  // A text is read more than once: only a regular file gives the same bytes again (a pipe
  // gives them once). A pipe or a device as the target gets the file from a scratch file.
  struct stat info {};
  return ::stat(m_textPath.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void Playground::GenerateStreamed(RunSurface& surface, InstrumentList* list,
                                  const std::function<void(std::string_view)>& fail) {
  Reading reading;
  TextOutline outline;
  const int outlined = OutlineText(m_textPath, &outline);
  reading.sentences = outline.sentenceEnds;
  // Each group's reader holds the word at hand: one group for a text with a huge word.
  reading.oneGroup = outline.longestWord > kLargeWordBytes;
  SetStatus(surface, 21, kStatusReading);
  if (outlined != kOk) {
    fail(kMsgCantRead);
    return;
  }

  std::uint32_t trackCount = 0;
  while (trackCount < m_capacity && m_instruments[trackCount])
    ++trackCount;
  // The filters' ON/OFF states as the run found them: each reading starts from them.
  std::array<bool, kMaxInstruments> sounding{};
  for (std::uint32_t i = 0; i < trackCount; ++i)
    sounding[i] = m_instruments[i]->IsFilterSounding();

  // Every way out leaves no instrument with a stream that is gone.
  struct Detach {
    Playground& run;
    ~Detach() {
      for (auto& instrument : run.m_instruments) {
        if (instrument)
          instrument->StreamTo(nullptr);
      }
    }
  } detach{*this};

  std::vector<TrackCount> counts;
  std::vector<std::unique_ptr<FileRegionSink>> regions;
  std::vector<std::unique_ptr<TrackStream>> streams;
  std::vector<TrackWork> tracks;
  // The instruments of a reading start again from the state the run found them in.
  auto restart = [&](std::uint32_t i, bool record) {
    tnw_I_Filter& instrument = *m_instruments[i];
    static_cast<void>(instrument.ResetAfterWrite());
    instrument.SetFilterSounding(sounding[i]);
    instrument.RecordTokenStarts(record);
    return &instrument;
  };
  // Tracks that differ only in how they sound (channel, velocity, notes, names) hold as many
  // bytes and events: each kind is counted once, by the first track of its kind.
  std::array<std::uint32_t, kMaxInstruments> counter{};
  auto findKinds = [&] {
    for (std::uint32_t i = 0; i < trackCount; ++i) {
      counter[i] = i;
      for (std::uint32_t j = 0; j < i; ++j) {
        if (counter[j] == j && sounding[i] == sounding[j] &&
            SameTrackShape(*m_instruments[i], *m_instruments[j])) {
          counter[i] = j;
          break;
        }
      }
    }
  };
  findKinds();
  auto count = [&](std::uint32_t tracksCounted) {
    counts.assign(tracksCounted, TrackCount());
    tracks.clear();
    for (std::uint32_t i = 0; i < tracksCounted; ++i) {
      tnw_I_Filter* instrument = restart(i, false);
      if (counter[i] != i && tracksCounted > 1)
        continue;
      instrument->CountTo(&counts[i]);
      tracks.push_back({instrument, &counts[i], nullptr, {}});
    }
  };
  auto stopped = [&](const ReadingEnd& end) {
    if (end.kind == ReadingEnd::kFailed)
      fail(end.message);
    else if (end.kind == ReadingEnd::kStopped)
      Cancel(surface);
    return end.kind != ReadingEnd::kDone;
  };
  // The readings before the writing are the reading the status line names, their bytes one
  // count that only rises: each reading's at most the size the text had when the run began.
  const std::uint64_t textBytes = TextBytes(m_textPath);
  const std::uint64_t readings = markers ? 2 : 1;
  std::uint64_t readBefore = 0;
  reading.report = [&](std::uint64_t bytesRead) {
    surface.ReadProgress(readBefore + std::min(bytesRead, textBytes), readings * textBytes);
    return !surface.StopRequested();
  };

  // First reading: what each track holds, without markers (they do not count for the order).
  count(trackCount);
  if (stopped(ReadInGroups(reading, tracks)))
    return;
  readBefore = textBytes;
  std::array<std::int64_t, kMaxInstruments> order{};
  std::array<std::uint32_t, kMaxInstruments> place{};
  for (std::uint32_t i = 0; i < trackCount; ++i) {
    const std::uint32_t c = counter[i];
    order[i] = counts[c].GetEventCount() - m_instruments[c]->GetLyricCount();
    place[i] = i;
  }

  SortInstruments(list, order, place);
  // What belongs to each place moves with its instrument.
  std::array<std::uint64_t, kMaxInstruments> slotBytes{};
  const std::array<bool, kMaxInstruments> soundingBefore = sounding;
  for (std::uint32_t i = 0; i < trackCount; ++i) {
    slotBytes[i] = counts[counter[place[i]]].GetBytes();
    sounding[i] = soundingBefore[place[i]];
  }
  findKinds();

  if (markers) {
    // The first track again, with its markers, for its length.
    reading.marked = m_instruments[0].get();
    count(1);
    if (stopped(ReadInGroups(reading, tracks)))
      return;
    slotBytes[0] = counts[0].GetBytes();
  }
  SetStatus(surface, 25, kStatusTranslating);

  // Where each track goes: the file's header, then the tracks one after the other.
  std::vector<std::vector<std::uint8_t>> starts;
  std::vector<std::uint64_t> offsets;
  MidiFileHeader header;
  header.SetTrackCount(static_cast<std::uint16_t>(trackCount));
  std::uint64_t total = header.Bytes().size();
  for (std::uint32_t i = 0; i < trackCount; ++i) {
    // Sound, pan and the file's tempo lead the track, before its first note.
    std::vector<std::uint8_t> lead = m_instruments[i]->SetupEventBytes();
    if (i == 0 && tempo)
      AppendBytes(lead, SetTempoBytes(tempo->MicrosecondsPerQuarter()));
    EventTable* table = m_instruments[i]->GetEventTable();
    table->SetLeadEvents(std::move(lead));
    std::optional<std::vector<std::uint8_t>> start = table->TrackStart(slotBytes[i]);
    if (!start) {
      fail(kMsgPortInit);
      return;
    }
    offsets.push_back(total);
    total += start->size() + slotBytes[i];
    starts.push_back(std::move(*start));
  }

  // Last reading: the tracks again, each written at its place as it grows, by a thread of its
  // own.
  ReadingEnd end;
  auto writeTracks = [&](int fd, FileOps& fileOps) {
    RegionWriter writer(fileOps, fd);
    reading.report = [&](std::uint64_t) {
      surface.WriteProgress(writer.Written(), total);
      return !surface.StopRequested();
    };
    if (!writer.Write(header.Bytes(), 0)) {
      end = {ReadingEnd::kFailed, kMsgCantWrite};
      return false;
    }
    regions.clear();
    streams.clear();
    for (std::uint32_t i = 0; i < trackCount; ++i) {
      restart(i, recordTokenStarts);
      regions.push_back(
          std::make_unique<FileRegionSink>(writer, offsets[i], starts[i].size() + slotBytes[i]));
      streams.push_back(std::make_unique<TrackStream>(*regions.back(), markers && i == 0));
      m_instruments[i]->StreamTo(streams.back().get());
      if (!regions.back()->Put(starts[i])) {
        end = {ReadingEnd::kFailed, kMsgCantWrite};
        return false;
      }
    }
    // Tracks that play alike are made by one instrument, each kind split in as many teams as
    // there are groups, so that every core has tracks to make; the track with the markers
    // plays for itself.
    const std::size_t groups = reading.oneGroup ? 1 : Groups(trackCount);
    tracks.clear();
    std::vector<std::vector<TrackStream::Echo>> echoes(trackCount);
    for (std::uint32_t first = 0; first < trackCount; ++first) {
      if (counter[first] != first)
        continue;
      std::vector<std::uint32_t> kind;
      for (std::uint32_t i = first; i < trackCount; ++i) {
        if (counter[i] == first && !(markers && i == 0))
          kind.push_back(i);
        else if (markers && i == 0 && first == 0)
          tracks.push_back({m_instruments[0].get(), nullptr, streams[0].get(), {}});
      }
      const std::size_t teams = std::min(groups, kind.size());
      for (std::size_t team = 0; team < teams; ++team) {
        const std::uint32_t leader = kind[team];
        TrackWork work{m_instruments[leader].get(), nullptr, streams[leader].get(), {}};
        for (std::size_t k = team + teams; k < kind.size(); k += teams) {
          const std::uint32_t i = kind[k];
          tnw_I_Filter& alike = *m_instruments[i];
          echoes[leader].push_back({streams[i].get(), static_cast<std::uint8_t>(alike.GetChannel()),
                                    alike.GetVelocity()});
          work.echoes.push_back({&alike, nullptr, streams[i].get(), {}});
        }
        work.instrument->StreamTo(work.stream, echoes[leader]);
        tracks.push_back(std::move(work));
      }
    }
    end = ReadInGroups(reading, tracks);
    if (end.kind != ReadingEnd::kDone) {
      writer.Abandon();
      return false;
    }
    for (const auto& region : regions) {
      // Other bytes than counted: the text changed between the readings.
      if (region->Left() != 0) {
        end = {ReadingEnd::kFailed, kMsgCantRead};
        writer.Abandon();
        return false;
      }
    }
    if (!writer.Finish()) {
      end = {ReadingEnd::kFailed, kMsgCantWrite};
      return false;
    }
    surface.WriteProgress(total, total);
    return true;
  };
  FileOps ops;
  const int result = WriteFileSafely(
      m_midiPath, total,
      [&](int fd, FileOps& fileOps) {
        try {
          return writeTracks(fd, fileOps);
        } catch (const std::bad_alloc&) {
          end = {ReadingEnd::kFailed, kMsgNoMemory};
          return false;
        }
      },
      ops, Seeking::kYes);
  if (result != kOk) {
    if (end.kind == ReadingEnd::kDone)
      end = {ReadingEnd::kFailed, kMsgCantWrite};
    stopped(end);
    return;
  }

  for (std::uint32_t i = 0; i < trackCount; ++i) {
    tnw_I_Filter& instrument = *m_instruments[i];
    TrackSummary& summary = lastTracks.emplace_back();
    EventTable* table = instrument.GetEventTable();
    if (const MidiEvent* name = table->GetTrackNameEvent())
      summary.trackName = name->GetText();
    if (const MidiEvent* name = table->GetInstrumentNameEvent())
      summary.instrumentName = name->GetText();
    summary.channel = instrument.GetChannel();
    summary.noteOns = streams[i]->GetNoteOnCount();
    summary.endTime = instrument.GetRunningTime();
    summary.tokenStarts = instrument.TakeTokenStarts();
  }
  Finished(surface, list);
}

}  // namespace tonwrit
