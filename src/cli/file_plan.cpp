/*
 * Works out, before any text is converted, where each text is read from and written to, and
 * refuses arguments that would lose a file. PlanFiles first checks the arguments alone, then
 * builds one entry per text, and last compares the finished paths in one canonical spelling. A
 * refusal is a message in the plan, not an exception, and a clash is found after the entries are
 * filled in, so ok() must be tested before they are used. Nothing on disk changes here: a missing
 * folder is only noted.
 */
#include "cli/file_plan.h"

#include <filesystem>
#include <map>

#include "common/display_text.h"
#include "conversion/playground.h"

namespace tonwrit::cli {

namespace {

namespace fs = std::filesystem;

// One spelling for every way of naming a file: absolute, without "." and "..", links resolved
// as far as the path exists.
std::string Key(const std::string& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (error)
    return fs::path(path).lexically_normal().string();
  // Needs the absolute path from above: given a relative path of which nothing exists yet,
  // weakly_canonical may return it still relative, and "x.mid" would not match the same place
  // spelled from the root.
  fs::path canonical = fs::weakly_canonical(absolute, error);
  return (error ? absolute.lexically_normal() : canonical).string();
}

std::string Shown(std::string_view path) {
  return EscapeForDisplay(path);
}

bool IsFolder(const std::string& output) {
  std::error_code error;
  // The slash alone decides for a folder that does not exist yet. A path that can't be examined
  // counts as no folder, since the error code is dropped and is_directory then returns false.
  return output.ends_with('/') || fs::is_directory(output, error);
}

constexpr std::string_view kInputTwice = "the standard input (-) can be read only once";

std::size_t FromInput(const std::vector<std::string>& texts) {
  std::size_t count = 0;
  for (const std::string& text : texts)
    count += text == kStandardStream;
  return count;
}

std::string ReadPathOf(const std::string& text) {
  return text == kStandardStream ? std::string(kStandardInputPath) : text;
}

}  // namespace

FilePlan PlanReading(const std::vector<std::string>& texts) {
  FilePlan plan;
  if (FromInput(texts) > 1) {
    plan.error = kInputTwice;
    return plan;
  }
  for (const std::string& text : texts)
    plan.files.push_back({.textPath = text, .readPath = ReadPathOf(text), .outputPath = {}});
  return plan;
}

FilePlan PlanFiles(const std::vector<std::string>& texts, const std::string& output) {
  FilePlan plan;
  const std::size_t fromInput = FromInput(texts);
  if (fromInput > 1) {
    plan.error = kInputTwice;
    return plan;
  }
  plan.toStandardOutput = output == kStandardStream;
  const bool toFolder = !plan.toStandardOutput && !output.empty() && IsFolder(output);
  if (plan.toStandardOutput && texts.size() > 1) {
    plan.error = "-o - writes one MIDI file; give one TEXT_FILE";
    return plan;
  }
  if (!output.empty() && !toFolder && !plan.toStandardOutput && texts.size() > 1) {
    plan.error = "-o " + Shown(output) + " names one file but " + std::to_string(texts.size()) +
                 " texts are given; name a folder (ending in \"/\") instead";
    return plan;
  }
  if (fromInput == 1 && (output.empty() || toFolder)) {
    plan.error = "the standard input (-) has no name for its output; give -o OUTPUT or -o -";
    return plan;
  }
  if (toFolder && output.ends_with('/')) {
    std::error_code error;
    if (!fs::exists(output, error))
      plan.folderToMake = output;
  }

  for (const std::string& text : texts) {
    PlannedFile& file = plan.files.emplace_back();
    file.textPath = text;
    file.readPath = ReadPathOf(text);
    if (output.empty()) {
      file.outputPath = FormMidiPath(text);
    } else if (toFolder) {
      // Only the last part of the name is kept, so a/x.txt and b/x.txt both become x.mid in the
      // folder; the clash check below refuses that pair.
      const std::string name = fs::path(FormMidiPath(text)).filename().string();
      file.outputPath = output + (output.ends_with('/') ? "" : "/") + name;
    } else {
      file.outputPath = output;
    }
  }
  if (plan.files.size() < 2)
    return plan;

  // Two outputs at one place, or an output over another file's text, would lose a file.
  std::map<std::string, std::size_t> textKeys;
  // All texts are entered before the first output is looked up, so an output that would overwrite
  // a text later in the list is found too. The standard input can't get here: with two or more
  // texts, the checks above have refused it for every kind of output.
  for (std::size_t i = 0; i < plan.files.size(); ++i)
    textKeys.emplace(Key(plan.files[i].textPath), i);
  std::map<std::string, std::size_t> outputs;
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    const PlannedFile& file = plan.files[i];
    const std::string key = Key(file.outputPath);
    // emplace leaves an existing entry alone, so at->second is the earlier file with this output
    // and the message can name both texts.
    if (const auto [at, added] = outputs.emplace(key, i); !added) {
      plan.error = Shown(plan.files[at->second].textPath) + " and " + Shown(file.textPath) +
                   " would both write " + Shown(file.outputPath);
      return plan;
    }
    if (const auto text = textKeys.find(key); text != textKeys.end() && text->second != i) {
      plan.error = "the output of " + Shown(file.textPath) + ", " + Shown(file.outputPath) +
                   ", would overwrite the text " + Shown(plan.files[text->second].textPath);
      return plan;
    }
  }
  return plan;
}

bool NameTheSameFile(const std::string& a, const std::string& b) {
  std::error_code errorA;
  std::error_code errorB;
  const fs::path first = fs::weakly_canonical(a, errorA);
  const fs::path second = fs::weakly_canonical(b, errorB);
  return !errorA && !errorB && first == second;
}

}  // namespace tonwrit::cli
