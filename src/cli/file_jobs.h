// The conversion of one text, and of many at once on a pool of worker threads. Every file gets
// its own playground and instruments, so its bytes are those of a run on its own.
//   FileOutcome one = ConvertFile(file, "poem.mid", playground, std::cerr, {});
//   ConvertFiles(plan.files, ensemble, {.jobs = 4}, [](std::size_t i, FileOutcome& o) {...});
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/console_surface.h"
#include "cli/file_plan.h"
#include "conversion/ensemble_file.h"
#include "conversion/playground.h"

namespace tonwrit::cli {

struct FileOutcome {
  RunOutcome outcome = RunOutcome::kNotRun;
  std::vector<TrackSummary> tracks;
  std::optional<Tempo> tempo;
  // The run's messages ("Error: Can't read text file", "No instruments set"), in order.
  std::vector<std::string> errors;
  // What a buffered run would have written to the error stream.
  std::string errText;
  [[nodiscard]] bool written() const noexcept { return outcome == RunOutcome::kWritten; }
};

struct FileRunOptions {
  bool quiet = false;
  bool showProgress = false;  // only for a run that writes straight to a terminal
  // Put before each status line and message ("poem.txt: "); empty for a run of one file.
  std::string prefix;
};

// Converts file.readPath into writePath with the playground's instruments; status lines and
// messages go to err.
FileOutcome ConvertFile(const PlannedFile& file, const std::string& writePath,
                        Playground& playground, std::ostream& err, const FileRunOptions& options);

struct BatchOptions {
  bool quiet = false;
  unsigned jobs = 1;  // at most this many files at a time
};

// Converts every file into its outputPath, each with its own copy of the ensemble, at most
// options.jobs at a time. Status lines and messages are kept per file (each line naming its
// file) in errText; done is called once per file, in file order, as soon as the file and all
// before it are done, and never twice at a time. Memory that runs out fails the file it hits
// ("Error: Not enough memory"); without worker threads the files go one at a time. Should done
// throw, no more files are converted, and the exception comes out once none is under way.
void ConvertFiles(const std::vector<PlannedFile>& files, const Ensemble& ensemble,
                  const BatchOptions& options,
                  const std::function<void(std::size_t, FileOutcome&)>& done);

}  // namespace tonwrit::cli
