// The window-free part of the main dialog: the text choice, the instrument list and the
// conversion run behind "&Generate MIDI file".
//   Playground p; p.SetTextPath("poem.txt");            // output "poem.mid"
//   p.AddInstrument(std::make_unique<tnw_I_Filter>(0));
//   p.OnGenerate(surface);                               // status texts and messages go to surface
//   p.OnGenerate(surface, list);                         // ... and the list box follows the order
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conversion/conversion_run.h"
#include "conversion/instrument_list.h"
#include "conversion/run_surface.h"
#include "conversion/tempo.h"
#include "instruments/filter_instrument.h"
#include "midi/ticks.h"
#include "text/text_reader.h"

namespace tonwrit {

// The output path for a text path: the file name's extension (after its last ".") replaced by
// ".mid", or ".mid" appended when the file name has none. Folders are left alone.
[[nodiscard]] std::string FormMidiPath(std::string_view textPath);

class Playground {
 public:
  Playground() = default;
  Playground(const Playground&) = delete;
  Playground& operator=(const Playground&) = delete;

  // Sets the text path, and the output path to the one formed from it (FormMidiPath).
  void SetTextPath(std::string path);
  [[nodiscard]] const std::string& GetTextPath() const noexcept { return m_textPath; }
  // The output path, when it is not the one formed from the text path (set that first).
  void SetMidiPath(std::string path) { m_midiPath = std::move(path); }
  [[nodiscard]] const std::string& GetMidiPath() const noexcept { return m_midiPath; }
  // The reader the run opens, reads and closes.
  [[nodiscard]] const TextReader& GetReader() const noexcept { return m_reader; }

  // Stores the instrument in the first free place: kOk; kFailed when the list is full or it is
  // null.
  [[nodiscard]] int AddInstrument(std::unique_ptr<tnw_I_Filter> instrument);
  // Destroys the instrument at index and closes the gap: kOk; kFailed for an index without one.
  [[nodiscard]] int RemoveInstrument(std::uint32_t index);
  // The instrument at index; null for an index without one.
  [[nodiscard]] tnw_I_Filter* GetInstrument(std::uint32_t index) const noexcept;
  // How many instruments the list holds (at indices 0 to GetCount() - 1), and how many it can.
  [[nodiscard]] std::uint32_t GetCount() const noexcept { return m_count; }
  [[nodiscard]] std::uint32_t GetCapacity() const noexcept { return m_capacity; }
  // Destroys every instrument of the list.
  void ClearInstruments() noexcept;
  // Every instrument's filter ON/OFF state, which carries from run to run, as a newly loaded
  // instrument has it (on): the next run plays as the first did.
  void ResetFilterStates() noexcept;

  // The tempo written at the start of the first track; none (the default) writes no tempo.
  void SetTempo(std::optional<Tempo> value) noexcept { settings.tempo = value; }
  [[nodiscard]] const std::optional<Tempo>& GetTempo() const noexcept { return settings.tempo; }
  // Whether the first track gets a marker event at the start of each sentence (off by default).
  void SetMarkers(bool value) noexcept { settings.markers = value; }
  [[nodiscard]] bool GetMarkers() const noexcept { return settings.markers; }
  // A time signature and a key signature at the start of the first track (none by default);
  // the key's tonic is where the instruments' scales start (C without a key).
  void SetMeter(std::optional<Meter> value) noexcept { settings.meter = value; }
  [[nodiscard]] const std::optional<Meter>& GetMeter() const noexcept { return settings.meter; }
  void SetKey(std::optional<Key> value) { settings.key = std::move(value); }
  [[nodiscard]] const std::optional<Key>& GetKey() const noexcept { return settings.key; }
  // Whether every track leaves out note-offs of pitches that are not sounding and second
  // strikes of sounding ones (off by default).
  void SetTidyNotes(bool value) noexcept { settings.tidyNotes = value; }
  [[nodiscard]] bool GetTidyNotes() const noexcept { return settings.tidyNotes; }
  // What follows the next runs (see RunObserver), none null; none by default. Not owned: the
  // caller keeps each alive while a run works, and writes its output after a written run.
  void SetObservers(std::vector<RunObserver*> observers) noexcept {
    settings.observers = std::move(observers);
  }
  // A score alone as the observers of the next runs; null for none.
  void SetScore(ScoreTarget* score) {
    SetObservers(score != nullptr ? std::vector<RunObserver*>{score} : std::vector<RunObserver*>{});
  }
  // Whether a run records, for each track, where it starts each token of the text, for a view
  // that links notes to the text (off by default): TrackSummary::tokenStarts.
  void SetRecordTokenStarts(bool value) noexcept { settings.recordTokenStarts = value; }
  [[nodiscard]] bool GetRecordTokenStarts() const noexcept { return settings.recordTokenStarts; }
  // Whether a run builds the whole file in memory before writing it, as it does by itself for
  // a note length below 0 (times that go back), or a text or a target that is no regular file
  // (a pipe, a device); otherwise it reads the text twice and writes each track as it is made,
  // in memory that does not grow with the text. Off by default; both give the same bytes.
  void SetWholeInMemory(bool value) noexcept { settings.wholeInMemory = value; }
  [[nodiscard]] bool GetWholeInMemory() const noexcept { return settings.wholeInMemory; }

  // The conversion run, without a list box to keep up to date.
  void OnGenerate(RunSurface& surface);
  // The conversion run of the main dialog: the list box shows the new order of the instruments
  // and, when the file was written, its selected entry (the last one if none was) has the focus.
  void OnGenerate(RunSurface& surface, InstrumentList& list);
  // Orders the list by event count, most first (stable), then RefreshList when there is a list.
  void SortInstruments(InstrumentList* list);
  // Rebuilds the list box from the list; no entry is selected afterwards.
  void RefreshList(InstrumentList& list) const;

  [[nodiscard]] RunOutcome GetLastOutcome() const noexcept { return lastOutcome; }
  // The tracks of the file the last run wrote.
  [[nodiscard]] const std::vector<TrackSummary>& GetLastTracks() const noexcept {
    return lastTracks;
  }
  // Hands over each track's token starts of the last run, leaving those empty: a book's worth
  // is moved, not copied.
  [[nodiscard]] std::vector<TokenStarts> TakeTokenStarts() {
    std::vector<TokenStarts> taken;
    taken.reserve(lastTracks.size());
    for (TrackSummary& track : lastTracks)
      taken.push_back(std::exchange(track.tokenStarts, {}));
    return taken;
  }

 private:
  void Run(RunSurface& surface, InstrumentList* list);
  // Empties every instrument's track for the next run.
  void ResetInstruments();

  std::string m_textPath;
  std::string m_midiPath;
  TextReader m_reader;
  std::array<std::unique_ptr<tnw_I_Filter>, kMaxInstruments> m_instruments;
  std::uint32_t m_count = 0;
  const std::uint32_t m_capacity = kMaxInstruments;
  RunSettings settings;
  RunOutcome lastOutcome = RunOutcome::kNotRun;
  std::vector<TrackSummary> lastTracks;
};

}  // namespace tonwrit
