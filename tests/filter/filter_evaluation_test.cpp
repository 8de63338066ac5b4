/*
 * Runs compiled filters over short texts and checks which characters sound and how speed items
 * change a step value. Play sends each word through PassesWord and then each character through
 * AdjustStep and PassesChar, because these calls can switch the sounding state that later
 * characters and words meet. That state lives in the FilterProgram, so the table tests build a new
 * program for each case, while the state test keeps one across several texts. The other tests
 * cover the limits on the step and when a caller may leave AdjustStep out.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "filter/filter_program.h"

namespace tonwrit {
namespace {

// Plays the space-separated words in the instrument's calling order and shows each played byte
// as itself and each rest as "_".
std::string Play(FilterProgram& f, const std::string& text) {
  std::istringstream in(text);
  std::string word;
  std::string out;
  while (in >> word) {
    // PassesWord comes first because an ON or OFF word changes the state before its own characters
    // are judged: 'stop' silences itself, and 'go' plays whole.
    const bool whole = f.PassesWord(word);
    // The step starts afresh for each word and its result is not checked here; AdjustStep is
    // called only to keep the calling order.
    std::int32_t step = 100;
    if (!out.empty()) {
      out += ' ';
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
      f.AdjustStep(step, word, static_cast<std::int64_t>(i));
      // When the whole word passes, PassesChar is not called, so the characters of that word
      // cannot switch the sounding state.
      const bool played = whole || f.PassesChar(word, static_cast<std::int64_t>(i));
      out += played ? word[i] : '_';
    }
  }
  return out;
}

TEST(FilterEvaluation, WhatPlays) {
  struct Case {
    const char* name;
    const char* filter;  // null: never compiled
    const char* text;
    const char* played;
  };
  // In "xxx xx go xy" the OFF at position 1 silences the rest of xxx and all of xx, go switches
  // the sound back on, and xy plays its x before position 1 silences it again. An ON character is
  // itself played even when PLAY does not hold it, like the x in axe.
  const Case cases[] = {
      {"never compiled", nullptr, "the cat", "the cat"},
      {"empty filter", "", "the cat", "the cat"},
      {"no PLAY items: ON and OFF unread", "OFF 'stop' 's'", "stop cats", "stop cats"},
      {"first characters", "PLAY 0", "the cat a", "t__ c__ a"},
      {"a word plays whole", "PLAY 'the'", "the cat The", "the ___ ___"},
      {"positions and characters", "PLAY 2 't'", "the cat bitter", "t_e __t __tt__"},
      {"OFF word until ON word", "PLAY 0 OFF 'stop' ON 'go'", "ab stop cd go ef",
       "a_ ____ __ go e_"},
      {"ON character switches on in a word", "PLAY 0 ON 'x' OFF 'stop'", "ab stop cd axe fg",
       "a_ ____ __ _x_ f_"},
      {"OFF character silences the rest", "PLAY 0 1 2 OFF 'b'", "abc def", "a__ ___"},
      {"OFF position", "PLAY 0 'x' OFF 1 ON 'go'", "xxx xx go xy", "x__ __ go x_"},
      {"ON wins over OFF", "PLAY 0 ON 'go' 'g' OFF 'go' 'g'", "go ago", "go ag_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FilterProgram f;
    if (c.filter != nullptr) {
      ASSERT_EQ(f.Compile(c.filter, 0), kOk);
    }
    EXPECT_EQ(Play(f, c.text), c.played);
  }
}

TEST(FilterEvaluation, OnOffStateOutlivesSentencesAndRecompiles) {
  FilterProgram f;
  ASSERT_EQ(f.Compile("PLAY 0 OFF 'stop' ON 'go'", 0), kOk);
  EXPECT_EQ(Play(f, "ab stop"), "a_ ____");
  EXPECT_FALSE(f.IsSounding());
  EXPECT_EQ(Play(f, "cd ef"), "__ __");
  // Compiling again rebuilds the sets but not the state, so cd stays silent until go arrives.
  ASSERT_EQ(f.Compile("PLAY 0 OFF 'stop' ON 'go'", 0), kOk);
  EXPECT_EQ(Play(f, "cd go ef"), "__ go e_");
  EXPECT_TRUE(f.IsSounding());
}

// POSSPEED subtracts its amount and is taken only when the result is above 30 and fits in 32 bits.
// NEGSPEED adds its amount and is taken only when the result is above zero and fits.
TEST(FilterEvaluation, AdjustStep) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    const char* name;
    const char* filter;  // null: never compiled
    std::int32_t step;
    std::string word;
    std::int64_t position;
    std::int32_t newStep;
    // True when an item matched or nothing was compiled, even if the change was refused and the
    // step stayed the same.
    bool applied;
  };
  // An amount of 65535 is read as -1, so POSSPEED turns 100 into 101 and NEGSPEED turns 5 into 4.
  // A refused POSSPEED still ends the matter: 100 minus 200 is dropped and the matching NEGSPEED
  // 10 is not applied, so the step stays 100 and does not become 110.
  const Case cases[] = {
      {"never compiled", nullptr, 100, "a", 0, 100, true},
      {"no match", "POSSPEED 10 'a' NEGSPEED 10 'b'", 100, "c", 0, 100, false},
      {"POSSPEED to 30 is refused", "POSSPEED 50 'a'", 80, "a", 0, 80, true},
      {"POSSPEED to 31 is taken", "POSSPEED 50 'a'", 81, "a", 0, 31, true},
      {"POSSPEED below zero is refused", "POSSPEED 200 'a'", 100, "a", 0, 100, true},
      {"POSSPEED by position", "POSSPEED 10 2", 100, "abc", 2, 90, true},
      {"POSSPEED other position", "POSSPEED 10 2", 100, "abc", 1, 100, false},
      {"POSSPEED words are not read", "POSSPEED 10 'abc'", 100, "abc", 0, 100, false},
      {"position past 255", "POSSPEED 10 300", 100, std::string(301, 'a'), 300, 90, true},
      {"position past 255 elsewhere", "POSSPEED 10 300", 100, std::string(301, 'a'), 299, 100,
       false},
      {"NEGSPEED lengthens", "NEGSPEED 20 '.'", 100, ".", 0, 120, true},
      {"POSSPEED wins", "POSSPEED 10 'a' NEGSPEED 10 'a'", 100, "a", 0, 90, true},
      {"POSSPEED wins even refused", "POSSPEED 200 'a' NEGSPEED 10 'a'", 100, "a", 0, 100, true},
      {"NEGSPEED up to the largest step", "NEGSPEED 20 'a'", kMax - 20, "a", 0, kMax, true},
      {"NEGSPEED past the largest step", "NEGSPEED 20 'a'", kMax - 19, "a", 0, kMax - 19, true},
      {"negative NEGSPEED to zero is refused", "NEGSPEED 65535 'a'", 1, "a", 0, 1, true},
      {"negative NEGSPEED shortens", "NEGSPEED 65535 'a'", 5, "a", 0, 4, true},
      {"negative POSSPEED past the largest", "POSSPEED 65535 'a'", kMax, "a", 0, kMax, true},
      {"negative POSSPEED lengthens", "POSSPEED 65535 'a'", 100, "a", 0, 101, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FilterProgram f;
    if (c.filter != nullptr) {
      ASSERT_EQ(f.Compile(c.filter, 0), kOk);
    }
    std::int32_t step = c.step;
    EXPECT_EQ(f.AdjustStep(step, c.word, c.position), c.applied);
    EXPECT_EQ(step, c.newStep);
  }
}

TEST(FilterEvaluation, StepChangesAccumulate) {
  FilterProgram f;
  ASSERT_EQ(f.Compile("NEGSPEED 20 'a' POSSPEED 30 'z'", 0), kOk);
  const std::string word = "abaaz";
  std::vector<std::int32_t> steps;
  std::int32_t step = 100;
  for (std::size_t i = 0; i < word.size(); ++i) {
    f.AdjustStep(step, word, static_cast<std::int64_t>(i));
    steps.push_back(step);
  }
  // Each call starts from the step the last one left: the first a adds 20, b matches nothing, two
  // more a's reach 160, and z takes off 30.
  EXPECT_EQ(steps, (std::vector<std::int32_t>{120, 120, 140, 160, 130}));
}

// Callers skip AdjustStep when it can change nothing; it must never say so wrongly.
TEST(FilterEvaluation, CanChangeStepOnlyWithSpeedItems) {
  struct Case {
    const char* filter;  // null: never compiled
    bool canChange;
  };
  // "POSSPEED 20" holds an amount but no position or character to match, so it can change nothing.
  for (const Case& c : {Case{nullptr, false}, Case{"", false}, Case{"PLAY 0 'e' ON 'x'", false},
                        Case{"POSSPEED 20", false}, Case{"POSDYN 5 'a'", false},
                        Case{"POSSPEED 20 'a'", true}, Case{"NEGSPEED 3 0", true}}) {
    FilterProgram f;
    if (c.filter != nullptr) {
      ASSERT_EQ(f.Compile(c.filter, 0), kOk);
    }
    EXPECT_EQ(f.CanChangeStep(), c.canChange) << (c.filter ? c.filter : "(never compiled)");
    // Only a false answer is put to the test, since a needless true costs a caller no more than
    // the calls.
    if (!c.canChange) {
      std::int32_t step = 100;
      for (std::int64_t i = 0; i < 3; ++i)
        f.AdjustStep(step, "abc", i);
      EXPECT_EQ(step, 100);
    }
  }
}

}  // namespace
}  // namespace tonwrit
