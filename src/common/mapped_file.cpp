/*
 * Maps a regular file for reading and hands it out under shared ownership; the mapping is removed
 * when the last owner lets go. Each failing system call becomes a null result with its error text.
 */
#include "common/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tonwrit {

namespace {

// Closes the descriptor however the mapping goes; the mapping outlives it.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0)
      ::close(fd);
  }
};

}  // namespace

std::shared_ptr<const MappedFile> MappedFile::Open(std::string_view path, std::string* error) {
  auto fail = [error](int code) -> std::shared_ptr<const MappedFile> {
    if (error != nullptr)
      *error = std::strerror(code);
    return nullptr;
  };
  // The copy into a string supplies the terminating null that open needs and a string_view may
  // lack.
  const Descriptor file{::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0)
    return fail(errno);
  struct stat status {};
  if (::fstat(file.fd, &status) != 0)
    return fail(errno);
  if (!S_ISREG(status.st_mode))
    return fail(EINVAL);
  const auto size = static_cast<std::size_t>(status.st_size);
  // mmap refuses a length of 0, so an empty file gets a null pointer and an empty span, which
  // still counts as success.
  if (size == 0)
    return std::make_shared<const MappedFile>(Key(), nullptr, 0);
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.fd, 0);
  if (mapped == MAP_FAILED)
    return fail(errno);
  // Read front to back once when indexed.
  ::madvise(mapped, size, MADV_SEQUENTIAL);
  return std::make_shared<const MappedFile>(Key(), static_cast<const std::uint8_t*>(mapped), size);
}

MappedFile::~MappedFile() {
  // Null stands for the empty file, which has no mapping to remove.
  if (data != nullptr)
    ::munmap(const_cast<std::uint8_t*>(data), size);
}

}  // namespace tonwrit
