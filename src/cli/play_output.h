// The command line's live playing: --play-to PORT sends the written MIDI file (or the part
// --from and --to choose, cut as the desktop's Notes window cuts it) to a MIDI port, with
// clock when --clock asks; --list-ports lists the ports there are. Ctrl+C (SIGINT) or SIGTERM
// stops the playing with every note off.
//   PlayArguments play;  DefinePlayArguments(app, play);  ... parse ...
//   if (play.listPorts) return ListPorts(out, err);
//   ... write the MIDI file ...;  status = PlayToPort(play, shared, midiPath, out, err, options);
#pragma once

#include <ostream>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/audio_export.h"
#include "cli/shared_options.h"
#include "common/output_kinds.h"

namespace tonwrit::cli {

// How messages and the table name the playing; it writes no file.
inline constexpr OutputKind kPlayOutput{"playing", "MIDI port", {}};

// The exit status of a playing stopped by Ctrl+C, as a shell shows a process ended by SIGINT.
inline constexpr int kExitInterrupted = 130;

struct PlayArguments {
  // "jack:client:port", "jack" (a port left for others to connect), or a JACK port's name;
  // empty: no playing.
  std::string port;
  bool clock = false;
  bool listPorts = false;
};

// Adds --play-to, --clock and --list-ports.
void DefinePlayArguments(CLI::App& app, PlayArguments& args);

// What can be checked before the conversion: empty, or a message for a usage error.
[[nodiscard]] std::string CheckPlayArguments(const PlayArguments& args,
                                             const SharedArguments& shared);

// Plays the MIDI file to the port: kExitWritten when played to the end, kExitRunFailed (with
// the reason on err) when the port cannot be had or goes away, kExitInterrupted after a stop
// by SIGINT or SIGTERM. The time and the sentence playing go to err while it plays (unless
// quiet), the summary line to out.
[[nodiscard]] int PlayToPort(const PlayArguments& args, const SharedArguments& shared,
                             const std::string& midiPath, std::ostream& out, std::ostream& err,
                             AudioExportOptions options);

// The ports --play-to takes, one a line on out; what keeps a backend from listing on err.
[[nodiscard]] int ListPorts(std::ostream& out, std::ostream& err);

}  // namespace tonwrit::cli
