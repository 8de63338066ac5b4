// tonwrit-cli TEXT_FILE... [-o OUTPUT] [-e ENSEMBLE] [-q] [-j N] [--json] [--audio OUT.wav]
// [--score OUT.musicxml] [--page OUT.html] ...: converts texts into MIDI files (and, when asked,
// one's other outputs: cli/outputs.h) with the instruments of an ensemble file (or one default
// instrument), without a window system; --check and --explain show what the ensemble's filters
// do instead.
//   return RunCli(argc, argv, std::cout, std::cerr, {.errIsTerminal = isatty(2) == 1});
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "conversion/playground.h"

namespace tonwrit::cli {

// What the tool may assume about where its streams go.
struct CliEnvironment {
  bool errIsTerminal = false;  // progress lines ("\r") may be shown on the error stream
  bool outIsTerminal = false;  // MIDI bytes must not go to the standard output
  bool colour = false;         // the standard output takes colour sequences
  unsigned cores = 1;          // the default number of files converted at a time
};

// Runs the tool: status texts and messages go to err, the summary to out. Progress is shown only
// when errIsTerminal. Returns the exit status.
[[nodiscard]] int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                         const CliEnvironment& environment);
[[nodiscard]] int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                         bool errIsTerminal);

// The summary of a written file: its path, one line per track (in file order) and the length
// in ticks and in seconds at the file's tempo (120 quarter notes per minute when it has none).
[[nodiscard]] std::string FormatSummary(const std::string& path,
                                        const std::vector<TrackSummary>& tracks,
                                        const std::optional<Tempo>& tempo = std::nullopt);

}  // namespace tonwrit::cli
