// A small file system of its own, mounted in a test's folder (as root); removed with the test.
// Where it cannot be mounted, Mounted() is false: the test leaves that case out, and is reported
// skipped, saying why, while its other cases still run and still fail when they fail.
//   SmallDisk disk(dir.Path() / "disk", /*ext4=*/false);
//   if (disk.Mounted()) { disk.FillBut(32 * 1024); ... disk.FreeBytes() ... }
#pragma once

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "temp_dir.h"

namespace tonwrit::test {

class SmallDisk {
 public:
  // size: of the tmpfs (the ext4 image is 4 MB).
  SmallDisk(const std::filesystem::path& where, bool ext4, const char* size = "256k")
      : where(where) {
    namespace fs = std::filesystem;
    fs::create_directories(where);
    if (::getuid() != 0) {
      LeftOut("mounting a small file system needs root");
    } else if (!ext4) {
      mounted =
          ::mount("tmpfs", where.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
      if (!mounted)
        LeftOut("cannot mount a tmpfs here");
    } else {
      image = where.string() + ".img";
      const std::string make = "truncate -s 4M '" + image + "' && mkfs.ext4 -q -F '" + image +
                               "' >/dev/null 2>&1 && mount -o loop '" + image + "' '" +
                               where.string() + "' 2>/dev/null";
      mounted = std::system(make.c_str()) == 0;
      if (!mounted)
        LeftOut("cannot make and mount an ext4 image here (mkfs.ext4, a loop device)");
    }
  }
  ~SmallDisk() {
    if (mounted)
      ::umount2(where.c_str(), MNT_DETACH);
    if (!image.empty())
      std::filesystem::remove(image);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  [[nodiscard]] bool Mounted() const { return mounted; }
  // Fills all but bytes of it.
  void FillBut(std::uint64_t bytes) const {
    struct statvfs info {};
    ASSERT_EQ(::statvfs(where.c_str(), &info), 0);
    const std::uint64_t free = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    if (free > bytes)
      WriteText(where / "filler", std::string(free - bytes, 'f'));
  }
  [[nodiscard]] std::uint64_t FreeBytes() const {
    struct statvfs info {};
    return ::statvfs(where.c_str(), &info) == 0
               ? static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize
               : 0;
  }

 private:
  // Marks the test skipped (it goes on with its other cases).
  static void LeftOut(const std::string& why) {
    GTEST_SKIP() << "a full-disk case is left out: " << why;
  }

  std::filesystem::path where;
  std::string image;
  bool mounted = false;
};

}  // namespace tonwrit::test
