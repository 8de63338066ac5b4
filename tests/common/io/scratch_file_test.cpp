#include "common/io/scratch_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "failing_ops.h"
#include "open_descriptors.h"
#include "temp_dir.h"

namespace tonwrit {
namespace {

using Unnamed = test::FailingCallOps::Unnamed;

// A scratch file is unnamed from its start or from the moment after: with each of its calls
// failing in turn, with and without unnamed files, it is open without a name or not at all,
// and no descriptor is left behind.
TEST(ScratchFileTest, AFailingCallLeavesNoDescriptorOpen) {
  const std::optional<std::vector<int>> before = test::OpenDescriptors();
  if (!before)
    GTEST_SKIP() << "the open descriptors cannot be listed here (no /proc/self/fd)";
  for (const Unnamed unnamed : {Unnamed::kYes, Unnamed::kNo}) {
    SCOPED_TRACE(unnamed == Unnamed::kYes ? "unnamed files" : "no unnamed files");
    for (long at = 0;; ++at) {
      SCOPED_TRACE("call " + std::to_string(at) + " fails");
      test::TempDir dir;
      test::FailingCallOps ops(at, unnamed);
      {
        const UniqueFd fd = OpenScratchFile(ops, dir.Path().string(), "test");
        EXPECT_EQ(static_cast<bool>(fd), !ops.Failed());
        EXPECT_TRUE(!fd || dir.Names().empty());
      }
      EXPECT_EQ(test::OpenDescriptors(), before);
      if (!ops.Failed())
        break;
      ASSERT_LT(at, 10) << "the scratch file was never opened";
    }
  }
}

}  // namespace
}  // namespace tonwrit
