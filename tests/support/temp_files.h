// A temporary folder of the test's own, and small file helpers.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tonwrit::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class CliTempDir {
 public:
  CliTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tonwrit-cli-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr)
      path = pattern;
  }
  ~CliTempDir() {
    std::error_code ignored;
    if (!path.empty())
      std::filesystem::remove_all(path, ignored);
  }
  CliTempDir(const CliTempDir&) = delete;
  CliTempDir& operator=(const CliTempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& Path() const { return path; }
  [[nodiscard]] std::string File(const std::string& name) const { return (path / name).string(); }

 private:
  std::filesystem::path path;
};

inline void WriteText(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace tonwrit::test
