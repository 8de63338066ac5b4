// The command line's score: --score OUT.musicxml (or .mxl) writes the score of the run that
// writes the MIDI file, after checking what can be checked before it.
//   ScoreArguments score;  DefineScoreArguments(app, score);  ... parse ...
//   if (auto error = CheckScoreArguments(score); !error.empty()) usage;
//   std::unique_ptr<RunScore> sheet = MakeRunScore(score, textPath, playground, shared);
#pragma once

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/shared_options.h"
#include "conversion/playground.h"
#include "score/run_score.h"

namespace tonwrit::cli {

struct ScoreArguments {
  std::string path;  // empty: no score
};

// Adds --score.
void DefineScoreArguments(CLI::App& app, ScoreArguments& args);

// What can be checked before the conversion: empty, or a message for a usage error.
[[nodiscard]] std::string CheckScoreArguments(const ScoreArguments& args);

// The score of the next run of the playground, from its tempo, meter and key, of the music
// from --from to --to (--force: however large it would be).
[[nodiscard]] std::unique_ptr<RunScore> MakeRunScore(const ScoreArguments& args,
                                                     const std::string& textPath,
                                                     const Playground& playground,
                                                     const SharedArguments& shared);

}  // namespace tonwrit::cli
