/*
 * Runs the command line tool from its arguments to its exit status. RunCli hands the work to
 * RunTool, which parses, refuses what does not fit together, plans the files, reads the ensemble
 * and then reports, converts one text or converts many. ConvertOne uses the playground loaded in
 * RunTool and also makes the other outputs, while ConvertMany gets the ensemble and makes MIDI
 * files only. Each step returns an exit status that is passed up unchanged, and RunCli at the end
 * checks that the standard output took what was written to it.
 */
#include "cli/cli_app.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include <CLI/CLI.hpp>

#include "audio/soundfont.h"
#include "cli/audio_export.h"
#include "cli/console_surface.h"
#include "cli/explain.h"
#include "cli/file_jobs.h"
#include "cli/file_plan.h"
#include "cli/number_option.h"
#include "cli/outputs.h"
#include "common/display_text.h"
#include "common/io/file_identity.h"
#include "common/number_text.h"
#include "common/thread_budget.h"
#include "conversion/ensemble_file.h"
#include "conversion/playground.h"

namespace tonwrit::cli {

namespace {

constexpr std::string_view kProgram = "tonwrit-cli";
constexpr std::string_view kMsgCantWriteOut = "Error: Can't write to the standard output";

// Names the instrument whose filter text has a syntax error; the error is not fatal.
class InstrumentSink : public MessageSink {
 public:
  // Keeps references to the stream and the instrument, so both have to outlive the sink.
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

// The parser writes straight into these fields through references, so the object has to stay in
// place from DefineArguments until the parse is over.
struct Arguments {
  std::vector<std::string> textPaths;
  std::string ensemblePath;
  bool quiet = false;
  unsigned jobs = 0;  // 0: one per core
  bool json = false;
  bool check = false;
  // Set only when --explain was given. Zero words is a valid count, so test whether it holds a
  // value, not whether the value is zero.
  std::optional<std::size_t> explainWords;
  OutputArguments outputs;
};

constexpr std::size_t kExplainWords = 40;

// The usage lines name the three ways to call the tool: texts to convert, texts to explain, or
// --check alone.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App* /*app*/, std::string name) const override {
    // Seven spaces, the width of "Usage: ", line up the program name in all three lines.
    const std::string indent = "       " + name;
    return "Usage: " + name + " [OPTIONS] TEXT_FILE...\n" + indent +
           " --explain [N] TEXT_FILE... [-e ENSEMBLE] [--json]\n" + indent +
           " --check [-e ENSEMBLE] [--json]\n";
  }
};

void DefineArguments(CLI::App& app, Arguments& args) {
  app.formatter(std::make_shared<HelpFormatter>());
  app.add_option("TEXT_FILE", args.textPaths,
                 "The texts to turn into music; - reads one from the standard input")
      ->type_name("")
      ->check(NotEmptyPath());
  // Every run writes the MIDI file: its option comes first, the other outputs' after the
  // reports.
  DefineOutput(app, args.outputs, MidiOutput());
  app.add_option("-j,--jobs", args.jobs, "Texts converted at a time (default: one per core)")
      ->type_name("N")
      ->transform(WholeNumberIn(1, 1024));
  // A group set through option_defaults holds for the options added after it, so moving an
  // add_option call past one of these lines also moves it to another section of the help.
  app.option_defaults()->group("Instruments");
  app.add_option("-e,--ensemble", args.ensemblePath,
                 "JSON file with up to 16 instruments (default: one instrument Instr_0)")
      ->type_name("ENSEMBLE")
      ->check(NotEmptyPath());
  app.option_defaults()->group("Reports");
  app.add_flag("-q,--quiet", args.quiet, "Show only errors on the error stream");
  app.add_flag("--json", args.json,
               "The summary (or what --check and --explain find) as one JSON document on the "
               "standard output");
  app.option_defaults()->group("Filters");
  app.add_flag("--check", args.check,
               "Check the ensemble and every filter and write nothing: exit status 0 when all "
               "is well, 1 for filter syntax errors or no instruments, 2 for a bad ensemble");
  app.add_option("--explain", args.explainWords,
                 "Write nothing; show each instrument's settings, its filter as parsed, what it "
                 "plays of the first N words (default 40) of each text and its notes in all")
      ->type_name("[N]")
      ->transform(WholeNumberIn(0, 1000000));
  // The MIDI output was defined above and is skipped by its address; CLI11 throws when the same
  // option name is added twice.
  for (const Output& output : Outputs()) {
    if (&output != &MidiOutput())
      DefineOutput(app, args.outputs, output);
  }
  app.option_defaults()->group("Options");
  app.set_version_flag("--version", std::string(kProgram) + " " + TONWRIT_VERSION);
  // Any output that is not written fails the run, as the MIDI file's conversion does.
  std::vector<std::string> failing{"the conversion"};
  // The first entry is left out because "the conversion" already stands for it. This, like the
  // overwrite checks in RunTool, needs the MIDI output to stay first in Outputs().
  for (const Output& output : Outputs().subspan(1))
    failing.push_back("the " + std::string(output.kind.name));
  app.footer(
      "The summary goes to standard output, progress and errors to the error stream.\n"
      "Exit status: 0 written, 1 " +
      ListOf(failing, "or") + " failed, 2 bad command line or ensemble.");
}

// "--explain" takes an optional count: a number right after it is the count, anything else a
// text, so that "--explain poem.txt" explains 40 words of the poem.
std::vector<std::string> WithExplainCounts(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Everything from "--" on is copied untouched, so a text that is itself named --explain can
    // still be given after it.
    if (arg == "--") {
      args.insert(args.end(), argv + i, argv + argc);
      break;
    }
    if (arg != "--explain") {
      args.emplace_back(arg);
      continue;
    }
    // When --explain is the last argument, next is empty and the default count is used.
    const std::string_view next = i + 1 < argc ? argv[i + 1] : "";
    // Only a word made wholly of digits is a count: "--explain 12 a.txt" becomes "--explain=12"
    // and "a.txt", while "12a" stays a text and the count is 40. A text with a name such as 2024
    // is therefore taken as the count here. The range is left to the option's own check.
    if (!next.empty() && next.find_first_not_of("0123456789") == std::string_view::npos) {
      args.push_back("--explain=" + std::string(next));
      ++i;
    } else {
      args.push_back("--explain=" + std::to_string(kExplainWords));
    }
  }
  return args;
}

