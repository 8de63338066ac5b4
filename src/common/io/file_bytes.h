// A whole file's bytes, read into memory of their own. What was read stays as it was when the
// file is rewritten or cut short afterwards (a mapping of the file would fault on the pages it
// lost and end the program with SIGBUS).
//   FileBytes file;  std::string error;
//   if (ReadFileBytes("poem.mid", file, error) != FileRead::kRead) show(error);
//   use(file.Bytes());
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

namespace tonwrit {

enum class FileRead {
  kRead,     // the whole file
  kFailed,   // it could not be opened or read: the error says why (as strerror gives it)
  kStopped,  // a stop was requested before the end
};

// The bytes, in memory taken straight from the system (in large pages where it gives them, so
// that a file of a hundred megabytes costs few page faults), never copied when handed on.
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(FileBytes&& other) noexcept;
  FileBytes& operator=(FileBytes&& other) noexcept;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes();

  [[nodiscard]] std::span<const std::uint8_t> Bytes() const noexcept { return {data, size}; }

 private:
  friend FileRead ReadFileBytes(std::string_view, FileBytes&, std::string&, const std::stop_token&);
  // Room for at least bytes in all, keeping what is held; false when the system has none.
  [[nodiscard]] bool Reserve(std::size_t bytes) noexcept;
  void Release() noexcept;

  std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t capacity = 0;
};

// Replaces file with the file's bytes. Reads until the end of the file, whatever its size was
// when it was opened; a stop requested through stop ends the read between two pieces of a few
// MB. Anything but a regular file fails with "Invalid argument", memory the system cannot give
// with "Cannot allocate memory".
[[nodiscard]] FileRead ReadFileBytes(std::string_view path, FileBytes& file, std::string& error,
                                     const std::stop_token& stop = {});

}  // namespace tonwrit
