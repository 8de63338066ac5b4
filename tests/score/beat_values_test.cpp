/*
 * Checks how times in ticks become readable notation: the beats of a meter, the values that fill a
 * stretch as rests or as a note, the tempo written for a step length, and the short texts and
 * letters of markers. The larger tests run tables of cases, each under a trace that identifies it
 * in a failure. Lists of values are compared as text built by Names, so expectations read like
 * notation.
 */
#include "score/beat_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "score/marker_words.h"
#include "score/score_time.h"

namespace tonwrit {
namespace {

// "8 16. 4" for an eighth, a dotted 16th and a quarter.
std::string Names(const std::vector<NoteValue>& values) {
  std::string out;
  for (const NoteValue& v : values) {
    if (!out.empty())
      out += ' ';
    // The level is an exponent of two: level 2 prints 4 for a quarter, level 5 prints 32.
    out += std::to_string(1 << v.level);
    if (v.dotted)
      out += '.';
  }
  return out;
}

TEST(BeatValuesTest, MetersBeatInTheirNotesOrDottedInCompoundOnes) {
  // A quarter is 192 ticks, so a 6/8 beat is a dotted quarter of 192 + 96 = 288.
  EXPECT_EQ(BeatsOf(Meter{4, 4}).ticks, 192u);
  EXPECT_EQ(BeatsOf(Meter{6, 8}).ticks, 288u);
  EXPECT_EQ(BeatsOf(Meter{6, 8}).perMeasure, 2u);
  EXPECT_EQ(BeatsOf(Meter{12, 8}).perMeasure, 4u);
  EXPECT_EQ(BeatsOf(Meter{3, 8}).ticks, 96u);  // three eighths, not one dotted quarter
  EXPECT_EQ(BeatsOf(Meter{6, 4}).ticks, 192u);
  EXPECT_EQ(BeatsOf(Meter{2, 2}).ticks, 384u);
  EXPECT_TRUE(BeatsOf(Meter{9, 16}).compound);
}

TEST(BeatValuesTest, RestsAndShortNotesKeepTheBeat) {
  struct Case {
    const char* name;
    Meter meter;
    ScoreTicks offset;
    ScoreTicks length;
    const char* rests;
    const char* notes;
  };
  // Offsets count from the start of the measure. In the first row beat 3 starts at 384, so the
  // rest takes 24 ticks to reach it and fills the other 168 as 96 + 48 + 24, while a note there
  // stays one quarter.
  const Case cases[] = {
      {"a quarter from a 32nd before beat 3", Meter{4, 4}, 360, 192, "32 8 16 32", "4"},
      {"a half on the and of 1", Meter{4, 4}, 96, 384, "8 4 8", "2"},
      {"beats 3 and 4 are one half rest", Meter{4, 4}, 384, 384, "2", "2"},
      {"beats 2 to 4 in 4/4", Meter{4, 4}, 192, 576, "4 2", "2."},
      {"beats 2 and 3 in 3/4 stay two", Meter{3, 4}, 192, 384, "4 4", "2"},
      {"an eighth across beat 2", Meter{4, 4}, 144, 96, "16 16", "16 16"},
      {"a dotted 8th across the 6/8 beat", Meter{6, 8}, 240, 144, "16 8", "16 8"},
      {"the second 6/8 beat", Meter{6, 8}, 288, 288, "4.", "4."},
      {"from the second eighth in 6/8", Meter{6, 8}, 96, 192, "8 8", "4"},
      {"two 12/8 beats", Meter{12, 8}, 0, 576, "2.", "2."},
      {"a 5-16th note from the last 16th of a beat", Meter{4, 4}, 144, 240, "16 4", "4 16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Beats beats = BeatsOf(c.meter);
    EXPECT_EQ(Names(RestValuesOnBeats(c.offset, c.length, beats)), c.rests);
    EXPECT_EQ(Names(NoteValuesOnBeats(c.offset, c.length, beats)), c.notes);
  }
}

// Written tempi stay where notation programs play them: values are written twice as long or
// half as long instead.
TEST(ScoreTimeTempoTest, WrittenTempoStaysWithinWhatNotationProgramsPlay) {
  struct Case {
    std::int32_t step;
    double bpm;
  };
  for (const Case c : {Case{12, 300}, Case{12, 20}, Case{10000, 20}, Case{10000, 300},
                       Case{100, 120}, Case{1, 300}, Case{32767, 20}}) {
    SCOPED_TRACE(std::to_string(c.step) + " ticks at " + std::to_string(c.bpm));
    const StepSettings steps[] = {{c.step, std::nullopt, std::nullopt}};
    const ScoreTime time(steps, Meter{}, c.bpm);
    const double written = time.WrittenBpm(c.bpm, 0, 0);
    EXPECT_GE(written, kLowestWrittenBpm);
    EXPECT_LE(written, kHighestWrittenBpm);
    // The grid stays within a step.
    EXPECT_LE(static_cast<double>(time.Grid()),
              std::max(3.0, static_cast<double>(c.step) * time.PlainStep() / time.CommonStep()));
  }
  // Within the range nothing changes: 100 ticks at 120 bpm are eighths at 115.2.
  const StepSettings hundred[] = {{100, std::nullopt, std::nullopt}};
  // The tempo shrinks with the step to keep the sounding time: 120 * 96 / 100 = 115.2.
  EXPECT_EQ(ScoreTime(hundred, Meter{}, 120.0).PlainStep(), 96);
}

TEST(MarkerWordsTest, LinesStayNarrowAndTheRestIsCut) {
  struct Case {
    const char* text;
    const char* words;
  };
  // Two lines at most, with an ellipsis where text is cut. Width depends on the letters, not their
  // count: eleven fit in "Supercalifr" but only five W. An overlong word is split.
  const Case cases[] = {
      {"Ah", "Ah"},
      {"The sea was calm", "The sea\nwas calm"},
      {"The lamp wakes up slow and gold", "The lamp\nwakes\xE2\x80\xA6"},
      {"Supercalifragilistic", "Supercalifr\nagilistic"},
      {"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", "WWWWW\nWWWW\xE2\x80\xA6"},
      {"  spaced out  ", "spaced out"},
      {"\xC3\xA9t\xC3\xA9 \xC3\xA0 la mer", "\xC3\xA9t\xC3\xA9 \xC3\xA0 la\nmer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MarkerWords(c.text), c.words);
  }
  EXPECT_EQ(RehearsalLetter(0), "A");
  EXPECT_EQ(RehearsalLetter(25), "Z");
  EXPECT_EQ(RehearsalLetter(26), "AA");
  EXPECT_EQ(RehearsalLetter(27), "AB");
  // There is no zero digit: 26 single letters and 26 * 26 pairs come first, so index 702 is the
  // first triple.
  EXPECT_EQ(RehearsalLetter(26 + 26 * 26), "AAA");
}

}  // namespace
}  // namespace tonwrit
