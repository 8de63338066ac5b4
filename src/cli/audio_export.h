// The command line's audio export: --audio OUT.wav renders the written MIDI file on the
// synthesizer, after checking that the audio fits (2 hours, the free disk space).
//   AudioArguments audio;  DefineAudioArguments(app, audio);  ... parse ...
//   if (auto error = CheckAudioArguments(audio, shared); !error.empty()) usage error;
//   ... write the MIDI file ...;  status = ExportAudio(audio, shared, midiPath, out, err, options);
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include <CLI/CLI.hpp>

#include "audio/audio_text.h"
#include "audio/soundfont.h"
#include "cli/exit_status.h"
#include "cli/shared_options.h"

namespace tonwrit::cli {

struct AudioArguments {
  std::string path;  // empty: no audio
};

// Adds --audio; the options that shape it are shared with other outputs (cli/outputs.h).
void DefineAudioArguments(CLI::App& app, AudioArguments& args);

// What can be checked before the conversion: empty, or a message for a usage error. The
// excerpt is checked with or without --audio, as every output that takes it cuts it alike.
[[nodiscard]] std::string CheckAudioArguments(const AudioArguments& args,
                                              const SharedArguments& shared);

struct AudioExportOptions {
  bool quiet = false;         // only errors on the error stream
  bool showProgress = false;  // the error stream is a terminal that can take "\r"
};

// The SoundFont a render plays with: --soundfont, else the lookup's find (each file it passed
// over said on err unless quiet); none, with the message said on err, when there is none.
[[nodiscard]] std::optional<audio::SoundFontSearch> FindRenderSoundFont(const SharedArguments& args,
                                                                        std::ostream& err,
                                                                        AudioExportOptions options);

// "  N% rendered" on a line of its own while a render runs, where err is a terminal.
class ProgressLine {
 public:
  ProgressLine(std::ostream& err, AudioExportOptions options)
      : err(err), show(options.showProgress && !options.quiet) {}
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  // What the render reports to (it must end before this line does); empty when nothing shows.
  [[nodiscard]] std::function<void(double done)> Progress();
  // Erases the line once the render is over, if it was shown.
  void End();

 private:
  std::ostream& err;
  bool show;
  bool open = false;
  int shown = -1;
};

// Renders the audio of the MIDI file: kExitWritten when written, kExitRunFailed (with a message
// on err) when not.
// The summary line goes to out.
[[nodiscard]] int ExportAudio(const AudioArguments& args, const SharedArguments& shared,
                              const std::string& midiPath, std::ostream& out, std::ostream& err,
                              AudioExportOptions options);

// The desktop tells lengths and sizes the same way.
using audio::FormatBytes;
using audio::FormatDuration;

}  // namespace tonwrit::cli
