#include "cli/cli_app.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include <CLI/CLI.hpp>

#include "cli/audio_export.h"
#include "cli/console_surface.h"
#include "common/display_text.h"
#include "conversion/ensemble_file.h"
#include "conversion/playground.h"

namespace tonwrit::cli {

namespace {

constexpr std::string_view kProgram = "tonwrit-cli";

// Names the instrument whose filter text has a syntax error; the error is not fatal.
class InstrumentSink : public MessageSink {
 public:
  InstrumentSink(std::ostream& err, std::size_t index, const tnw_I_Filter& instrument)
      : err(err), index(index), instrument(instrument) {}

  void ShowMessage(std::string_view text) override {
    err << kProgram << ": instrument " << index << " (\""
        << EscapeForDisplay(instrument.GetInstrumentName()) << "\"): " << EscapeForDisplay(text)
        << '\n';
  }

 private:
  std::ostream& err;
  std::size_t index;
  const tnw_I_Filter& instrument;
};

struct Arguments {
  std::string textPath;
  std::string outputPath;
  std::string ensemblePath;
  bool quiet = false;
  AudioArguments audio;
};

// An empty path would otherwise quietly mean "not given".
const CLI::Validator kNotEmpty(
    [](std::string& value) { return value.empty() ? std::string("an empty path") : std::string(); },
    "", "not empty");

void DefineArguments(CLI::App& app, Arguments& args) {
  app.add_option("TEXT_FILE", args.textPath, "The text to turn into music")
      ->required()
      ->type_name("")
      ->check(kNotEmpty);
  app.add_option("-o,--output", args.outputPath,
                 "The MIDI file to write (default: TEXT_FILE with the extension .mid)")
      ->type_name("OUTPUT")
      ->check(kNotEmpty);
  app.add_option("-e,--ensemble", args.ensemblePath,
                 "JSON file with up to 16 instruments (default: one instrument Instr_0)")
      ->type_name("ENSEMBLE")
      ->check(kNotEmpty);
  app.add_flag("-q,--quiet", args.quiet, "Show only errors on the error stream");
  DefineAudioArguments(app, args.audio);
  app.set_version_flag("--version", std::string(kProgram) + " " + TONWRIT_VERSION);
  app.footer(
      "The summary goes to standard output, progress and errors to the error stream.\n"
      "Exit status: 0 written, 1 the conversion or the audio failed, 2 bad command line or "
      "ensemble.");
}

std::string Plural(std::uint64_t count, std::string_view word) {
  return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

}  // namespace

std::string FormatSummary(const std::string& path, const std::vector<TrackSummary>& tracks,
                          const std::optional<Tempo>& tempo) {
  std::string summary = "Output: " + EscapeForDisplay(path) + "\n";
  std::uint64_t length = 0;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const TrackSummary& track = tracks[i];
    summary += "Track " + std::to_string(i + 1) + ": \"" + EscapeForDisplay(track.trackName) +
               "\" (instrument \"" + EscapeForDisplay(track.instrumentName) + "\"), channel " +
               std::to_string(track.channel) + ", " +
               Plural(static_cast<std::uint64_t>(track.noteOns), "note") + "\n";
    length = std::max<std::uint64_t>(length, track.endTime);
  }
  const double seconds = TicksToSeconds(static_cast<AbsoluteTicks>(length), tempo);
  char secondsText[64];
  std::snprintf(secondsText, sizeof secondsText, "%.2f", seconds);
  summary += "Length: " + Plural(length, "tick") + ", " + secondsText + " seconds at " +
             TempoText(tempo) + " bpm\n";
  return summary;
}

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           bool errIsTerminal) {
  CLI::App app{
      "Turns a plain text file into music: a Standard MIDI File in which every "
      "instrument plays the characters of the text as notes on its own track.",
      std::string(kProgram)};
  Arguments args;
  DefineArguments(app, args);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success))
      return app.exit(e, out, err);  // --help and --version
    err << kProgram << ": " << EscapeForDisplay(e.what()) << '\n'
        << "Run \"" << kProgram << " --help\" for the usage.\n";
    return kExitUsage;
  }

  Ensemble ensemble;
  ensemble.instruments.resize(1);  // one instrument as "&Add ..." makes it
  if (!args.ensemblePath.empty()) {
    ensemble = ReadEnsembleFile(args.ensemblePath);
    if (!ensemble.ok()) {
      err << kProgram << ": " << ensemble.error << '\n';
      return kExitUsage;
    }
  }

  Playground playground;
  playground.SetTextPath(args.textPath);
  if (!args.outputPath.empty())
    playground.SetMidiPath(args.outputPath);
  std::vector<std::unique_ptr<InstrumentSink>> sinks;
  LoadEnsemble(ensemble, playground, [&](std::size_t i, const tnw_I_Filter& instrument) {
    return sinks.emplace_back(std::make_unique<InstrumentSink>(err, i, instrument)).get();
  });
  if (const std::string error = CheckAudioArguments(args.audio, playground.GetMidiPath());
      !error.empty()) {
    err << kProgram << ": " << EscapeForDisplay(error) << '\n';
    return kExitUsage;
  }

  std::error_code sizeError;
  const std::uintmax_t textBytes = std::filesystem::file_size(args.textPath, sizeError);
  ConsoleSurface surface(err, {.quiet = args.quiet,
                               .showProgress = errIsTerminal,
                               .textBytes = sizeError ? 0 : static_cast<std::uint64_t>(textBytes)});
  playground.OnGenerate(surface);

  switch (playground.GetLastOutcome()) {
    case RunOutcome::kWritten:
      break;
    case RunOutcome::kNoInstruments:
      // The status line said it; a quiet run still needs a reason for its exit status.
      if (args.quiet)
        err << kProgram << ": " << kStatusNoInstruments << '\n';
      return kExitRunFailed;
    default:
      return kExitRunFailed;
  }

  // The run has reset the instruments; it keeps what each track held.
  out << FormatSummary(playground.GetMidiPath(), playground.GetLastTracks(), playground.GetTempo())
      << std::flush;
  if (!args.audio.path.empty())
    return ExportAudio(args.audio, playground.GetMidiPath(), out, err,
                       {.quiet = args.quiet, .showProgress = errIsTerminal});
  return kExitWritten;
}

}  // namespace tonwrit::cli
