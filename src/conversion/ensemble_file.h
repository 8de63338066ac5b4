// The ensemble file: the instruments of one conversion and the file's tempo, as JSON. The
// command-line tool reads it; the desktop program loads and saves it.
//   {"instruments": [{"instrumentName": "Piano", "trackName": "Melody", "channel": 0,
//     "velocity": 96, "noteLength": 100, "wordPlay": "ascending",
//     "notePlayLength": "to word end", "program": 0, "pan": 64, "lyrics": true,
//     "scale": "dorian", "drumKit": false, "dynamics": true, "harmony": "triads",
//     "filter": "PLAY 0 'e'"}],
//    "tempo": 92.5, "markers": true, "meter": "3/4", "key": "D minor", "tidyNotes": true}
// Every key is optional; a missing one keeps the default of the instrument's list place. At
// most one instrument has "lyrics": true.
//   Ensemble e = ReadEnsembleFile("band.json");
//   if (!e.ok()) { report e.error; }
//   LoadEnsemble(e, playground, sinks);
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/message_sink.h"
#include "conversion/playground.h"
#include "conversion/tempo.h"
#include "instruments/instrument_settings.h"
#include "instruments/musical_terms.h"

namespace tonwrit {

// An ensemble is a few hundred bytes; anything near this is not one.
inline constexpr std::size_t kMaxEnsembleBytes = 1024 * 1024;
// The format needs three levels; deeper documents are refused before they are built.
inline constexpr std::size_t kMaxJsonDepth = 32;

struct Ensemble {
  std::vector<InstrumentSettings> instruments;
  std::optional<Tempo> tempo;
  // A marker event at the start of each sentence in the first track.
  bool markers = false;
  // The time and key signatures of the first track; the key's tonic is where the scales start.
  std::optional<Meter> meter;
  std::optional<Key> key;
  // Every track without note-offs of silent pitches and second strikes of sounding ones.
  bool tidyNotes = false;
  // One line naming the file, the instrument and the key; empty when the file was accepted.
  // "Error: Not enough memory" alone when memory ran out: then outOfMemory, and the file may
  // well be right.
  std::string error;
  bool outOfMemory = false;
  [[nodiscard]] bool ok() const noexcept { return error.empty(); }
};

// Reads the ensemble from JSON text; fileName only names the file in the error.
[[nodiscard]] Ensemble ParseEnsemble(std::string_view json, std::string_view fileName);
// Reads and parses the file at path; it opens no other file.
[[nodiscard]] Ensemble ReadEnsembleFile(const std::string& path);
// The same for a reader that may stop waiting: a file that never ends (a named pipe no one
// writes to) is read until stop is requested, and then there is no ensemble.
[[nodiscard]] std::optional<Ensemble> ReadEnsembleFile(const std::string& path,
                                                       const std::stop_token& stop);

// The ensemble as the file holds it: keys in a fixed order, two-space indent, UTF-8, program,
// pan, scale, harmony, tempo, meter and key only when set, lyrics, drumKit, dynamics, markers
// and tidyNotes only when on, rhythm only when "speech", a line feed at the end.
[[nodiscard]] std::string FormatEnsemble(const Ensemble& ensemble);
// Writes FormatEnsemble to path as every output is written (a complete file or the old one):
// kOk, or kNotOpen when it cannot be written.
[[nodiscard]] int WriteEnsembleFile(const std::string& path, const Ensemble& ensemble);

// The playground's instruments, in list order, with every setting, and its tempo, markers,
// meter, key and tidiness.
[[nodiscard]] Ensemble EnsembleOf(const Playground& playground);
// Replaces the playground's instruments, tempo, markers, meter, key and tidiness with the
// ensemble's: each instrument made as "&Add ..." makes it at its place, then set by
// ApplySettings. Filter syntax errors of
// instrument i go to sinkFor(i, instrument) (a null sink drops them).
using InstrumentSinkFor = std::function<MessageSink*(std::size_t, const tnw_I_Filter&)>;
void LoadEnsemble(const Ensemble& ensemble, Playground& playground,
                  const InstrumentSinkFor& sinkFor);

}  // namespace tonwrit
