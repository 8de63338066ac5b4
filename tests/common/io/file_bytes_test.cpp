/*
 * Reads files into FileBytes, first one larger than a single piece, then a table of reads that end
 * early. The second test lists the process's open descriptors before and after the reads. Memory
 * failures come from AllocationSeam, whose limit is set just before a read and lifted right after
 * it.
 */
#include "common/io/file_bytes.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "common/allocation_seam.h"
#include "open_descriptors.h"
#include "temp_dir.h"

namespace tonwrit {
namespace {

TEST(FileBytesTest, ReadsTheWholeFile) {
  test::TempDir dir;
  const std::string text(5 << 20, 'w');  // more than one piece
  test::WriteText(dir.File("poem.txt"), text);
  FileBytes file;
  std::string error;
  ASSERT_EQ(ReadFileBytes(dir.File("poem.txt"), file, error), FileRead::kRead) << error;
  EXPECT_EQ(std::string(file.Bytes().begin(), file.Bytes().end()), text);
}

// Each way a read ends early once its file is open, ten times over: no descriptor stays open,
// no bytes are kept, and the error says why.
TEST(FileBytesTest, AFailureAfterOpenLeavesNoDescriptorOpen) {
  const std::optional<std::vector<int>> before = test::OpenDescriptors();
  if (!before)
    GTEST_SKIP() << "the open descriptors cannot be listed here (no /proc/self/fd)";
  test::TempDir dir;
  test::WriteText(dir.File("poem.txt"), "One two.");
  // Opening a pipe for reading normally waits for a writer. Nobody opens the other end here, so a
  // read that waited would hang the test.
  ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0600), 0);
  std::stop_source stopped;
  stopped.request_stop();
  struct Case {
    const char* name;
    std::string path;
    long allocations;  // that succeed; -1: all
    std::stop_token stop;
    FileRead read;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"no memory for the bytes",
       dir.File("poem.txt"),
       0,
       {},
       FileRead::kFailed,
       "Cannot allocate memory"},
      {"a folder", dir.Path().string(), -1, {}, FileRead::kFailed, "Invalid argument"},
      {"a named pipe without a writer",
       dir.File("pipe"),
       -1,
       {},
       FileRead::kFailed,
       "Invalid argument"},
      {"a stop requested", dir.File("poem.txt"), -1, stopped.get_token(), FileRead::kStopped, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 10; ++i) {
      FileBytes file;
      std::string error;
      AllocationSeam::FailAfter(c.allocations);
      const FileRead read = ReadFileBytes(c.path, file, error, c.stop);
      // Lifted before the checks, so that the limit covers the read alone.
      AllocationSeam::FailAfter(-1);
      EXPECT_EQ(read, c.read);
      EXPECT_EQ(error, c.error);
      EXPECT_TRUE(file.Bytes().empty());
    }
    // Ten rounds make a leak plain: one descriptor lost per read would add ten entries to the
    // list.
    EXPECT_EQ(test::OpenDescriptors(), before);
  }
}

}  // namespace
}  // namespace tonwrit
