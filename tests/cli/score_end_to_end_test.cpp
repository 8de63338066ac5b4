// Runs the built tonwrit-cli with --score as a user would, and reads the score with the
// independent reader (xml.etree against mido), the schema and MuseScore.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "score_harness.h"
#include "small_disk.h"
#include "temp_dir.h"

namespace tonwrit::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

#define EXPECT_READER_OK(call)               \
  do {                                       \
    const std::string said = (call);         \
    if (said.rfind(kMissingProgram, 0) == 0) \
      GTEST_SKIP() << said;                  \
    EXPECT_EQ(said, "");                     \
  } while (false)

const fs::path kExamples = TONWRIT_EXAMPLES_DIR;

std::size_t Count(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++count;
  return count;
}

// The example's score, from a text file (tracks written as made) and from the standard input
// (the whole file in memory first): both the music of their MIDI file, markers above the first
// part alone, and MuseScore reads it.
TEST(CliScoreTest, TheExamplesScoreIsItsMidiFilesMusicEitherWay) {
  TempDir dir;
  fs::copy_file(kExamples / "poem.txt", dir.Path() / "poem.txt");
  const std::string ensemble = (kExamples / "band.json").string();
  RunOptions fromInput;
  fromInput.input = dir.Path() / "poem.txt";
  struct Way {
    const char* name;
    std::vector<std::string> args;
    RunOptions options;
  };
  const std::vector<Way> ways = {
      {"streamed", {"poem.txt", "-e", ensemble, "--score", "a.musicxml"}, {}},
      {"whole in memory", {"-", "-o", "b.mid", "-e", ensemble, "--score", "b.musicxml"}, fromInput},
  };
  std::vector<nlohmann::json> counts;
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    const CliRun run = RunTool(dir.Path(), way.args, way.options);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::string score = way.args.back();
    const fs::path midi = dir.Path() / (score[0] == 'a' ? "poem.mid" : "b.mid");
    EXPECT_THAT(run.out, HasSubstr("Score: " + score + "\n"));
    EXPECT_THAT(run.err, HasSubstr("Write score file...\n"));
    EXPECT_READER_OK(ValidateScore(dir.Path() / score));

    const nlohmann::json check = CheckScore(dir.Path() / score, midi);
    ASSERT_TRUE(check.contains("parts")) << check.dump();
    EXPECT_EQ(check.at("errors"), nlohmann::json::array());
    ASSERT_EQ(check.at("parts").size(), 4u);
    for (const auto& part : check.at("parts")) {
      SCOPED_TRACE(part.at("name").get<std::string>());
      EXPECT_EQ(part.at("onsets"), part.at("midi_onsets"));
      EXPECT_EQ(part.at("groups"), part.at("midi_groups"));
    }
    const double midiEnd = check.at("midi_end_s");
    EXPECT_LE(std::abs(check.at("score_end_s").get<double>() - midiEnd) / midiEnd, 0.01);

    // One rehearsal mark per sentence, in the first part only.
    const std::string xml = ReadText(dir.Path() / score);
    const std::size_t firstPartEnd = xml.find("</part>");
    EXPECT_EQ(Count(xml, "<rehearsal>"), Count(xml.substr(0, firstPartEnd), "<rehearsal>"));
    EXPECT_GT(Count(xml, "<rehearsal>"), 1u);
    counts.push_back(CheckScore(dir.Path() / score));
  }
  EXPECT_EQ(counts[0].at("parts"), counts[1].at("parts"));

  const fs::path again = dir.Path() / "again.musicxml";
  EXPECT_READER_OK(ConvertWithMuseScore(dir.Path() / "a.musicxml", again));
  const nlohmann::json theirs = CheckScore(again);
  ASSERT_EQ(theirs.at("parts").size(), 4u);
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(theirs.at("parts").at(i).at("lyrics"), counts[0].at("parts").at(i).at("lyrics"));
}

