#include "cli/score_export.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace tonwrit::cli {

namespace {

namespace fs = std::filesystem;

// The extensions a score may have, any letter case: ".mxl" is the compressed container.
bool IsScoreName(const std::string& path) {
  std::string extension = fs::path(path).extension().string();
  std::ranges::transform(extension, extension.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".musicxml" || extension == ".xml" || extension == ".mxl";
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code errorA;
  std::error_code errorB;
  const fs::path first = fs::weakly_canonical(a, errorA);
  const fs::path second = fs::weakly_canonical(b, errorB);
  return !errorA && !errorB && first == second;
}

}  // namespace

void DefineScoreArguments(CLI::App& app, ScoreArguments& args) {
  app.add_option("--score", args.path,
                 "Also write the score of the music as MusicXML, with the text under the notes; "
                 "the extension chooses the form (.musicxml or .xml, .mxl compressed)")
      ->type_name("OUT.musicxml");
}

std::string CheckScoreArguments(const ScoreArguments& args, const std::string& midiPath,
                                const std::string& audioPath) {
  if (args.path.empty())
    return {};
  if (!IsScoreName(args.path))
    return "--score: the file's extension must be .musicxml, .xml or .mxl";
  if (SameFile(args.path, midiPath))
    return "The score file can't be the MIDI file";
  if (!audioPath.empty() && SameFile(args.path, audioPath))
    return "The score file can't be the audio file";
  return {};
}

std::unique_ptr<RunScore> MakeRunScore(const ScoreArguments& args, const std::string& textPath,
                                       const Playground& playground, double fromSeconds,
                                       std::optional<double> toSeconds, bool force) {
  ScoreRequest request;
  request.path = args.path;
  request.force = force;
  if (fromSeconds > 0 || toSeconds)
    request.excerpt = ScoreExcerpt{fromSeconds, toSeconds};
  RunScoreFacts facts;
  facts.title =
      textPath == "-" ? std::string("standard input") : fs::path(textPath).filename().string();
  facts.meter = playground.GetMeter();
  facts.key = playground.GetKey();
  if (playground.GetTempo())
    facts.bpm = playground.GetTempo()->Bpm();
  facts.refusalAdvice = "; write a part with --to SECONDS, or use --force";
  return std::make_unique<RunScore>(std::move(request), std::move(facts));
}

}  // namespace tonwrit::cli
