#include "common/io/region_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace tonwrit {
namespace {

// Writes refused once a number of bytes went through.
class FullDiskOps : public FileOps {
 public:
  explicit FullDiskOps(std::uint64_t room) : room(room) {}
  long WriteAt(int fd, const void* data, std::size_t size, std::uint64_t offset) override {
    if (size > room) {
      errno = ENOSPC;
      return -1;
    }
    room -= size;
    return FileOps::WriteAt(fd, data, size, offset);
  }
  std::atomic<std::uint64_t> room;
};

// Threads that each fill their own stretch of a file, in pieces larger and smaller than a
// block, through one writer: every byte lands at its place.
TEST(RegionWriterTest, BytesFromManyThreadsLandAtTheirPlaces) {
  test::TempDir dir;
  const std::string path = dir.File("regions.bin");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  constexpr int kThreads = 4;
  constexpr std::size_t kStretch = 3 * RegionWriter::kBlockBytes + 1234;
  FileOps ops;
  {
    RegionWriter writer(ops, fd);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&writer, t] {
        std::vector<std::uint8_t> bytes(kStretch);
        for (std::size_t i = 0; i < bytes.size(); ++i)
          bytes[i] = static_cast<std::uint8_t>(t * 31 + i * 7);
        const std::uint64_t start = static_cast<std::uint64_t>(t) * kStretch;
        // A small piece, then one past a block, then the rest.
        const std::size_t cuts[] = {0, 100, 100 + RegionWriter::kBlockBytes + 5, kStretch};
        for (int c = 0; c + 1 < 4; ++c) {
          EXPECT_TRUE(
              writer.Write({bytes.data() + cuts[c], cuts[c + 1] - cuts[c]}, start + cuts[c]));
        }
      });
    }
    for (auto& thread : threads)
      thread.join();
    EXPECT_TRUE(writer.Finish());
    EXPECT_EQ(writer.Written(), kThreads * kStretch);
  }
  ::close(fd);
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in),
                                       std::istreambuf_iterator<char>()};
  ASSERT_EQ(file.size(), kThreads * kStretch);
  for (int t = 0; t < kThreads; ++t) {
    for (std::size_t i = 0; i < kStretch; i += 997)
      ASSERT_EQ(file[t * kStretch + i], static_cast<std::uint8_t>(t * 31 + i * 7)) << t << " " << i;
  }
}

TEST(RegionWriterTest, AFailedWriteFailsTheRestAndTheFinish) {
  test::TempDir dir;
  const std::string path = dir.File("full.bin");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  FullDiskOps ops(RegionWriter::kBlockBytes);
  RegionWriter writer(ops, fd);
  const std::vector<std::uint8_t> block(RegionWriter::kBlockBytes, 0x55);
  bool refused = false;
  // The writer queues ahead: a later Write, or at last Finish, learns of the failure.
  for (std::uint64_t i = 0; i < 200 && !refused; ++i)
    refused = !writer.Write(block, i * block.size());
  EXPECT_FALSE(writer.Finish());
  EXPECT_EQ(writer.Written(), RegionWriter::kBlockBytes);
  EXPECT_FALSE(writer.Write(block, 0));
  ::close(fd);

  // Abandoned: nothing more is taken.
  FileOps plain;
  const int other = ::open(dir.File("abandoned.bin").c_str(), O_WRONLY | O_CREAT, 0644);
  RegionWriter dropped(plain, other);
  dropped.Abandon();
  EXPECT_FALSE(dropped.Write(block, 0));
  EXPECT_FALSE(dropped.Finish());
  ::close(other);
}

}  // namespace
}  // namespace tonwrit
