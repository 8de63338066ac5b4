// A score of an instrument with dynamics: each change of velocity marked at the notes that
// take it, valid to the schema and read by MuseScore, which plays the marks' exact values.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "score_harness.h"
#include "temp_dir.h"

namespace tonwrit {
namespace {

// The marks of a score in order: (mark, exact value), and the pitch step of the note after each.
struct Mark {
  std::string name;
  std::string sound;
  std::string nextStep;
  bool operator==(const Mark&) const = default;
};

std::vector<Mark> MarksOf(const std::string& xml) {
  static const std::regex kMark(
      R"re(<dynamics>\s*<(\w+)/>\s*</dynamics>\s*</direction-type>\s*<sound dynamics="([0-9.]+)"/>)re"
      R"re(\s*</direction>\s*<note>\s*<pitch>\s*<step>(\w))re");
  std::vector<Mark> marks;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), kMark); it != std::sregex_iterator();
       ++it)
    marks.push_back({(*it)[1], (*it)[2], (*it)[3]});
  return marks;
}

InstrumentSettings Dynamic(std::int32_t velocity, std::int32_t notePlayLength, bool dynamics) {
  InstrumentSettings s;
  s.velocity = velocity;
  s.notePlayLength = notePlayLength;
  s.dynamics = dynamics;
  s.filter = "POSDYN 20 'b' NEGDYN 50 1 RESET 'g' POSSPEED 40 'd'";
  return s;
}

TEST(DynamicsScoreTest, MarksEachChangeWhereItTakesEffect) {
  test::TempDir dir;
  // Velocities by character (see the golden conversion of the same text and filter):
  // A 100, b c d 120, e . 70 | F 100, g h 50, i ! 1.
  test::ScoreCase c;
  c.text = "Abc de. Fg hi!";
  c.instruments = {Dynamic(100, kToNextChar, true)};
  const test::MadeScore made = test::MakeScore(dir, c, "dynamics.musicxml");
  ASSERT_EQ(made.result, kOk);
  const std::string xml = test::ReadText(made.score);
  // b (note 26, D), e (29, F), F (59, B), g (31, G), i (33, A); the part starts at 100 unmarked.
  EXPECT_EQ(MarksOf(xml), (std::vector<Mark>{{"fff", "133.33", "D"},
                                             {"mp", "77.78", "F"},
                                             {"f", "111.11", "B"},
                                             {"p", "55.56", "G"},
                                             {"ppp", "1.11", "A"}}));
  const std::string valid = test::ValidateScore(made.score);
  if (valid.rfind(test::kMissingProgram, 0) == 0)
    GTEST_SKIP() << valid;
  EXPECT_EQ(valid, "");
  // MuseScore reads the marks and writes them back.
  const std::filesystem::path again = dir.Path() / "again.musicxml";
  const std::string read = test::ConvertWithMuseScore(made.score, again);
  if (read.rfind(test::kMissingProgram, 0) == 0)
    GTEST_SKIP() << read;
  ASSERT_EQ(read, "");
  const std::string theirs = test::ReadText(again);
  for (const char* mark : {"<fff/>", "<mp/>", "<f/>", "<p/>", "<ppp/>"})
    EXPECT_NE(theirs.find(mark), std::string::npos) << mark;
}

TEST(DynamicsScoreTest, ChordsAndInstrumentsWithoutDynamicsGetOnlyTheirOwnMarks) {
  test::TempDir dir;
  // The same filter without dynamics changes nothing, so nothing is marked; as chords ("to word
  // end") the marks stand at each word's chord: the velocity its last note was struck with.
  test::ScoreCase c;
  c.text = "Abc de. Fg hi!";
  c.instruments = {Dynamic(100, kToNextChar, false), Dynamic(100, kToWordEnd, true)};
  const test::MadeScore made = test::MakeScore(dir, c, "chords.musicxml");
  ASSERT_EQ(made.result, kOk);
  const std::string xml = test::ReadText(made.score);
  const std::size_t second = xml.find("<part id=\"P2\">");
  ASSERT_NE(second, std::string::npos);
  const std::size_t first = xml.find("<part id=\"P1\">");
  ASSERT_NE(first, std::string::npos);
  const std::string one = xml.substr(first, second - first);
  const std::string two = xml.substr(second);
  const bool plainFirst = one.find("<dynamics>") == std::string::npos;
  // Track order follows the events; whichever part is the plain one has no marks.
  const std::string& marked = plainFirst ? two : one;
  EXPECT_EQ((plainFirst ? one : two).find("<dynamics>"), std::string::npos);
  // Abc: 120 at its chord; de: 70; . 70 (no change); Fg: 50; hi: 1.
  const std::vector<Mark> marks = MarksOf(marked);
  std::vector<std::string> sounds;
  for (const Mark& m : marks)
    sounds.push_back(m.sound);
  EXPECT_EQ(sounds, (std::vector<std::string>{"133.33", "77.78", "55.56", "1.11"}));
  const std::string valid = test::ValidateScore(made.score);
  EXPECT_TRUE(valid.empty() || valid.rfind(test::kMissingProgram, 0) == 0) << valid;
}

}  // namespace
}  // namespace tonwrit