// Prints the message as it is given, so a caller with raw text escapes it first. The status comes
// back so that callers can return the call directly.
int UsageError(std::ostream& err, std::string_view message) {
  err << kProgram << ": " << message << '\n'
      << "Run \"" << kProgram << " --help\" for the usage.\n";
  return kExitUsage;
}

// Tracks play side by side, so the length is the latest end and not a sum: ends at 480 and 960
// give 960. Without tracks it is 0.
std::uint64_t LengthOf(const std::vector<TrackSummary>& tracks) {
  std::uint64_t length = 0;
  for (const TrackSummary& track : tracks)
    length = std::max<std::uint64_t>(length, track.endTime);
  return length;
}

// Works for a failed conversion too: the entry then says so in "written" and lists the errors. The
// ordered type keeps the keys in the order they are put in.
nlohmann::ordered_json FileSummaryJson(const PlannedFile& file, const FileOutcome& outcome) {
  nlohmann::ordered_json tracks = nlohmann::ordered_json::array();
  for (const TrackSummary& track : outcome.tracks) {
    tracks.push_back({{"name", track.trackName},
                      {"instrument", track.instrumentName},
                      {"channel", track.channel},
                      {"notes", track.noteOns}});
  }
  const std::uint64_t length = LengthOf(outcome.tracks);
  return {{"text", file.textPath},
          {"output", file.outputPath},
          {"written", outcome.written()},
          {"tracks", std::move(tracks)},
          {"lengthTicks", length},
          {"lengthSeconds", TicksToSeconds(static_cast<AbsoluteTicks>(length), outcome.tempo)},
          {"bpm", outcome.tempo ? outcome.tempo->Bpm() : double{kDefaultTempoBpm}},
          {"errors", outcome.errors}};
}

