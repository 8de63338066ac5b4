// The tool's own decisions about a run, called in this process.
#include "cli/cli_app.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/allocation_seam.h"
#include "temp_dir.h"

namespace tonwrit::cli {
namespace {

// An ensemble that memory did not suffice to read is no bad ensemble: the run failed, with the
// message any run gives for it, and nothing was written.
TEST(CliAppTest, NoMemoryToReadTheEnsembleIsARunFailureNotAUsageError) {
  test::TempDir dir;
  test::WriteText(dir.Path() / "hi.txt", "Hi there.");
  test::WriteText(dir.Path() / "band.json", R"({"instruments": [{}]})");
  const std::string text = dir.File("hi.txt");
  const std::string ensemble = dir.File("band.json");
  for (const std::vector<const char*>& argv :
       {std::vector<const char*>{"tonwrit-cli", text.c_str(), "-e", ensemble.c_str()},
        std::vector<const char*>{"tonwrit-cli", "--check", "-e", ensemble.c_str()}}) {
    SCOPED_TRACE(argv[1]);
    std::ostringstream out;
    std::ostringstream err;
    AllocationSeam::FailAfter(0);
    const int status = RunCli(static_cast<int>(argv.size()), argv.data(), out, err, false);
    AllocationSeam::FailAfter(-1);
    EXPECT_EQ(status, kExitRunFailed);
    EXPECT_EQ(err.str(), "tonwrit-cli: Error: Not enough memory\n");
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"band.json", "hi.txt"}));
  }
}

}  // namespace
}  // namespace tonwrit::cli
