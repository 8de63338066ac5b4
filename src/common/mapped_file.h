// A whole file's bytes, mapped read-only into memory rather than copied: a view of a large file
// then costs no fresh memory, and pages come from the page cache as they are touched.
//   std::string error;
//   auto file = MappedFile::Open("poem.mid", &error);  if (file) use(file->Bytes());
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tonwrit {

class MappedFile {
 public:
  // The file's bytes, or null with the reason in error (as strerror gives it).
  [[nodiscard]] static std::shared_ptr<const MappedFile> Open(std::string_view path,
                                                              std::string* error);
  // Only Open makes one.
  class Key {
    friend class MappedFile;
    Key() = default;
  };
  MappedFile(Key, const std::uint8_t* data, std::size_t size) : data(data), size(size) {}
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  [[nodiscard]] std::span<const std::uint8_t> Bytes() const noexcept { return {data, size}; }

 private:
  const std::uint8_t* data;
  std::size_t size;
};

}  // namespace tonwrit
