#include "conversion/playground.h"

#include <sys/stat.h>

#include <exception>
#include <string>
#include <utility>

#include "common/io/file_identity.h"
#include "common/out_of_memory.h"
#include "midi/event_table.h"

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

std::string FormMidiPath(std::string_view textPath) {
  std::string path(textPath);
  // Only a dot in the file name itself starts an extension; npos + 1 wraps to 0.
  const std::size_t nameStart = path.find_last_of('/') + 1;
  const std::size_t dot = path.find('.', nameStart);
  if (dot != std::string::npos)
    path.erase(path.find_last_of('.'));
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
  for (std::uint32_t i = index; i + 1 < m_capacity; ++i)
    m_instruments[i] = std::move(m_instruments[i + 1]);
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

void Playground::ResetFilterStates() noexcept {
  for (const auto& instrument : m_instruments) {
    if (instrument != nullptr)
      instrument->SetFilterSounding(true);
  }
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
  SetRunStatus(surface, kBlankAtRunStart);
  if (m_count == 0) {
    surface.SetStatusText(kStatusNoInstruments);
    surface.EndWaitCursor();
    lastOutcome = RunOutcome::kNoInstruments;
    return;
  }

  ConversionRun::End end{RunOutcome::kFailed, kMsgOverwriteText};
  // Anything thrown but a lack of memory passes on, after the same end as a failed run's.
  std::exception_ptr thrown;
  // Writing the output over the text would destroy the text.
  if (!SameFile(m_textPath, m_midiPath)) {
    // Also when the output comes to name it while the run reads it.
    const InputFile text(m_textPath);
    const std::span<std::unique_ptr<tnw_I_Filter>> listed(m_instruments.data(), m_count);
    ConversionRun run(listed, m_textPath, m_midiPath, settings, m_reader, surface, [this, list] {
      if (list != nullptr)
        RefreshList(*list);
    });
    // Memory can run out anywhere in the run, for a thread as for anything else; it ends the
    // run as any other failure does.
    try {
      end = run.Go();
      lastTracks = run.TakeTracks();
    } catch (const std::exception& e) {
      if (IsOutOfMemory(e))
        end = {RunOutcome::kFailed, kMsgNoMemory};
      else
        thrown = std::current_exception();
    } catch (...) {
      thrown = std::current_exception();
    }
    if (thrown)
      end = {RunOutcome::kFailed, {}};
  }

  // Every way out leaves the instruments ready for the next run.
  // Closing only lets go of the file; it cannot fail.
  static_cast<void>(m_reader.Close());
  switch (end.outcome) {
    case RunOutcome::kWritten:
      SetRunStatus(surface, kBlankAfterWriting, kStatusReady);
      ResetInstruments();
      if (list != nullptr) {
        list->ListSetFocus();
        int selected = list->ListGetCurSel();
        if (selected < 0)
          selected = static_cast<int>(m_count) - 1;
        list->ListSetCurSel(selected);
      }
      break;
    case RunOutcome::kCancelled:
      ResetInstruments();
      SetRunStatus(surface, kBlankAtRunStart, kStatusCancelled);
      break;
    default:
      // What was thrown is shown by whoever catches it.
      if (!thrown)
        surface.ShowMessage(end.message);
      ResetInstruments();
      break;
  }
  surface.EndWaitCursor();
  lastOutcome = end.outcome;
  if (thrown)
    std::rethrow_exception(thrown);
}

void Playground::ResetInstruments() {
  for (std::uint32_t i = 0; i < m_count; ++i) {
    // Emptying a table cannot fail.
    static_cast<void>(m_instruments[i]->ResetAfterWrite());
  }
}

void Playground::SortInstruments(InstrumentList* list) {
  // Lyrics are left out, so that turning them on does not move a track.
  std::array<std::int64_t, kMaxInstruments> counts{};
  std::array<std::uint32_t, kMaxInstruments> places{};
  for (std::uint32_t i = 0; i < m_count; ++i) {
    const EventTable* table = m_instruments[i]->GetEventTable();
    counts[i] = table != nullptr ? table->GetEventCount() - m_instruments[i]->GetLyricCount() : 0;
  }
  OrderByCounts(std::span(m_instruments).first(m_count), std::span(counts).first(m_count),
                std::span(places).first(m_count));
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
