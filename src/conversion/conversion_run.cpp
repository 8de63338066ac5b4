#include "conversion/conversion_run.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <type_traits>
#include <utility>
#include <variant>

#include "common/io/region_writer.h"
#include "common/out_of_memory.h"
#include "midi/event_table.h"
#include "midi/midi_file_image.h"
#include "midi/note_observer.h"
#include "midi/setup_events.h"
#include "midi/track_stream.h"

namespace tonwrit {

namespace {

// Tokens of a sentence handed to the instruments at a time when it is longer.
constexpr std::uint32_t kPartTokens = 256;
// A word above this size is read by one reader only, instead of one per core.
constexpr std::uint64_t kLargeWordBytes = 4 << 20;

// Takes a track's bytes into its own place of the file, never past it.
class FileRegionSink : public TrackSink {
 public:
  FileRegionSink(RegionWriter& writer, std::uint64_t offset, std::uint64_t length)
      : writer(writer), offset(offset), left(length) {}

  [[nodiscard]] bool Put(std::span<const std::uint8_t> bytes) override {
    overflowed = overflowed || bytes.size() > left;
    if (overflowed || !writer.Write(bytes, offset))
      return false;
    offset += bytes.size();
    left -= bytes.size();
    return true;
  }
  [[nodiscard]] std::uint64_t Left() const noexcept { return left; }
  // More bytes than counted came: the text changed between the readings.
  [[nodiscard]] bool Overflowed() const noexcept { return overflowed; }

 private:
  RegionWriter& writer;
  std::uint64_t offset;
  std::uint64_t left;
  bool overflowed = false;
};

// Hands a track's notes and words to every part that hears them: each observer's, and those of
// the tracks that echo it.
class ObserverFan final : public NoteObserver {
 public:
  explicit ObserverFan(std::vector<NoteObserver*> observers) : observers(std::move(observers)) {}
  void Note(bool on, std::uint8_t note, AbsoluteTicks time) override {
    for (NoteObserver* observer : observers)
      observer->Note(on, note, time);
  }
  void Word(std::string_view text, AbsoluteTicks time) override {
    for (NoteObserver* observer : observers)
      observer->Word(text, time);
  }
  void Velocity(std::uint8_t velocity, AbsoluteTicks time) override {
    for (NoteObserver* observer : observers)
      observer->Velocity(velocity, time);
  }