// Where an output would overwrite a file the run reads: what that file is, or empty.
struct NamedInput {
  std::string what;  // "text", "ensemble file", "SoundFont"
  std::string path;
};
// written: where the bytes go, when that is not the output's name ("-").
std::string OverwrittenInput(const std::string& output, const std::vector<NamedInput>& inputs,
                             const std::string& written = {}) {
  // Files are compared by identity, not by how their paths are spelled. An output without an
  // identity has nothing to clash with, and an input without one is an empty optional, which
  // cannot equal the target once that is known to hold a value.
  const std::optional<FileIdentity> target = IdentityOf(written.empty() ? output : written);
  if (!target)
    return {};
  for (const NamedInput& input : inputs) {
    if (IdentityOf(input.path) == target)
      return "the output " + EscapeForDisplay(output) + " would overwrite the " + input.what + " " +
             EscapeForDisplay(input.path);
  }
  return {};
}

// Converts the one text as the tool always has: progress and messages as they come.
int ConvertOne(const Arguments& args, const FilePlan& plan, Playground& playground,
               const nlohmann::ordered_json& filterErrors, std::ostream& out, std::ostream& err,
               const CliEnvironment& environment) {
  // RunTool calls this only for a plan of exactly one file.
  const PlannedFile& file = plan.files.front();
  // The standard output takes the file front to back, through its own descriptor.
  out.flush();
  const std::string writePath =
      plan.toStandardOutput ? std::string(kStandardOutputPath) : file.outputPath;
  std::unique_ptr<RunScore> score;
  // The playground gets a plain pointer while score stays the owner. The pointer is taken back
  // right after the conversion, so the playground does not keep it once score is destroyed.
  if (!args.outputs.score.path.empty()) {
    score = MakeRunScore(args.outputs.score, file.textPath, playground, args.outputs.shared);
    playground.SetScore(score.get());
  }
  // These hooks change the playground, so they have to run before ConvertFile uses it.
  for (const Output& output : Outputs()) {
    if (output.prepare != nullptr && Given(output, args.outputs))
      output.prepare(playground);
  }
  // Taken before the conversion reads the text, so that the outputs written afterwards receive the
  // version from before the run.
  const std::optional<FileVersion> textBefore = VersionOf(file.readPath);
  FileOutcome outcome =
      ConvertFile(file, writePath, playground, err,
                  {.quiet = args.quiet, .showProgress = environment.errIsTerminal, .prefix = {}});
  playground.SetScore(nullptr);
  // The MIDI file stays when its score cannot be written.
  bool scoreWritten = false;
  // The score is written only once the MIDI file is there; a failed conversion leaves scoreWritten
  // false and skips this step.
  if (score && outcome.written()) {
    if (!args.quiet)
      err << "Write score file...\n" << std::flush;
    scoreWritten = score->Write() == kOk;
    if (!scoreWritten)
      err << kProgram << ": " << kMsgCantWriteScore << '\n';
  }
  // Stands before the return for a failed conversion, so that a caller reading JSON gets a
  // document in that case as well.
  if (args.json) {
    nlohmann::ordered_json summary = FileSummaryJson(file, outcome);
    if (score)
      summary["score"] = {{"output", score->Path()}, {"written", scoreWritten}};
    out << DumpJson({{"files", {std::move(summary)}}, {"filterErrors", filterErrors}})
        << std::flush;
  }
  if (!outcome.written())
    return kExitRunFailed;
  std::string summary = FormatSummary(file.outputPath, outcome.tracks, outcome.tempo);
  if (scoreWritten)
    summary += "Score: " + EscapeForDisplay(score->Path()) + "\n";
  // The standard output holds the MIDI bytes here, so the summary moves to the error stream, where
  // quiet drops it. Otherwise it is printed even when quiet, unless the JSON document has taken
  // its place.
  if (plan.toStandardOutput) {
    if (!args.quiet)
      err << summary << std::flush;
  } else if (!args.json) {
    out << summary << std::flush;
  }
  // A failed score does not stop the other outputs, but it has to survive them. The highest status
  // wins: a score that failed (1) followed by audio that was written (0) still ends as 1.
  int status = score && !scoreWritten ? kExitRunFailed : kExitWritten;
  // The outputs made from the written MIDI file, each after the other.
  for (const Output& output : Outputs()) {
    if (output.write == nullptr || !Given(output, args.outputs))
      continue;
    const int written = output.write(
        args.outputs, {.file = file, .playground = playground, .textBefore = textBefore}, out, err,
        {.quiet = args.quiet, .showProgress = environment.errIsTerminal});
    status = std::max(status, written);
  }
  return status;
}

