/*
 * Carries the --score option from its declaration, through checks that need only the paths, to the
 * score object for the coming run. Checking comes before building because MakeRunScore copies the
 * path into its request without testing it.
 */
#include "cli/score_export.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "cli/file_plan.h"

namespace tonwrit::cli {

namespace {

namespace fs = std::filesystem;

}  // namespace

void DefineScoreArguments(CLI::App& app, ScoreArguments& args) {
  app.add_option("--score", args.path,
                 "Also write the score of the music as MusicXML, with the text under the notes; "
                 "the extension chooses the form (.musicxml or .xml, .mxl compressed)")
      ->type_name("OUT.musicxml");
}

std::string CheckScoreArguments(const ScoreArguments& args, const std::string& midiPath,
                                const std::string& audioPath) {
  // No score was asked for, so the remaining rules have nothing to apply to.
  if (args.path.empty())
    return {};
  if (!IsScoreFileName(args.path))
    return "--score: the file's extension must be .musicxml, .xml or .mxl";
  if (NameTheSameFile(args.path, midiPath))
    return "The score file can't be the MIDI file";
  // The audio path is compared only when there is one; the MIDI path is compared every time.
  if (!audioPath.empty() && NameTheSameFile(args.path, audioPath))
    return "The score file can't be the audio file";
  return {};
}

std::unique_ptr<RunScore> MakeRunScore(const ScoreArguments& args, const std::string& textPath,
                                       const Playground& playground, double fromSeconds,
                                       std::optional<double> toSeconds, bool force) {
  ScoreRequest request;
  request.path = args.path;
  request.force = force;
  // The excerpt stays unset for the whole piece. A start of 0 with an end of 30 still makes one,
  // {0, 30}.
  if (fromSeconds > 0 || toSeconds)
    request.excerpt = ScoreExcerpt{fromSeconds, toSeconds};
  // Only the last part of the path is passed on: "poems/autumn.txt" gives "autumn.txt".
  RunScoreFacts facts = ScoreFactsOf(playground, textPath == kStandardStream
                                                     ? std::string("standard input")
                                                     : fs::path(textPath).filename().string());
  facts.refusalAdvice = "; write a part with --to SECONDS, or use --force";
  return std::make_unique<RunScore>(std::move(request), std::move(facts));
}

}  // namespace tonwrit::cli
