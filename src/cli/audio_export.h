// The command line's audio export: --audio OUT.wav renders the written MIDI file on the
// synthesizer, after checking that the audio fits (2 hours, the free disk space).
//   AudioArguments audio;  DefineAudioArguments(app, audio);  ... parse ...
//   if (auto error = CheckAudioArguments(audio, midiPath); !error.empty()) usage error;
//   ... write the MIDI file ...;  status = ExportAudio(audio, midiPath, out, err, options);
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include <CLI/CLI.hpp>

#include "audio/audio_text.h"
#include "cli/exit_status.h"

namespace tonwrit::cli {

struct AudioArguments {
  std::string path;  // empty: no audio
  int sampleRate = 44100;
  double fromSeconds = 0;
  std::optional<double> toSeconds;
  std::string soundFont;
  bool force = false;
};

// Adds --audio, --sample-rate, --from, --to, --soundfont and --force (--sample-rate and
// --soundfont need --audio or --page; --from, --to and --force need --audio, --score or --page,
// which the tool checks).
void DefineAudioArguments(CLI::App& app, AudioArguments& args);

// What can be checked before the conversion: empty, or a message for a usage error.
[[nodiscard]] std::string CheckAudioArguments(const AudioArguments& args,
                                              const std::string& midiPath);

struct AudioExportOptions {
  bool quiet = false;         // only errors on the error stream
  bool showProgress = false;  // the error stream is a terminal that can take "\r"
};

// Renders the audio of the MIDI file: kExitWritten when written, kExitRunFailed (with a message
// on err) when not.
// The summary line goes to out.
[[nodiscard]] int ExportAudio(const AudioArguments& args, const std::string& midiPath,
                              std::ostream& out, std::ostream& err, AudioExportOptions options);

// The desktop tells lengths and sizes the same way.
using audio::FormatBytes;
using audio::FormatDuration;

}  // namespace tonwrit::cli