// Converts many texts, at most jobs at a time; each file's lines name it and come as a block.
int ConvertMany(const Arguments& args, const FilePlan& plan, const Ensemble& ensemble,
                const nlohmann::ordered_json& filterErrors, std::ostream& out, std::ostream& err,
                unsigned jobs) {
  bool anyFailed = false;
  // The JSON document is made once every file is done, when the conversions' memory is free
  // again: memory that ran short for some files is then likely there for the summary.
  std::vector<FileOutcome> outcomes(args.json ? plan.files.size() : 0);
  // The callback writes to both streams and to anyFailed without a lock, so it relies on being
  // called for one file at a time. Storing each outcome at its own index keeps the JSON list in
  // the plan's order, whatever order the files finish in.
  ConvertFiles(plan.files, ensemble, {.quiet = args.quiet, .jobs = jobs},
               [&](std::size_t i, FileOutcome& outcome) {
                 err << outcome.errText << std::flush;
                 anyFailed = anyFailed || !outcome.written();
                 if (args.json)
                   outcomes[i] = std::move(outcome);
                 else if (outcome.written())
                   out << FormatSummary(plan.files[i].outputPath, outcome.tracks, outcome.tempo)
                       << std::flush;
               });
  if (args.json) {
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < outcomes.size(); ++i)
      files.push_back(FileSummaryJson(plan.files[i], outcomes[i]));
    // The outcomes are in the JSON by now; dropping them frees their memory before the document is
    // turned into text.
    outcomes.clear();
    out << DumpJson({{"files", std::move(files)}, {"filterErrors", filterErrors}}) << std::flush;
  }
  return anyFailed ? kExitRunFailed : kExitWritten;
}

}  // namespace

std::string FormatSummary(const std::string& path, const std::vector<TrackSummary>& tracks,
                          const std::optional<Tempo>& tempo) {
  std::string summary = "Output: " + EscapeForDisplay(path) + "\n";
  std::uint64_t length = 0;
  // Tracks are counted from 1 in the text. The loop also gathers the latest end, the same length
  // that LengthOf gives the JSON, and without tracks it stays 0.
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
  // The size passed here makes an overlong number come out shortened instead of running past the
  // buffer.
  std::snprintf(secondsText, sizeof secondsText, "%.2f", seconds);
  summary += "Length: " + Plural(length, "tick") + ", " + secondsText + " seconds at " +
             TempoText(tempo) + " bpm\n";
  return summary;
}

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           bool errIsTerminal) {
  // Leaves outIsTerminal and colour at false, so with this overload the refusal to send MIDI bytes
  // to a terminal does not apply and reports are asked for without colour.
  return RunCli(argc, argv, out, err,
                {.errIsTerminal = errIsTerminal, .cores = WorkersFor(ReadMachineShare())});
}

