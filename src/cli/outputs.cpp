/*
 * Keeps the tool's outputs as a constant table and answers every command-line question about them
 * by walking it. DefineOutput builds the parser's options from an entry; after parsing,
 * UnservedOption, RefusedWithoutWriting, RefusedForPlan and CheckOutputs look for conflicts and
 * return the first message found, or an empty string. An entry differs from the others by data and
 * function pointers, so the walking code needs no case per output, apart from the MIDI file's
 * special path. The only shared state is the OutputArguments that the parser fills and the entries
 * read.
 */
#include "cli/outputs.h"

#include <array>

#include "cli/file_plan.h"
#include "common/display_text.h"

namespace tonwrit::cli {

namespace {

using enum SharedOption;

// Adapts ExportAudio to the signature shared by the table's write pointers. The audio is made from
// the MIDI file at outputPath, so the run must have written that file first.
int WriteAudio(const OutputArguments& args, WrittenText text, std::ostream& out, std::ostream& err,
               AudioExportOptions options) {
  return ExportAudio(args.audio, args.shared, text.file.outputPath, out, err, options);
}

int Play(const OutputArguments& args, WrittenText text, std::ostream& out, std::ostream& err,
         AudioExportOptions options) {
  return PlayToPort(args.play, args.shared, text.file.outputPath, out, err, options);
}

// Needs the entry's prepare step to have run before the conversion, because the token starts come
// from the run's own playground. textBefore goes along so that ExportPage can tell whether the
// text changed since.
int WritePage(const OutputArguments& args, WrittenText text, std::ostream& out, std::ostream& err,
              AudioExportOptions options) {
  return ExportPage(args.page, args.shared, {text.file, text.textBefore},
                    text.playground.TakeTokenStarts(), out, err, options);
}

// The order of entries carries meaning: MidiOutput takes the front one, a shared option is defined
// under the first entry that takes it, and CheckOutputs compares each file with those of earlier
// entries. An entry's address serves as its identity in these comparisons, so callers must work
// with references or pointers to the table, not copies.
const std::array<Output, 5> kOutputs{{
    {.kind = kMidiOutput,
     .option = "-o",
     .group = "Output",
     .takes = {},
     .texts = TextsTaken::kAny,
     .withJson = true,
     .refusedAs = "-o and --audio",
     .define =
         [](CLI::App& app, OutputArguments& args) {
           app.add_option("-o,--output", args.midiPath,
                          "The MIDI file to write (default: TEXT_FILE with the extension .mid); a "
                          "folder (existing, or ending in /) for each text's file; - for the "
                          "standard output")
               ->type_name("OUTPUT")
               ->check(NotEmptyPath());
         },
     .toFile = true,
     .path = [](const OutputArguments&, const PlannedFile& file) -> std::string_view {
       // The view points into the PlannedFile passed in, so it must not be kept longer than that
       // object. The other entries' views point into the arguments.
       return file.outputPath;
     },
     .check = [](const OutputArguments&, const FilePlan&) { return std::string(); },
     .prepare = nullptr,
     .write = nullptr},
    {.kind = kAudioOutput,
     .option = "--audio",
     .group = "Audio",
     .takes = {kSampleRate, kFrom, kTo, kSoundFont, kForce},
     .texts = TextsTaken::kOneToAFile,
     .withJson = false,
     .refusedAs = "-o and --audio",
     .define = [](CLI::App& app, OutputArguments& args) { DefineAudioArguments(app, args.audio); },
     .toFile = true,
     .path = [](const OutputArguments& args, const PlannedFile&) -> std::string_view {
       return args.audio.path;
     },
     .check = [](const OutputArguments& args,
                 const FilePlan&) { return CheckAudioArguments(args.audio, args.shared); },
     .prepare = nullptr,
     .write = WriteAudio},
    {.kind = kScoreOutput,
     .option = "--score",
     .group = "Score",
     .takes = {kFrom, kTo, kForce},
     .texts = TextsTaken::kOne,
     .withJson = true,
     .refusedAs = "--score",
     .define = [](CLI::App& app, OutputArguments& args) { DefineScoreArguments(app, args.score); },
     .toFile = true,
     .path = [](const OutputArguments& args, const PlannedFile&) -> std::string_view {
       return args.score.path;
     },
     .check = [](const OutputArguments& args,
                 const FilePlan&) { return CheckScoreArguments(args.score); },
     // The score follows the run through its settings (see the tool's ConvertOne).
     .prepare = nullptr,
     .write = nullptr},
    {.kind = kPageOutput,
     .option = "--page",
     .group = "Page",
     .takes = {kSampleRate, kFrom, kTo, kSoundFont, kForce},
     .texts = TextsTaken::kOne,
     .withJson = false,
     .refusedAs = "--page",
     .define = [](CLI::App& app, OutputArguments& args) { DefinePageArguments(app, args.page); },
     .toFile = true,
     .path = [](const OutputArguments& args, const PlannedFile&) -> std::string_view {
       return args.page.path;
     },
     .check = [](const OutputArguments& args,
                 const FilePlan& plan) { return CheckPageArguments(args.page, args.shared, plan); },
     // The page lights the text's words by the ticks at which each track starts them.
     .prepare = [](Playground& playground) { playground.SetRecordTokenStarts(true); },
     .write = WritePage},
    {.kind = kPlayOutput,
     .option = "--play-to",
     .group = "Play",
     // It plays MIDI as it is: no synthesizer, no size to force.
     .takes = {kFrom, kTo},
     .texts = TextsTaken::kOneToAFile,
     .withJson = false,
     .refusedAs = "--play-to",
     .define = [](CLI::App& app, OutputArguments& args) { DefinePlayArguments(app, args.play); },
     .toFile = false,
     .path = [](const OutputArguments& args, const PlannedFile&) -> std::string_view {
       return args.play.port;
     },
     .check = [](const OutputArguments& args,
                 const FilePlan&) { return CheckPlayArguments(args.play, args.shared); },
     .prepare = nullptr,
     .write = Play},
}};

}  // namespace

// The validator is built on the first call and then shared, so the returned reference stays valid.
// By the parser's convention an empty result means the value passed.
const CLI::Validator& NotEmptyPath() {
  static const CLI::Validator notEmpty(
      [](std::string& value) {
        return value.empty() ? std::string("an empty path") : std::string();
      },
      "", "not empty");
  return notEmpty;
}

std::span<const Output> Outputs() noexcept {
  return kOutputs;
}

const Output& MidiOutput() noexcept {
  return kOutputs.front();
}

// Relies on every path function returning an empty view for an option not given. With "-o -" the
// MIDI entry sees "-" and counts as given; without -o it sees an empty path and does not, although
// the plan will still choose a path for the file.
bool Given(const Output& output, const OutputArguments& args) {
  // The MIDI file's path is the plan's; before the plan, -o is what was given of it.
  const PlannedFile asGiven{.textPath = {}, .readPath = {}, .outputPath = args.midiPath};
  return !output.path(args, asGiven).empty();
}

// The pointers lead into the constant table and stay valid. Table order matters to DefineOutput,
// which treats the front element as the option's owner.
std::vector<const Output*> OutputsTaking(SharedOption option) {
  std::vector<const Output*> taking;
  for (const Output& output : kOutputs) {
    if (output.takes.Has(option))
      taking.push_back(&output);
  }
  return taking;
}

// The separator is chosen before each item but the first, and the conjunction replaces the comma
// before the last. With two items, index 1 is already the last, so no comma appears; one item
// stands alone and no items give an empty string.
std::string ListOf(const std::vector<std::string>& items, std::string_view conjunction) {
  std::string list;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0)
      list += i + 1 == items.size() ? " " + std::string(conjunction) + " " : std::string(", ");
    list += items[i];
  }
  return list;
}

