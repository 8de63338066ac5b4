// A part fed note by note, each fixture the smallest that shows what the part must get right.
#include "score/score_part.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/result.h"
#include "score/score_file.h"
#include "score_harness.h"
#include "temp_dir.h"

namespace tonwrit {
namespace {

struct Event {
  enum Kind { kOn, kOff, kWord, kMarker } kind;
  std::uint8_t key = 0;
  AbsoluteTicks time = 0;
  std::string text;
};

Event On(std::uint8_t key, AbsoluteTicks time) {
  return {Event::kOn, key, time, {}};
}
Event Off(std::uint8_t key, AbsoluteTicks time) {
  return {Event::kOff, key, time, {}};
}
Event Word(std::string text, AbsoluteTicks time) {
  return {Event::kWord, 0, time, std::move(text)};
}
Event Marker(std::string text, AbsoluteTicks time) {
  return {Event::kMarker, 0, time, std::move(text)};
}

// The notes of one part of a score with steps of noteLength, written at 4/4, as text.
std::string PartXml(const std::vector<Event>& events, AbsoluteTicks end,
                    std::int32_t noteLength = 96, std::int32_t channel = 0) {
  test::TempDir dir;
  ScoreHeader header;
  header.title = "fixture";
  ScoreInstrument instrument;
  instrument.partName = "Part";
  instrument.instrumentName = "Instrument";
  instrument.channel = channel;
  instrument.steps.noteLength = noteLength;
  header.instruments.push_back(instrument);
  ScoreFile file({dir.File("s.musicxml"), std::nullopt, false}, header);
  ScorePart& part = file.Part(0);
  for (const Event& e : events) {
    switch (e.kind) {
      case Event::kOn:
        part.Note(true, e.key, e.time);
        break;
      case Event::kOff:
        part.Note(false, e.key, e.time);
        break;
      case Event::kWord:
        part.Word(e.text, e.time);
        break;
      case Event::kMarker:
        part.Marker(e.text, e.time);
        break;
    }
  }
  part.Finish(end);
  EXPECT_EQ(file.Write(), kOk);
  const std::string xml = test::ReadText(dir.File("s.musicxml"));
  EXPECT_EQ(test::ValidateScore(dir.File("s.musicxml")).rfind("xmllint failed", 0),
            std::string::npos);
  const nlohmann::json check = test::CheckScore(dir.File("s.musicxml"));
  EXPECT_EQ(check.at("errors"), nlohmann::json::array()) << check.dump();
  return xml.substr(xml.find("<part id=\"P1\">"));
}

std::size_t Count(const std::string& xml, const std::string& what) {
  std::size_t n = 0;
  for (auto at = xml.find(what); at != std::string::npos; at = xml.find(what, at + 1))
    ++n;
  return n;
}

TEST(ScorePartTest, ChordsRestsAndTiesAcrossBarLines) {
  // A rest of a quarter, a chord of three (one key twice) for a whole note that crosses the bar
  // line, then a half note: 192 + 768 + 384 ticks.
  const std::string xml = PartXml({On(60, 192), On(64, 192), On(64, 192), Off(60, 960),
                                   Off(64, 960), Off(64, 960), On(67, 960), Off(67, 1344)},
                                  1344);
  // Two values of the chord (C and E: the E struck twice is one note), tied over the bar line.
  EXPECT_EQ(Count(xml, "<chord/>"), 2u);
  EXPECT_EQ(Count(xml, "<tie type=\"start\"/>"), 2u);
  EXPECT_EQ(Count(xml, "<tie type=\"stop\"/>"), 2u);
  EXPECT_EQ(Count(xml, "<rest/>"), 2u);  // the first quarter, and the last one of measure 2
  EXPECT_EQ(Count(xml, "<type>half</type>\n        <dot/>"), 2u);  // the chord, before the bar
  EXPECT_EQ(Count(xml, "<measure number="), 2u);
}

TEST(ScorePartTest, NoNoteVanishesAndStrayNoteOffsChangeNothing) {
  // A note struck and stopped at one tick sounds until the next time; an off of a key that does
  // not sound is ignored; a note struck at the very end gets one grid step.
  const std::string xml = PartXml(
      {On(60, 0), Off(60, 0), Off(70, 48), On(62, 96), Off(62, 192), Off(62, 192), On(64, 192)},
      192);
  EXPECT_EQ(Count(xml, "<step>C</step>"), 1u);
  EXPECT_EQ(Count(xml, "<step>D</step>"), 1u);
  EXPECT_EQ(Count(xml, "<step>E</step>"), 1u);
  EXPECT_EQ(Count(xml, "<step>A</step>"), 0u);
  // C lasts until D starts: an eighth, with no rest between.
  EXPECT_LT(xml.find("<type>eighth</type>"), xml.find("<step>D</step>"));
  // After the last 16th, on the beat: a 16th and an eighth up to the third beat, then a half.
  EXPECT_EQ(Count(xml, "<rest/>"), 3u);
}

TEST(ScorePartTest, EachWordUnderItsFirstNoteAndMarkersAtTheirTime) {
  const std::string xml =
      PartXml({Marker("One two...", 0), Word("silent", 0), Word("one", 96), On(60, 192),
               Off(60, 288), On(62, 288), Off(62, 384), Marker("Three...", 480), Word("a&<b>", 480),
               On(64, 480), Off(64, 576)},
              576);
  EXPECT_EQ(Count(xml, "<lyric number=\"1\">"), 2u);
  EXPECT_EQ(xml.find("<text>silent</text>"), std::string::npos);
  EXPECT_LT(xml.find("<step>C</step>"), xml.find("<text>one</text>"));
  EXPECT_LT(xml.find("<text>one</text>"), xml.find("<step>D</step>"));
  EXPECT_NE(xml.find("<text>a&amp;&lt;b&gt;</text>"), std::string::npos);
  // The second marker cuts the rest before E: it stands where E starts.
  EXPECT_LT(xml.find("<rehearsal>A</rehearsal>"), xml.find("<rest/>"));
  EXPECT_LT(xml.find(">One two...</words>"), xml.find("<rest/>"));
  EXPECT_LT(xml.find("<rehearsal>B</rehearsal>"), xml.find(">Three...</words>"));
  const auto three = xml.find(">Three...</words>");
  EXPECT_LT(xml.find("<step>D</step>"), three);
  EXPECT_LT(three, xml.find("<step>E</step>"));
}

TEST(ScorePartTest, ADrumPartNamesTheKeyOfEveryNote) {
  const std::string xml = PartXml(
      {On(38, 0), Off(38, 96), On(42, 96), Off(42, 192), On(38, 192), Off(38, 288)}, 288, 96, 9);
  EXPECT_EQ(Count(xml, "<unpitched>"), 3u);
  EXPECT_EQ(Count(xml, "<instrument id=\"P1-I39\"/>"), 2u);
  EXPECT_EQ(Count(xml, "<instrument id=\"P1-I43\"/>"), 1u);
  EXPECT_EQ(Count(xml, "<pitch>"), 0u);
  EXPECT_NE(xml.find("<sign>percussion</sign>"), std::string::npos);
}

TEST(ScorePartTest, NothingPlayedIsOneMeasureOfRest) {
  const std::string xml = PartXml({Word("quiet", 0)}, 0);
  EXPECT_EQ(Count(xml, "<rest measure=\"yes\"/>"), 1u);
  EXPECT_EQ(Count(xml, "<measure number="), 1u);
}

}  // namespace
}  // namespace tonwrit