namespace {

// The tool's work; midiToOut tells that the standard output takes a MIDI file.
int RunTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
            const CliEnvironment& environment, bool& midiToOut) {
  CLI::App app{
      "Turns plain text files into music: Standard MIDI Files in which every "
      "instrument plays the characters of the text as notes on its own track.",
      std::string(kProgram)};
  Arguments args;
  DefineArguments(app, args);
  try {
    std::vector<std::string> words = WithExplainCounts(argc, argv);
    std::reverse(words.begin(), words.end());  // CLI11 takes them last first
    app.parse(words);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports --help and --version as exceptions with the Success code, and app.exit prints
    // their text. Real parse errors get the tool's own wording and status instead of CLI11's exit
    // codes.
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success))
      return app.exit(e, out, err);  // --help and --version
    return UsageError(err, EscapeForDisplay(e.what()));
  }
  // Has to come before the check that a TEXT_FILE is given, because listing the ports works
  // without one.
  if (args.outputs.play.listPorts)
    return args.textPaths.empty() ? ListPorts(out, err)
                                  : UsageError(err, "--list-ports takes no TEXT_FILE");
  if (args.check && args.explainWords)
    return UsageError(err, "--check and --explain cannot go together");
  // Neither mode writes files, so output options given beside them are refused, with the mode's
  // name passed on for the message.
  if (args.check || args.explainWords) {
    if (const std::string refused =
            RefusedWithoutWriting(args.outputs, args.check ? "--check" : "--explain");
        !refused.empty())
      return UsageError(err, refused);
  }
  // An option that shapes outputs means nothing without one of them.
  if (const std::string unserved = UnservedOption(app, args.outputs); !unserved.empty())
    return UsageError(err, unserved);
  if (args.check && !args.textPaths.empty())
    return UsageError(err, "--check takes no TEXT_FILE");
  if (!args.check && args.textPaths.empty())
    return UsageError(err, "TEXT_FILE is required");

  FilePlan plan;
  // --explain plans the texts for reading only, without output paths. With --check the plan stays
  // empty, which is why the steps below that use its files are kept from that mode.
  if (args.explainWords) {
    plan = PlanReading(args.textPaths);
    if (!plan.ok())
      return UsageError(err, plan.error);
  } else if (!args.check) {
    plan = PlanFiles(args.textPaths, args.outputs.midiPath);
    if (!plan.ok())
      return UsageError(err, plan.error);
    // Set as soon as it is known, so RunCli also skips its own check of the standard output for a
    // run that is refused further down.
    midiToOut = plan.toStandardOutput;
    if (const std::string refused = RefusedForPlan(args.outputs, plan, args.json); !refused.empty())
      return UsageError(err, refused);
  }

  Ensemble ensemble;
  ensemble.instruments.resize(1);  // one instrument as "&Add ..." makes it
  if (!args.ensemblePath.empty()) {
    // The file's ensemble replaces the default one whole; its instruments are not added to the one
    // made above.
    ensemble = ReadEnsembleFile(args.ensemblePath);
    if (!ensemble.ok()) {
      err << kProgram << ": " << ensemble.error << '\n';
      // Running out of memory says nothing about the file, so it counts as a failed run (1) and
      // not as a bad ensemble (2).
      return ensemble.outOfMemory ? kExitRunFailed : kExitUsage;
    }
  }

  // The ensemble is an input for the whole run: no output may take its place.
  const InputFile ensembleInput(args.ensemblePath);
  if (!args.check && !args.explainWords) {
    // A MIDI output over its own text has a message of the run's; the rest is refused here.
    std::vector<NamedInput> inputs;
    if (!args.ensemblePath.empty())
      inputs.push_back({"ensemble file", args.ensemblePath});
    const auto given = [&args](const Output& output) { return Given(output, args.outputs); };
    // The SoundFont is looked up only when an output that takes one was asked for. A failed search
    // adds no input and is no error here; an audio export searches again and reports it.
    const std::vector<const Output*> playing = OutputsTaking(SharedOption::kSoundFont);
    if (std::ranges::any_of(playing, [&](const Output* output) { return given(*output); })) {
      if (const audio::SoundFontSearch found = audio::FindSoundFont(args.outputs.shared.soundFont);
          found.ok())
        inputs.push_back({"SoundFont", found.path});
    }
    // The standard output's file is no input either (-o - >> band.json).
    const std::string written = plan.toStandardOutput ? std::string(kStandardOutputPath) : "";
    for (const PlannedFile& file : plan.files) {
      if (const std::string clash = OverwrittenInput(file.outputPath, inputs, written);
          !clash.empty())
        return UsageError(err, clash);
    }
    const std::span<const Output> others = Outputs().subspan(1);
    // The order matters: texts join the inputs after the loop over the MIDI files, so only the
    // other outputs are compared with them.
    if (std::ranges::any_of(others, given)) {
      for (const PlannedFile& file : plan.files)
        inputs.push_back({"text", file.readPath});
    }
    // Outputs that do not go to a file have no path to compare. The others are asked for their
    // path with the first planned file, and a plan always has one here, as an empty list of texts
    // was refused above.
    for (const Output& output : others) {
      if (!given(output) || !output.toFile)
        continue;
      const std::string path(output.path(args.outputs, plan.files.front()));
      if (const std::string clash = OverwrittenInput(path, inputs); !clash.empty())
        return UsageError(err, clash);
    }
  }

  Playground playground;
  if (args.check || args.explainWords) {
    // No sinks are handed over, so loading prints nothing through InstrumentSink; the reports
    // below work from the loaded playground.
    LoadEnsemble(ensemble, playground, nullptr);
    const ReportOptions report{.quiet = args.quiet,
                               .json = args.json,
                               .colour = environment.colour,
                               .words = args.explainWords.value_or(kExplainWords)};
    if (args.check) {
      const std::string name =
          args.ensemblePath.empty() ? std::string("the default ensemble") : args.ensemblePath;
      return RunCheck(name, playground, out, err, report);
    }
    return RunExplain(plan.files, playground, out, err, report);
  }

  // The loader is given plain pointers while the vector still grows. Each sink sits in its own
  // allocation, so its address stays the same when the vector moves its elements.
  std::vector<std::unique_ptr<InstrumentSink>> sinks;
  LoadEnsemble(ensemble, playground, [&](std::size_t i, const tnw_I_Filter& instrument) {
    return sinks.emplace_back(std::make_unique<InstrumentSink>(err, i, instrument)).get();
  });
  if (const std::string error = CheckOutputs(args.outputs, plan); !error.empty()) {
    err << kProgram << ": " << EscapeForDisplay(error) << '\n';
    return kExitUsage;
  }
  if (plan.toStandardOutput && environment.outIsTerminal) {
    err << kProgram
        << ": the standard output is a terminal, which cannot show a MIDI file; redirect it "
           "(-o - > FILE, or into a pipe) or name a file with -o\n";
    return kExitUsage;
  }
  // The usage errors raised in this function all come before this point, so a refused command line
  // leaves no new folder behind.
  if (!plan.folderToMake.empty()) {
    std::error_code error;
    // With the error code, a failure is reported below instead of thrown; a folder that already
    // exists is not an error.
    std::filesystem::create_directories(plan.folderToMake, error);
    if (error) {
      err << kProgram << ": " << EscapeForDisplay(plan.folderToMake)
          << ": cannot make the folder: " << error.message() << '\n';
      return kExitRunFailed;
    }
  }

  // Collected once from the loaded playground, because the errors belong to the ensemble and not
  // to one text; both ways of converting put the same list in their document.
  const nlohmann::ordered_json filterErrors =
      args.json ? FilterErrorsJson(FilterErrorsOf(playground)) : nlohmann::ordered_json();
  if (plan.files.size() == 1)
    return ConvertOne(args, plan, playground, filterErrors, out, err, environment);
  // -j matters only for several texts. Zero means it was not given: then the number of cores
  // counts, raised to 1 if it is 0, so -j 3 gives 3 and no option on 8 cores gives 8.
  const unsigned jobs = args.jobs != 0 ? args.jobs : std::max(1u, environment.cores);
  return ConvertMany(args, plan, ensemble, filterErrors, out, err, jobs);
}

}  // namespace

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           const CliEnvironment& environment) {
  // RunTool sets this when the plan sends MIDI bytes to the standard output; the flush below is
  // then skipped. Otherwise the flush also catches a write that failed earlier, since the stream
  // keeps its error state.
  bool midiToOut = false;
  const int status = RunTool(argc, argv, out, err, environment, midiToOut);
  // A summary, report or help that did not arrive (a full disk, a closed stream) is a failure;
  // a MIDI file copied there says so itself.
  if (midiToOut || out.flush())
    return status;
  err << kProgram << ": " << kMsgCantWriteOut << '\n';
  // Only a success is turned into a failure: 0 becomes 1, while a 2 for a bad command line is
  // kept, as it tells more.
  return status == kExitWritten ? kExitRunFailed : status;
}

}  // namespace tonwrit::cli
