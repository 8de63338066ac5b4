// Which texts one call converts and where each output goes, worked out before anything is
// written, so that a clash of two outputs is a usage error instead of a lost file.
//   FilePlan plan = PlanFiles({"a.txt", "b/c.txt"}, "out/");   // out/a.mid, out/c.mid
//   if (!plan.ok()) usage error plan.error;
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tonwrit::cli {

// "-" as a text or as the output names the standard stream.
inline constexpr std::string_view kStandardStream = "-";

// Whether a file written at one path would be the file at the other: one file by identity
// (hard links, links, any spelling), or one place where none exists yet (a link to a file not
// made yet leads to where it will be made).
[[nodiscard]] bool NameTheSameFile(const std::string& a, const std::string& b);
// What the conversion opens to read the standard input, and to write the standard output.
inline constexpr std::string_view kStandardInputPath = "/dev/stdin";
inline constexpr std::string_view kStandardOutputPath = "/dev/stdout";

struct PlannedFile {
  std::string textPath;    // as given on the command line; "-" is the standard input
  std::string readPath;    // what is opened to read the text
  std::string outputPath;  // as the summary shows it; "-" is the standard output
};

struct FilePlan {
  std::vector<PlannedFile> files;
  // The one MIDI file goes to the standard output: "-", or a name of its file.
  bool toStandardOutput = false;
  // A folder to make before writing (the output ended in "/" and does not exist yet).
  std::string folderToMake;
  // Empty when the plan holds; else a message for a usage error.
  std::string error;
  [[nodiscard]] bool ok() const noexcept { return error.empty(); }
};

// texts: the TEXT_FILE arguments (at least one); output: the -o argument, empty when not given.
// An output that is an existing folder or ends in "/" takes each output under the text's file
// name with ".mid"; else it names the one output file.
[[nodiscard]] FilePlan PlanFiles(const std::vector<std::string>& texts, const std::string& output);
// The texts only, for a run that writes nothing: no output paths.
[[nodiscard]] FilePlan PlanReading(const std::vector<std::string>& texts);

}  // namespace tonwrit::cli
