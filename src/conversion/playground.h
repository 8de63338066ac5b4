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

#include "conversion/instrument_list.h"
#include "conversion/run_surface.h"
#include "conversion/tempo.h"
#include "instruments/filter_instrument.h"
#include "midi/ticks.h"
#include "text/text_reader.h"

namespace tonwrit {

inline constexpr std::uint32_t kMaxInstruments = 16;

// Messages and status texts of the run.
inline constexpr std::string_view kStatusNoInstruments = "No instruments set";
inline constexpr std::string_view kStatusReading = "Read text file...";
inline constexpr std::string_view kStatusTranslating = "Translate Midi signals...";
inline constexpr std::string_view kStatusReady = "Ready writing Midi file.";
// Only when the surface asked the run to stop.
inline constexpr std::string_view kStatusCancelled = "Cancelled: no file written.";
inline constexpr std::string_view kMsgNoEventTable = "Error: No EventTable";
inline constexpr std::string_view kMsgPortInit = "Error: Port initialisation";
inline constexpr std::string_view kMsgCantWrite = "Error: Can't write MIDI file";
inline constexpr std::string_view kMsgCantRead = "Error: Can't read text file";
inline constexpr std::string_view kMsgCantTranslate = "Error: Can't translate text";
inline constexpr std::string_view kMsgNoMemory = "Error: Not enough memory";
inline constexpr std::string_view kMsgOverwriteText =
    "Error: MIDI file would overwrite the text file";

// A marker's text: the sentence's words joined by single spaces, cut to 40 bytes on a
// character boundary and then ended with "..." when longer; empty for a sentence without words.
inline constexpr std::size_t kMarkerTextBytes = 40;
[[nodiscard]] std::string MarkerText(const Sentence& sentence);

// The output path for a text path: the file name's extension (after its last ".") replaced by
// ".mid", or ".mid" appended when the file name has none. Folders are left alone.
[[nodiscard]] std::string FormMidiPath(std::string_view textPath);

// How the last run ended.
enum class RunOutcome { kNotRun, kWritten, kNoInstruments, kFailed, kCancelled };

// One track of the file the last run built, in file order.
struct TrackSummary {
  std::string trackName;       // as written in the track
  std::string instrumentName;  // as written in the track
  int channel = 0;
  std::int64_t noteOns = 0;
  AbsoluteTicks endTime = 0;  // the time of its end of track
  // When the run recorded them: the tick at which the track starts each token of the text.
  TokenStarts tokenStarts;
};

class Playground {
 public:
  Playground() = default;
  Playground(const Playground&) = delete;
  Playground& operator=(const Playground&) = delete;

  // m_textPath := path; m_midiPath := FormMidiPath(path).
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

  // The tempo written at the start of the first track; none (the default) writes no tempo.
  void SetTempo(std::optional<Tempo> value) noexcept { tempo = value; }
  [[nodiscard]] const std::optional<Tempo>& GetTempo() const noexcept { return tempo; }
  // Whether the first track gets a marker event at the start of each sentence (off by default).
  void SetMarkers(bool value) noexcept { markers = value; }
  [[nodiscard]] bool GetMarkers() const noexcept { return markers; }
  // Whether a run records, for each track, where it starts each token of the text, for a view
  // that links notes to the text (off by default): TrackSummary::tokenStarts.
  void SetRecordTokenStarts(bool value) noexcept { recordTokenStarts = value; }
  [[nodiscard]] bool GetRecordTokenStarts() const noexcept { return recordTokenStarts; }
  // Whether a run builds the whole file in memory before writing it, as it does by itself for
  // a note length below 0 (times that go back), or a text or a target that is no regular file
  // (a pipe, a device); otherwise it reads the text twice and writes each track as it is made,
  // in memory that does not grow with the text. Off by default; both give the same bytes.
  void SetWholeInMemory(bool value) noexcept { wholeInMemory = value; }
  [[nodiscard]] bool GetWholeInMemory() const noexcept { return wholeInMemory; }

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
  // The tracks of the last run that got as far as building them.
  [[nodiscard]] const std::vector<TrackSummary>& GetLastTracks() const noexcept {
    return lastTracks;
  }

