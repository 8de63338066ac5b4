// The pronouncing lexicon's reader, the rule that spreads a word over its syllables, and an
// instrument playing in speech rhythm, on a lexicon of a few lines (the installed one is not
// needed here).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "instrument_track.h"
#include "instruments/filter_instrument.h"
#include "instruments/lexicon.h"
#include "instruments/spoken_word.h"
#include "instruments/token_play.h"
#include "temp_dir.h"
#include "text/text_reader.h"
#include "track_decoder.h"

namespace tonwrit {
namespace {

using test::DecodedEvent;
using test::NotesOf;
using test::Off;
using test::On;
using test::SentenceOf;

constexpr std::string_view kSmallLexicon = R"(MNCL
("a" dt (((ax) 0)))
("a" n (((ey) 1)))
("afro" n (((ae) 1) ((f r ow) 2)))
("banana" nil (((b ax) 0) ((n ae) 1) ((n ax) 0)))
("keeper" nil (((k iy) 1) ((p er) 0)))
("Keeper" n (((k ey) 0) ((p er) 1)))
("ok" nil (((ow) 0) ((k ey) 1) ((ey) 0)))

("the" nil (((dh ax) 0)))
)";

std::shared_ptr<const Lexicon> SmallLexicon() {
  const LexiconLoad load = ParseLexicon(kSmallLexicon, "small.out");
  EXPECT_EQ(load.error, "");
  return load.lexicon;
}

// The word as its syllables: each preceded by its stress, "-" between ("1kee-0per").
std::string Syllables(const Lexicon& lexicon, std::string_view word, bool* known = nullptr) {
  std::vector<std::uint8_t> spoken;
  const bool found = SpeakWord(lexicon, word, spoken);
  if (known != nullptr)
    *known = found;
  std::string shown;
  for (std::size_t i = 0; i < spoken.size(); ++i) {
    if (i == 0 || SyllableOf(spoken[i]) != SyllableOf(spoken[i - 1])) {
      shown += i == 0 ? "" : "-";
      shown += std::to_string(StressOf(spoken[i]));
    }
    shown += word[i];
  }
  return shown;
}

TEST(Lexicon, ReadsEachWordsSyllablesAndKeepsTheFirstEntryOfAWord) {
  const auto lexicon = SmallLexicon();
  ASSERT_NE(lexicon, nullptr);
  // "a" twice and "keeper" in two letter cases: six words.
  EXPECT_EQ(lexicon->WordCount(), 6u);
  const auto keeper = lexicon->Find("KeEpEr");
  ASSERT_EQ(keeper.size(), 2u);
  EXPECT_EQ(Lexicon::Unpack(keeper[0]).stress, kStressed);
  EXPECT_EQ(Lexicon::Unpack(keeper[0]).phones, 2);
  EXPECT_EQ(Lexicon::Unpack(keeper[1]).stress, kUnstressed);
  ASSERT_EQ(lexicon->Find("a").size(), 1u);
  EXPECT_EQ(Lexicon::Unpack(lexicon->Find("a")[0]).stress, kUnstressed);
  const auto afro = lexicon->Find("afro");
  ASSERT_EQ(afro.size(), 2u);
  EXPECT_EQ(Lexicon::Unpack(afro[1]).stress, kSecondaryStress);
  EXPECT_EQ(Lexicon::Unpack(afro[1]).phones, 3);
  for (const std::string_view missing : {"", "keepers", "keepe", "th", "the ", "\xC3\xA9"})
    EXPECT_TRUE(lexicon->Find(missing).empty()) << missing;
}

TEST(Lexicon, RefusesAnythingButEntriesSayingWhereAndWhat) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"empty", "", "x.out: not a lexicon (it is empty)"},
      {"no header", "(\"a\" n (((ax) 0)))\n", "x.out: not a lexicon (its first line is not MNCL)"},
      {"stress 3", "MNCL\n(\"a\" n (((ax) 3)))\n",
       "x.out: line 2 is not a lexicon entry: expected a stress of 0, 1 or 2 at column 15"},
      {"no part of speech", "MNCL\n(\"a\" (((ax) 0)))\n",
       "x.out: line 2 is not a lexicon entry: expected a part of speech after the word"},
      {"no phone", "MNCL\n(\"a\" n ((() 0)))\n",
       "x.out: line 2 is not a lexicon entry: expected a phone"},
      {"no syllable", "MNCL\n(\"a\" n ())\n",
       "x.out: line 2 is not a lexicon entry: expected at least one syllable, then ))"},
      {"cut short", "MNCL\n(\"a\" n (((ax) 0))\n",
       "x.out: line 2 is not a lexicon entry: expected at least one syllable, then ))"},
      {"more after the entry", "MNCL\n(\"a\" n (((ax) 0))) x\n",
       "x.out: line 2 is not a lexicon entry: expected at least one syllable, then ))"},
      {"no word", "MNCL\n(\"\" n (((ax) 0)))\n",
       "x.out: line 2 is not a lexicon entry: expected a word of 1 to 255 bytes without spaces"},
      {"a Scheme comment", "MNCL\n; words\n",
       "x.out: line 2 is not a lexicon entry: expected an entry starts with (\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LexiconLoad load = ParseLexicon(c.text, "x.out");
    EXPECT_EQ(load.lexicon, nullptr);
    EXPECT_EQ(load.error, c.error);
  }
  test::TempDir dir;
  const std::string missing = dir.File("none.out");
  EXPECT_EQ(ReadLexicon(missing).error,
            missing + ": cannot read the lexicon: No such file or directory");
  std::ofstream(dir.File("small.out"), std::ios::binary) << kSmallLexicon;
  const LexiconLoad read = ReadLexicon(dir.File("small.out"));
  ASSERT_NE(read.lexicon, nullptr);
  EXPECT_EQ(read.lexicon->WordCount(), 6u);
}