// Whatever stops the score, the MIDI file is written and stays; a score that cannot be written
// leaves the old one as it was and nothing beside it.
TEST(CliScoreTest, FailuresSayWhyKeepTheMidiFileAndLeaveNoScore) {
  TempDir dir;
  // Long enough that its score does not fit where its MIDI file does.
  fs::copy_file(kExamples / "poem.txt", dir.Path() / "hi.txt");
  WriteText(dir.Path() / "song.xml", "Words in a file named like a score.");
  const std::string ensemble = (kExamples / "band.json").string();
  RunOptions fullDisk;
  fullDisk.fileSizeLimit = 16 * 1024;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    RunOptions options;
    int exitStatus;
    std::string err;
    bool midiWritten;
  };
  const std::vector<Case> cases = {
      {"an unknown extension",
       {"hi.txt", "--score", "hi.pdf"},
       {},
       2,
       "tonwrit-cli: --score: the file's extension must be .musicxml, .xml or .mxl\n",
       false},
      {"the score over the MIDI file",
       {"hi.txt", "-o", "x.xml", "--score", "x.xml"},
       {},
       2,
       "tonwrit-cli: The score file can't be the MIDI file\n",
       false},
      {"the score over its text",
       {"song.xml", "--score", "song.xml"},
       {},
       2,
       "tonwrit-cli: the output song.xml would overwrite the text song.xml\nRun \"tonwrit-cli "
       "--help\" for the usage.\n",
       false},
      {"many texts",
       {"hi.txt", "song.xml", "--score", "s.musicxml"},
       {},
       2,
       "tonwrit-cli: --score takes one TEXT_FILE\nRun \"tonwrit-cli --help\" for the usage.\n",
       false},
      {"an excerpt without audio or score",
       {"hi.txt", "--from", "1"},
       {},
       2,
       "tonwrit-cli: --from requires --audio, --score, --page or --play-to\nRun \"tonwrit-cli "
       "--help\" for "
       "the usage.\n",
       false},
      {"a folder that does not exist",
       {"hi.txt", "--score", "missing/hi.musicxml"},
       {},
       1,
       "tonwrit-cli: Error: Can't write score file\n",
       true},
      {"a full disk",
       {"hi.txt", "-e", ensemble, "--score", "old.mxl"},
       fullDisk,
       1,
       "tonwrit-cli: Error: Can't write score file\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* gone : {"hi.mid", "song.mid", "x.xml"})
      fs::remove(dir.Path() / gone);
    WriteText(dir.Path() / "old.mxl", "old bytes");
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "-q");
    const CliRun run = RunTool(dir.Path(), args, c.options);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(fs::exists(dir.Path() / "hi.mid"), c.midiWritten);
    EXPECT_EQ(ReadText(dir.Path() / "old.mxl"), "old bytes");
    EXPECT_EQ(ReadText(dir.Path() / "song.xml"), "Words in a file named like a score.");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
      const std::string name = entry.path().filename().string();
      if (name != ".stdout" && name != ".stderr")
        left.push_back(name);
    }
    std::ranges::sort(left);
    std::vector<std::string> expected = {"hi.txt", "old.mxl", "song.xml"};
    if (c.midiWritten)
      expected.insert(expected.begin(), "hi.mid");
    EXPECT_EQ(left, expected);
  }
}

// On a disk with room for the MIDI file but not for its score, the MIDI file is written and the
// score alone fails, giving its room back: the file takes its place before the parts grow.
TEST(CliScoreTest, AScoreTooLargeForTheDiskFailsAloneAndLeavesTheFileItsRoom) {
  TempDir dir;
  fs::copy_file(kExamples / "poem.txt", dir.Path() / "poem.txt");
  const std::string ensemble = (kExamples / "band.json").string();
  // A tmpfs: an ext4 keeps blocks for root, which this test may be.
  for (const char* score : {"disk/poem.musicxml", "disk/poem.mxl"}) {
    SCOPED_TRACE(score);
    const SmallDisk disk(dir.Path() / "disk", false);
    if (!disk.Mounted()) {
      std::cout << "skipped: cannot mount a small file system here\n";
      return;
    }
    // Room for the MIDI file (5.5 kB) and a part of the score (300 kB as it grows).
    disk.FillBut(128 * 1024);
    const std::uint64_t freeBefore = disk.FreeBytes();
    const CliRun run = RunTool(
        dir.Path(), {"-q", "poem.txt", "-e", ensemble, "-o", "disk/poem.mid", "--score", score});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "tonwrit-cli: Error: Can't write score file\n");
    EXPECT_GT(fs::file_size(dir.Path() / "disk/poem.mid"), 0u);
    EXPECT_FALSE(fs::exists(dir.Path() / score));
    const std::uint64_t midiRoom =
        ((fs::file_size(dir.Path() / "disk/poem.mid") + 4095) / 4096) * 4096;
    EXPECT_GE(disk.FreeBytes() + midiRoom, freeBefore) << "the score's room is given back";
    fs::remove(dir.Path() / "disk/poem.mid");
  }
}

// --from and --to cut the score as they cut the audio: the measures of that stretch.
TEST(CliScoreTest, AnExcerptWritesTheMeasuresOfItsSeconds) {
  TempDir dir;
  fs::copy_file(kExamples / "poem.txt", dir.Path() / "poem.txt");
  const std::string ensemble = (kExamples / "band.json").string();
  ASSERT_EQ(
      RunTool(dir.Path(), {"-q", "poem.txt", "-e", ensemble, "--score", "all.musicxml"}).exitStatus,
      0);
  const CliRun part = RunTool(dir.Path(), {"-q", "poem.txt", "-e", ensemble, "--score",
                                           "part.musicxml", "--from", "10", "--to", "20"});
  ASSERT_EQ(part.exitStatus, 0) << part.err;
  EXPECT_READER_OK(ValidateScore(dir.Path() / "part.musicxml"));
  const std::string all = ReadText(dir.Path() / "all.musicxml");
  const std::string cut = ReadText(dir.Path() / "part.musicxml");
  const std::size_t allMeasures = Count(all, "<measure ");
  const std::size_t cutMeasures = Count(cut, "<measure ");
  EXPECT_GT(cutMeasures, 0u);
  // Ten of the music's 172.7 seconds, and a measure on each side at most, in each of 4 parts.
  EXPECT_LE(static_cast<double>(cutMeasures),
            static_cast<double>(allMeasures) * 10.0 / 172.7 + 2 * 4);
  EXPECT_THAT(cut, ::testing::Not(HasSubstr("<measure number=\"1\">")));
}