 private:
  // Tokens of a sentence handed to the instruments at a time when it is longer.
  static constexpr std::uint32_t kPartTokens = 256;

  void Run(RunSurface& surface, InstrumentList* list);
  // The status line is blanked with a run of spaces before most messages.
  static void SetStatus(RunSurface& surface, std::size_t spaces, std::string_view message = {});
  // The end of a run that wrote the file.
  void Finished(RunSurface& surface, InstrumentList* list);
  // The run after its first checks; fail ends it with a message.
  void Generate(RunSurface& surface, InstrumentList* list,
                const std::function<void(std::string_view)>& fail);
  // The run that writes each track as it is made, reading the text twice (streamed_run.cpp).
  struct TrackWork;
  struct ReadingEnd;
  struct Reading;
  [[nodiscard]] bool CanStream() const;
  void GenerateStreamed(RunSurface& surface, InstrumentList* list,
                        const std::function<void(std::string_view)>& fail);
  // One reading of the text by the instruments of one group; reports: the group that calls
  // the surface.
  [[nodiscard]] ReadingEnd ReadText(Reading& reading, TextReader& reader,
                                    std::span<const TrackWork> tracks, bool reports) const;
  // Groups that run side by side for a number of tracks: one per core, at most one per track.
  [[nodiscard]] static std::size_t Groups(std::size_t tracks);
  // One reading by all tracks, in groups that run side by side, one per core.
  [[nodiscard]] ReadingEnd ReadInGroups(Reading& reading, std::span<const TrackWork> tracks);
  // As SortInstruments, by the given counts; what else belongs to each place moves with it.
  void SortInstruments(InstrumentList* list, std::array<std::int64_t, kMaxInstruments>& counts,
                       std::array<std::uint32_t, kMaxInstruments>& carried);

  // The size of a regular file; 0 for anything else (a pipe) or when it can't be told.
  [[nodiscard]] static std::uint64_t TextBytes(const std::string& path);
  // Whether an instrument's table ran out of memory.
  [[nodiscard]] bool AnyTableOutOfMemory() const;
  // Hands the sentence to every instrument in list order: false as soon as one fails.
  [[nodiscard]] bool TranslateForAll(const Sentence& sentence);

  // The sentence starts a run with markers keeps until the first track is known: the marker
  // events once, in sentence order, and each instrument's own time of every sentence start.
  struct MarkerPlan {
    std::vector<std::uint8_t> events;
    std::array<const tnw_I_Filter*, kMaxInstruments> instruments{};
    std::array<std::vector<AbsoluteTicks>, kMaxInstruments> starts;
  };
  void NoteSentenceStart(const Sentence& sentence, MarkerPlan& plan) const;
  // Puts the markers into the table of the first track: false without memory.
  [[nodiscard]] bool AddMarkersToFirstTrack(const MarkerPlan& plan) const;
  // Ends a run the surface asked to stop: nothing written, the instruments reset.
  void Cancel(RunSurface& surface);
  // Empties every instrument's track for the next run.
  void ResetInstruments();

  std::string m_textPath;
  std::string m_midiPath;
  TextReader m_reader;
  std::array<std::unique_ptr<tnw_I_Filter>, kMaxInstruments> m_instruments;
  std::uint32_t m_count = 0;
  const std::uint32_t m_capacity = kMaxInstruments;
  std::optional<Tempo> tempo;
  bool markers = false;
  bool recordTokenStarts = false;
  bool wholeInMemory = false;
  RunOutcome lastOutcome = RunOutcome::kNotRun;
  std::vector<TrackSummary> lastTracks;
};

}  // namespace tonwrit
