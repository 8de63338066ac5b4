#include "conversion/playground.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <utility>

#include "common/file_identity.h"
#include "common/out_of_memory.h"
#include "midi/event_table.h"
#include "midi/midi_file_image.h"
#include "midi/setup_events.h"
#include "text/sentence.h"

namespace tonwrit {

namespace {

// Whether both paths name one existing file (links and different spellings included).
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
    return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

void Playground::SetStatus(RunSurface& surface, std::size_t spaces, std::string_view message) {
  surface.SetStatusText(std::string(spaces, ' '));
  if (!message.empty())
    surface.SetStatusText(message);
}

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

std::string FormMidiPath(std::string_view textPath) {
  std::string path(textPath);
  // Only a dot in the file name itself starts an extension; npos + 1 wraps to 0.
  const std::size_t nameStart = path.find_last_of('/') + 1;
  const std::size_t dot = path.find('.', nameStart);
  if (dot != std::string::npos) {
    path.erase(path.find_last_of('.'));
  }
  path += ".mid";
  return path;
}

void Playground::SetTextPath(std::string path) {
  m_textPath = std::move(path);
  m_midiPath = FormMidiPath(m_textPath);
}

int Playground::AddInstrument(std::unique_ptr<tnw_I_Filter> instrument) {
  if (!instrument || m_count >= m_capacity)
    return kFailed;
  m_instruments[m_count] = std::move(instrument);
  ++m_count;
  return kOk;
}

int Playground::RemoveInstrument(std::uint32_t index) {
  if (index >= m_capacity || !m_instruments[index])
    return kFailed;
  m_instruments[index].reset();
  for (std::uint32_t i = index; i + 1 < m_capacity; ++i) {
    m_instruments[i] = std::move(m_instruments[i + 1]);
  }
  m_instruments[m_capacity - 1].reset();
  --m_count;
  return kOk;
}

tnw_I_Filter* Playground::GetInstrument(std::uint32_t index) const noexcept {
  return index < m_capacity ? m_instruments[index].get() : nullptr;
}

void Playground::ClearInstruments() noexcept {
  for (auto& instrument : m_instruments)
    instrument.reset();
  m_count = 0;
}

void Playground::OnGenerate(RunSurface& surface) {
  Run(surface, nullptr);
}

void Playground::OnGenerate(RunSurface& surface, InstrumentList& list) {
  Run(surface, &list);
}

void Playground::Run(RunSurface& surface, InstrumentList* list) {
  lastTracks.clear();
  surface.BeginWaitCursor();
  SetStatus(surface, 31);
  if (m_count == 0) {
    surface.SetStatusText(kStatusNoInstruments);
    surface.EndWaitCursor();
    lastOutcome = RunOutcome::kNoInstruments;
    return;
  }

  // Every way out from here leaves the instruments ready for the next run.
  auto fail = [&](std::string_view message) {
    // Closing only lets go of the file; it cannot fail.
    static_cast<void>(m_reader.Close());
    surface.ShowMessage(message);
    ResetInstruments();
    surface.EndWaitCursor();
    lastOutcome = RunOutcome::kFailed;
  };

  // Writing the output over the text would destroy the text.
  if (SameFile(m_textPath, m_midiPath)) {
    fail(kMsgOverwriteText);
    return;
  }
  // Also when the output comes to name it while the run reads it.
  const InputFile text(m_textPath);

  // Memory can run out anywhere in the run, for a thread as for anything else; it ends the run
  // as any other failure does.
  try {
    if (CanStream())
      GenerateStreamed(surface, list, fail);
    else
      Generate(surface, list, fail);
  } catch (const std::exception& e) {
    if (!IsOutOfMemory(e))
      throw;
    fail(kMsgNoMemory);
  }
}

void Playground::Generate(RunSurface& surface, InstrumentList* list,
                          const std::function<void(std::string_view)>& fail) {
  Sentence sentence;
  const int opened = m_reader.Open(m_textPath);
  SetStatus(surface, 21, kStatusReading);
  if (opened != kOk) {
    fail(kMsgCantRead);
    return;
  }

  // Markers go into the first track, which is known only once every track is full.
  std::unique_ptr<MarkerPlan> plan;
  if (markers) {
    plan = std::make_unique<MarkerPlan>();
    for (std::uint32_t i = 0; i < m_capacity && m_instruments[i]; ++i)
      plan->instruments[i] = m_instruments[i].get();
  }

  for (std::uint32_t i = 0; i < m_capacity && m_instruments[i]; ++i)
    m_instruments[i]->RecordTokenStarts(recordTokenStarts);

  // A text that grows while it is read shows 100 % from its first size on.
  const std::uint64_t textBytes = TextBytes(m_textPath);
  int read = m_reader.ReadSentence(&sentence, true);
  while (SentencePlays(read)) {
    if (plan)
      NoteSentenceStart(sentence, *plan);
    if (!TranslateForAll(sentence)) {
      fail(AnyTableOutOfMemory() ? kMsgNoMemory : kMsgCantTranslate);
      return;
    }
    sentence.Clear();
    surface.ReadProgress(std::min(m_reader.BytesRead(), textBytes), textBytes);
    if (surface.StopRequested()) {
      Cancel(surface);
      return;
    }
    read = m_reader.ReadSentence(&sentence, true);
  }
  const bool readerOutOfMemory = m_reader.OutOfMemory();
  static_cast<void>(m_reader.Close());
  // Anything but the end of the text (a read error, no memory for a token) would leave the
  // file cut short while reporting success.
  if (read != kEndOfText) {
    fail(readerOutOfMemory ? kMsgNoMemory : kMsgCantRead);
    return;
  }

  MidiFileImage image;
  MidiFileHeader header;
  std::uint32_t trackCount = 0;
  while (trackCount < m_capacity && m_instruments[trackCount])
    ++trackCount;
  header.SetTrackCount(static_cast<std::uint16_t>(trackCount));
  if (header.AddTo(&image) != kOk) {
    fail(kMsgPortInit);
    return;
  }

  SetStatus(surface, 25, kStatusTranslating);
  SortInstruments(list);
  if (plan && !AddMarkersToFirstTrack(*plan)) {
    fail(kMsgNoMemory);
    return;
  }

  for (std::uint32_t i = 0; i < m_capacity && m_instruments[i]; ++i) {
    EventTable* table = m_instruments[i]->FinishTrack();
    if (table == nullptr) {
      fail(AnyTableOutOfMemory() ? kMsgNoMemory : kMsgNoEventTable);
      return;
    }
    // Sound, pan and the file's tempo lead the track, before its first note.
    std::vector<std::uint8_t> lead = m_instruments[i]->SetupEventBytes();
    if (i == 0 && tempo)
      AppendBytes(lead, SetTempoBytes(tempo->MicrosecondsPerQuarter()));
    table->SetLeadEvents(std::move(lead));
    if (table->BeginTrack(&image) != kOk || !table->WriteRemainingSlots(&image)) {
      fail(kMsgPortInit);
      return;
    }

    TrackSummary& summary = lastTracks.emplace_back();
    if (const MidiEvent* name = table->GetTrackNameEvent())
      summary.trackName = name->GetText();
    if (const MidiEvent* name = table->GetInstrumentNameEvent()) {
      summary.instrumentName = name->GetText();
    }
    summary.channel = m_instruments[i]->GetChannel();
    summary.noteOns = table->GetNoteOnCount();
    summary.endTime = m_instruments[i]->GetRunningTime();
    summary.tokenStarts = m_instruments[i]->TakeTokenStarts();
  }

  if (image.WriteFile(m_midiPath) != kOk) {
    fail(kMsgCantWrite);
    return;
  }

  Finished(surface, list);
}

void Playground::Finished(RunSurface& surface, InstrumentList* list) {
  SetStatus(surface, 33, kStatusReady);
  ResetInstruments();
  if (list != nullptr) {
    list->ListSetFocus();
    int selected = list->ListGetCurSel();
    if (selected < 0)
      selected = static_cast<int>(m_count) - 1;
    list->ListSetCurSel(selected);
  }
  surface.EndWaitCursor();
  lastOutcome = RunOutcome::kWritten;
}

void Playground::Cancel(RunSurface& surface) {
  static_cast<void>(m_reader.Close());
  ResetInstruments();
  SetStatus(surface, 31, kStatusCancelled);
  surface.EndWaitCursor();
  lastOutcome = RunOutcome::kCancelled;
}

void Playground::NoteSentenceStart(const Sentence& sentence, MarkerPlan& plan) const {
  const std::string text = MarkerText(sentence);
  if (text.empty())
    return;
  const MetaTextBytes event(kMarkerType, text);
  plan.events.insert(plan.events.end(), event.data(), event.data() + event.size());
  for (std::uint32_t i = 0; i < m_capacity && m_instruments[i]; ++i)
    plan.starts[i].push_back(m_instruments[i]->GetRunningTime());
}

bool Playground::AddMarkersToFirstTrack(const MarkerPlan& plan) const {
  const tnw_I_Filter* first = m_instruments[0].get();
  const auto place = std::find(plan.instruments.begin(), plan.instruments.end(), first);
  if (first == nullptr || place == plan.instruments.end())
    return true;
  const std::vector<AbsoluteTicks>& starts =
      plan.starts[static_cast<std::size_t>(place - plan.instruments.begin())];
  std::vector<TimedMetaEvent> batch;
  batch.reserve(starts.size());
  // Each event is 0xFF, 0x06, a one-byte length and at most 43 bytes of text.
  std::size_t offset = 0;
  for (const AbsoluteTicks time : starts) {
    const std::size_t length = 3 + plan.events[offset + 2];
    batch.push_back({time, {plan.events.data() + offset, length}});
    offset += length;
  }
  EventTable* table = m_instruments[0]->GetEventTable();
  return table != nullptr && table->InsertAtSlotFronts(batch) == kOk;
}

void Playground::ResetInstruments() {
  for (std::uint32_t i = 0; i < m_capacity && m_instruments[i]; ++i) {
    // Emptying a table cannot fail.
    static_cast<void>(m_instruments[i]->ResetAfterWrite());
  }
}

std::uint64_t Playground::TextBytes(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

bool Playground::AnyTableOutOfMemory() const {
  for (std::uint32_t i = 0; i < m_capacity && m_instruments[i]; ++i) {
    const EventTable* table = m_instruments[i]->GetEventTable();
    if (table != nullptr && table->OutOfMemory())
      return true;
  }
  return false;
}

bool Playground::TranslateForAll(const Sentence& sentence) {
  const std::uint32_t tokenCount = sentence.GetTokenCount();
  if (tokenCount <= kPartTokens) {
    for (std::uint32_t i = 0; i < m_capacity && m_instruments[i]; ++i) {
      if (m_instruments[i]->TranslateSentence(&sentence) != kOk)
        return false;
    }
    return true;
  }
  // A sentence longer than a part goes to all instruments a part at a time: each part is read
  // from the cache by all but the first instrument, instead of the whole sentence from memory
  // by each. Every track gets the same events in the same order.
  for (std::uint32_t i = 0; i < m_capacity && m_instruments[i]; ++i)
    m_instruments[i]->StartSentence();
  for (std::uint32_t first = 1; first <= tokenCount; first += kPartTokens) {
    const std::uint32_t last = std::min(tokenCount, first + (kPartTokens - 1));
    for (std::uint32_t i = 0; i < m_capacity && m_instruments[i]; ++i) {
      if (m_instruments[i]->TranslatePart(&sentence, first, last) != kOk)
        return false;
    }
  }
  return true;
}

void Playground::SortInstruments(InstrumentList* list) {
  // Lyrics are left out, so that turning them on does not move a track.
  std::array<std::int64_t, kMaxInstruments> counts{};
  std::array<std::uint32_t, kMaxInstruments> places{};
  for (std::uint32_t i = 0; i < m_capacity && m_instruments[i]; ++i) {
    const EventTable* table = m_instruments[i]->GetEventTable();
    counts[i] = table != nullptr ? table->GetEventCount() - m_instruments[i]->GetLyricCount() : 0;
  }
  SortInstruments(list, counts, places);
}

void Playground::SortInstruments(InstrumentList* list,
                                 std::array<std::int64_t, kMaxInstruments>& counts,
                                 std::array<std::uint32_t, kMaxInstruments>& carried) {
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (std::uint32_t i = 0; i + 1 < m_capacity; ++i) {
      if (!m_instruments[i] || !m_instruments[i + 1])
        break;
      if (counts[i] < counts[i + 1]) {
        std::swap(m_instruments[i], m_instruments[i + 1]);
        std::swap(counts[i], counts[i + 1]);
        std::swap(carried[i], carried[i + 1]);
        swapped = true;
      }
    }
  }
  if (list != nullptr)
    RefreshList(*list);
}

void Playground::RefreshList(InstrumentList& list) const {
  list.ListResetContent();
  for (std::uint32_t i = 0; i < m_count && i < m_capacity; ++i) {
    if (m_instruments[i])
      list.ListInsertString(static_cast<int>(i), m_instruments[i]->GetInstrumentName());
  }
}

}  // namespace tonwrit
