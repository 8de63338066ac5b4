/*
 * Adds a read-along page to a finished conversion: the option, the checks made before the run, and
 * the export after it. The export reads back the MIDI file and the text, makes sure the text is
 * still the one the run read, estimates the size, and only then writes the page. Every refusal in
 * the export ends in kExitRunFailed, while the check before the run returns its message to the
 * caller.
 */
#include "cli/page_export.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "audio/audio_result.h"
#include "audio/audio_text.h"
#include "audio/export_plan.h"
#include "audio/soundfont.h"
#include "common/display_text.h"
#include "common/io/file_bytes.h"
#include "common/output_kinds.h"
#include "conversion/conversion_run.h"
#include "page/read_along_page.h"

namespace tonwrit::cli {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "tonwrit-cli: ";

}  // namespace

void DefinePageArguments(CLI::App& app, PageArguments& args) {
  app.add_option("--page", args.path,
                 "Also write a read-along page: one HTML file with the text and its music, each "
                 "word lit while it sounds")
      ->type_name("OUT.html");
}

// Without --page nothing is examined, so a piped text stays acceptable to other calls. The plan
// must hold at least one file.
std::string CheckPageArguments(const PageArguments& args, const SharedArguments& shared,
                               const FilePlan& plan) {
  if (args.path.empty())
    return {};
  if (!HasExtensionOf(kPageOutput, args.path))
    return "--page: the file's extension must be .html or .htm";
  // The page shows the text as written: it is read again once the music is made.
  const PlannedFile& file = plan.files.front();
  // The keyword struct is needed because stat also names the function.
  struct stat text {};
  // The order matters: st_mode is read only after stat has succeeded. stat follows links, so a
  // link to a regular file passes, while a missing text gets this same message.
  if (file.textPath == "-" || ::stat(file.readPath.c_str(), &text) != 0 || !S_ISREG(text.st_mode))
    return "--page needs a TEXT_FILE that can be read again, not a pipe";
  // It reads the MIDI file back, which the standard output cannot give.
  if (plan.toStandardOutput)
    return "--page needs a MIDI file to write, not -o " + EscapeForDisplay(file.outputPath);
  return CheckExcerpt(shared, true);
}

// Runs after the MIDI file is complete, with the token starts recorded during that same run. They
// are handed on by move, so they serve one page.
int ExportPage(const PageArguments& args, const SharedArguments& shared, PageText pageText,
               std::vector<TokenStarts> tokenStarts, std::ostream& out, std::ostream& err,
               AudioExportOptions exportOptions) {
  const PlannedFile& file = pageText.file;
  // Returns the exit code so that each failure can report and leave in one statement. The message
  // is escaped here, so callers pass it raw.
  auto fail = [&err](const std::string& message) {
    err << kPrefix << EscapeForDisplay(message) << '\n';
    return kExitRunFailed;
  };

  const std::optional<audio::SoundFontSearch> soundFont =
      FindRenderSoundFont(shared, err, exportOptions);
  if (!soundFont)
    return kExitRunFailed;

  FileBytes midi;
  FileBytes text;
  std::string error;
  // The second read is skipped when the first fails, so error holds the message of the file that
  // failed.
  if (ReadFileBytes(file.outputPath, midi, error) != FileRead::kRead ||
      ReadFileBytes(file.readPath, text, error) != FileRead::kRead)
    return fail(error);
  // The words are lit by where the run found them: in another text they would be wrong. Any
  // change up to the end of this reading shows in the file's version afterwards.
  if (!pageText.readByRun || VersionOf(file.readPath) != pageText.readByRun)
    return fail(std::string(kMsgTextChanged));

  page::PageOptions options;
  // Only the last part of the path becomes the title: "b/poem.txt" gives "poem.txt".
  options.title = fs::path(file.textPath).filename().string();
  options.audio.soundFont = soundFont->path;
  options.audio.sampleRate = shared.sampleRate;
  options.audio.fromSeconds = shared.fromSeconds;
  options.audio.toSeconds = shared.toSeconds;
  options.refusalAdvice = "; write a part with --to SECONDS";
  audio::ExportPlan plan;
  // Planning comes before any rendering, so a refusal costs little time and leaves no page begun.
  if (const audio::AudioOutcome planned =
          page::PlanPage(midi.Bytes(), args.path, options.audio, &plan);
      !planned.ok())
    return fail(planned.message);
  // --force lifts only this limit; a plan that failed above has already been refused.
  if (!shared.force && plan.budget != audio::AudioBudget::kFits)
    return fail("The page's audio would last up to " + FormatDuration(plan.estimate.seconds) +
                " (a page of about " + FormatBytes(plan.estimate.bytes) + "), more than " +
                plan.Exceeded() + "; write a part with --to SECONDS, or use --force");

  if (!exportOptions.quiet)
    err << "Write page file...\n" << std::flush;
  // Must outlive WritePage, which reports through the callback taken from it.
  ProgressLine progress(err, exportOptions);
  options.audio.progress = progress.Progress();
  // A view without a copy: text has to stay alive until WritePage returns.
  const std::string_view textBytes(reinterpret_cast<const char*>(text.Bytes().data()),
                                   text.Bytes().size());
  const page::PageOutcome done =
      page::WritePage({midi.Bytes(), textBytes, std::move(tokenStarts)}, args.path, options);
  // Ends the progress line before any message below is printed, so the two do not run together.
  progress.End();
  // Names the font when chosen is set; otherwise the outcome's own message is used.
  if (done.audio == audio::AudioResult::kBadSoundFont && !soundFont->chosen.empty())
    return fail(audio::CantReadSoundFont(soundFont->chosen));
  if (!done.ok())
    return fail(done.message);
  out << "Page: " << EscapeForDisplay(args.path) << '\n' << std::flush;
  return kExitWritten;
}

}  // namespace tonwrit::cli
