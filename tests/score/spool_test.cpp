#include "score/spool.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "failing_ops.h"
#include "open_descriptors.h"
#include "temp_dir.h"

namespace tonwrit {
namespace {

using Unnamed = test::FailingCallOps::Unnamed;

// A spool beside the score or in $TMPDIR, with each file call failing in turn: its file is
// closed when the spool goes, whatever failed, and a spool that got through reads back.
TEST(SpoolTest, AFailingCallLeavesNoDescriptorOpen) {
  const std::optional<std::vector<int>> before = test::OpenDescriptors();
  if (!before)
    GTEST_SKIP() << "the open descriptors cannot be listed here (no /proc/self/fd)";
  test::TempDir scratch;
  ASSERT_EQ(::setenv("TMPDIR", scratch.Path().c_str(), 1), 0);
  const std::string measures(Spool::kBufferBytes + 100, 'm');
  for (const Unnamed unnamed : {Unnamed::kYes, Unnamed::kNo}) {
    SCOPED_TRACE(unnamed == Unnamed::kYes ? "unnamed files" : "no unnamed files");
    test::TempDir dir;
    for (long at = 0;; ++at) {
      SCOPED_TRACE("call " + std::to_string(at) + " fails");
      test::FailingCallOps ops(at, unnamed);
      bool complete = false;
      {
        Spool spool(ops, dir.Path().string());
        spool.Text() += measures;
        spool.Commit();
        spool.Text() += "</part>";
        std::array<std::uint8_t, 4> last{};
        complete = spool.Flush() && spool.Blank(0, 4) &&
                   spool.ReadAt(measures.size() + 3, last) == 4 &&
                   std::string(last.begin(), last.end()) == "art>";
      }
      EXPECT_EQ(test::OpenDescriptors(), before);
      if (!ops.Failed()) {
        EXPECT_TRUE(complete);
        break;
      }
      ASSERT_LT(at, 100) << "the spool never got through";
    }
  }
  ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace tonwrit
