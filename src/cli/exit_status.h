// The exit statuses of tonwrit-cli.
#pragma once

namespace tonwrit::cli {

inline constexpr int kExitWritten = 0;    // the MIDI file was written
inline constexpr int kExitRunFailed = 1;  // the conversion failed; a message says why
inline constexpr int kExitUsage = 2;      // a bad command line or a bad ensemble; nothing written

}  // namespace tonwrit::cli
