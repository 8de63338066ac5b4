// One owner for an open file descriptor: closed when the owner goes, handed on by moving.
//   UniqueFd file(::open(path, O_RDONLY | O_CLOEXEC));
//   if (!file) return fail(errno);
//   ::read(file.Get(), ...);          // callees borrow the plain int
//   (void)ops.Close(file.Release());  // or close it another way, checking the result
#pragma once

#include <unistd.h>

#include <utility>

namespace tonwrit {

class UniqueFd {
 public:
  UniqueFd() noexcept = default;
  // Takes fd, which may be negative (nothing open, as after a failed open).
  explicit UniqueFd(int fd) noexcept : fd(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other)
      Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  [[nodiscard]] int Get() const noexcept { return fd; }
  [[nodiscard]] explicit operator bool() const noexcept { return fd >= 0; }
  // Gives up ownership: the caller closes what comes back.
  [[nodiscard]] int Release() noexcept { return std::exchange(fd, -1); }
  // Closes the descriptor held, if any, and takes next. The close's result is not looked at:
  // a close that must not fail silently goes through Release.
  void Reset(int next = -1) noexcept {
    if (fd >= 0)
      static_cast<void>(::close(fd));
    fd = next;
  }

 private:
  int fd = -1;
};

}  // namespace tonwrit
