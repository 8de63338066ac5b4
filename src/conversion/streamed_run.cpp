// The conversion run that keeps no track whole in memory: the text is read twice, first to
// count each track's bytes and events (which gives the order of the tracks and where each
// starts in the file), then to make the tracks again and write each at its place as it grows.
// The instruments are split into groups, one per core, and each group reads the text itself.

#include <sys/stat.h>

#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "common/safe_file.h"
#include "conversion/playground.h"
#include "midi/event_table.h"
#include "midi/midi_file_image.h"
#include "midi/setup_events.h"
#include "midi/track_stream.h"
#include "text/sentence.h"

namespace tonwrit {

namespace {

// Takes a track's bytes into its own place of the file, never past it.
class FileRegionSink : public TrackSink {
 public:
  FileRegionSink(FileOps& ops, int fd, std::uint64_t offset, std::uint64_t length,
                 std::atomic<std::uint64_t>& written)
      : ops(ops), fd(fd), offset(offset), left(length), written(written) {}

  [[nodiscard]] bool Put(std::span<const std::uint8_t> bytes) override {
    if (bytes.size() > left || !WriteAllAt(ops, fd, bytes.data(), bytes.size(), offset))
      return false;
    offset += bytes.size();
    left -= bytes.size();
    written.fetch_add(bytes.size(), std::memory_order_relaxed);
    return true;
  }
  [[nodiscard]] std::uint64_t Left() const noexcept { return left; }

