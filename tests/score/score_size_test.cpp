// The size guard: the estimate made before any note is never below the size written, whole or
// an excerpt, and not far above it; the bound is kept on both sides of a real score.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/result.h"
#include "conversion/playground.h"
#include "conversion/run_surface.h"
#include "score/run_score.h"
#include "score/score_file.h"
#include "score_harness.h"
#include "temp_dir.h"

namespace tonwrit {
namespace {

constexpr const char* kProse =
    "The sea was calm tonight. Light fell on the water, and the night was quiet! "
    "Did the drum wake the dawn? She sells sea shells; the shore hears them. "
    "A 12 o'clock bell rang: 3 times, then silence. Quiet waves, light winds. ";

InstrumentSettings Player(std::int32_t noteLength, std::int32_t notePlayLength,
                          std::int32_t channel = 0, std::optional<std::string> filter = {}) {
  InstrumentSettings s;
  s.noteLength = noteLength;
  s.notePlayLength = notePlayLength;
  s.channel = channel;
  s.filter = std::move(filter);
  s.lyrics = true;
  return s;
}

std::string Repeated(std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i)
    text += kProse;
  return text;
}

struct SizeCase {
  const char* name;
  std::string text;
  std::vector<InstrumentSettings> instruments;
  std::optional<Meter> meter;
  std::optional<ScoreExcerpt> excerpt;
};

std::vector<SizeCase> SizeCases() {
  const InstrumentSettings melody = Player(96, kToNextChar);
  const InstrumentSettings chords = Player(144, kToWordEnd, 1, "PLAY 0 'e' 'a' 'o'");
  const InstrumentSettings drums = Player(96, kToNextChar, 9, "PLAY 0 2 OFF 'night' ON 'drum'");
  const InstrumentSettings runner =
      Player(100, kToNextChar, 2, "PLAY 1 's' 'w' POSSPEED 20 's' 'w' NEGSPEED 17 ','");
  return {
      {"a melody", Repeated(1), {melody}, std::nullopt, std::nullopt},
      {"word chords in 3/4", Repeated(2), {Player(96, kToWordEnd)}, Meter{3, 4}, std::nullopt},
      {"the band in 6/8", Repeated(3), {melody, chords, drums, runner}, Meter{6, 8}, std::nullopt},
      {"12-tick steps in 7/8", Repeated(1), {Player(12, kToNextChar)}, Meter{7, 8}, std::nullopt},
      {"10000-tick word chords",
       Repeated(1),
       {Player(10000, kToWordEnd)},
       Meter{2, 2},
       std::nullopt},
      {"a short step beside common ones",
       Repeated(1),
       {Player(100, kToNextChar), Player(100, kToWordEnd), Player(25, kToNextChar)},
       std::nullopt,
       std::nullopt},
      {"drums alone in 12/8", Repeated(4), {drums}, Meter{12, 8}, std::nullopt},
      {"an excerpt of the band",
       Repeated(20),
       {melody, chords, drums, runner},
       std::nullopt,
       ScoreExcerpt{30.0, 60.0}},
      {"an excerpt from the start",
       Repeated(20),
       {Player(96, kToWordEnd)},
       Meter{3, 4},
       ScoreExcerpt{0.0, 10.0}},
  };
}

TEST(ScoreSizeTest, TheEstimateIsNeverBelowTheSizeWritten) {
  for (const SizeCase& c : SizeCases()) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const test::ScoreCase score{c.text, c.instruments, 96.0, true, c.meter, std::nullopt};
    const test::MadeScore made = test::MakeScore(dir, score, "size.musicxml", c.excerpt);
    ASSERT_EQ(made.result, kOk);
    const auto written = std::filesystem::file_size(made.score);
    EXPECT_GE(made.estimate, written);
    // Near enough that the guard refuses no whole score far below its bound; an excerpt counts
    // twice its share of the notes.
    EXPECT_LE(made.estimate, (c.excerpt ? 4 : 2) * written + 65536) << written;
  }
}