TEST(SpokenWord, SpreadsAWordOverItsSyllablesByTheirPhones) {
  const auto lexicon = SmallLexicon();
  struct Case {
    std::string_view word;
    std::string syllables;
    bool known;
  };
  const std::vector<Case> cases = {
      {"keeper", "1kee-0per", true},
      {"Keeper", "1Kee-0per", true},  // the first entry of the word in any case
      {"banana", "0ba-1na-0na", true},
      {"afro", "1a-2fro", true},  // one phone of four: one byte of four
      {"ok", "0o-1k", true},      // three syllables on two bytes: the stronger stands
      {"a", "0a", true},
      // Not in the lexicon: a syllable per vowel group, starting after the group before.
      {"kepper", "1ke-0pper", false},
      {"stone", "1stone", false},  // a final e after a consonant is silent
      {"be", "1be", false},        // ... unless it is the only vowel
      {"aeiou", "1aeiou", false},
      {"lemon", "1le-0mon", false},
      {"rhythm", "1rhythm", false},  // y is a vowel
      {"1999", "11999", false},      // no vowel: one stressed syllable
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    bool known = false;
    EXPECT_EQ(Syllables(*lexicon, c.word, &known), c.syllables);
    EXPECT_EQ(known, c.known);
  }
}

TEST(SpokenWord, StressLengthensTheStepAndTheRhythmKeyNamesTwoValues) {
  EXPECT_EQ(SpokenStep(100, kUnstressed), 100);
  EXPECT_EQ(SpokenStep(100, kStressed), 200);
  EXPECT_EQ(SpokenStep(100, kSecondaryStress), 150);
  EXPECT_EQ(SpokenStep(31, kSecondaryStress), 46);
  EXPECT_EQ(SpokenStep(0x7FFF'FFFF, kStressed), 2 * std::int64_t{0x7FFF'FFFF});
  EXPECT_EQ(ParseRhythm("speech"), Rhythm::kSpeech);
  EXPECT_EQ(ParseRhythm("even"), Rhythm::kEven);
  for (const std::string_view bad : {"fast", "Speech", "", "speech "})
    EXPECT_EQ(ParseRhythm(bad), std::nullopt) << bad;
  EXPECT_EQ(RhythmName(Rhythm::kSpeech), "speech");
}

