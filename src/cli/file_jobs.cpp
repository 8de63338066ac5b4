#include "cli/file_jobs.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>

#include <filesystem>
#include <mutex>
#include <sstream>

#include "common/display_text.h"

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
  void ReadProgress(std::uint64_t bytesRead) override { console.ReadProgress(bytesRead); }
  void WriteProgress(std::uint64_t bytesWritten, std::uint64_t totalBytes) override {
    console.WriteProgress(bytesWritten, totalBytes);
  }

 private:
  ConsoleSurface& console;
  const std::string& prefix;
  std::vector<std::string>& messages;
};

}  // namespace

FileOutcome ConvertFile(const PlannedFile& file, const std::string& writePath,
                        Playground& playground, std::ostream& err, const FileRunOptions& options) {
  FileOutcome outcome;
  playground.SetTextPath(file.readPath);
  playground.SetMidiPath(writePath);
  std::error_code sizeError;
  const std::uintmax_t textBytes = std::filesystem::file_size(file.readPath, sizeError);
  ConsoleSurface console(err, {.quiet = options.quiet,
                               .showProgress = options.showProgress,
                               .textBytes = sizeError ? 0 : static_cast<std::uint64_t>(textBytes)});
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

  auto convert = [&](std::size_t i) {
    Playground playground;
    LoadEnsemble(ensemble, playground, nullptr);  // its syntax errors were reported once
    std::ostringstream err;
    FileOutcome outcome = ConvertFile(
        files[i], files[i].outputPath, playground, err,
        {.quiet = options.quiet, .showProgress = false, .prefix = files[i].textPath + ": "});
    outcome.errText = std::move(err).str();

    const std::lock_guard lock(reporting);
    outcomes[i] = std::move(outcome);
    finished[i] = true;
    while (nextToReport < files.size() && finished[nextToReport]) {
      done(nextToReport, outcomes[nextToReport]);
      outcomes[nextToReport] = {};
      ++nextToReport;
    }
  };

  const std::size_t workers = std::min<std::size_t>(options.jobs, files.size());
  if (workers <= 1) {
    for (std::size_t i = 0; i < files.size(); ++i)
      convert(i);
    return;
  }
  // Allows more threads than cores when asked for; the arena keeps to the number asked.
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism, workers);
  tbb::task_arena arena(static_cast<int>(workers));
  arena.execute([&] {
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, files.size(), 1),
        [&](const tbb::blocked_range<std::size_t>& range) {
          for (std::size_t i = range.begin(); i != range.end(); ++i)
            convert(i);
        },
        tbb::simple_partitioner());
  });
}

}  // namespace tonwrit::cli