// Played at its written tempo, every onset of the score is within half a grid step (a 16th
// here) of its MIDI time, in seconds, however long the steps.
TEST(ScoreSecondsTest, OnsetsStayWithinHalfAGridStepInSecondsAtTheWrittenTempo) {
  for (const std::int32_t step : {12, 100, 10000}) {
    SCOPED_TRACE(step);
    test::TempDir dir;
    const test::ScoreCase c{Repeated(1), {Player(step, kToWordEnd)}, 96.0, false, std::nullopt,
                            std::nullopt};
    const test::MadeScore made = test::MakeScore(dir, c, "seconds.musicxml");
    ASSERT_EQ(made.result, kOk);
    const nlohmann::json check = test::CheckScore(made.score, made.midi);
    ASSERT_TRUE(check.contains("parts")) << check.dump();
    const double halfGrid = 0.25 * 60.0 / made.writtenBpm / 2;
    EXPECT_LE(check.at("parts").at(0).at("max_onset_error_s").get<double>(), halfGrid * 1.001);
    EXPECT_LE(
        std::abs(check.at("score_end_s").get<double>() - check.at("midi_end_s").get<double>()),
        halfGrid * 1.001);
  }
}

// A note held into an excerpt is its tied continuation, not a fresh attack; the reader agrees.
TEST(ScoreExcerptTest, ANoteHeldIntoTheExcerptIsATiedContinuation) {
  test::TempDir dir;
  // Steps of 1536 ticks to each word's end at 96 bpm: 5 s falls inside a held chord.
  const test::ScoreCase c{Repeated(1), {Player(1536, kToWordEnd)}, 96.0, false, std::nullopt,
                          std::nullopt};
  const test::MadeScore made = test::MakeScore(dir, c, "held.musicxml", ScoreExcerpt{5.0, 20.0});
  ASSERT_EQ(made.result, kOk);
  const std::string xml = test::ReadText(made.score);
  const auto firstNote = xml.find("<pitch>");
  ASSERT_NE(firstNote, std::string::npos);
  const auto end = xml.find("</note>", firstNote);
  EXPECT_NE(xml.substr(firstNote, end - firstNote).find("<tie type=\"stop\"/>"), std::string::npos)
      << xml.substr(firstNote, end - firstNote);
  const nlohmann::json check = test::CheckScore(made.score);
  EXPECT_EQ(check.at("errors"), nlohmann::json::array()) << check.dump();
}

// Every marker fits the page as MuseScore engraves it, the first one inside the left margin:
// the boxes pdftotext gives for the words of each page.
TEST(ScoreMarkerTest, EveryMarkerFitsThePageMuseScorePrints) {
  const std::string pdftotext = TONWRIT_PDFTOTEXT;
  if (pdftotext.empty())
    GTEST_SKIP() << test::kMissingProgram << "pdftotext";
  test::TempDir dir;
  // Long sentences, one starting at every place a bar can put it.
  const std::string text =
      "Out on the water the waves begin to drum against the rocks below the tower. "
      "WHEN THE WIND WAKES, THE WHOLE WIDE WORLD WAITS AND WATCHES. "
      "Mmmm. A long sentence of many little words goes on and on, all the way to the edge. "
      "Supercalifragilisticexpialidocious extraordinarily. " +
      Repeated(2);
  const test::ScoreCase c{text,        {Player(96, kToNextChar), Player(144, kToWordEnd, 1)},
                          96.0,        true,
                          Meter{3, 4}, std::nullopt};
  const test::MadeScore made = test::MakeScore(dir, c, "marks.musicxml");
  ASSERT_EQ(made.result, kOk);
  const std::filesystem::path pdf = dir.Path() / "marks.pdf";
  const std::string said = test::ConvertWithMuseScore(made.score, pdf);
  if (said.rfind(test::kMissingProgram, 0) == 0)
    GTEST_SKIP() << said;
  ASSERT_EQ(said, "");
  const test::CommandResult boxes =
      test::RunCommand(test::Quoted(pdftotext) + " -bbox " + test::Quoted(pdf.string()) + " -");
  ASSERT_EQ(boxes.status, 0) << boxes.output;
  // <page width="595" ...>, then <word xMin="..." yMin="..." xMax="..." yMax="...">text</word>.
  double width = 0;
  std::size_t words = 0;
  double firstMarkerLeft = -1;
  std::istringstream lines(boxes.output);
  for (std::string line; std::getline(lines, line);) {
    auto number = [&](const std::string& name) {
      const auto at = line.find(name + "=\"");
      return at == std::string::npos ? -1.0 : std::stod(line.substr(at + name.size() + 2));
    };
    if (line.find("<page ") != std::string::npos)
      width = number("width");
    if (line.find("<word ") == std::string::npos)
      continue;
    ++words;
    const double left = number("xMin");
    const double right = number("xMax");
    EXPECT_GE(left, 0.0) << line;
    EXPECT_LE(right, width) << line;
    if (firstMarkerLeft < 0 && line.find(">Out</word>") != std::string::npos)
      firstMarkerLeft = left;
  }
  EXPECT_GT(words, 100u);
  // MuseScore's margins are 15 mm, some 42 points.
  EXPECT_GT(firstMarkerLeft, 40.0);
}

