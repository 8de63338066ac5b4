// The tool's outputs as one table: the MIDI file every conversion writes and what may come
// with it (the audio, the score, the page). An entry names its option, its kind of file, the
// shared options it takes, what it refuses before the conversion and how it is written; the
// options, their help, the usage errors and the checks follow from the table, so that a new
// output is one more entry (and its arguments in OutputArguments).
//   for (const Output& output : Outputs()) DefineOutput(app, args, output);  ... parse ...
//   if (auto error = UnservedOption(app, args); !error.empty()) usage error;
//   ... plan the texts ...;  if (auto error = RefusedForPlan(args, plan, json); ...) usage error;
//   if (auto error = CheckOutputs(args, plan); !error.empty()) usage error;
//   ... for each given output: prepare, the run, write ...
#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/audio_export.h"
#include "cli/file_plan.h"
#include "cli/page_export.h"
#include "cli/play_output.h"
#include "cli/score_export.h"
#include "cli/shared_options.h"
#include "common/io/file_identity.h"
#include "common/output_kinds.h"
#include "conversion/playground.h"

namespace tonwrit::cli {

// What the command line says about the outputs.
struct OutputArguments {
  std::string midiPath;  // -o; empty: beside each text
  AudioArguments audio;
  ScoreArguments score;
  PageArguments page;
  PlayArguments play;
  SharedArguments shared;
};

// How many texts a call with the output may convert.
enum class TextsTaken : std::uint8_t {
  kAny,
  kOne,
  kOneToAFile,  // one, and its MIDI file not to the standard output
};

// The one text whose MIDI file the run has written.
struct WrittenText {
  const PlannedFile& file;
  Playground& playground;  // the run's, with what it recorded for the outputs
  // The text as the run began to read it: an output that reads it again refuses another.
  std::optional<FileVersion> textBefore;
};

struct Output {
  const OutputKind& kind;
  std::string_view option;  // "--audio"
  std::string_view group;   // the help's heading over the option
  SharedOptionSet takes;
  TextsTaken texts;
  bool withJson;  // whether it may go with --json
  // How --check and --explain, which write nothing, name it when they refuse it.
  std::string_view refusedAs;
  void (*define)(CLI::App& app, OutputArguments& args);
  // Whether path names a file; the playing's names a port, which no file can clash with.
  bool toFile;
  // Its path when given, else empty; the MIDI file's is the text's planned one.
  std::string_view (*path)(const OutputArguments& args, const PlannedFile& file);
  // What it refuses before the conversion of the plan's one text, but for its file being
  // another output's: empty, or a message for a usage error. Each is called whether its output
  // is given or not (the excerpt is checked even without --audio).
  std::string (*check)(const OutputArguments& args, const FilePlan& plan);
  // Before the run: what it needs the run to record; none when null.
  void (*prepare)(Playground& playground);
  // After the run wrote the MIDI file and its summary: plans (refusing what is too large) and
  // writes the output, returning kExitWritten, or kExitRunFailed with a message on err. Null
  // for the MIDI file and the score, which the run itself writes.
  int (*write)(const OutputArguments& args, WrittenText text, std::ostream& out, std::ostream& err,
               AudioExportOptions options);
};

// An empty path would otherwise quietly mean "not given".
[[nodiscard]] const CLI::Validator& NotEmptyPath();

// Every output, in the order of the help (the MIDI file first).
[[nodiscard]] std::span<const Output> Outputs() noexcept;
[[nodiscard]] const Output& MidiOutput() noexcept;

// Whether its option is on the command line (for the MIDI file: -o).
[[nodiscard]] bool Given(const Output& output, const OutputArguments& args);

// The outputs that take option, in table order.
[[nodiscard]] std::vector<const Output*> OutputsTaking(SharedOption option);

// "a", "a or b", "a, b or c" with conjunction "or".
[[nodiscard]] std::string ListOf(const std::vector<std::string>& items,
                                 std::string_view conjunction);

// Adds the output's option under its group, and after it every shared option that no earlier
// output takes (the help shows each once, under the first output that takes it).
void DefineOutput(CLI::App& app, OutputArguments& args, const Output& output);

// The first shared option given on the command line that no given output takes, as "--from
// requires --audio, --score or --page"; empty when each serves one.
[[nodiscard]] std::string UnservedOption(const CLI::App& app, const OutputArguments& args);

// For a run that writes nothing (mode "--check" or "--explain"): the refusal of the first
// given output, or empty.
[[nodiscard]] std::string RefusedWithoutWriting(const OutputArguments& args, std::string_view mode);

// What the plan of the texts and --json forbid: one text only, no MIDI file to the standard
// output, no JSON summary. Empty, or a message for a usage error.
[[nodiscard]] std::string RefusedForPlan(const OutputArguments& args, const FilePlan& plan,
                                         bool json);

// Every output's own check for the one text of the plan, then that no output's file is an
// earlier one's ("The page file can't be the audio file"). Empty, or the message.
[[nodiscard]] std::string CheckOutputs(const OutputArguments& args, const FilePlan& plan);

}  // namespace tonwrit::cli
