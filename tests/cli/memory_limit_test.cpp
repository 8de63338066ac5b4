// The tool under an address-space limit (`ulimit -v`), on two cores and on every core: each run
// either succeeds or ends with exit status 1 and the one out-of-memory message, the old file
// kept; a batch still gives its summary and keeps the files it wrote. Never a signal.
#include <gtest/gtest.h>

#include <sched.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio/soundfont.h"
#include "cli_runner.h"
#include "temp_dir.h"

#if defined(__SANITIZE_ADDRESS__)
#define TONWRIT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TONWRIT_ASAN 1
#endif
#endif

namespace tonwrit::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNoMemory = "tonwrit-cli: Error: Not enough memory\n";
constexpr std::string_view kOldBytes = "the old file";

// The limit the README states: every output succeeds in it, on any core count.
constexpr rlim_t kStatedLimit = rlim_t{256} << 20;
// Limits below it, where a run may succeed or find no memory. Audio and the page cannot load
// the SoundFont in 40 MB beside the libraries, on any core count (the margin to where they
// succeed, about 74 MB, is wide: the outcome does not depend on timing).
constexpr rlim_t kTight = rlim_t{40} << 20;
const std::vector<rlim_t> kLimits = {rlim_t{24} << 20, kTight, rlim_t{64} << 20, rlim_t{96} << 20,
                                     kStatedLimit};

unsigned AllCores() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 1;
}

struct Kind {
  const char* name;
  std::vector<std::string> args;
  const char* output;  // the file that keeps its old bytes when the run fails
  bool fullAtTight;    // no room at kTight, whatever the cores
  bool needsSoundFont;
};

class MemoryLimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef TONWRIT_ASAN
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of shadow memory: no run under RLIMIT_AS";
#endif
    // A prose text, and sixteen instruments with the defaults.
    std::string text;
    while (text.size() < 100'000)
      text += "The river runs slowly, and the morning light falls across the quiet garden. ";
    WriteText(dir.Path() / "text.txt", text);
    std::string sixteen = R"({"instruments": [{})";
    for (int i = 1; i < 16; ++i)
      sixteen += ", {}";
    WriteText(dir.Path() / "sixteen.json", sixteen + "]}");
    fs::create_directories(dir.Path() / "texts");
    for (int i = 0; i < 12; ++i)
      WriteText(dir.Path() / "texts" / ("t" + std::to_string(i) + ".txt"), text.substr(0, 20'000));
    fs::copy_file(fs::path(TONWRIT_EXAMPLES_DIR) / "poem.txt", dir.Path() / "poem.txt");
    fs::copy_file(fs::path(TONWRIT_EXAMPLES_DIR) / "band.json", dir.Path() / "band.json");
  }

  // The outcome of one run: success, or exit 1 with only the message and the old file kept.
  void ExpectSuccessOrNoMemory(const Kind& kind, rlim_t limit, unsigned cores) {
    WriteText(dir.Path() / kind.output, kOldBytes);
    const CliRun run = RunTool(dir.Path(), kind.args, {.addressSpaceLimit = limit, .cores = cores});
    ASSERT_LT(run.exitStatus, 128) << "ended by a signal: " << run.err;
    if (limit == kStatedLimit || run.exitStatus == 0) {
      EXPECT_EQ(run.exitStatus, 0) << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_NE(ReadText(dir.Path() / kind.output), kOldBytes);
      return;
    }
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, kNoMemory);
    EXPECT_EQ(ReadText(dir.Path() / kind.output), kOldBytes);
  }

  TempDir dir;
};

TEST_F(MemoryLimitTest, EveryOutputSucceedsOrSaysThereIsNoMemory) {
  const bool soundFont = audio::FindSoundFont("").ok();
  const std::vector<Kind> kinds = {
      {"text",
       {"-q", "-e", "sixteen.json", "text.txt", "-o", "text.mid"},
       "text.mid",
       false,
       false},
      {"audio",
       {"-q", "-e", "band.json", "poem.txt", "-o", "poem.mid", "--audio", "poem.wav", "--to", "3"},
       "poem.wav",
       true,
       true},
      {"page",
       {"-q", "-e", "band.json", "poem.txt", "-o", "poem.mid", "--page", "poem.html", "--to", "3"},
       "poem.html",
       true,
       true},
  };
  for (const unsigned cores : {2u, AllCores()}) {
    for (const Kind& kind : kinds) {
      if (kind.needsSoundFont && !soundFont)
        continue;
      for (const rlim_t limit : kLimits) {
        SCOPED_TRACE(std::string(kind.name) + " on " + std::to_string(cores) + " cores in " +
                     std::to_string(limit >> 20) + " MB");
        ExpectSuccessOrNoMemory(kind, limit, cores);
        if (kind.fullAtTight && limit == kTight) {
          EXPECT_EQ(ReadText(dir.Path() / kind.output), kOldBytes) << "no SoundFont fits";
        }
      }
    }
  }
  if (!soundFont)
    GTEST_SKIP() << "audio and page left out: no SoundFont is installed";
}

// Twelve texts with the default -j: the summary names every file, each written or failed for
// want of memory alone, and every file it calls written is there.
TEST_F(MemoryLimitTest, BatchGivesItsSummaryAndKeepsWhatItWrote) {
  std::vector<std::string> args = {"-q", "-e", "sixteen.json", "--json", "-o", "out/"};
  for (int i = 0; i < 12; ++i)
    args.push_back("texts/t" + std::to_string(i) + ".txt");
  for (const unsigned cores : {2u, AllCores()}) {
    for (const rlim_t limit : kLimits) {
      SCOPED_TRACE(std::to_string(cores) + " cores in " + std::to_string(limit >> 20) + " MB");
      fs::remove_all(dir.Path() / "out");
      fs::create_directories(dir.Path() / "out");
      const CliRun run = RunTool(dir.Path(), args, {.addressSpaceLimit = limit, .cores = cores});
      ASSERT_LT(run.exitStatus, 128) << "ended by a signal: " << run.err;
      if (run.exitStatus == 1 && run.out.empty()) {
        // No room even to start: the one message, and nothing written.
        EXPECT_EQ(run.err, kNoMemory);
        EXPECT_TRUE(fs::is_empty(dir.Path() / "out"));
        continue;
      }
      const nlohmann::json summary = nlohmann::json::parse(run.out);
      ASSERT_EQ(summary["files"].size(), 12u);
      bool allWritten = true;
      for (const nlohmann::json& file : summary["files"]) {
        const fs::path output = dir.Path() / file["output"].get<std::string>();
        if (file["written"].get<bool>()) {
          EXPECT_TRUE(fs::exists(output)) << output;
        } else {
          allWritten = false;
          EXPECT_EQ(file["errors"], nlohmann::json::array({"Error: Not enough memory"}));
          EXPECT_FALSE(fs::exists(output)) << output;
        }
      }
      EXPECT_EQ(run.exitStatus, allWritten ? 0 : 1);
      if (limit == kStatedLimit) {
        EXPECT_TRUE(allWritten) << run.err;
      }
    }
  }
}

}  // namespace
}  // namespace tonwrit::test
