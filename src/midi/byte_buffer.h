// A growable byte buffer over malloc/realloc: large buffers grow by remapping their pages
// instead of copying them, and running out of memory is a result, not an exception.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "common/allocation_seam.h"

namespace tonwrit::detail {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(ByteBuffer&& other) noexcept
      : bytes(std::move(other.bytes)),
        used(std::exchange(other.used, 0)),
        capacity(std::exchange(other.capacity, 0)) {}
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    bytes = std::move(other.bytes);
    used = std::exchange(other.used, 0);
    capacity = std::exchange(other.capacity, 0);
    return *this;
  }

  // Makes room for extra more bytes: false when no memory could be had (nothing changes).
  [[nodiscard]] bool Reserve(std::size_t extra) noexcept {
    if (extra <= capacity - used)
      return true;
    if (extra > SIZE_MAX - used)
      return false;
    const std::size_t needed = used + extra;
    std::size_t grown = capacity < SIZE_MAX / 2 ? capacity * 2 : SIZE_MAX;
    if (grown < kMinCapacity)
      grown = kMinCapacity;
    if (grown < needed)
      grown = needed;
    if (!AllocationSeam::MayAllocate())
      return false;
    void* moved = std::realloc(bytes.get(), grown);
    if (moved == nullptr) {
      moved = std::realloc(bytes.get(), needed);
      if (moved == nullptr)
        return false;
      grown = needed;
    }
    static_cast<void>(bytes.release());
    bytes.reset(static_cast<std::uint8_t*>(moved));
    capacity = grown;
    return true;
  }

  // Grows the size by n bytes within the reserved room; returns where they start.
  std::uint8_t* Extend(std::size_t n) noexcept {
    std::uint8_t* start = bytes.get() + used;
    used += n;
    return start;
  }

  // Appends n bytes within the reserved room.
  void Put(const std::uint8_t* source, std::size_t n) noexcept {
    if (n > 0)
      std::memcpy(Extend(n), source, n);
  }

  // Cuts the buffer back to n bytes (n <= Size()).
  void Truncate(std::size_t n) noexcept { used = n; }

  // Takes in bytes written straight into the reserved room: the size becomes n
  // (Size() <= n <= Capacity()).
  void Adopt(std::size_t n) noexcept { used = n; }

  [[nodiscard]] std::uint8_t* Data() noexcept { return bytes.get(); }
  [[nodiscard]] const std::uint8_t* Data() const noexcept { return bytes.get(); }
  [[nodiscard]] std::size_t Size() const noexcept { return used; }
  [[nodiscard]] std::size_t Capacity() const noexcept { return capacity; }

 private:
  struct Free {
    void operator()(std::uint8_t* p) const noexcept { std::free(p); }
  };
  static constexpr std::size_t kMinCapacity = 256;

  std::unique_ptr<std::uint8_t, Free> bytes;
  std::size_t used = 0;
  std::size_t capacity = 0;
};

}  // namespace tonwrit::detail
