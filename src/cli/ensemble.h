// The ensemble file: the instruments of one conversion, as JSON.
//   {"instruments": [{"instrumentName": "Piano", "trackName": "Melody", "channel": 0,
//     "velocity": 96, "noteLength": 100, "wordPlay": "ascending",
//     "notePlayLength": "to word end", "filter": "PLAY 0 'e'"}]}
// Every key is optional; a missing one keeps the default of the instrument's list place.
//   Ensemble e = ReadEnsembleFile("band.json");
//   if (!e.ok()) { report e.error; }
//   auto ins = NewInstrument(0);  ApplySettings(*ins, e.instruments[0], &sink);
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/message_sink.h"
#include "instruments/instrument.h"

namespace tonwrit::cli {

// Bounds as the instrument dialog checks them.
inline constexpr std::int32_t kMinNoteLength = 12;
inline constexpr std::int32_t kMaxNoteLength = 10000;
inline constexpr std::int32_t kMaxVelocity = 127;
inline constexpr std::int32_t kMaxChannel = 15;
// A track keeps its old name event for a name of 100 bytes or more, so such names are refused.
inline constexpr std::size_t kMaxNameBytes = 99;
// An ensemble is a few hundred bytes; anything near this is not one.
inline constexpr std::size_t kMaxEnsembleBytes = 1024 * 1024;
// The format needs three levels; deeper documents are refused before they are built.
inline constexpr std::size_t kMaxJsonDepth = 32;

// One instrument of the file; a missing key is an empty optional. Strings are UTF-8 bytes.
struct InstrumentSettings {
  std::optional<std::string> instrumentName;
  std::optional<std::string> trackName;
  std::optional<std::int32_t> channel;
  std::optional<std::int32_t> velocity;
  std::optional<std::int32_t> noteLength;
  std::optional<std::int32_t> wordPlay;        // kWordPlayAscending or kWordPlayDescending
  std::optional<std::int32_t> notePlayLength;  // kToNextChar or kToWordEnd
  std::optional<std::string> filter;
  bool operator==(const InstrumentSettings&) const = default;
};

struct Ensemble {
  std::vector<InstrumentSettings> instruments;
  // One line naming the file, the instrument and the key; empty when the file was accepted.
  std::string error;
  [[nodiscard]] bool ok() const noexcept { return error.empty(); }
};

// Reads the ensemble from JSON text; fileName only names the file in the error.
[[nodiscard]] Ensemble ParseEnsemble(std::string_view json, std::string_view fileName);
// Reads and parses the file at path; it opens no other file.
[[nodiscard]] Ensemble ReadEnsembleFile(const std::string& path);

// A new instrument at list place `place`, set up as "&Add ..." sets it up.
[[nodiscard]] std::unique_ptr<tnw_I_Filter> NewInstrument(std::int32_t place);
// Sets the instrument as the instrument dialog's OK does, in the same order, from the keys that
// are present. An absent or empty filter leaves the filter as it was; syntax errors go to sink.
void ApplySettings(tnw_I_Filter& instrument, const InstrumentSettings& settings, MessageSink* sink);

}  // namespace tonwrit::cli
