// Runs the built tonwrit-cli with --page as a user would: the page of the run that writes the
// MIDI file, what it refuses before the run, and what a failed or stopped page leaves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "small_disk.h"
#include "temp_dir.h"

namespace tonwrit::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const fs::path kExamples = TONWRIT_EXAMPLES_DIR;

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The audio the page embeds, decoded from its data URL; its MIME type in mime.
std::string EmbeddedAudio(const std::string& page, std::string* mime) {
  const std::size_t from = page.find("src=\"data:");
  const std::size_t comma = page.find(";base64,", from);
  const std::size_t end = page.find('"', comma);
  if (from == std::string::npos || comma == std::string::npos || end == std::string::npos)
    return {};
  *mime = page.substr(from + 10, comma - from - 10);
  const std::string base64 = page.substr(comma + 8, end - comma - 8);
  std::string bytes(base64.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                reinterpret_cast<const unsigned char*>(base64.data()),
                                static_cast<int>(base64.size()));
  if (n < 0)
    return {};
  bytes.resize(static_cast<std::size_t>(n) - std::count(base64.end() - 2, base64.end(), '='));
  return bytes;
}

// The example's page: the run's MIDI file is the same byte for byte as without a page, the
// summary names the page, and the page holds the audio (about all of its size) and the text.
TEST(CliPageTest, TheExamplesPageComesWithTheSameMidiFile) {
  TempDir dir;
  fs::copy_file(kExamples / "poem.txt", dir.Path() / "poem.txt");
  const std::string ensemble = (kExamples / "band.json").string();
  const CliRun plain = RunTool(dir.Path(), {"poem.txt", "-e", ensemble, "-o", "plain.mid"});
  ASSERT_EQ(plain.exitStatus, 0) << plain.err;
  const CliRun run = RunTool(dir.Path(), {"poem.txt", "-e", ensemble, "--page", "poem.html"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(ReadBytes(dir.Path() / "poem.mid"), ReadBytes(dir.Path() / "plain.mid"));
  EXPECT_THAT(run.out, HasSubstr("seconds at 96 bpm\nPage: poem.html\n"));
  EXPECT_THAT(run.err, HasSubstr("Write page file...\n"));

  const std::string page = ReadText(dir.Path() / "poem.html");
  EXPECT_THAT(page, StartsWith("<!DOCTYPE html>\n"));
  EXPECT_THAT(page, HasSubstr("<title>poem.txt</title>"));
  EXPECT_THAT(page, HasSubstr(">Lighthouse</span>"));
  std::string mime;
  const std::string audio = EmbeddedAudio(page, &mime);
  ASSERT_FALSE(audio.empty());
  if (mime == "audio/mpeg")  // an ID3 tag or an MPEG frame
    EXPECT_TRUE(audio.rfind("ID3", 0) == 0 || static_cast<unsigned char>(audio[0]) == 0xFF);
  else
    EXPECT_EQ(audio.substr(0, 4), "OggS") << mime;
  // The audio as base64, and a small multiple of the text besides.
  const std::uint64_t text = fs::file_size(dir.Path() / "poem.txt");
  EXPECT_LT(page.size(), audio.size() / 3 * 4 + 4 + 64 * text + 32 * 1024);

  // An excerpt is shorter, and so is its audio.
  const CliRun part = RunTool(
      dir.Path(), {"poem.txt", "-e", ensemble, "--page", "part.htm", "--from", "10", "--to", "20"});
  ASSERT_EQ(part.exitStatus, 0) << part.err;
  const std::string partPage = ReadText(dir.Path() / "part.htm");
  EXPECT_LT(EmbeddedAudio(partPage, &mime).size(), audio.size() / 5);
  EXPECT_THAT(partPage, Not(HasSubstr(">Lighthouse</span>")));
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"part.htm", "plain.mid", "poem.html",
                                                         "poem.mid", "poem.txt"}));
}

// What can be told before the run is refused before it: nothing is written.
TEST(CliPageTest, WrongUsesAreRefusedBeforeTheRun) {
  TempDir dir;
  WriteText(dir.Path() / "hi.txt", "Hi there. Bye.");
  WriteText(dir.Path() / "two.txt", "Two.");
  RunOptions fromInput;
  fromInput.input = dir.Path() / "hi.txt";
  struct Case {
    std::vector<std::string> args;
    std::string message;
    RunOptions options{};
  };
  const std::vector<Case> cases = {
      {{"hi.txt", "--page", "hi.txt.pdf"}, "--page: the file's extension must be .html or .htm"},
      {{"-", "-o", "hi.mid", "--page", "hi.html"},
       "--page needs a TEXT_FILE that can be read again, not a pipe",
       fromInput},
      {{"hi.txt", "-o", "-", "--page", "hi.html"}, "--page needs a MIDI file to write, not -o -"},
      {{"hi.txt", "two.txt", "--page", "hi.html"}, "--page takes one TEXT_FILE"},
      {{"hi.txt", "--json", "--page", "hi.html"}, "--json cannot go with --page"},
      {{"--check", "--page", "hi.html"}, "--check writes nothing; --page cannot go with it"},
      {{"hi.txt", "-o", "hi.html", "--page", "hi.html"}, "The page file can't be the MIDI file"},
      // The page's audio is cut as --audio's, by the same rule.
      {{"hi.txt", "--page", "hi.html", "--to", "1e-9"},
       "--to must be at least one block of 64 samples (1.45 ms at 44100 Hz) later than --from"},
      {{"hi.txt", "--page", "hi.html", "--sample-rate", "8000", "--from", "1", "--to", "1.007"},
       "--to must be at least one block of 64 samples (8.00 ms at 8000 Hz) later than --from"},
      // Without --page (or --audio) these options mean nothing, as before.
      {{"hi.txt", "--from", "1"}, "--from requires --audio, --score, --page or --play-to"},
      {{"hi.txt", "--soundfont", "x.sf2"}, "--soundfont requires --audio or --page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const CliRun run = RunTool(dir.Path(), c.args, c.options);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_THAT(run.err, StartsWith("tonwrit-cli: " + c.message + "\n"));
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"hi.txt", "two.txt"}));
  }
}

