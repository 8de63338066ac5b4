// The physical references for the conversion. Whatever the conversion costs beyond them is its
// own.
//   tonwrit-reference-write SIZE OUTPUT            a buffer as large as the produced file,
//                                                  filled, then written with one fwrite
//   tonwrit-reference-write --small SIZE OUTPUT    the same number of bytes written from one
//                                                  small buffer used again and again: the
//                                                  disk's own limit
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// As large as a conversion's blocks: 256 KiB.
constexpr std::size_t kSmallBuffer = 256 * 1024;

// A buffer of size bytes, every one written once.
std::unique_ptr<unsigned char[]> FilledBuffer(std::size_t size) {
  auto buffer = std::make_unique_for_overwrite<unsigned char[]>(size);
  for (std::size_t i = 0; i < size; ++i)
    buffer[i] = static_cast<unsigned char>(i * 31);
  return buffer;
}

int WholeBuffer(std::size_t size, const char* path) {
  const auto buffer = FilledBuffer(size);
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr)
    return 1;
  const bool ok = std::fwrite(buffer.get(), 1, size, out) == size;
  return std::fclose(out) == 0 && ok ? 0 : 1;
}

int SmallBuffer(std::size_t size, const char* path) {
  const auto buffer = FilledBuffer(kSmallBuffer);
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr)
    return 1;
  const int fd = fileno(out);
  bool ok = true;
  for (std::size_t left = size; ok && left > 0;) {
    const std::size_t n = std::min(left, kSmallBuffer);
    ok = ::write(fd, buffer.get(), n) == static_cast<ssize_t>(n);
    left -= n;
  }
  return std::fclose(out) == 0 && ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool small = argc == 4 && std::strcmp(argv[1], "--small") == 0;
  if (argc != 3 && !small) {
    std::fprintf(stderr, "usage: tonwrit-reference-write [--small] SIZE OUTPUT\n");
    return 2;
  }
  const std::size_t size = std::strtoull(argv[small ? 2 : 1], nullptr, 10);
  const char* path = argv[small ? 3 : 2];
  return small ? SmallBuffer(size, path) : WholeBuffer(size, path);
}