// "The keeper." at 100 ticks a step: the (unstressed) 3 x 100, a rest of 100, kee (stressed)
// 3 x 200, per 3 x 100, a rest, the full stop one step. Notes: T 73, h 32, e 29, k 35, p 40,
// r 42, . 35.
TEST(SpeechRhythm, StepsFollowTheStressOfEachSyllable) {
  struct Case {
    const char* name;
    std::int32_t notePlayLength;
    std::int32_t wordPlay;
    const char* filter;
    std::vector<DecodedEvent> expected;
    std::int64_t end;
  };
  const std::vector<Case> cases = {
      {"to next char: each byte its own length",
       kToNextChar,
       kWordPlayAscending,
       "",
       {On(0, 73),     Off(100, 73),  On(100, 32),   Off(200, 32),  On(200, 29),
        Off(300, 29),  On(400, 35),   Off(600, 35),  On(600, 29),   Off(800, 29),
        On(800, 29),   Off(1000, 29), On(1000, 40),  Off(1100, 40), On(1100, 29),
        Off(1200, 29), On(1200, 42),  Off(1300, 42), On(1400, 35),  Off(1500, 35)},
       1500},
      {"to word end: each syllable a chord to its end",
       kToWordEnd,
       kWordPlayAscending,
       "",
       {On(0, 73),     On(0, 32),     On(0, 29),     Off(300, 73), Off(300, 32),
        Off(300, 29),  On(400, 35),   On(400, 29),   On(400, 29),  Off(1000, 35),
        Off(1000, 29), Off(1000, 29), On(1000, 40),  On(1000, 29), On(1000, 42),
        Off(1300, 40), Off(1300, 29), Off(1300, 42), On(1400, 35), Off(1500, 35)},
       1500},
      {"descending: the stress stays with its bytes",
       kToNextChar,
       kWordPlayDescending,
       "PLAY 'keeper' 'repeek'",
       {On(400, 42), Off(500, 42), On(500, 29), Off(600, 29), On(600, 40), Off(700, 40),
        On(700, 29), Off(900, 29), On(900, 29), Off(1100, 29), On(1100, 35), Off(1300, 35),
        Off(1500, 35)},  // the silent full stop ends the last note again
       1500},
      {"POSSPEED shortens the step, the stress doubles what is left",
       kToNextChar,
       kWordPlayAscending,
       "PLAY 'keeper' POSSPEED 20 'k'",
       {On(400, 35), Off(560, 35), On(560, 29), Off(720, 29), On(720, 29), Off(880, 29),
        On(880, 40), Off(960, 40), On(960, 29), Off(1040, 29), On(1040, 42), Off(1120, 42),
        Off(1300, 42)},  // a rest of the note length, then the full stop at 80
       1300},
  };
  const auto lexicon = SmallLexicon();
  const Sentence sentence = SentenceOf("The keeper.");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tnw_I_Filter instrument(0);
    instrument.SetNotePlayLength(c.notePlayLength);
    instrument.SetWordPlay(c.wordPlay);
    if (*c.filter != '\0')
      instrument.SetFilterText(c.filter, 0);
    instrument.SetRhythm(Rhythm::kSpeech, lexicon);
    ASSERT_EQ(instrument.TranslateSentence(&sentence), kOk);
    EXPECT_EQ(NotesOf(instrument), c.expected);

    // The walk --explain and the dialog's count take sees the same steps and counts the words.
    PlayWalk walk(instrument);
    walk.StartSentence();
    std::vector<DecodedEvent> ons;
    std::uint32_t left = sentence.GetTokenCount();
    for (const Token& token : sentence.Tokens()) {
      ASSERT_TRUE(walk.Token(
          token.Text(), --left == 0,
          [&](const CharacterPlay& p) {
            if (p.plays)
              ons.push_back(On(static_cast<std::uint32_t>(p.time), p.note));
            return true;
          },
          token.GetKind() == KIND_WORD));
    }
    // Played one after the other, each note starts where the walk says its byte does.
    if (c.notePlayLength == kToNextChar) {
      std::vector<DecodedEvent> expectedOns;
      for (const DecodedEvent& e : c.expected) {
        if (e.status == 0x90)
          expectedOns.push_back(e);
      }
      EXPECT_EQ(ons, expectedOns);
    }
    EXPECT_EQ(walk.Time(), c.end);
    EXPECT_EQ(instrument.GetRunningTime(), c.end);
    EXPECT_EQ(walk.LexiconWords(), 2);
    EXPECT_EQ(walk.FallbackWords(), 0);
  }
}

TEST(SpeechRhythm, WithoutItsLexiconTranslatesNothingAndPlaysAlikeOnlyWithItsLike) {
  const Sentence sentence = SentenceOf("The keeper.");
  tnw_I_Filter bare(0);
  bare.SetRhythm(Rhythm::kSpeech, nullptr);
  EXPECT_EQ(bare.TranslateSentence(&sentence), kFailed);

  const auto lexicon = SmallLexicon();
  tnw_I_Filter even(0);
  tnw_I_Filter speech(1);
  speech.SetRhythm(Rhythm::kSpeech, lexicon);
  tnw_I_Filter alsoSpeech(2);
  alsoSpeech.SetRhythm(Rhythm::kSpeech, lexicon);
  tnw_I_Filter otherWords(3);
  otherWords.SetRhythm(Rhythm::kSpeech, SmallLexicon());
  EXPECT_FALSE(even.PlaysAlike(speech));
  EXPECT_FALSE(speech.PlaysAlike(even));
  EXPECT_TRUE(speech.PlaysAlike(alsoSpeech));
  EXPECT_FALSE(speech.PlaysAlike(otherWords));
  // Back to even, the lexicon is let go.
  speech.SetRhythm(Rhythm::kEven, lexicon);
  EXPECT_EQ(speech.GetLexicon(), nullptr);
  EXPECT_TRUE(speech.PlaysAlike(even));
}

}  // namespace
}  // namespace tonwrit
