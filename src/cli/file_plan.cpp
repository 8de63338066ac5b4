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
  fs::path canonical = fs::weakly_canonical(absolute, error);
  return (error ? absolute.lexically_normal() : canonical).string();
}

std::string Shown(std::string_view path) {
  return EscapeForDisplay(path);
}

bool IsFolder(const std::string& output) {
  std::error_code error;
  return output.ends_with('/') || fs::is_directory(output, error);
}

}  // namespace

FilePlan PlanFiles(const std::vector<std::string>& texts, const std::string& output) {
  FilePlan plan;
  std::size_t fromInput = 0;
  for (const std::string& text : texts)
    fromInput += text == kStandardStream;
  if (fromInput > 1) {
    plan.error = "the standard input (-) can be read only once";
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
    file.readPath = text == kStandardStream ? std::string(kStandardInputPath) : text;
    if (output.empty()) {
      file.outputPath = FormMidiPath(text);
    } else if (toFolder) {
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
  for (std::size_t i = 0; i < plan.files.size(); ++i)
    textKeys.emplace(Key(plan.files[i].textPath), i);
  std::map<std::string, std::size_t> outputs;
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    const PlannedFile& file = plan.files[i];
    const std::string key = Key(file.outputPath);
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

}  // namespace tonwrit::cli