class QuietSurface final : public RunSurface {
 public:
  void SetStatusText(std::string_view) override {}
  void ShowMessage(std::string_view text) override { said = text; }
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
  std::string said;
};

struct Bounded {
  RunOutcome outcome = RunOutcome::kWritten;
  std::string said;
  std::uint64_t estimate = 0;
  std::uintmax_t written = 0;  // 0: no score
};

Bounded RunWithBound(const test::TempDir& dir, std::uint64_t bound) {
  Playground p;
  p.SetTextPath((dir.Path() / "text.txt").string());
  p.SetMidiPath((dir.Path() / "text.mid").string());
  p.SetMarkers(true);
  for (int place = 0; place < 3; ++place) {
    auto instrument = std::make_unique<tnw_I_Filter>(place);
    instrument->SetLyrics(true);
    EXPECT_EQ(p.AddInstrument(std::move(instrument)), kOk);
  }
  const std::filesystem::path path = dir.Path() / "bounded.musicxml";
  std::filesystem::remove(path);
  RunScoreFacts facts = ScoreFactsOf(p, "text.txt");
  facts.refusalAdvice = "; shorter, please";
  facts.maxBytes = bound;
  RunScore score(ScoreRequest{path.string(), std::nullopt, false}, std::move(facts));
  p.SetObservers({&score});
  QuietSurface surface;
  p.OnGenerate(surface);
  p.SetObservers({});
  Bounded b{p.GetLastOutcome(), surface.said, score.EstimatedBytes(), 0};
  if (b.outcome == RunOutcome::kWritten && score.Write() == kOk)
    b.written = std::filesystem::file_size(path);
  return b;
}

// A bound just at the estimate writes the score, no larger than it; one byte less refuses it
// with the estimate and the advice.
TEST(ScoreSizeTest, TheBoundWritesAScoreJustUnderItAndRefusesOneJustOver) {
  test::TempDir dir;
  test::WriteText(dir.Path() / "text.txt", Repeated(3));
  const Bounded first = RunWithBound(dir, kMaxScoreBytes);
  ASSERT_GT(first.estimate, 0u);
  ASSERT_GT(first.written, 0u);
  const Bounded under = RunWithBound(dir, first.estimate);
  EXPECT_EQ(under.outcome, RunOutcome::kWritten);
  EXPECT_GT(under.written, 0u);
  EXPECT_LE(under.written, first.estimate);
  const Bounded over = RunWithBound(dir, first.estimate - 1);
  EXPECT_NE(over.outcome, RunOutcome::kWritten);
  EXPECT_EQ(over.written, 0u);
  EXPECT_NE(over.said.find("The score would take about "), std::string::npos) << over.said;
  EXPECT_NE(over.said.find("; shorter, please"), std::string::npos) << over.said;
}

}  // namespace
}  // namespace tonwrit
