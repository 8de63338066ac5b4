// The command line's read-along page: --page OUT.html writes the text with its music, each word
// lit as it sounds, from the run that writes the MIDI file (the excerpt options of --audio
// apply).
//   PageArguments page;  DefinePageArguments(app, page);  ... parse ...
//   if (auto error = CheckPageArguments(page, shared, plan); !error.empty()) usage;
//   playground.SetRecordTokenStarts(true);  ... write the MIDI file ...
//   status = ExportPage(page, shared, {file, VersionOf(file.readPath) before the run},
//                       playground.TakeTokenStarts(), out, err, options);
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/audio_export.h"
#include "cli/file_plan.h"
#include "cli/shared_options.h"
#include "common/io/file_identity.h"
#include "midi/token_starts.h"

namespace tonwrit::cli {

struct PageArguments {
  std::string path;  // empty: no page
};

// Adds --page.
void DefinePageArguments(CLI::App& app, PageArguments& args);

// What can be checked before the conversion of the plan's one text: empty, or a message for a
// usage error. The page's audio takes the excerpt as --audio does.
[[nodiscard]] std::string CheckPageArguments(const PageArguments& args,
                                             const SharedArguments& shared, const FilePlan& plan);

// The text of the written MIDI file, as the run read it.
struct PageText {
  const PlannedFile& file;
  std::optional<FileVersion> readByRun;  // none: unknown, which refuses the page
};

// Writes the page of the written MIDI file and its text: kExitWritten when written,
// kExitRunFailed (with a message on err) when not, also when the text is not the one the run
// read. The summary line goes to out.
[[nodiscard]] int ExportPage(const PageArguments& args, const SharedArguments& shared,
                             PageText text, std::vector<TokenStarts> tokenStarts, std::ostream& out,
                             std::ostream& err, AudioExportOptions options);

}  // namespace tonwrit::cli
