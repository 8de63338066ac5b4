#include "common/io/file_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "common/allocation_seam.h"
#include "common/io/unique_fd.h"

namespace tonwrit {

namespace {

constexpr std::size_t kPieceBytes = std::size_t{4} << 20;
// Below this a file's memory is not worth a large page.
constexpr std::size_t kLargePageBytes = std::size_t{2} << 20;

}  // namespace

FileBytes::FileBytes(FileBytes&& other) noexcept
    : data(std::exchange(other.data, nullptr)),
      size(std::exchange(other.size, 0)),
      capacity(std::exchange(other.capacity, 0)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
  if (this != &other) {
    Release();
    data = std::exchange(other.data, nullptr);
    size = std::exchange(other.size, 0);
    capacity = std::exchange(other.capacity, 0);
  }
  return *this;
}

FileBytes::~FileBytes() {
  Release();
}

void FileBytes::Release() noexcept {
  if (data != nullptr)
    ::munmap(data, capacity);
  data = nullptr;
  size = 0;
  capacity = 0;
}

bool FileBytes::Reserve(std::size_t bytes) noexcept {
  if (bytes <= capacity)
    return true;
  if (!AllocationSeam::MayAllocate())
    return false;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t wanted = (std::max(bytes, capacity * 2) + page - 1) / page * page;
  void* fresh = ::mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (fresh == MAP_FAILED)
    return false;
  if (wanted >= kLargePageBytes)
    ::madvise(fresh, wanted, MADV_HUGEPAGE);  // a hint: without large pages it is as before
  if (size > 0)
    std::memcpy(fresh, data, size);
  const std::size_t held = size;
  Release();
  data = static_cast<std::uint8_t*>(fresh);
  size = held;
  capacity = wanted;
  return true;
}

FileRead ReadFileBytes(std::string_view path, FileBytes& file, std::string& error,
                       const std::stop_token& stop) {
  file.Release();
  auto fail = [&error, &file](int code) {
    file.Release();
    error = std::strerror(code);
    return FileRead::kFailed;
  };
  // Closed however the read goes. Without O_NONBLOCK a named pipe with no writer would hold the
  // open (and whoever waits for this thread) forever, before it could be refused below.
  const UniqueFd descriptor(::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!descriptor)
    return fail(errno);
  const int fd = descriptor.Get();
  struct stat status {};
  if (::fstat(fd, &status) != 0)
    return fail(errno);
  if (!S_ISREG(status.st_mode))
    return fail(EINVAL);
  // The size is a hint: the file may grow or shrink while it is read. One byte more than it
  // says finds the end without growing the memory.
  if (!file.Reserve(static_cast<std::size_t>(std::max<off_t>(status.st_size, 0)) + 1))
    return fail(ENOMEM);
  for (;;) {
    if (stop.stop_requested()) {
      file.Release();
      return FileRead::kStopped;
    }
    if (file.size == file.capacity && !file.Reserve(file.size + kPieceBytes))
      return fail(ENOMEM);
    const std::size_t want = std::min(file.capacity - file.size, kPieceBytes);
    const ssize_t got = ::read(fd, file.data + file.size, want);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return fail(errno);
    }
    if (got == 0)
      return FileRead::kRead;
    file.size += static_cast<std::size_t>(got);
  }
}

}  // namespace tonwrit