 private:
  FileOps& ops;
  int fd;
  std::uint64_t offset;
  std::uint64_t left;
  std::atomic<std::uint64_t>& written;
};

// What a translation failure of the track means.
std::string_view FailureOf(const TrackStream& stream, std::string_view otherwise) {
  if (stream.OutOfMemory())
    return kMsgNoMemory;
  if (stream.SinkFailed())
    return kMsgCantWrite;
  return otherwise;
}

}  // namespace

// One track in a reading of the text.
struct Playground::TrackWork {
  tnw_I_Filter* instrument = nullptr;
  TrackStream* stream = nullptr;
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
    if (sentencesDone == reading.sentences)
      continue;
    auto ended = [&part] { return IsSentenceEnd(part.GetAt(part.GetTokenCount())->GetKind()); };
    bool ends = ended();
    if (!inSentence) {
      if (marked != nullptr) {
        // The marker needs the sentence's first words, which a long run of marks can push
        // past the first part.
        while (!ends && MarkerText(part).size() <= kMarkerTextBytes &&
               (read = reader.ReadSentencePart(&part, kPartTokens)) == kOk)
          ends = ended();
        if (read != kOk)
          break;
        const std::string text = MarkerText(part);
        if (!text.empty()) {
          const MetaTextBytes event(kMarkerType, text);
          if (marked->stream->InsertAtFront({event.data(), event.size()},
                                            marked->instrument->GetRunningTime()) != kOk)
            return failed(FailureOf(*marked->stream, kMsgNoMemory));
        }
      }
      for (const TrackWork& track : tracks)
        track.instrument->StartSentence();
    }
    for (const TrackWork& track : tracks) {
      if (track.instrument->TranslatePart(&part, 1, part.GetTokenCount(), ends) != kOk)
        return failed(FailureOf(*track.stream, kMsgCantTranslate));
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
  for (const TrackWork& track : tracks) {
    if (!track.instrument->FinishStream())
      return failed(FailureOf(*track.stream, kMsgNoEventTable));
    if (!track.stream->Finish())
      return failed(FailureOf(*track.stream, kMsgCantWrite));
  }
  return {};
}

Playground::ReadingEnd Playground::ReadInGroups(Reading& reading,
                                                std::span<const TrackWork> tracks) {
  const auto cores = static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
  const std::size_t groups = std::min(cores, tracks.size());
  std::vector<std::vector<TrackWork>> members(groups);
  for (std::size_t i = 0; i < tracks.size(); ++i)
    members[i % groups].push_back(tracks[i]);

  std::vector<ReadingEnd> ends(groups);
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
  for (std::size_t g = 1; g < groups; ++g)
    others.run([&readGroup, g] { readGroup(g); });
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
  // A pipe or a device is written front to back, in one go.
  struct stat info {};
  return ::stat(m_midiPath.c_str(), &info) != 0 || S_ISREG(info.st_mode);
}

void Playground::GenerateStreamed(RunSurface& surface, InstrumentList* list,
                                  const std::function<void(std::string_view)>& fail) {
  Reading reading;
  const int counted = CountSentenceEnds(m_textPath, &reading.sentences);
  SetStatus(surface, 21, kStatusReading);
  if (counted != kOk) {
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

  std::vector<std::unique_ptr<TrackSink>> sinks;
  std::vector<std::unique_ptr<TrackStream>> streams;
  std::vector<TrackWork> tracks;
  // Makes the tracks of one reading: the instruments start again from the state the run found.
  auto prepare = [&](std::uint32_t first, std::uint32_t count, bool record,
                     const std::function<std::unique_ptr<TrackSink>(std::uint32_t)>& sinkOf) {
    streams.clear();
    sinks.clear();
    tracks.clear();
    for (std::uint32_t i = first; i < first + count; ++i) {
      tnw_I_Filter& instrument = *m_instruments[i];
      static_cast<void>(instrument.ResetAfterWrite());
      instrument.SetFilterSounding(sounding[i]);
      instrument.RecordTokenStarts(record);
      sinks.push_back(sinkOf(i));
      streams.push_back(std::make_unique<TrackStream>(
          *sinks.back(), reading.marked != nullptr && &instrument == reading.marked));
      instrument.StreamTo(streams.back().get());
      tracks.push_back({&instrument, streams.back().get()});
    }
  };
  auto stopped = [&](const ReadingEnd& end) {
    if (end.kind == ReadingEnd::kFailed)
      fail(end.message);
    else if (end.kind == ReadingEnd::kStopped)
      Cancel(surface);
    return end.kind != ReadingEnd::kDone;
  };
  reading.report = [&surface](std::uint64_t bytesRead) {
    surface.ReadProgress(bytesRead);
    return !surface.StopRequested();
  };

  // First reading: what each track holds, without markers (they do not count for the order).
  std::vector<CountingSink*> counts;
  auto countingSink = [&counts](std::uint32_t) {
    auto sink = std::make_unique<CountingSink>();
    counts.push_back(sink.get());
    return sink;
  };
  prepare(0, trackCount, false, countingSink);
  if (stopped(ReadInGroups(reading, tracks)))
    return;
  std::array<std::int64_t, kMaxInstruments> order{};
  std::array<std::uint64_t, kMaxInstruments> slotBytes{};
  for (std::uint32_t i = 0; i < trackCount; ++i) {
    order[i] = streams[i]->GetEventCount() - m_instruments[i]->GetLyricCount();
    slotBytes[i] = counts[i]->count;
  }

  SetStatus(surface, 25, kStatusTranslating);
  SortInstruments(list, order, slotBytes);

  if (markers) {
    // The first track again, with its markers, for its length.
    reading.marked = m_instruments[0].get();
    counts.clear();
    prepare(0, 1, false, countingSink);
    if (stopped(ReadInGroups(reading, tracks)))
      return;
    slotBytes[0] = counts[0]->count;
  }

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

  // Second reading: the tracks again, each written at its place as it grows.
  std::atomic<std::uint64_t> written{0};
  std::vector<FileRegionSink*> regions;
  ReadingEnd end;
  reading.report = [&](std::uint64_t) {
    surface.WriteProgress(written.load(std::memory_order_relaxed), total);
    return !surface.StopRequested();
  };
  auto writeTracks = [&](int fd, FileOps& fileOps) {
    if (!WriteAllAt(fileOps, fd, header.Bytes().data(), header.Bytes().size(), 0))
      return false;
    regions.clear();
    prepare(0, trackCount, recordTokenStarts, [&](std::uint32_t i) {
      auto sink = std::make_unique<FileRegionSink>(fileOps, fd, offsets[i],
                                                   starts[i].size() + slotBytes[i], written);
      regions.push_back(sink.get());
      return sink;
    });
    for (std::uint32_t i = 0; i < trackCount; ++i) {
      if (!regions[i]->Put(starts[i])) {
        end = {ReadingEnd::kFailed, kMsgCantWrite};
        return false;
      }
    }
    end = ReadInGroups(reading, tracks);
    if (end.kind != ReadingEnd::kDone)
      return false;
    for (const FileRegionSink* region : regions) {
      // Bytes other than counted: the text changed between the readings.
      if (region->Left() != 0) {
        end = {ReadingEnd::kFailed, kMsgCantRead};
        return false;
      }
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
      ops);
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
