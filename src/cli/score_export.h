// The command line's score: --score OUT.musicxml (or .mxl) writes the score of the run that
// writes the MIDI file, after checking what can be checked before it.
//   ScoreArguments score;  DefineScoreArguments(app, score);  ... parse ...
//   if (auto error = CheckScoreArguments(score, midiPath, audioPath); !error.empty()) usage;
//   RunScore sheet = MakeRunScore(score, excerpt, force, textPath, playground);
#pragma once

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "conversion/playground.h"
#include "score/run_score.h"

namespace tonwrit::cli {

struct ScoreArguments {
  std::string path;  // empty: no score
};

// Adds --score.
void DefineScoreArguments(CLI::App& app, ScoreArguments& args);

// What can be checked before the conversion: empty, or a message for a usage error.
[[nodiscard]] std::string CheckScoreArguments(const ScoreArguments& args,
                                              const std::string& midiPath,
                                              const std::string& audioPath);

// The score of the next run of the playground, from its tempo, meter and key, of the music from
// fromSeconds to toSeconds (the excerpt options --audio takes too).
[[nodiscard]] std::unique_ptr<RunScore> MakeRunScore(const ScoreArguments& args,
                                                     const std::string& textPath,
                                                     const Playground& playground,
                                                     double fromSeconds,
                                                     std::optional<double> toSeconds, bool force);

}  // namespace tonwrit::cli