// A page that cannot be made says why and leaves the MIDI file alone: no sound font, audio too
// long without --force, a full disk. Nothing of the page is left, beside it or in $TMPDIR.
TEST(CliPageTest, AFailedOrStoppedPageLeavesTheMidiFileAndNothingElse) {
  TempDir dir;
  TempDir tmp;
  WriteText(dir.Path() / "hi.txt", "Hi there. Bye.");
  RunOptions options;
  options.environment = {{"TMPDIR", tmp.Path().string()}};

  CliRun run =
      RunTool(dir.Path(), {"hi.txt", "--page", "hi.html", "--soundfont", "gone.sf2"}, options);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_THAT(run.err, HasSubstr("gone.sf2"));
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"hi.mid", "hi.txt"}));
  // A chosen SoundFont the synthesizer can't load is told as --audio tells it.
  WriteText(dir.Path() / "broken.sf2", std::string("RIFF\x10\0\0\0sfbk", 12));
  run = RunTool(dir.Path(), {"hi.txt", "--page", "hi.html", "--soundfont", "broken.sf2"}, options);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_THAT(run.err, HasSubstr("tonwrit-cli: Error: Can't read SoundFont file broken.sf2\n"));
  fs::remove(dir.Path() / "broken.sf2");
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"hi.mid", "hi.txt"}));

  // 156 seconds a step: the text lasts over two hours.
  WriteText(dir.Path() / "slow.txt", "Waves and wind. Waves and wind. Waves and wind.");
  WriteText(dir.Path() / "band.json", R"({"instruments": [{"noteLength": 10000}], "tempo": 20})");
  run = RunTool(dir.Path(), {"slow.txt", "-e", "band.json", "--page", "slow.html"}, options);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_THAT(run.err, HasSubstr("more than 2 hours; write a part with --to SECONDS, or use "
                                 "--force"));
  EXPECT_FALSE(fs::exists(dir.Path() / "slow.html"));
  for (const char* name : {"band.json", "slow.txt", "slow.mid"})
    fs::remove(dir.Path() / name);

  SmallDisk disk(dir.Path() / "disk", /*ext4=*/false, "32k");
  if (disk.Mounted()) {
    run = RunTool(dir.Path(), {"hi.txt", "-o", "disk/hi.mid", "--page", "disk/hi.html", "--force"},
                  options);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_THAT(run.err, HasSubstr("tonwrit-cli: Error: Can't write page file\n"));
    EXPECT_EQ(Names(dir.Path() / "disk"), (std::vector<std::string>{"hi.mid"}));
  }
}

// A page plays at most 4000000 notes to its excerpt's end, and one word of as many characters
// has that many: the whole of a longer word is refused before its audio, even with --force,
// with the advice that works (the MIDI file stays), and a part of it is written. (Memory that
// grew with the word made the page of a 50 MB word take 5.6 GB.)
TEST(CliPageTest, APageOfMoreNotesThanItPlaysIsRefusedBeforeItsAudio) {
  TempDir dir;
  // One note a character, one after the other; the full stop is the 4000001st.
  WriteText(dir.Path() / "word.txt", std::string(4000000, 'a') + ".");
  WriteText(dir.Path() / "one.json",
            R"({"instruments": [{"noteLength": 12, "notePlayLength": "to next char"}]})");
  struct Case {
    std::vector<std::string> extra;
    int exitStatus;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--force"},
       1,
       "tonwrit-cli: The page's music holds more than 4000000 notes; write a part with --to "
       "SECONDS\n"},
      {{"--to", "10"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra.front());
    std::vector<std::string> args = {"-q", "word.txt", "-e", "one.json", "--page", "word.html"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const CliRun run = RunTool(dir.Path(), args);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.err, c.err);
    std::vector<std::string> names = {"one.json", "word.mid", "word.txt"};
    if (c.exitStatus == 0)
      names.insert(names.begin() + 1, "word.html");
    EXPECT_EQ(Names(dir.Path()), names);
    fs::remove(dir.Path() / "word.mid");
    fs::remove(dir.Path() / "word.html");
  }
}

// A stop by signal while the audio renders leaves the MIDI file alone and nothing of the page,
// beside it or in $TMPDIR.
TEST(CliPageTest, AStopWhileTheAudioRendersLeavesNothing) {
  TempDir dir;
  TempDir tmp;
  RunOptions options;
  options.environment = {{"TMPDIR", tmp.Path().string()}};
  std::string text;
  while (text.size() < 40000)
    text += "Waves and wind. ";
  WriteText(dir.Path() / "long.txt", text);
  options.whileRunning = [&](pid_t pid) {
    // Once the MIDI file is there and the tool has an unnamed file open, the audio is under way.
    EXPECT_TRUE(
        WaitUntil(pid, [&] { return fs::exists(dir.Path() / "long.mid") && HasUnnamedFile(pid); }));
    ::kill(pid, SIGTERM);
  };
  const CliRun run =
      RunTool(dir.Path(), {"-q", "long.txt", "--page", "long.html", "--force"}, options);
  EXPECT_NE(run.exitStatus, 0);
  EXPECT_FALSE(fs::exists(dir.Path() / "long.html"));
  EXPECT_THAT(Names(tmp.Path()), ::testing::IsEmpty());
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"long.mid", "long.txt"}));
}

}  // namespace
}  // namespace tonwrit::test
