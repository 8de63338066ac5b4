// Scores made as a run will make them, from real instruments playing a text, beside the MIDI
// file the same ensemble writes; and the real programs that read them.
//   ScoreCase c{.text = "She sells shells.", .instruments = {piano}};
//   MadeScore made = MakeScore(dir, c, "poem.musicxml");
//   EXPECT_EQ(made.result, kOk);  EXPECT_EQ(ValidateScore(made.score), "");
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/io/safe_file.h"
#include "instruments/instrument_settings.h"
#include "instruments/musical_terms.h"
#include "score/score_file.h"
#include "temp_dir.h"

namespace tonwrit::test {

struct ScoreCase {
  std::string text;
  std::vector<InstrumentSettings> instruments;  // in list order (the places give the defaults)
  std::optional<double> bpm;
  bool markers = false;
  std::optional<Meter> meter;
  std::optional<Key> key;
};

struct MadeScore {
  std::filesystem::path midi;   // the conversion's MIDI file
  std::filesystem::path score;  // the score written
  int result = 0;               // ScoreFile::Write's
  double writtenBpm = 0;
  std::uint64_t estimate = 0;  // ScoreFile::EstimateBytes before the notes
};

// Converts the case's text with its instruments into dir/NAME.mid (as the program does), then
// plays it again with instruments made the same way, in the MIDI file's track order, into a
// score at dir/scoreName.
MadeScore MakeScore(const TempDir& dir, const ScoreCase& c, const std::string& scoreName,
                    std::optional<ScoreExcerpt> excerpt = std::nullopt, FileOps* ops = nullptr);

// What the real programs say; each gives "" on success, the program's words otherwise, and
// kMissing... when the program is not installed (the caller skips).
inline constexpr const char* kMissingProgram = "missing program: ";
std::string ValidateScore(const std::filesystem::path& musicxml);
std::string ValidateContainer(const std::filesystem::path& containerXml);
// MuseScore 3 converts the score into out (its extension chooses the format).
std::string ConvertWithMuseScore(const std::filesystem::path& score,
                                 const std::filesystem::path& out);
std::string ConvertWithMusicXml2Ly(const std::filesystem::path& score,
                                   const std::filesystem::path& out);
// Unpacks an .mxl with Python's zipfile into dir: its entries in order as NAME:METHOD:EXTRA
// (compression method, bytes of extra fields), joined by commas; "ERROR ..." on failure.
std::string UnpackMxl(const std::filesystem::path& mxl, const std::filesystem::path& dir);

// score_check.py (xml.etree and mido): "count" or, with a MIDI file, "compare".
nlohmann::json CheckScore(const std::filesystem::path& score,
                          const std::optional<std::filesystem::path>& midi = std::nullopt);

// score_check.py's "notation": how every note is written, each drum held to the README's table.
nlohmann::json CheckNotation(const std::filesystem::path& score);

// Runs a shell command: its exit status and what it wrote on both streams.
struct CommandResult {
  int status = -1;
  std::string output;
};
CommandResult RunCommand(const std::string& command);
std::string Quoted(const std::string& text);

}  // namespace tonwrit::test
