#include "cli/file_jobs.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <sstream>

#include "common/display_text.h"
#include "common/out_of_memory.h"

namespace tonwrit::cli {

namespace {

// The console's lines with the file's name in front, and the run's messages kept for the
// summary.
class FileSurface : public RunSurface {
 public:
  FileSurface(ConsoleSurface& console, const std::string& prefix,
              std::vector<std::string>& messages)
      : console(console), prefix(prefix), messages(messages) {}

  void SetStatusText(std::string_view text) override {
    const std::size_t start = text.find_first_not_of(' ');
    if (prefix.empty() || start == std::string_view::npos)
      console.SetStatusText(text);
    else
      console.SetStatusText(prefix + std::string(text.substr(start)));
  }
  void ShowMessage(std::string_view text) override {
    messages.emplace_back(text);
    console.ShowMessage(prefix + std::string(text));
  }
  void BeginWaitCursor() override { console.BeginWaitCursor(); }
  void EndWaitCursor() override { console.EndWaitCursor(); }
  void ReadProgress(std::uint64_t done, std::uint64_t total) override {
    console.ReadProgress(done, total);
  }
  void WriteProgress(std::uint64_t bytesWritten, std::uint64_t totalBytes) override {
    console.WriteProgress(bytesWritten, totalBytes);
  }

 private:
  ConsoleSurface& console;
  const std::string& prefix;
  std::vector<std::string>& messages;
};

// One file with a playground of its own; memory that runs out where the run cannot catch it
// fails this file only.
FileOutcome ConvertAlone(const PlannedFile& file, const Ensemble& ensemble,
                         const BatchOptions& options) {
  const std::string prefix = file.textPath + ": ";
  try {
    Playground playground;
    LoadEnsemble(ensemble, playground, nullptr);  // its syntax errors were reported once
    std::ostringstream err;
    FileOutcome outcome =
        ConvertFile(file, file.outputPath, playground, err,
                    {.quiet = options.quiet, .showProgress = false, .prefix = prefix});
    outcome.errText = std::move(err).str();
    return outcome;
  } catch (const std::exception& e) {
    if (!IsOutOfMemory(e))
      throw;
  }
  FileOutcome outcome;
  outcome.outcome = RunOutcome::kFailed;
  outcome.errors.emplace_back(kMsgNoMemory);
  outcome.errText = "tonwrit-cli: " + EscapeForDisplay(prefix) + std::string(kMsgNoMemory) + '\n';
  return outcome;
}

// Calls convert for every index, at most workers at a time on oneTBB's threads.
void ConvertSideBySide(std::size_t count, std::size_t workers,
                       const std::function<void(std::size_t)>& convert,
                       const std::vector<bool>& finished) {
  try {
    // Allows more threads than cores when asked for, within the process's thread budget; the
    // arena keeps to what is allowed.
    const tbb::global_control threads(tbb::global_control::max_allowed_parallelism, workers);
    const std::size_t allowed = std::min(
        workers, tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism));
    tbb::task_arena arena(static_cast<int>(allowed));
    arena.execute([&] {
      tbb::parallel_for(
          tbb::blocked_range<std::size_t>(0, count, 1),
          [&](const tbb::blocked_range<std::size_t>& range) {
            for (std::size_t i = range.begin(); i != range.end(); ++i)
              convert(i);
          },
          tbb::simple_partitioner());
    });
  } catch (const std::exception& e) {
    // No thread or memory for the loop: once it has stopped (it waits for the files under
    // way), the files it did not get to are converted here, one at a time.
    if (!IsOutOfMemory(e))
      throw;
    for (std::size_t i = 0; i < count; ++i) {
      if (!finished[i])
        convert(i);
    }
  }
}

}  // namespace

FileOutcome ConvertFile(const PlannedFile& file, const std::string& writePath,
                        Playground& playground, std::ostream& err, const FileRunOptions& options) {
  FileOutcome outcome;
  playground.SetTextPath(file.readPath);
  playground.SetMidiPath(writePath);
  ConsoleSurface console(err, {.quiet = options.quiet, .showProgress = options.showProgress});
  FileSurface surface(console, options.prefix, outcome.errors);
  playground.OnGenerate(surface);

  outcome.outcome = playground.GetLastOutcome();
  outcome.tempo = playground.GetTempo();
  if (outcome.outcome == RunOutcome::kWritten) {
    // The run has reset the instruments; it keeps what each track held.
    outcome.tracks = playground.GetLastTracks();
  } else if (outcome.outcome == RunOutcome::kNoInstruments) {
    outcome.errors.emplace_back(kStatusNoInstruments);
    // The status line said it; a quiet run still needs a reason for its exit status.
    if (options.quiet)
      err << "tonwrit-cli: " << EscapeForDisplay(options.prefix) << kStatusNoInstruments << '\n';
  }
  return outcome;
}

void ConvertFiles(const std::vector<PlannedFile>& files, const Ensemble& ensemble,
                  const BatchOptions& options,
                  const std::function<void(std::size_t, FileOutcome&)>& done) {
  std::vector<FileOutcome> outcomes(files.size());
  std::vector<bool> finished(files.size(), false);
  std::size_t nextToReport = 0;
  std::mutex reporting;

  // Set when done failed (no memory for the summary, say): nothing more is converted or
  // reported, and the caller gets the exception once no file is under way.
  std::exception_ptr reportFailure;  // guarded by reporting

  auto convert = [&](std::size_t i) {
    {
      const std::lock_guard lock(reporting);
      if (reportFailure)
        return;
    }
    FileOutcome outcome = ConvertAlone(files[i], ensemble, options);

    const std::lock_guard lock(reporting);
    outcomes[i] = std::move(outcome);
    finished[i] = true;
    try {
      while (!reportFailure && nextToReport < files.size() && finished[nextToReport]) {
        done(nextToReport, outcomes[nextToReport]);
        outcomes[nextToReport] = {};
        ++nextToReport;
      }
    } catch (...) {
      reportFailure = std::current_exception();
    }
  };

  const std::size_t workers = std::min<std::size_t>(options.jobs, files.size());
  if (workers <= 1) {
    for (std::size_t i = 0; i < files.size(); ++i)
      convert(i);
  } else {
    ConvertSideBySide(files.size(), workers, convert, finished);
  }
  if (reportFailure)
    std::rethrow_exception(reportFailure);
}

}  // namespace tonwrit::cli