// The group is set first because the parser applies its defaults to options added afterwards; the
// shared options below therefore land under the same heading.
void DefineOutput(CLI::App& app, OutputArguments& args, const Output& output) {
  app.option_defaults()->group(std::string(output.group));
  output.define(app, args);
  for (const SharedOption option : kSharedOptions) {
    const std::vector<const Output*> taking = OutputsTaking(option);
    // Only the first taker defines the option, since the parser throws when a name is added twice.
    // kFrom, for example, is taken by the audio, score, page and play entries, so it is added in
    // the audio's call and skipped in the other three.
    if (taking.empty() || taking.front() != &output)
      continue;
    std::vector<std::string> served;
    for (const Output* serving : taking)
      served.push_back("the " + std::string(serving->kind.name));
    DefineSharedOption(app, args.shared, option, ListOf(served, "and"));
  }
}

// Call it after parsing and after DefineOutput has run for the whole table: count throws for an
// option the parser does not know. It counts presence, not value, so an option given with its
// default value still needs an output to serve.
std::string UnservedOption(const CLI::App& app, const OutputArguments& args) {
  for (const SharedOption option : kSharedOptions) {
    if (app.count(std::string(OptionName(option))) == 0)
      continue;
    const std::vector<const Output*> taking = OutputsTaking(option);
    bool served = false;
    std::vector<std::string> options;
    // The loop goes on after a match because the message needs every taker's option. With
    // kSoundFont and only --score given, neither taker is present, and the message ends in
    // "requires --audio or --page".
    for (const Output* output : taking) {
      served = served || Given(*output, args);
      options.emplace_back(output->option);
    }
    if (!served)
      return std::string(OptionName(option)) + " requires " + ListOf(options, "or");
  }
  return {};
}

