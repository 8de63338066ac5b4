// The exit statuses of tonwrit-cli.
#pragma once

namespace tonwrit::cli {

inline constexpr int kExitWritten = 0;    // every MIDI file was written (--check: all is well)
inline constexpr int kExitRunFailed = 1;  // a conversion failed, a message says why (--check:
                                          // a filter has syntax errors)
inline constexpr int kExitUsage = 2;      // a bad command line or a bad ensemble; nothing written

}  // namespace tonwrit::cli