// Speech rhythm's steps of one, one and a half and two: written as they are at multiples of 96
// ticks, scaled at 48 and at 100 with speeds, and every score is its MIDI file's music, valid
// for the schema and read by MuseScore. A lexicon of its own brings the secondary stress.
TEST(CliScoreTest, SpeechRhythmScoresHoldToTheTimeRule) {
  TempDir dir;
  WriteText(dir.Path() / "words.out", R"(MNCL
("lighthouse" nil (((l ay t) 1) ((hh aw s) 2)))
("keeper" nil (((k iy) 1) ((p er) 0)))
("the" nil (((dh ax) 0)))
("banana" nil (((b ax) 0) ((n ae) 1) ((n ax) 0)))
)");
  WriteText(dir.Path() / "text.txt",
            "The lighthouse keeper, the banana keeper. Tonwrit keeper! The lighthouse.\n");
  struct Case {
    const char* name;
    std::string instruments;
  };
  const std::vector<Case> cases = {
      {"96: as it is",
       R"({"noteLength": 96, "rhythm": "speech", "notePlayLength": "to next char"},
          {"noteLength": 192, "rhythm": "speech", "lyrics": true})"},
      {"48: scaled, since one and a half steps are 72",
       R"({"noteLength": 48, "rhythm": "speech", "notePlayLength": "to next char"},
          {"noteLength": 96, "rhythm": "speech"})"},
      {"100 with speeds: scaled",
       R"({"noteLength": 100, "rhythm": "speech", "filter": "POSSPEED 20 'k' NEGSPEED 30 ','"},
          {"noteLength": 100, "rhythm": "speech", "wordPlay": "descending",
           "notePlayLength": "to next char"})"},
  };
  RunOptions options;
  options.environment.emplace_back("TONWRIT_LEXICON", (dir.Path() / "words.out").string());
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "case" + std::to_string(++n);
    WriteText(dir.Path() / (name + ".json"),
              "{\"instruments\": [" + c.instruments + "], \"meter\": \"3/4\"}");
    const CliRun run = RunTool(
        dir.Path(),
        {"text.txt", "-e", name + ".json", "-o", name + ".mid", "--score", name + ".musicxml"},
        options);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_READER_OK(ValidateScore(dir.Path() / (name + ".musicxml")));
    const nlohmann::json check =
        CheckScore(dir.Path() / (name + ".musicxml"), dir.Path() / (name + ".mid"));
    ASSERT_TRUE(check.contains("parts")) << check.dump();
    EXPECT_EQ(check.at("errors"), nlohmann::json::array());
    for (const auto& part : check.at("parts")) {
      EXPECT_EQ(part.at("onsets"), part.at("midi_onsets"));
      EXPECT_EQ(part.at("groups"), part.at("midi_groups"));
    }
    const double midiEnd = check.at("midi_end_s");
    EXPECT_LE(std::abs(check.at("score_end_s").get<double>() - midiEnd) / midiEnd, 0.01);
    EXPECT_READER_OK(ConvertWithMuseScore(dir.Path() / (name + ".musicxml"),
                                          dir.Path() / (name + ".again.musicxml")));
  }
}

// The refusal's advice works when followed: a 10 MB text's score is refused, and a minute of
// it is written without --force, the music of its measures.
TEST(CliScoreTest, AMinuteOfATenMegabyteTextIsWrittenWithoutForce) {
  TempDir dir;
  const std::string poem = ReadText(kExamples / "poem.txt");
  std::string text;
  while (text.size() < 10 * 1000 * 1000)
    text += poem + "\n";
  WriteText(dir.Path() / "big.txt", text);
  const std::string ensemble = (kExamples / "band.json").string();
  const CliRun refused =
      RunTool(dir.Path(), {"big.txt", "-e", ensemble, "-o", "all.mid", "--score", "all.musicxml"});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_THAT(refused.err, HasSubstr("; write a part with --to SECONDS, or use --force\n"));
  EXPECT_FALSE(fs::exists(dir.Path() / "all.musicxml"));
  const CliRun minute =
      RunTool(dir.Path(), {"big.txt", "-e", ensemble, "--score", "minute.musicxml", "--to", "60"});
  EXPECT_EQ(minute.exitStatus, 0) << minute.err;
  ASSERT_TRUE(fs::exists(dir.Path() / "minute.musicxml"));
  EXPECT_LT(fs::file_size(dir.Path() / "minute.musicxml"), 1u << 20);
  const nlohmann::json check = CheckScore(dir.Path() / "minute.musicxml");
  EXPECT_EQ(check.at("errors"), nlohmann::json::array()) << check.dump();
  EXPECT_EQ(check.at("parts").size(), 4u);
}

}  // namespace
}  // namespace tonwrit::test
