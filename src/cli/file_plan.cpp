#include "cli/file_plan.h"

#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <utility>

#include "common/display_text.h"
#include "common/io/file_identity.h"
#include "conversion/playground.h"

namespace tonwrit::cli {

namespace {

namespace fs = std::filesystem;

// One spelling for every way of naming a place: absolute, without "." and "..", links
// resolved as far as the path exists, and a link to a file not made yet followed to where the
// file will be made (the writer follows it too).
std::string Key(const std::string& path) {
  std::error_code error;
  fs::path place = fs::absolute(path, error);
  if (error)
    return fs::path(path).lexically_normal().string();
  // As many links in a row as the system follows itself.
  constexpr int kMostLinks = 40;
  for (int links = 0; links < kMostLinks && fs::is_symlink(place, error); ++links) {
    const fs::path target = fs::read_symlink(place, error);
    if (error)
      break;
    place = target.is_absolute() ? target : place.parent_path() / target;
  }
  fs::path canonical = fs::weakly_canonical(place, error);
  return (error ? place.lexically_normal() : canonical).string();
}

// The places of a plan's files, each told by its name and, once it exists, by its identity
// (a hard link has a name of its own).
class Places {
 public:
  // The index of a place added before that path names too; none after adding it as index.
  std::optional<std::size_t> Add(const std::string& path, std::size_t index) {
    if (const std::optional<std::size_t> earlier = Find(path))
      return earlier;
    keys.emplace(Key(path), index);
    if (const std::optional<FileIdentity> identity = IdentityOf(path))
      identities.emplace(std::pair(identity->device, identity->inode), index);
    return std::nullopt;
  }
  [[nodiscard]] std::optional<std::size_t> Find(const std::string& path) const {
    if (const auto key = keys.find(Key(path)); key != keys.end())
      return key->second;
    if (const std::optional<FileIdentity> identity = IdentityOf(path)) {
      if (const auto same = identities.find(std::pair(identity->device, identity->inode));
          same != identities.end())
        return same->second;
    }
    return std::nullopt;
  }

 private:
  std::map<std::string, std::size_t> keys;
  std::map<std::pair<dev_t, ino_t>, std::size_t> identities;
};

std::string Shown(std::string_view path) {
  return EscapeForDisplay(path);
}

// Whether the output names the file of the standard output (/dev/stdout, /dev/fd/1, or the
// file it is redirected to): its bytes and the summary's would go to one place.
bool IsStandardOutput(const std::string& output) {
  const std::optional<FileIdentity> standardOutput = IdentityOfDescriptor(STDOUT_FILENO);
  return standardOutput && IdentityOf(output) == standardOutput;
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
  plan.toStandardOutput = output == kStandardStream || IsStandardOutput(output);
  const bool toFolder = !plan.toStandardOutput && !output.empty() && IsFolder(output);
  if (plan.toStandardOutput && texts.size() > 1) {
    plan.error = "-o " + Shown(output) + " writes one MIDI file; give one TEXT_FILE";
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
      const std::string name = fs::path(FormMidiPath(text)).filename().string();
      file.outputPath = output + (output.ends_with('/') ? "" : "/") + name;
    } else {
      file.outputPath = output;
    }
  }
  if (plan.files.size() < 2)
    return plan;

  // Two outputs at one place, or an output over another file's text, would lose a file.
  Places textPlaces;
  for (std::size_t i = 0; i < plan.files.size(); ++i)
    static_cast<void>(textPlaces.Add(plan.files[i].textPath, i));
  Places outputs;
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    const PlannedFile& file = plan.files[i];
    if (const std::optional<std::size_t> earlier = outputs.Add(file.outputPath, i)) {
      plan.error = Shown(plan.files[*earlier].textPath) + " and " + Shown(file.textPath) +
                   " would both write " + Shown(file.outputPath);
      return plan;
    }
    if (const std::optional<std::size_t> text = textPlaces.Find(file.outputPath);
        text && *text != i) {
      plan.error = "the output of " + Shown(file.textPath) + ", " + Shown(file.outputPath) +
                   ", would overwrite the text " + Shown(plan.files[*text].textPath);
      return plan;
    }
  }
  return plan;
}

bool NameTheSameFile(const std::string& a, const std::string& b) {
  const std::optional<FileIdentity> first = IdentityOf(a);
  const std::optional<FileIdentity> second = IdentityOf(b);
  if (first && second)
    return *first == *second;
  return Key(a) == Key(b);
}

}  // namespace tonwrit::cli
