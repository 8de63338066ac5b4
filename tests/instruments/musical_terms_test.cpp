/*
 * Checks how text becomes meters, keys and scales, and how note numbers move into a scale or the
 * drum kit. The parsers return an empty optional for text they refuse, and what they accept must
 * parse to the same value again after being written out. The note moves are pinned by worked
 * examples, and for scales also by a sweep over all notes, scales and tonics.
 */
#include "instruments/musical_terms.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace tonwrit {
namespace {

TEST(MusicalTermsTest, MetersFromOneOverOneToThirtyTwoOverThirtyTwo) {
  struct Case {
    const char* text;
    std::optional<Meter> meter;
  };
  // The upper number runs from 1 to 32, and the lower one is a power of two up to 32. One leading
  // zero passes, as in "04/4", but "4/016" fails although 16 is allowed, because a number has at
  // most two digits. Signs, spaces and trailing text are refused.
  const Case cases[] = {
      {"4/4", Meter{4, 4}},    {"1/1", Meter{1, 1}},    {"32/32", Meter{32, 32}},
      {"6/8", Meter{6, 8}},    {"3/2", Meter{3, 2}},    {"7/16", Meter{7, 16}},
      {"04/4", Meter{4, 4}},   {"0/4", std::nullopt},   {"33/4", std::nullopt},
      {"4/3", std::nullopt},   {"4/0", std::nullopt},   {"4/64", std::nullopt},
      {"4/ 4", std::nullopt},  {" 4/4", std::nullopt},  {"4/4 ", std::nullopt},
      {"-1/4", std::nullopt},  {"+4/4", std::nullopt},  {"4", std::nullopt},
      {"4/", std::nullopt},    {"/4", std::nullopt},    {"", std::nullopt},
      {"4/4/4", std::nullopt}, {"4//4", std::nullopt},  {"4/4.0", std::nullopt},
      {"100/4", std::nullopt}, {"4/016", std::nullopt}, {"four/4", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<Meter> meter = ParseMeter(c.text);
    EXPECT_EQ(meter, c.meter);
    // Only accepted texts can be written out again; on an empty optional the dereference would be
    // undefined.
    if (meter) {
      EXPECT_EQ(ParseMeter(meter->Text()), meter);
    }
  }
  EXPECT_EQ(Meter({6, 8}).Text(), "6/8");
}

TEST(MusicalTermsTest, KeysTakeAnyCaseAndWriteTheirEnharmonicTwinsSignature) {
  struct Case {
    const char* text;
    const char* normalized;
    std::int32_t tonic;
    bool minor;
    std::int32_t fifths;
  };
  // The tonic is a pitch class counted from C as 0, so Cb is 11 and B# is 0. Fifths count sharps
  // as positive and flats as negative, within 7 either way. G# major would need 8 sharps, so it
  // takes the signature of Ab major, 8 - 12 = -4; Fb major, with 8 flats, gets -8 + 12 = 4.
  const Case cases[] = {
      {"C major", "C major", 0, false, 0},
      {"a minor", "A minor", 9, true, 0},
      {"F# minor", "F# minor", 6, true, 3},
      {"Bb major", "Bb major", 10, false, -2},
      {"bB MAJOR", "Bb major", 10, false, -2},
      {"D# minor", "D# minor", 3, true, 6},
      {"C# major", "C# major", 1, false, 7},
      {"Cb major", "Cb major", 11, false, -7},
      {"A# minor", "A# minor", 10, true, 7},
      {"Ab minor", "Ab minor", 8, true, -7},
      // Past seven sharps or flats: the twin's signature, the tonic's own name.
      {"G# major", "G# major", 8, false, -4},
      {"D# major", "D# major", 3, false, -3},
      {"Fb major", "Fb major", 4, false, 4},
      {"B# major", "B# major", 0, false, 0},
      {"E# minor", "E# minor", 5, true, -4},
      {"Db minor", "Db minor", 1, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<Key> key = ParseKey(c.text);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->Text(), c.normalized);
    EXPECT_EQ(key->tonic, c.tonic);
    EXPECT_EQ(key->minor, c.minor);
    EXPECT_EQ(key->fifths, c.fifths);
    EXPECT_EQ(ParseKey(key->Text()), key);
  }
  // One space between tonic and mode, as the ensemble's documentation says.
  const std::string manySpaces = "C" + std::string(100'000, ' ') + "major";
  for (const std::string_view bad : std::initializer_list<std::string_view>{
           "H major", "C", "Cmajor", "C dorian", " C major", "C major ", "C## major", "Cbb major",
           "", "C# mino", "C\tmajor", "major", "C #major", "Cx major", "C major minor", "C  major",
           "D#   minor", "C ", std::string_view(manySpaces)}) {
    // The trace is cut to 20 characters so that a failure does not print the hundred thousand
    // spaces.
    SCOPED_TRACE(bad.substr(0, 20));
    EXPECT_EQ(ParseKey(bad), std::nullopt);
  }
}

TEST(MusicalTermsTest, ScalesByTheirExactNames) {
  // Casting the index relies on the scales being numbered from 0 without gaps.
  for (std::size_t i = 0; i < kScaleCount; ++i) {
    const auto scale = static_cast<Scale>(i);
    SCOPED_TRACE(std::string(ScaleName(scale)));
    EXPECT_EQ(ParseScale(ScaleName(scale)), scale);
  }
  EXPECT_EQ(ScaleName(Scale::kDorian), "dorian");
  EXPECT_EQ(ParseScale("minor pentatonic"), Scale::kMinorPentatonic);
  // Case, spacing and completeness all count: "minor" alone names no scale, although several names
  // contain it.
  for (const char* bad : {"Major", "natural  minor", "dorian ", "", "pentatonic", "minor"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ParseScale(bad), std::nullopt);
  }
}

TEST(MusicalTermsTest, NotesMoveDownToTheScaleOrUpFromBelowIt) {
  struct Case {
    const char* name;
    std::int32_t note;
    Scale scale;
    std::int32_t tonic;
    std::int32_t moved;
  };
  // A note outside the scale steps down until it meets a scale pitch. G, 67, in A harmonic minor
  // passes F# and lands on F, 65. Where no scale pitch lies below, it goes up instead: note 0 in D
  // major becomes 1, a C#.
  const Case cases[] = {
      {"C# in C major", 61, Scale::kMajor, 0, 60},
      {"C in C major stays", 60, Scale::kMajor, 0, 60},
      {"F# in C major", 66, Scale::kMajor, 0, 65},
      {"C# ('a') in D dorian", 25, Scale::kDorian, 2, 24},
      {"F ('e') in D dorian stays", 29, Scale::kDorian, 2, 29},
      {"C in F# minor pentatonic", 60, Scale::kMinorPentatonic, 6, 59},
      {"G in A harmonic minor", 67, Scale::kHarmonicMinor, 9, 65},
      {"G in A natural minor stays", 67, Scale::kNaturalMinor, 9, 67},
      {"D# in E blues", 63, Scale::kBlues, 4, 62},
      {"anything chromatic", 61, Scale::kChromatic, 5, 61},
      {"the top note in C# major", 127, Scale::kMajor, 1, 126},
      {"below D major's lowest pitch", 0, Scale::kMajor, 2, 1},
      {"below C# major pentatonic's lowest pitch", 0, Scale::kMajorPentatonic, 1, 1},
      {"below E blues's lowest pitch", 1, Scale::kBlues, 4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MoveIntoScale(c.note, c.scale, c.tonic), c.moved);
  }
}

// Every note of every scale on every tonic: into the scale, and to the nearest pitch below
// (or the lowest one above when none is below).
TEST(MusicalTermsTest, EveryNoteLandsOnTheNearestScalePitch) {
  for (std::size_t s = 0; s < kScaleCount; ++s) {
    const auto scale = static_cast<Scale>(s);
    for (std::int32_t tonic = 0; tonic < 12; ++tonic) {
      // A pitch counts as in the scale when the move leaves it in place, so the sweep needs no
      // second list of scale pitches; the examples above fix which pitches those are.
      auto inScale = [&](std::int32_t n) { return MoveIntoScale(n, scale, tonic) == n; };
      for (std::int32_t note = 0; note < 128; ++note) {
        SCOPED_TRACE(std::string(ScaleName(scale)) + " on " + std::to_string(tonic) + ", note " +
                     std::to_string(note));
        const std::int32_t moved = MoveIntoScale(note, scale, tonic);
        ASSERT_TRUE(inScale(moved));
        ASSERT_GE(moved, 0);
        ASSERT_LE(moved, 127);
        const std::int32_t low = std::min(note, moved);
        const std::int32_t high = std::max(note, moved);
        // Both ends are left out, so the loop is empty for a note that stays. Otherwise a scale
        // pitch in between would mean that the move went too far.
        for (std::int32_t between = low + 1; between < high; ++between)
          ASSERT_FALSE(inScale(between));
        // Moving up is allowed only when there is no scale pitch anywhere below the note.
        if (moved > note) {
          for (std::int32_t below = 0; below < note; ++below)
            ASSERT_FALSE(inScale(below));
        }
      }
    }
  }
}

TEST(MusicalTermsTest, DrumNotesMoveByOctavesIntoTheKit) {
  struct Case {
    std::int32_t note;
    std::int32_t moved;
  };
  // The kit spans 35 to 81, and both ends stay in place. A note outside moves by twelves just
  // until it is inside: 0 goes up three octaves to 36, 82 down one to 70, and 127 down four to 79.
  // The span is wider than an octave, so any note finds a place.
  const Case cases[] = {{0, 36},  {25, 37}, {34, 46}, {35, 35},
                        {60, 60}, {81, 81}, {82, 70}, {127, 79}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(MoveIntoDrumKit(c.note), c.moved);
  }
}

}  // namespace
}  // namespace tonwrit
