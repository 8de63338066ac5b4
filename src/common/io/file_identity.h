// Which file a path or a descriptor names, whatever the spelling (links, "..", other hard
// links), and the files a run is reading: an output that is one of them would destroy it.
//   const InputFile text("poem.txt");          // while it lives, poem.txt is an input
//   if (IsInput(IdentityOf("poem.mid"))) ...   // the file writer refuses such a target
//   if (VersionOf("poem.txt") != before) ...   // the text changed since
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tonwrit {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The file path names, links followed; none when it does not exist.
[[nodiscard]] std::optional<FileIdentity> IdentityOf(const std::string& path);
// The file open at fd; none when fd is not open.
[[nodiscard]] std::optional<FileIdentity> IdentityOfDescriptor(int fd);

// A file as it is just now: two versions differ when it was written to, cut, touched or
// replaced in between (the system's times tell a change right after a look at them apart).
struct FileVersion {
  FileIdentity identity;
  off_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
  friend bool operator==(const FileVersion&, const FileVersion&) = default;
};
[[nodiscard]] std::optional<FileVersion> VersionOf(const std::string& path);

// Marks a file as read by this process while the object lives; a path that names no file
// marks nothing. Any thread; marks may nest and repeat.
class InputFile {
 public:
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

 private:
  std::optional<FileIdentity> identity;
};

// Whether the file is marked as an input just now.
[[nodiscard]] bool IsInput(const std::optional<FileIdentity>& identity);

}  // namespace tonwrit
