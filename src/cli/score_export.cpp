/*
 * Defines --score, refuses a file name that is not a score's, and packs the options and the
 * playground's facts into a RunScore. MakeRunScore passes the path on unchecked, so
 * CheckScoreArguments has to come first.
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

std::string CheckScoreArguments(const ScoreArguments& args) {
  // An empty path means no score was asked for, and passes.
  if (!args.path.empty() && !IsScoreFileName(args.path))
    return "--score: the file's extension must be .musicxml, .xml or .mxl";
  return {};
}

std::unique_ptr<RunScore> MakeRunScore(const ScoreArguments& args, const std::string& textPath,
                                       const Playground& playground,
                                       const SharedArguments& shared) {
  ScoreRequest request;
  request.path = args.path;
  request.force = shared.force;
  // Either bound alone makes an excerpt: --to 30 without --from gives 0 to 30 seconds.
  if (shared.fromSeconds > 0 || shared.toSeconds)
    request.excerpt = ScoreExcerpt{shared.fromSeconds, shared.toSeconds};
  // A path is reduced to its last part, "poems/night.txt" to "night.txt"; standard input has no
  // file name, so it gets words instead.
  RunScoreFacts facts = ScoreFactsOf(playground, textPath == kStandardStream
                                                     ? std::string("standard input")
                                                     : fs::path(textPath).filename().string());
  facts.refusalAdvice = "; write a part with --to SECONDS, or use --force";
  return std::make_unique<RunScore>(std::move(request), std::move(facts));
}

}  // namespace tonwrit::cli
