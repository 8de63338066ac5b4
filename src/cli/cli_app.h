// tonwrit-cli TEXT_FILE [-o OUTPUT] [-e ENSEMBLE] [-q]: converts a text into a MIDI file with
// the instruments of an ensemble file (or one default instrument), without a window system.
//   return RunCli(argc, argv, std::cout, std::cerr, isatty(2));
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/smf_reader.h"

namespace tonwrit::cli {

inline constexpr int kExitWritten = 0;    // the MIDI file was written
inline constexpr int kExitRunFailed = 1;  // the conversion failed; a message says why
inline constexpr int kExitUsage = 2;      // a bad command line or a bad ensemble; nothing written

// Runs the tool: status texts and messages go to err, the summary to out. Progress is shown only
// when errIsTerminal. Returns the exit status.
int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           bool errIsTerminal);

// The summary of a written file: its path, one line per track and the length. A track without
// channel events shows the channel from fallbackChannels (by track index), if there is one.
[[nodiscard]] std::string FormatSummary(const std::string& path, const SmfFile& file,
                                        const std::vector<int>& fallbackChannels);

}  // namespace tonwrit::cli
