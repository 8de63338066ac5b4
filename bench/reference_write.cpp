// The physical reference for the conversion: fill a buffer as large as the produced file and
// write it with one fwrite. Whatever the conversion costs beyond this is its own.
//   tonwrit-reference-write SIZE OUTPUT
#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tonwrit-reference-write SIZE OUTPUT\n");
    return 2;
  }
  const std::size_t size = std::strtoull(argv[1], nullptr, 10);
  auto buffer = std::make_unique_for_overwrite<unsigned char[]>(size);
  for (std::size_t i = 0; i < size; ++i)
    buffer[i] = static_cast<unsigned char>(i * 31);
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr)
    return 1;
  const bool ok = std::fwrite(buffer.get(), 1, size, out) == size;
  return std::fclose(out) == 0 && ok ? 0 : 1;
}