 private:
  std::vector<NoteObserver*> observers;
};

// The size of a regular file; 0 for anything else (a pipe) or when it can't be told.
std::uint64_t TextBytes(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

// Whether the tracks can be written as they are made.
bool CanStream(std::span<const std::unique_ptr<tnw_I_Filter>> instruments,
               const std::string& textPath, const RunSettings& settings) {
  if (settings.wholeInMemory)
    return false;
  // Only times that never go back let a track's bytes go before it is complete.
  for (const auto& instrument : instruments) {
    if (instrument->GetNoteLength() < 0)
      return false;
  }
  // A text is read more than once: only a regular file gives the same bytes again (a pipe
  // gives them once).
  struct stat info {};
  return ::stat(textPath.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The marker event of a sentence, as track bytes; empty for a sentence without words.
std::vector<std::uint8_t> MarkerEvent(const Sentence& sentence) {
  const std::string text = MarkerText(sentence);
  if (text.empty())
    return {};
  const MetaTextBytes event(kMarkerType, text);
  return {event.data(), event.data() + event.size()};
}

ConversionRun::End Failed(std::string_view message) {
  return {RunOutcome::kFailed, message};
}

ConversionRun::End Stopped() {
  return {RunOutcome::kCancelled, {}};
}

// One visitor of a std::variant made of a lambda for each alternative.
template <typename... Cases>
struct Overloaded : Cases... {
  using Cases::operator()...;
};
template <typename... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

}  // namespace

std::string MarkerText(const Sentence& sentence) {
  std::string text;
  for (const Token& token : sentence.Tokens()) {
    if (token.GetKind() != KIND_WORD || token.Text().empty())
      continue;
    if (!text.empty())
      text += ' ';
    text += token.Text();
    if (text.size() > kMarkerTextBytes)
      break;
  }
  if (text.size() <= kMarkerTextBytes)
    return text;
  std::string cut(CutOnCharBoundary(text, kMarkerTextBytes));
  cut += "...";
  return cut;
}

void SetRunStatus(RunSurface& surface, std::size_t spaces, std::string_view text) {
  surface.SetStatusText(std::string(spaces, ' '));
  if (!text.empty())
    surface.SetStatusText(text);
}

void OrderByCounts(std::span<std::unique_ptr<tnw_I_Filter>> instruments,
                   std::span<std::int64_t> counts, std::span<std::uint32_t> carried) {
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (std::size_t i = 0; i + 1 < instruments.size(); ++i) {
      if (!instruments[i] || !instruments[i + 1])
        break;
      if (counts[i] < counts[i + 1]) {
        std::swap(instruments[i], instruments[i + 1]);
        std::swap(counts[i], counts[i + 1]);
        std::swap(carried[i], carried[i + 1]);
        swapped = true;
      }
    }
  }
}

// The run's observers: each call goes to every one of them in list order.
class ConversionRun::Audience {
 public:
  explicit Audience(std::span<RunObserver* const> observers) : observers(observers) {}
  // Who follows a count: no one.
  static const Audience& Nobody() {
    static const Audience nobody({});
    return nobody;
  }

  [[nodiscard]] bool Empty() const noexcept { return observers.empty(); }
  void Begin(std::span<const std::unique_ptr<tnw_I_Filter>> instruments) const {
    for (RunObserver* observer : observers)
      observer->Begin(instruments);
  }
  // Empty, or the first refusal.
  [[nodiscard]] std::string_view Plan(std::span<const std::uint32_t> fileOrder,
                                      std::span<const std::int64_t> events) const {
    for (RunObserver* observer : observers) {
      const std::string_view refused = observer->Plan(fileOrder, events);
      if (!refused.empty())
        return refused;
    }
    return {};
  }
  void Marker(std::uint32_t part, std::string_view text, AbsoluteTicks time) const {
    for (RunObserver* observer : observers)
      observer->Marker(part, text, time);
  }
  void EndPart(std::uint32_t part, AbsoluteTicks end) const {
    for (RunObserver* observer : observers)
      observer->EndPart(part, end);
  }
  // Where the notes of one track go that the parts hear (its own, then its echoes'): null when
  // no one listens, the one part that does, or a fan to all of them, which lives with the run.
  [[nodiscard]] NoteObserver* Hear(std::span<const std::uint32_t> parts) {
    std::vector<NoteObserver*> heard;
    for (const std::uint32_t part : parts) {
      for (RunObserver* observer : observers)
        heard.push_back(&observer->Part(part));
    }
    if (heard.size() <= 1)
      return heard.empty() ? nullptr : heard.front();
    return fans.emplace_back(std::make_unique<ObserverFan>(std::move(heard))).get();
  }

 private:
  std::span<RunObserver* const> observers;
  std::vector<std::unique_ptr<ObserverFan>> fans;
};

// One track in a reading of the text, with where its events go, which the instrument is handed
// with each part, and who hears them.
struct ConversionRun::TrackWork {
  // A count (the first readings of a streamed run), its place in the file (the last), or the
  // instrument's table (a run that holds its tracks in memory).
  using Target = std::variant<TrackCount*, TrackStream*, EventTable*>;
  // A track that plays alike, written as an echo of this one's stream, and its part.
  struct Echoer {
    tnw_I_Filter* instrument = nullptr;
    std::uint32_t part = 0;
  };

  TrackWork(tnw_I_Filter& instrument, Target target, std::uint32_t part, const Audience& audience)
      : instrument(&instrument), target(target), part(part), audience(&audience) {}

  tnw_I_Filter* instrument;
  Target target;
  // The observers' number of the track (its instrument's list place), and theirs.
  std::uint32_t part;
  const Audience* audience;
  // Where the notes go besides the target (Audience::Hear); null when no one hears them.
  NoteObserver* heard = nullptr;
  // Streamed: the echoes' streams, as TrackStream::Fanout takes them, and what else they are.
  std::vector<TrackStream::Echo> echoes;
  std::vector<Echoer> echoers;

  [[nodiscard]] std::int32_t Translate(const Sentence& sentence, std::uint32_t first,
                                       std::uint32_t last, bool ends) const {
    auto play = [&]<typename Notes>(Notes& notes) {
      // A count has no one to hear it.
      if constexpr (!std::is_same_v<Notes, TrackCount::Appender>) {
        if (heard != nullptr) {
          Observed<Notes> observed(notes, *heard);
          return instrument->TranslatePart(observed, sentence, first, last, ends);
        }
      }
      return instrument->TranslatePart(notes, sentence, first, last, ends);
    };
    return std::visit(Overloaded{[&](TrackCount* count) {
                                   TrackCount::Appender notes(*count);
                                   return play(notes);
                                 },
                                 [&](TrackStream* stream) {
                                   if (echoes.empty()) {
                                     TrackStream::Appender notes(*stream);
                                     return play(notes);
                                   }
                                   TrackStream::Fanout notes(*stream, echoes);
                                   return play(notes);
                                 },
                                 [&](EventTable* table) {
                                   // Keeps the table's end in registers for the whole part.
                                   EventTable::NoteAppender notes(*table);
                                   return play(notes);
                                 }},
                      target);
  }
  // Tables take the markers after the reading (ConversionRun::Place), the others here.
  [[nodiscard]] int InsertAtFront(std::span<const std::uint8_t> bytes, AbsoluteTicks time) const {
    return std::visit(Overloaded{[&](EventTable*) { return kFailed; },
                                 [&](auto* grown) { return grown->InsertAtFront(bytes, time); }},
                      target);
  }
  // The end of the track and of each echo's, each echo taking this one's state first.
  [[nodiscard]] std::string_view Finish() const {
    if (!End(*instrument, target))
      return FailureOr(kMsgNoEventTable);
    audience->EndPart(part, instrument->GetRunningTime());
    for (std::size_t i = 0; i < echoes.size(); ++i) {
      tnw_I_Filter& alike = *echoers[i].instrument;
      alike.Follow(*instrument);
      if (!End(alike, echoes[i].stream))
        return FailureOf(echoes[i].stream, kMsgNoEventTable);
      audience->EndPart(echoers[i].part, alike.GetRunningTime());
    }
    return {};
  }
  // What a failure of the track means. An echo's stream takes the same adds right after this
  // one's, so a full disk or a lack of memory may show in an echo first.
  [[nodiscard]] std::string_view FailureOr(std::string_view otherwise) const {
    if (EventTable* const* table = std::get_if<EventTable*>(&target))
      return (*table)->OutOfMemory() ? kMsgNoMemory : otherwise;
    TrackStream* const* stream = std::get_if<TrackStream*>(&target);
    bool memory = stream != nullptr && (*stream)->OutOfMemory();
    bool sink = stream != nullptr && (*stream)->SinkFailed();
    for (const TrackStream::Echo& echo : echoes) {
      memory = memory || echo.stream->OutOfMemory();
      sink = sink || echo.stream->SinkFailed();
    }
    return memory ? kMsgNoMemory : sink ? kMsgCantWrite : otherwise;
  }

 private:
  [[nodiscard]] static bool End(const tnw_I_Filter& player, Target into) {
    return std::visit(Overloaded{[&](TrackCount* count) {
                                   TrackCount::Appender notes(*count);
                                   return player.EndTrack(notes);
                                 },
                                 [&](TrackStream* stream) {
                                   TrackStream::Appender notes(*stream);
                                   return player.EndTrack(notes) && stream->Finish();
                                 },
                                 [&](EventTable* table) {
                                   EventTable::NoteAppender notes(*table);
                                   return player.EndTrack(notes);
                                 }},
                      into);
  }
  static std::string_view FailureOf(const TrackStream* target, std::string_view otherwise) {
    if (target->OutOfMemory())
      return kMsgNoMemory;
    if (target->SinkFailed())
      return kMsgCantWrite;
    return otherwise;
  }
};

// What one reading of the text shares between its groups.
struct ConversionRun::Reading {
  // The track that takes the markers, if any.
  const tnw_I_Filter* marked = nullptr;
  std::atomic<bool> stop{false};
  // Called by the group on the run's own thread after every part: false stops the run.
  std::function<bool(std::uint64_t bytesRead)> report;
};

ConversionRun::ConversionRun(std::span<std::unique_ptr<tnw_I_Filter>> instruments,
                             const std::string& textPath, const std::string& midiPath,
                             const RunSettings& settings, TextReader& reader, RunSurface& surface,
                             std::function<void()> ordered)
    : instruments(instruments),
      textPath(textPath),
      midiPath(midiPath),
      settings(settings),
      reader(reader),
      surface(surface),
      ordered(std::move(ordered)),
      streamed(CanStream(instruments, textPath, settings)),
      trackCount(static_cast<std::uint32_t>(instruments.size())),
      reading(std::make_unique<Reading>()),
      audience(std::make_unique<Audience>(settings.observers)) {}

ConversionRun::~ConversionRun() = default;

ConversionRun::End ConversionRun::Go() {
  const End end = Steps();
  // A stopped run leaves no trace: the filters are as the run found them, wherever each group
  // was when the stop reached it.
  if (end.outcome == RunOutcome::kCancelled) {
    for (std::uint32_t i = 0; i < trackCount; ++i)
      instruments[i]->SetFilterSounding(sounding[i]);
  }
  return end;
}

ConversionRun::End ConversionRun::Steps() {
  // The key's tonic and tidiness are the run's: each instrument plays by them before it reads.
  const std::int32_t tonic = settings.key ? settings.key->tonic : 0;
  for (std::uint32_t i = 0; i < trackCount; ++i) {
    sounding[i] = instruments[i]->IsFilterSounding();
    instruments[i]->SetTonic(tonic);
    instruments[i]->SetTidyNotes(settings.tidyNotes);
  }
  audience->Begin(instruments);
  if (Halt end = Count())
    return *end;
  SetRunStatus(surface, kBlankBeforeTracks, kStatusTranslating);
  if (Halt end = Place())
    return *end;
  if (Halt end = Write())
    return *end;
  for (std::uint32_t i = 0; i < trackCount; ++i) {
    tnw_I_Filter& instrument = *instruments[i];
    TrackSummary& summary = tracks.emplace_back();
    EventTable* table = instrument.GetEventTable();
    if (const MidiEvent* name = table->GetTrackNameEvent())
      summary.trackName = name->GetText();
    if (const MidiEvent* name = table->GetInstrumentNameEvent())
      summary.instrumentName = name->GetText();
    summary.channel = instrument.GetChannel();
    summary.noteOns = noteOns[i];
    summary.endTime = instrument.GetRunningTime();
    summary.tokenStarts = instrument.TakeTokenStarts();
  }
  return {};
}

// ---- Count

ConversionRun::Halt ConversionRun::Count() {
  const int opened = streamed ? OutlineText(textPath, &outline) : reader.Open(textPath);
  SetRunStatus(surface, kBlankBeforeReading, kStatusReading);
  if (opened != kOk)
    return Failed(kMsgCantRead);
  // A text that grows while it is read shows 100 % from its first size on.
  textBytes = TextBytes(textPath);

  std::array<std::int64_t, kMaxInstruments> events{};
  if (!streamed) {
    if (Halt end = ReadIntoTables())
      return end;
    for (std::uint32_t i = 0; i < trackCount; ++i)
      events[i] = instruments[i]->GetEventTable()->GetEventCount();
  } else {
    // The readings are the one the status line names, their bytes one count that only rises:
    // each reading's at most the size the text had when the run began.
    readings = settings.markers ? 2 : 1;
    reading->report = [this](std::uint64_t bytesRead) {
      surface.ReadProgress(readBefore + std::min(bytesRead, textBytes), readings * textBytes);
      return !surface.StopRequested();
    };
    // What each track holds, without markers (they do not count for the order).
    if (Halt end = CountTracks(trackCount))
      return end;
    readBefore = textBytes;
    for (std::uint32_t i = 0; i < trackCount; ++i) {
      events[i] = counts[kinds[i]].GetEventCount();
      trackBytes[i] = counts[kinds[i]].GetBytes();
    }
  }
  // Lyrics are left out, so that turning them on does not move a track.
  for (std::uint32_t i = 0; i < trackCount; ++i)
    events[i] -= instruments[streamed ? kinds[i] : i]->GetLyricCount();
  Order(events);
  const std::string_view refused =
      audience->Plan(std::span(from).first(trackCount), std::span(events).first(trackCount));
  if (!refused.empty())
    return Failed(refused);

  if (streamed && settings.markers) {
    // The first track again, with its markers, for its length.
    reading->marked = instruments[0].get();
    if (Halt end = CountTracks(1))
      return end;
    trackBytes[0] = counts[0].GetBytes();
  }
  return {};
}

ConversionRun::Halt ConversionRun::ReadIntoTables() {
  // The order is not known yet: a track's part is its place in the list.
  std::vector<TrackWork> tables;
  for (std::uint32_t i = 0; i < trackCount; ++i) {
    instruments[i]->RecordTokenStarts(settings.recordTokenStarts);
    TrackWork& track =
        tables.emplace_back(*instruments[i], instruments[i]->GetEventTable(), i, *audience);
    track.heard = audience->Hear(std::array{i});
  }
  Sentence sentence;
  int read = reader.ReadSentence(&sentence, true);
  while (SentencePlays(read)) {
    if (settings.markers) {
      // Markers go into the first track, which is known only once every track is full.
      std::vector<std::uint8_t> event = MarkerEvent(sentence);
      if (!event.empty()) {
        markerEvents.insert(markerEvents.end(), event.begin(), event.end());
        for (std::uint32_t i = 0; i < trackCount; ++i)
          markerStarts[i].push_back(instruments[i]->GetRunningTime());
        if (!audience->Empty()) {
          const std::string text = MarkerText(sentence);
          for (std::uint32_t i = 0; i < trackCount; ++i)
            audience->Marker(i, text, instruments[i]->GetRunningTime());
        }
      }
    }
    if (const std::string_view failure = TranslateForAll(sentence, tables); !failure.empty())
      return Failed(failure);
    sentence.Clear();
    surface.ReadProgress(std::min(reader.BytesRead(), textBytes), textBytes);
    if (surface.StopRequested())
      return Stopped();
    read = reader.ReadSentence(&sentence, true);
  }
  const bool readerOutOfMemory = reader.OutOfMemory();
  static_cast<void>(reader.Close());
  // A stop asked for while the last read waited (a pipe) counts as much as one between reads.
  if (surface.StopRequested())
    return Stopped();
  // Anything but the end of the text (a read error, no memory for a token) would leave the
  // file cut short while reporting success.
  if (read != kEndOfText)
    return Failed(readerOutOfMemory ? kMsgNoMemory : kMsgCantRead);
  return {};
}

std::string_view ConversionRun::TranslateForAll(const Sentence& sentence,
                                                std::span<const TrackWork> tables) {
  const std::uint32_t tokenCount = sentence.GetTokenCount();
  if (tokenCount == 0)
    return {};
  // A sentence longer than a part goes to all instruments a part at a time: each part is read
  // from the cache by all but the first instrument, instead of the whole sentence from memory
  // by each. Every track gets the same events in the same order.
  for (std::uint32_t i = 0; i < trackCount; ++i)
    instruments[i]->StartSentence();
  for (std::uint32_t first = 1; first <= tokenCount; first += kPartTokens) {
    const std::uint32_t last = std::min(tokenCount, first + (kPartTokens - 1));
    for (const TrackWork& track : tables) {
      if (track.Translate(sentence, first, last, last == tokenCount) != kOk)
        return track.FailureOr(kMsgCantTranslate);
    }
  }
  return {};
}

ConversionRun::Halt ConversionRun::CountTracks(std::uint32_t places) {
  counts.assign(places, TrackCount());
  for (std::uint32_t i = 0; i < places; ++i)
    Restart(i, false);
  FindKinds();
  // Tracks that differ only in how they sound hold as many bytes and events: each kind is
  // counted once, by the first track of its kind.
  std::vector<TrackWork> work;
  for (std::uint32_t i = 0; i < places; ++i) {
    if (kinds[i] == i || places == 1)
      work.emplace_back(*instruments[i], &counts[i], i, Audience::Nobody());
  }
  return ReadInGroups(work);
}

// ---- Place

ConversionRun::Halt ConversionRun::Place() {
  if (!streamed && settings.markers && !markerEvents.empty()) {
    // Each event is 0xFF, 0x06, a one-byte length and at most 43 bytes of text.
    const std::vector<AbsoluteTicks>& times = markerStarts[from[0]];
    std::vector<TimedMetaEvent> batch;
    batch.reserve(times.size());
    std::size_t offset = 0;
    for (const AbsoluteTicks time : times) {
      const std::size_t length = 3 + markerEvents[offset + 2];
      batch.push_back({time, {markerEvents.data() + offset, length}});
      offset += length;
    }
    if (instruments[0]->GetEventTable()->InsertAtSlotFronts(batch) != kOk)
      return Failed(kMsgNoMemory);
  }
  // Where each streamed track goes: the file's header, then the tracks one after the other.
  total = MidiFileHeader().Bytes().size();
  for (std::uint32_t i = 0; i < trackCount; ++i) {
    EventTable* table = instruments[i]->GetEventTable();
    // A track in memory ends once its markers are in; a streamed one as it is written.
    if (!streamed) {
      const std::string_view failure =
          TrackWork(*instruments[i], table, from[i], *audience).Finish();
      if (!failure.empty())
        return Failed(failure);
    }
    table->SetLeadEvents(LeadEvents(i));
    if (!streamed)
      continue;
    std::optional<std::vector<std::uint8_t>> start = table->TrackStart(trackBytes[i]);
    if (!start)
      return Failed(kMsgPortInit);
    offsets.push_back(total);
    total += start->size() + trackBytes[i];
    starts.push_back(std::move(*start));
  }
  return {};
}

// ---- Write

ConversionRun::Halt ConversionRun::Write() {
  MidiFileHeader header;
  header.SetTrackCount(static_cast<std::uint16_t>(trackCount));
  if (!streamed) {
    MidiFileImage image;
    if (header.AddTo(&image) != kOk)
      return Failed(kMsgPortInit);
    for (std::uint32_t i = 0; i < trackCount; ++i) {
      EventTable* table = instruments[i]->GetEventTable();
      if (table->BeginTrack(&image) != kOk || !table->WriteRemainingSlots(&image))
        return Failed(kMsgPortInit);
      noteOns[i] = table->GetNoteOnCount();
    }
    if (image.WriteFile(midiPath) != kOk)
      return Failed(kMsgCantWrite);
    return {};
  }

  Halt end;
  FileOps ops;
  const int result = WriteFileSafely(
      midiPath, total,
      [&](int fd, FileOps& fileOps) {
        try {
          return WriteStreams(fd, fileOps, header.Bytes(), end);
        } catch (const std::bad_alloc&) {
          end = Failed(kMsgNoMemory);
          return false;
        }
      },
      ops, Seeking::kYes);
  if (result != kOk)
    return end ? end : Failed(kMsgCantWrite);
  return {};
}

bool ConversionRun::WriteStreams(int fd, FileOps& ops, std::span<const std::uint8_t> header,
                                 Halt& end) {
  RegionWriter writer(ops, fd);
  reading->report = [&](std::uint64_t) {
    surface.WriteProgress(writer.Written(), total);
    return !surface.StopRequested();
  };
  // An observer's output (a score's parts) may grow on the disk beside the file as it is written:
  // the file takes its room first, so that an output too large for the disk fails alone.
  if (!audience->Empty() && ::posix_fallocate(fd, 0, static_cast<off_t>(total)) == ENOSPC) {
    end = Failed(kMsgCantWrite);
    return false;
  }
  if (!writer.Write(header, 0)) {
    end = Failed(kMsgCantWrite);
    return false;
  }
  std::vector<std::unique_ptr<FileRegionSink>> regions;
  std::vector<std::unique_ptr<TrackStream>> streams;
  for (std::uint32_t i = 0; i < trackCount; ++i) {
    Restart(i, settings.recordTokenStarts);
    regions.push_back(
        std::make_unique<FileRegionSink>(writer, offsets[i], starts[i].size() + trackBytes[i]));
    streams.push_back(std::make_unique<TrackStream>(*regions.back(), settings.markers && i == 0));
    if (!regions.back()->Put(starts[i])) {
      end = Failed(kMsgCantWrite);
      return false;
    }
  }
  FindKinds();
  // Tracks that play alike are made by one instrument, each kind split in as many teams as
  // there are groups, so that every core has tracks to make; the track with the markers plays
  // for itself.
  const std::size_t groups = Groups(trackCount);
  // Each track's part hears its notes; a leader's also those of its echoes.
  std::vector<TrackWork> work;
  auto writing = [&](std::uint32_t place) {
    return TrackWork(*instruments[place], streams[place].get(), from[place], *audience);
  };
  for (std::uint32_t first = 0; first < trackCount; ++first) {
    if (kinds[first] != first)
      continue;
    std::vector<std::uint32_t> kind;
    for (std::uint32_t i = first; i < trackCount; ++i) {
      if (kinds[i] == first && !(settings.markers && i == 0)) {
        kind.push_back(i);
      } else if (settings.markers && i == 0 && first == 0) {
        TrackWork& marked = work.emplace_back(writing(0));
        marked.heard = audience->Hear(std::array{marked.part});
      }
    }
    const std::size_t teams = std::min(groups, kind.size());
    for (std::size_t team = 0; team < teams; ++team) {
      TrackWork track = writing(kind[team]);
      std::vector<std::uint32_t> parts{track.part};
      for (std::size_t k = team + teams; k < kind.size(); k += teams) {
        tnw_I_Filter& alike = *instruments[kind[k]];
        track.echoes.push_back({streams[kind[k]].get(),
                                static_cast<std::uint8_t>(alike.GetChannel()), alike.GetVelocity(),
                                alike.GetDynamics()});
        track.echoers.push_back({&alike, from[kind[k]]});
        parts.push_back(from[kind[k]]);
      }
      track.heard = audience->Hear(parts);
      work.push_back(std::move(track));
    }
  }
  end = ReadInGroups(work);
  if (end) {
    if (std::ranges::any_of(regions, [](const auto& region) { return region->Overflowed(); }))
      end = Failed(kMsgTextChanged);
    writer.Abandon();
    return false;
  }
  for (const auto& region : regions) {
    // Other bytes than counted: the text changed between the readings.
    if (region->Left() != 0) {
      end = Failed(kMsgTextChanged);
      writer.Abandon();
      return false;
    }
  }
  if (!writer.Finish()) {
    end = Failed(kMsgCantWrite);
    return false;
  }
  for (std::uint32_t i = 0; i < trackCount; ++i)
    noteOns[i] = streams[i]->GetNoteOnCount();
  surface.WriteProgress(total, total);
  return true;
}

// ---- Readings in groups

std::size_t ConversionRun::Groups(std::size_t trackCount) const {
  // Each group's reader holds the word at hand: one group for a text with a huge word.
  if (outline.longestWord > kLargeWordBytes)
    return 1;
  const auto cores = static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
  return std::max<std::size_t>(1, std::min(cores, trackCount));
}

ConversionRun::Halt ConversionRun::ReadInGroups(std::span<const TrackWork> work) {
  reading->stop = false;
  const std::size_t groups = Groups(work.size());
  std::vector<std::vector<TrackWork>> members(groups);
  for (std::size_t i = 0; i < work.size(); ++i)
    members[i % groups].push_back(work[i]);

  // A group that never runs (no memory to hand it on) leaves the reading failed for want of it.
  std::vector<Halt> ends(groups, Failed(kMsgNoMemory));
  // Each group reads with a reader of its own; the first on this thread, which alone reports.
  auto readGroup = [&](std::size_t g) {
    TextReader own;
    TextReader& groupReader = g == 0 ? reader : own;
    try {
      ends[g] = ReadText(groupReader, members[g], g == 0);
    } catch (const std::bad_alloc&) {
      reading->stop = true;
      ends[g] = Failed(kMsgNoMemory);
    }
    static_cast<void>(groupReader.Close());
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

  for (const Halt& end : ends) {
    if (end && end->outcome == RunOutcome::kFailed)
      return end;
  }
  for (const Halt& end : ends) {
    if (end)
      return end;
  }
  return {};
}

ConversionRun::Halt ConversionRun::ReadText(TextReader& textReader, std::span<const TrackWork> work,
                                            bool reports) {
  auto failed = [&](std::string_view message) -> Halt {
    reading->stop = true;
    return Failed(message);
  };
  if (textReader.Open(textPath) != kOk)
    return failed(kMsgCantRead);
  const TrackWork* marked = nullptr;
  for (const TrackWork& track : work) {
    if (track.instrument == reading->marked)
      marked = &track;
  }

  Sentence part;
  std::uint64_t sentencesDone = 0;
  bool inSentence = false;
  int read = kOk;
  for (;;) {
    part.Clear();
    read = textReader.ReadSentencePart(&part, kPartTokens);
    if (read != kOk)
      break;
    // Tokens after the last sentence end are read (a read error there still counts) but
    // never played, as a run that reads whole sentences leaves them.
    if (!PartPlays(sentencesDone, outline.sentenceEnds))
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
               (read = textReader.ReadSentencePart(&part, kPartTokens)) == kOk)
          ends = ended();
        if (read != kOk)
          break;
        const std::vector<std::uint8_t> event = MarkerEvent(part);
        if (!event.empty() &&
            marked->InsertAtFront(event, marked->instrument->GetRunningTime()) != kOk)
          return failed(marked->FailureOr(kMsgNoMemory));
        if (!event.empty() && !marked->audience->Empty())
          marked->audience->Marker(marked->part, MarkerText(part),
                                   marked->instrument->GetRunningTime());
      }
      for (const TrackWork& track : work)
        track.instrument->StartSentence();
    }
    for (const TrackWork& track : work) {
      if (track.Translate(part, 1, part.GetTokenCount(), ends) != kOk)
        return failed(track.FailureOr(kMsgCantTranslate));
    }
    inSentence = !ends;
    sentencesDone += ends ? 1 : 0;
    if (reading->stop.load(std::memory_order_relaxed) ||
        (reports && reading->report && !reading->report(textReader.BytesRead()))) {
      reading->stop = true;
      return Stopped();
    }
  }
  if (read != kEndOfText)
    return failed(textReader.OutOfMemory() ? kMsgNoMemory : kMsgCantRead);
  // Fewer sentence ends than counted before: the text changed while it was read.
  if (sentencesDone != outline.sentenceEnds)
    return failed(kMsgTextChanged);
  for (const TrackWork& track : work) {
    const std::string_view failure = track.Finish();
    if (!failure.empty())
      return failed(failure);
  }
  return {};
}

// ---- Shared steps

tnw_I_Filter& ConversionRun::Restart(std::uint32_t i, bool record) {
  tnw_I_Filter& instrument = *instruments[i];
  static_cast<void>(instrument.ResetAfterWrite());
  instrument.SetFilterSounding(sounding[i]);
  instrument.RecordTokenStarts(record);
  return instrument;
}

void ConversionRun::FindKinds() {
  for (std::uint32_t i = 0; i < trackCount; ++i) {
    kinds[i] = i;
    for (std::uint32_t j = 0; j < i; ++j) {
      if (kinds[j] == j && instruments[i]->PlaysAlike(*instruments[j])) {
        kinds[i] = j;
        break;
      }
    }
  }
}

void ConversionRun::Order(std::array<std::int64_t, kMaxInstruments>& events) {
  for (std::uint32_t i = 0; i < kMaxInstruments; ++i)
    from[i] = i;
  OrderByCounts(instruments, std::span(events).first(trackCount),
                std::span(from).first(trackCount));
  const std::array<bool, kMaxInstruments> soundingBefore = sounding;
  const std::array<std::uint64_t, kMaxInstruments> bytesBefore = trackBytes;
  for (std::uint32_t i = 0; i < trackCount; ++i) {
    sounding[i] = soundingBefore[from[i]];
    trackBytes[i] = bytesBefore[from[i]];
  }
  if (ordered)
    ordered();
}

std::vector<std::uint8_t> ConversionRun::LeadEvents(std::uint32_t i) const {
  std::vector<std::uint8_t> lead = instruments[i]->SetupEventBytes();
  if (i != 0)
    return lead;
  if (settings.tempo)
    AppendBytes(lead, SetTempoBytes(settings.tempo->MicrosecondsPerQuarter()));
  if (settings.meter) {
    const auto power = std::countr_zero(static_cast<unsigned>(settings.meter->denominator));
    AppendBytes(lead, TimeSignatureBytes(static_cast<std::uint8_t>(settings.meter->numerator),
                                         static_cast<std::uint8_t>(power)));
  }
  if (settings.key)
    AppendBytes(lead, KeySignatureBytes(static_cast<std::int8_t>(settings.key->fifths),
                                        settings.key->minor));
  return lead;
}

}  // namespace tonwrit
