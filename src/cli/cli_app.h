// tonwrit-cli TEXT_FILE [-o OUTPUT] [-e ENSEMBLE] [-q] [--audio OUT.wav ...]: converts a text into
// a MIDI file (and, when asked, its audio) with the instruments of an ensemble file (or one
// default instrument), without a window system.
//   return RunCli(argc, argv, std::cout, std::cerr, isatty(2));
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "conversion/playground.h"

namespace tonwrit::cli {

// Runs the tool: status texts and messages go to err, the summary to out. Progress is shown only
// when errIsTerminal. Returns the exit status.
[[nodiscard]] int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                         bool errIsTerminal);

// The summary of a written file: its path, one line per track (in file order) and the length
// in ticks and in seconds at the file's tempo (120 quarter notes per minute when it has none).
[[nodiscard]] std::string FormatSummary(const std::string& path,
                                        const std::vector<TrackSummary>& tracks,
                                        const std::optional<Tempo>& tempo = std::nullopt);

}  // namespace tonwrit::cli