std::string RefusedWithoutWriting(const OutputArguments& args, std::string_view mode) {
  for (const Output& output : kOutputs) {
    if (Given(output, args))
      return std::string(mode) + " writes nothing; " + std::string(output.refusedAs) +
             " cannot go with it";
  }
  return {};
}

// Limits on the texts come first, then --json against the standard output, then --json against
// each output, so a call that breaks several rules gets the message of the earliest.
std::string RefusedForPlan(const OutputArguments& args, const FilePlan& plan, bool json) {
  for (const Output& output : kOutputs) {
    if (!Given(output, args))
      continue;
    const bool oneText = output.texts != TextsTaken::kAny;
    const bool toAFile = output.texts == TextsTaken::kOneToAFile;
    // Two texts with --score fail the first half. One text with --play-to and "-o -" fails the
    // second, and only outputs of that kind get the longer message.
    if ((oneText && plan.files.size() > 1) || (toAFile && plan.toStandardOutput))
      return std::string(output.option) + " takes one TEXT_FILE" +
             (toAFile ? " and a MIDI file to write" : "");
  }
  if (json && plan.toStandardOutput)
    return "--json cannot go with -o " + EscapeForDisplay(args.midiPath);
  for (const Output& output : kOutputs) {
    if (json && !output.withJson && Given(output, args))
      return "--json cannot go with " + std::string(output.option);
  }
  return {};
}

// The plan must hold at least one file, as front() on an empty list is undefined. Only that first
// file is looked at, so RefusedForPlan has to rule out several texts for the other outputs
// beforehand.
std::string CheckOutputs(const OutputArguments& args, const FilePlan& plan) {
  const PlannedFile& file = plan.files.front();
  // Where each output's bytes go: a MIDI file for the standard output goes to its file.
  const auto written = [&](const Output& output) {
    // A plain "-" would be compared as a file of that name. The device path lets the comparison
    // notice that the standard output is redirected into, say, the score's file.
    return &output == &MidiOutput() && plan.toStandardOutput ? std::string(kStandardOutputPath)
                                                             : std::string(output.path(args, file));
  };
  // An output's own check runs before its path is compared, so a wrong argument is reported ahead
  // of a clash.
  for (auto output = kOutputs.begin(); output != kOutputs.end(); ++output) {
    if (std::string error = output->check(args, plan); !error.empty())
      return error;
    const std::string path = written(*output);
    if (path.empty() || !output->toFile)
      continue;
    // Stopping at the current entry compares each pair once and never a file with itself. Ports
    // are skipped on both sides.
    for (auto earlier = kOutputs.begin(); earlier != output; ++earlier) {
      const std::string earlierPath = written(*earlier);
      if (!earlierPath.empty() && earlier->toFile && NameTheSameFile(path, earlierPath))
        return "The " + std::string(output->kind.name) + " file can't be the " +
               std::string(earlier->kind.name) + " file";
    }
  }
  return {};
}

}  // namespace tonwrit::cli
