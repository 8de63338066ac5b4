/*
 * Checks the JSON form of an ensemble in both directions: text or a file becomes an Ensemble,
 * which can go into a Playground, come back out of it and be written as text again. A refused
 * input gives an Ensemble with one error line and no settings, and the refusal tests compare the
 * whole line. An instrument's settings are optional values, so a missing key differs from a false
 * one until the ensemble is written or loaded. Tests that run out of memory share the
 * AllocationSeam switch and set it back to -1 after the call under test.
 */
#include "conversion/ensemble_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/allocation_seam.h"
#include "common/result.h"

#include "open_descriptors.h"
#include "temp_dir.h"

namespace tonwrit {
namespace {

using ::testing::ElementsAre;

// The objects go in as they are, without escaping. The wrapper puts 17 bytes before them, so the
// first object starts at column 18; the column expected for the number 1e999 counts on that.
std::string Instruments(const std::string& objects) {
  return "{\"instruments\": [" + objects + "]}";
}

// One message serves a wrong range, a wrong form and a wrong type alike, so "0/4", "4/ 4" and the
// number 4 are refused in the same words.
constexpr const char* kBadMeter =
    "band.json: \"meter\" must be N/D with N from 1 to 32 and D 1, 2, 4, 8, 16 or 32";
constexpr const char* kBadKey =
    "band.json: \"key\" must be a tonic A to G with an optional # or b, then major or minor "
    "(\"F# minor\")";

// Puts commas between the items and none at the end, as JSON allows no trailing comma: three times
// "{}" gives "{},{},{}", and zero times gives an empty string.
std::string Repeat(const std::string& item, int times) {
  std::string list;
  for (int i = 0; i < times; ++i)
    list += (i > 0 ? "," : "") + item;
  return list;
}

TEST(EnsembleTest, AcceptsWhatTheFormatAllows) {
  InstrumentSettings full;
  full.instrumentName = "Piano";
  full.trackName = "Melody";
  full.channel = 0;
  full.velocity = 96;
  full.noteLength = 100;
  full.wordPlay = kWordPlayAscending;
  full.notePlayLength = kToWordEnd;
  full.filter = "PLAY 0 'e'";

  InstrumentSettings upperEdges;
  upperEdges.channel = 15;
  upperEdges.velocity = 127;
  upperEdges.noteLength = 10000;
  upperEdges.wordPlay = kWordPlayDescending;
  upperEdges.notePlayLength = kToNextChar;

  InstrumentSettings lowerEdges;
  lowerEdges.channel = 0;
  lowerEdges.velocity = 0;
  // A note length starts at 12, not at 0 as channel and velocity do; 11 is refused in the next
  // test.
  lowerEdges.noteLength = 12;

  InstrumentSettings longName;
  // Names have to be shorter than 100 bytes, so 99 is the longest. The empty track name beside it
  // is a value that was given, and not the same as a missing key.
  longName.instrumentName = std::string(99, 'n');
  longName.trackName = "";

  InstrumentSettings utf8;
  utf8.filter = "PLAY '\xC3\xA9t\xC3\xA9'";
  utf8.trackName = "\xC3\xA9";

  // Program numbers count from 0, which makes the violin 40 and the gunshot 127. sound127 is
  // expected twice, once from the name and once from the number.
  InstrumentSettings sound0;
  sound0.program = 0;
  sound0.pan = 0;
  InstrumentSettings sound40;
  sound40.program = 40;
  sound40.pan = 127;
  InstrumentSettings sound127;
  sound127.program = 127;

  struct Case {
    const char* name;
    std::string json;
    std::vector<InstrumentSettings> expected;
  };
  const std::vector<Case> cases = {
      {"the full example",
       R"({"instruments": [
            {"instrumentName": "Piano", "trackName": "Melody", "channel": 0, "velocity": 96,
             "noteLength": 100, "wordPlay": "ascending", "notePlayLength": "to word end",
             "filter": "PLAY 0 'e'"}
          ]})",
       {full}},
      {"missing keys keep defaults",
       Instruments("{}, {}"),
       {InstrumentSettings{}, InstrumentSettings{}}},
      {"an empty list", Instruments(""), {}},
      {"upper edges",
       Instruments(R"({"channel": 15, "velocity": 127, "noteLength": 10000,
                       "wordPlay": "descending", "notePlayLength": "to next char"})"),
       {upperEdges}},
      {"lower edges",
       Instruments(R"({"channel": 0, "velocity": 0, "noteLength": 12})"),
       {lowerEdges}},
      {"a name of 99 bytes and an empty one",
       Instruments("{\"instrumentName\": \"" + std::string(99, 'n') + "\", \"trackName\": \"\"}"),
       {longName}},
      {"UTF-8 kept as bytes, escaped or not",
       Instruments(R"({"filter": "PLAY '\u00e9t)"
                   "\xC3\xA9"
                   R"('", "trackName": "\u00E9"})"),
       {utf8}},
      {"16 instruments", Instruments(Repeat("{}", 16)), std::vector<InstrumentSettings>(16)},
      {"programs by number and by name in any case, and pan",
       Instruments(R"({"program": 0, "pan": 0}, {"program": "violin", "pan": 127},
                      {"program": "GUNSHOT"}, {"program": 127})"),
       {sound0, sound40, sound127, sound127}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Ensemble ensemble = ParseEnsemble(c.json, "band.json");
    EXPECT_EQ(ensemble.error, "");
    EXPECT_EQ(ensemble.instruments, c.expected);
  }
}

// The name passed to ParseEnsemble opens the message; instruments are counted from 0. Integer
// checks go by form as well as value, so 3.0 is no channel. They also have to hold for numbers
// beyond 32 bits: cut down to 32 bits, -9223372036854775808 would turn into 0 and pass as a
// velocity.
TEST(EnsembleTest, RefusesWithOneLineNamingFileInstrumentAndKey) {
  struct Case {
    const char* name;
    std::string json;
    // Where a text has several faults, this also fixes which one is told. A filter object with the
    // key "a" twice is refused for not being a string, as repeated names are looked for at the top
    // level and in an instrument, not deeper.
    std::string error;
  };
  const std::string name100(100, 'n');
  // Keys k0 to k1999, then k0 again.
  std::string manyKeys;
  for (int i = 0; i < 2000; ++i)
    manyKeys += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
  // The repeat comes 2000 keys after the first k0. None of these names is known to the format, yet
  // the repeat is what gets told, so duplicates go before unknown keys. The case without a repeat
  // cuts the text at its last comma, which takes off exactly this final key.
  manyKeys += "\"k0\": 1";
  // Columns count from 1. In the second line of the first case the closing brace after the comma
  // is the 19th byte. A text that breaks off is reported one past its end: the cut-short document
  // has 17 bytes, hence column 18. 1e999 is well-formed but too large for a double, so it has a
  // message of its own, placed at the number's first digit.
  const std::vector<Case> cases = {
      // The document.
      {"a syntax error", "{\"instruments\": [\n  {\"velocity\": 96,}\n]}",
       "band.json: invalid JSON at line 2, column 19"},
      {"a document cut short", "{\"instruments\": [",
       "band.json: invalid JSON at line 1, column 18"},
      {"an empty document", "", "band.json: invalid JSON at line 1, column 1"},
      {"text after the document", "{\"instruments\": []} x",
       "band.json: invalid JSON at line 1, column 21"},
      {"a number beyond a double", Instruments(R"({"velocity": 1e999})"),
       "band.json: number out of range at line 1, column 31"},
      {"deep nesting", std::string(100000, '['), "band.json: JSON nested deeper than 32 levels"},
      {"the top level an array", "[]",
       "band.json: the top level must be an object with the key \"instruments\""},
      {"no instruments key", "{}", "band.json: missing key \"instruments\""},
      {"an unknown top-level key", R"({"instruments": [], "bpm": 120})",
       "band.json: unknown key \"bpm\" (the top level has only \"instruments\", \"tempo\", "
       "\"markers\", \"meter\", \"key\" and \"tidyNotes\")"},
      {"instruments not an array", R"({"instruments": {}})",
       "band.json: \"instruments\" must be an array"},
      {"17 instruments", Instruments(Repeat("{}", 17)),
       "band.json: \"instruments\" holds 17 instruments; at most 16 are allowed"},
      {"a duplicate top-level key", R"({"instruments": [], "instruments": []})",
       "band.json: duplicate key \"instruments\""},
      {"a duplicate among many top-level keys", "{\"instruments\": [], " + manyKeys + "}",
       "band.json: duplicate key \"k0\""},
      {"the first of many unknown top-level keys, in the file's order",
       "{\"instruments\": [], " + manyKeys.substr(0, manyKeys.rfind(',')) + "}",
       "band.json: unknown key \"k0\" (the top level has only \"instruments\", \"tempo\", "
       "\"markers\", \"meter\", \"key\" and \"tidyNotes\")"},
      // One instrument.
      {"an instrument not an object", Instruments("{}, 5"),
       "band.json: instrument 1: must be an object"},
      {"an unknown key", Instruments(R"({}, {}, {"volume": 3})"),
       "band.json: instrument 2: unknown key \"volume\""},
      {"an unknown key with control bytes", Instruments(R"({"a\u001b[2Jb\n": 3})"),
       "band.json: instrument 0: unknown key \"a\\x1b[2Jb\\n\""},
      {"a duplicate key", Instruments(R"({}, {"velocity": 1, "velocity": 2})"),
       "band.json: instrument 1: duplicate key \"velocity\""},
      {"a duplicate among many keys", Instruments("{}, {" + manyKeys + "}"),
       "band.json: instrument 1: duplicate key \"k0\""},
      {"the first unknown key in the file's order, not the alphabet's",
       Instruments(R"({"velocity": 1, "zz": 1, "aa": 2})"),
       "band.json: instrument 0: unknown key \"zz\""},
      {"keys repeated deeper than the format looks",
       Instruments(R"({"filter": {"a": 1, "a": 2}, "filter": "x"})"),
       "band.json: instrument 0: duplicate key \"filter\""},
      {"keys repeated deeper than the format looks, alone",
       Instruments(R"({"filter": {"a": 1, "a": 2}})"),
       "band.json: instrument 0: \"filter\" must be a string"},
      {"instrumentName a number", Instruments(R"({"instrumentName": 5})"),
       "band.json: instrument 0: \"instrumentName\" must be a string"},
      {"trackName null", Instruments(R"({"trackName": null})"),
       "band.json: instrument 0: \"trackName\" must be a string"},
      {"filter an object", Instruments(R"({"filter": {}})"),
       "band.json: instrument 0: \"filter\" must be a string"},
      {"a name of 100 bytes", Instruments("{\"trackName\": \"" + name100 + "\"}"),
       "band.json: instrument 0: \"trackName\" must be shorter than 100 bytes"},
      {"a zero byte in a name", Instruments(R"({"instrumentName": "a\u0000b"})"),
       "band.json: instrument 0: \"instrumentName\" must not contain a zero byte"},
      {"channel a string", Instruments(R"({"channel": "0"})"),
       "band.json: instrument 0: \"channel\" must be an integer from 0 to 15"},
      {"channel a fraction", Instruments(R"({"channel": 3.0})"),
       "band.json: instrument 0: \"channel\" must be an integer from 0 to 15"},
      {"channel below", Instruments(R"({"channel": -1})"),
       "band.json: instrument 0: \"channel\" must be an integer from 0 to 15"},
      {"channel above", Instruments(R"({"channel": 16})"),
       "band.json: instrument 0: \"channel\" must be an integer from 0 to 15"},
      {"velocity a boolean", Instruments(R"({"velocity": true})"),
       "band.json: instrument 0: \"velocity\" must be an integer from 0 to 127"},
      {"velocity above", Instruments(R"({"velocity": 128})"),
       "band.json: instrument 0: \"velocity\" must be an integer from 0 to 127"},
      {"velocity the largest unsigned", Instruments(R"({"velocity": 18446744073709551615})"),
       "band.json: instrument 0: \"velocity\" must be an integer from 0 to 127"},
      {"velocity beyond 64 bits", Instruments(R"({"velocity": 99999999999999999999999})"),
       "band.json: instrument 0: \"velocity\" must be an integer from 0 to 127"},
      {"velocity the smallest signed", Instruments(R"({"velocity": -9223372036854775808})"),
       "band.json: instrument 0: \"velocity\" must be an integer from 0 to 127"},
      {"noteLength below", Instruments(R"({"noteLength": 11})"),
       "band.json: instrument 0: \"noteLength\" must be an integer from 12 to 10000"},
      {"noteLength above", Instruments(R"({"noteLength": 10001})"),
       "band.json: instrument 0: \"noteLength\" must be an integer from 12 to 10000"},
      {"noteLength an array", Instruments(R"({"noteLength": [100]})"),
       "band.json: instrument 0: \"noteLength\" must be an integer from 12 to 10000"},
      {"wordPlay a number", Instruments(R"({"wordPlay": 1})"),
       "band.json: instrument 0: \"wordPlay\" must be \"ascending\" or \"descending\""},
      {"wordPlay in capitals", Instruments(R"({"wordPlay": "Ascending"})"),
       "band.json: instrument 0: \"wordPlay\" must be \"ascending\" or \"descending\""},
      {"notePlayLength unknown", Instruments(R"({"notePlayLength": "to end"})"),
       "band.json: instrument 0: \"notePlayLength\" must be \"to next char\" or \"to word end\""},
      {"program above", Instruments(R"({"program": 128})"),
       "band.json: instrument 0: \"program\" must be an integer from 0 to 127 or a General MIDI "
       "program name"},
      {"program a fraction", Instruments(R"({"program": 1.5})"),
       "band.json: instrument 0: \"program\" must be an integer from 0 to 127 or a General MIDI "
       "program name"},
      {"program an unknown name", Instruments(R"({}, {"program": "Violin 2\u001b"})"),
       "band.json: instrument 1: \"program\": no General MIDI program is named \"Violin 2\\x1b\""},
      {"pan below", Instruments(R"({"pan": -1})"),
       "band.json: instrument 0: \"pan\" must be an integer from 0 to 127"},
      {"pan a string", Instruments(R"({"pan": "left"})"),
       "band.json: instrument 0: \"pan\" must be an integer from 0 to 127"},
      // The tempo.
      {"tempo below", R"({"instruments": [], "tempo": 19.99})",
       "band.json: \"tempo\" must be a number from 20 to 300 with at most two decimals"},
      {"tempo above", R"({"instruments": [], "tempo": 301})",
       "band.json: \"tempo\" must be a number from 20 to 300 with at most two decimals"},
      {"tempo with three decimals", R"({"instruments": [], "tempo": 120.125})",
       "band.json: \"tempo\" must be a number from 20 to 300 with at most two decimals"},
      {"tempo a string", R"({"tempo": "120", "instruments": []})",
       "band.json: \"tempo\" must be a number from 20 to 300 with at most two decimals"},
      {"a duplicate tempo", R"({"instruments": [], "tempo": 120, "tempo": 90})",
       "band.json: duplicate key \"tempo\""},
      // Lyrics and markers.
      {"lyrics a number", Instruments(R"({"lyrics": 1})"),
       "band.json: instrument 0: \"lyrics\" must be true or false"},
      {"lyrics a string", Instruments(R"({}, {"lyrics": "yes"})"),
       "band.json: instrument 1: \"lyrics\" must be true or false"},
      {"lyrics in a second instrument",
       Instruments(R"({"lyrics": false}, {"lyrics": true}, {}, {"lyrics": true})"),
       "band.json: instrument 3: \"lyrics\": only one instrument may have lyrics (instrument 1 "
       "has them)"},
      {"markers a string", R"({"instruments": [], "markers": "on"})",
       "band.json: \"markers\" must be true or false"},
      {"markers null", R"({"markers": null, "instruments": []})",
       "band.json: \"markers\" must be true or false"},
      // Meter, key, scale, drum kit and tidy notes.
      {"meter 0/4", R"({"instruments": [], "meter": "0/4"})", kBadMeter},
      {"meter 33/4", R"({"instruments": [], "meter": "33/4"})", kBadMeter},
      {"meter 3/5", R"({"instruments": [], "meter": "3/5"})", kBadMeter},
      {"meter with a space", R"({"instruments": [], "meter": "4/ 4"})", kBadMeter},
      {"meter a number", R"({"instruments": [], "meter": 4})", kBadMeter},
      {"key H major", R"({"instruments": [], "key": "H major"})", kBadKey},
      {"key without its mode", R"({"key": "C", "instruments": []})", kBadKey},
      {"key null", R"({"instruments": [], "key": null})", kBadKey},
      {"key with two spaces", R"({"instruments": [], "key": "C  major"})", kBadKey},
      {"key with 100000 spaces",
       R"({"instruments": [], "key": "C)" + std::string(100'000, ' ') + R"(major"})", kBadKey},
      {"an unknown scale", Instruments(R"({}, {"scale": "Dorian"})"),
       "band.json: instrument 1: \"scale\" must be \"major\", \"natural minor\", "
       "\"harmonic minor\", \"melodic minor\", \"dorian\", \"phrygian\", \"lydian\", "
       "\"mixolydian\", \"locrian\", \"major pentatonic\", \"minor pentatonic\", \"blues\", "
       "\"whole tone\" or \"chromatic\""},
      {"drumKit a string", Instruments(R"({"drumKit": "yes"})"),
       "band.json: instrument 0: \"drumKit\" must be true or false"},
      {"tidyNotes a number", R"({"instruments": [], "tidyNotes": 1})",
       "band.json: \"tidyNotes\" must be true or false"},
  };
  // Lyrics set to false do not claim the one place for lyrics: in the case with four instruments,
  // number 0 is passed over, number 1 holds the place and number 3 is refused.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Ensemble ensemble = ParseEnsemble(c.json, "band.json");
    EXPECT_EQ(ensemble.error, c.error);
    // Nothing read before the fault may be left behind, or a caller could take over half a file:
    // with "{}, 5" the first instrument is fine, and the list still has to be empty.
    EXPECT_TRUE(ensemble.instruments.empty());
    EXPECT_FALSE(ensemble.tempo);
    EXPECT_FALSE(ensemble.markers);
    EXPECT_FALSE(ensemble.meter);
    EXPECT_FALSE(ensemble.key);
    EXPECT_FALSE(ensemble.tidyNotes);
  }
}

TEST(EnsembleTest, MusicalSettingsAreReadNormalizedWrittenOnlyWhenSetAndLoaded) {
  // The keys stand in another order than the one they are written in, and the musical key has its
  // capitals the wrong way round; reading accepts both.
  const Ensemble read = ParseEnsemble(
      R"({"tidyNotes": true, "key": "f# MINOR", "meter": "6/8", "instruments": [
            {"scale": "minor pentatonic", "trackName": "Tune"},
            {"drumKit": true, "scale": "chromatic"}, {"drumKit": false}]})",
      "band.json");
  ASSERT_EQ(read.error, "");
  EXPECT_EQ(read.meter, (Meter{6, 8}));
  ASSERT_TRUE(read.key);
  EXPECT_EQ(read.key->Text(), "F# minor");
  EXPECT_TRUE(read.tidyNotes);
  EXPECT_EQ(read.instruments[0].scale, Scale::kMinorPentatonic);
  EXPECT_EQ(read.instruments[0].drumKit, std::nullopt);
  EXPECT_EQ(read.instruments[1].drumKit, true);
  EXPECT_EQ(read.instruments[2].drumKit, false);
  EXPECT_EQ(read.instruments[2].scale, std::nullopt);

  // Scale and drum kit after lyrics, meter, key and tidy notes after markers; off is nothing.
  const std::string saved = R"({
  "instruments": [
    {
      "trackName": "Tune",
      "scale": "minor pentatonic"
    },
    {
      "scale": "chromatic",
      "drumKit": true
    },
    {}
  ],
  "meter": "6/8",
  "key": "F# minor",
  "tidyNotes": true
}
)";
  // The third instrument's drumKit was false and leaves an empty object, so writing and reading
  // again turns false into not given.
  EXPECT_EQ(FormatEnsemble(read), saved);

  Playground playground;
  LoadEnsemble(read, playground, nullptr);
  EXPECT_EQ(playground.GetMeter(), read.meter);
  EXPECT_EQ(playground.GetKey(), read.key);
  EXPECT_TRUE(playground.GetTidyNotes());
  EXPECT_EQ(playground.GetInstrument(0)->GetScale(), Scale::kMinorPentatonic);
  EXPECT_FALSE(playground.GetInstrument(0)->GetDrumKit());
  EXPECT_TRUE(playground.GetInstrument(1)->GetDrumKit());
  // Once loaded, a false drumKit and a missing one are no longer told apart: EnsembleOf gives back
  // not given for off.
  const Ensemble back = EnsembleOf(playground);
  EXPECT_EQ(back.meter, read.meter);
  EXPECT_EQ(back.key, read.key);
  EXPECT_TRUE(back.tidyNotes);
  EXPECT_EQ(back.instruments[0].scale, Scale::kMinorPentatonic);
  EXPECT_EQ(back.instruments[1].scale, Scale::kChromatic);
  EXPECT_EQ(back.instruments[1].drumKit, true);
  EXPECT_EQ(back.instruments[2].drumKit, std::nullopt);

  // Settings that the ensemble lacks are cleared rather than kept, so nothing of the previous band
  // lasts into the next.
  LoadEnsemble(Ensemble{}, playground, nullptr);
  EXPECT_FALSE(playground.GetMeter());
  EXPECT_FALSE(playground.GetKey());
  EXPECT_FALSE(playground.GetTidyNotes());
}

TEST(EnsembleTest, LyricsAndMarkersAreReadWrittenOnlyWhenOnAndLoaded) {
  const Ensemble read = ParseEnsemble(
      R"({"instruments": [{"lyrics": false}, {"trackName": "Tune", "lyrics": true}, {}],
          "markers": true})",
      "band.json");
  ASSERT_EQ(read.error, "");
  EXPECT_EQ(read.instruments[0].lyrics, false);
  EXPECT_EQ(read.instruments[1].lyrics, true);
  EXPECT_EQ(read.instruments[2].lyrics, std::nullopt);
  EXPECT_TRUE(read.markers);
  EXPECT_FALSE(ParseEnsemble(R"({"instruments": [], "markers": false})", "b.json").markers);

  // Off is written as nothing at all; the list stays the first key.
  EXPECT_EQ(FormatEnsemble(read), R"({
  "instruments": [
    {},
    {
      "trackName": "Tune",
      "lyrics": true
    },
    {}
  ],
  "markers": true
}
)");
  // Turns both switches off by value instead of leaving the keys out; the text must not hold them
  // either way.
  Ensemble off = read;
  off.markers = false;
  off.instruments[1].lyrics = false;
  EXPECT_EQ(FormatEnsemble(off), R"({
  "instruments": [
    {},
    {
      "trackName": "Tune"
    },
    {}
  ]
}
)");

  Playground playground;
  LoadEnsemble(read, playground, nullptr);
  EXPECT_FALSE(playground.GetInstrument(0)->GetLyrics());
  EXPECT_TRUE(playground.GetInstrument(1)->GetLyrics());
  EXPECT_TRUE(playground.GetMarkers());
  const Ensemble back = EnsembleOf(playground);
  EXPECT_EQ(back.instruments[0].lyrics, std::nullopt);
  EXPECT_EQ(back.instruments[1].lyrics, true);
  EXPECT_TRUE(back.markers);
  LoadEnsemble(Ensemble{}, playground, nullptr);
  EXPECT_FALSE(playground.GetMarkers());
}

// Memory that runs out while the tree is built is no fault of the file: the message is the one
// every run gives for it, and the file is read whole once memory is there.
TEST(EnsembleTest, MemoryThatRunsOutIsNotABadFile) {
  // The program is an array, which adds a container to the tree and makes the finished parse end
  // in a known error. That error is reached once the tree is complete, so it marks the first round
  // with enough memory.
  const std::string json = Instruments(R"({"trackName": "Tune", "program": [1]}, {})");
  int failures = 0;
  // Lets one more allocation succeed in each round, so the failure moves through the tree step by
  // step. Rounds 0 to 4 each lack memory for one container and count as failures; round 5 has
  // enough and ends the loop.
  for (long allowed = 0;; ++allowed) {
    SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
    AllocationSeam::FailAfter(allowed);
    const Ensemble ensemble = ParseEnsemble(json, "band.json");
    AllocationSeam::FailAfter(-1);
    if (!ensemble.outOfMemory) {
      EXPECT_EQ(ensemble.error,
                "band.json: instrument 0: \"program\" must be an integer from 0 to 127 or a "
                "General MIDI program name");
      break;
    }
    ++failures;
    EXPECT_EQ(ensemble.error, "Error: Not enough memory");
    EXPECT_TRUE(ensemble.instruments.empty());
    // The loop has no end of its own; this stops it if the parse keeps reporting a lack of memory.
    ASSERT_LT(allowed, 10) << "the tree never got built";
  }
  EXPECT_EQ(failures, 5) << "one allocation per container: the top, the list, two instruments "
                            "and the program's array";
}

TEST(EnsembleTest, EscapesTheFileNameInMessages) {
  // The escape and bell bytes would act on a terminal that prints the message, so they have to
  // appear as the visible text \x1b and \x07. In this literal a \x escape runs on for as long as
  // hex digits follow; a name with a letter from a to f right after it would change the byte.
  const Ensemble ensemble = ParseEnsemble("[]", "odd\x1b]0;x\x07name.json");
  EXPECT_EQ(ensemble.error,
            "odd\\x1b]0;x\\x07name.json: the top level must be an object with the key "
            "\"instruments\"");
}

TEST(EnsembleTest, ReadsFilesAndReportsWhyOneCannotBeRead) {
  test::TempDir dir;
  const std::string good = dir.File("band.json");
  test::WriteText(good, Instruments(R"({"velocity": 64})"));
  const std::string large = dir.File("large.json");
  // One byte over the limit. The blanks would not parse as JSON either, so the message checked
  // below shows that the size is tested first.
  test::WriteText(large, std::string(kMaxEnsembleBytes + 1, ' '));

  const Ensemble read = ReadEnsembleFile(good);
  EXPECT_EQ(read.error, "");
  ASSERT_EQ(read.instruments.size(), 1u);
  EXPECT_EQ(read.instruments[0].velocity, 64);

  EXPECT_EQ(ReadEnsembleFile(dir.File("none.json")).error,
            dir.File("none.json") + ": cannot read the ensemble file: No such file or directory");
  // A folder can be opened for reading on Linux and fails at the read, so this message comes from
  // a later step than the one for the missing file.
  EXPECT_EQ(ReadEnsembleFile(dir.Path().string()).error,
            dir.Path().string() + ": cannot read the ensemble file: Is a directory");
  EXPECT_EQ(ReadEnsembleFile(large).error,
            large + ": the ensemble file is larger than 1048576 bytes");
}

// Each way a reading fails once the file is open, ten times over: no descriptor stays open.
TEST(EnsembleTest, AFailureAfterOpenLeavesNoDescriptorOpen) {
  // Taken before the test opens anything, as the measure for later. It is empty where the
  // descriptors cannot be listed, and the test is then skipped, since two empty results would
  // compare equal and prove nothing.
  const std::optional<std::vector<int>> before = test::OpenDescriptors();
  if (!before)
    GTEST_SKIP() << "the open descriptors cannot be listed here (no /proc/self/fd)";
  test::TempDir dir;
  const std::string good = dir.File("band.json");
  test::WriteText(good, Instruments(R"({"velocity": 64})"));
  const std::string large = dir.File("large.json");
  test::WriteText(large, std::string(kMaxEnsembleBytes + 1, ' '));
  // The allocation count picks the step that fails: with 0 the memory for the text cannot be had,
  // with 1 the text is read and the first container of the tree fails. The other two cases fail
  // without any help from the seam.
  const struct {
    const char* name;
    std::string path;
    long allocations;  // that succeed; -1: all
    std::string error;
  } cases[] = {
      {"no memory for the text", good, 0, "Error: Not enough memory"},
      {"no memory for the tree", good, 1, "Error: Not enough memory"},
      {"a folder", dir.Path().string(), -1,
       dir.Path().string() + ": cannot read the ensemble file: Is a directory"},
      {"too large", large, -1, large + ": the ensemble file is larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 10; ++i) {
      AllocationSeam::FailAfter(c.allocations);
      const Ensemble read = ReadEnsembleFile(c.path);
      AllocationSeam::FailAfter(-1);
      EXPECT_EQ(read.error, c.error);
    }
    EXPECT_EQ(test::OpenDescriptors(), before);
  }
}

TEST(EnsembleTest, ReadsTheTempoInEitherPlace) {
  for (const char* json :
       {R"({"instruments": [], "tempo": 92.5})", R"({"tempo": 92.50, "instruments": [{}]})"}) {
    SCOPED_TRACE(json);
    const Ensemble ensemble = ParseEnsemble(json, "band.json");
    EXPECT_EQ(ensemble.error, "");
    ASSERT_TRUE(ensemble.tempo);
    EXPECT_EQ(ensemble.tempo->Hundredths(), 9250);
  }
  EXPECT_FALSE(ParseEnsemble(Instruments(""), "band.json").tempo);
}

// Every setting given, as the desktop program saves an instrument.
InstrumentSettings Full(std::string name, std::int32_t place) {
  // Program, pan, scale and the switches such as lyrics stay unset here; callers add what they
  // need.
  InstrumentSettings settings;
  settings.instrumentName = std::move(name);
  settings.trackName = "Track_" + std::to_string(place);
  settings.channel = place;
  settings.velocity = 96;
  settings.noteLength = 100;
  settings.wordPlay = kWordPlayAscending;
  settings.notePlayLength = kToWordEnd;
  settings.filter = "";
  return settings;
}

TEST(EnsembleTest, WritesWhatItReadsBack) {
  Ensemble sixteen;
  for (std::int32_t i = 0; i < 16; ++i) {
    InstrumentSettings settings = Full("Instr_" + std::to_string(i), i);
    settings.program = i * 8;
    settings.pan = 127 - i;
    // The two remainders differ, so the four pairs of word play and note play length turn up
    // within the first four instruments. Programs run from 0 to 120 and pans from 127 down to 112.
    settings.wordPlay = i % 2 == 0 ? kWordPlayAscending : kWordPlayDescending;
    settings.notePlayLength = i % 3 == 0 ? kToNextChar : kToWordEnd;
    sixteen.instruments.push_back(settings);
  }
  sixteen.tempo = Tempo::FromBpm(300);

  Ensemble odd;
  InstrumentSettings quoted = Full("Fl\xC3\xB6te \xE2\x99\xAA", 0);
  quoted.trackName = "\"quoted\" \\ back";
  // Quotes, tabs and line breaks have to be escaped in JSON and come back byte for byte, the
  // carriage return included.
  quoted.filter = "PLAY 'a' '\"'\nON 'x'\tOFF 'y'\r\n";
  odd.instruments.push_back(quoted);
  odd.instruments.push_back(Full("", 1));
  // 99.99 has no exact binary form; the tempo is kept in whole hundredths, so it still compares
  // equal after the trip through text.
  odd.tempo = Tempo::FromBpm(99.99);

  Ensemble musical;
  for (std::size_t i = 0; i < kScaleCount; ++i) {
    InstrumentSettings settings;
    // The cast needs the Scale values to run from 0 without gaps; a new scale is covered here once
    // kScaleCount grows with it.
    settings.scale = static_cast<Scale>(i);
    // drumKit is set to true or left alone. A false would not be written, so it would come back
    // unset and the comparison would fail.
    if (i % 2 == 0)
      settings.drumKit = true;
    musical.instruments.push_back(settings);
  }
  musical.meter = Meter{32, 32};
  musical.key = ParseKey("Bb major");
  musical.tidyNotes = true;

  Ensemble sparse;  // keys left out stay left out
  // The first instrument has no key at all and the second just a velocity; reading must not fill
  // in defaults, or the comparison fails.
  sparse.instruments.resize(2);
  sparse.instruments[1].velocity = 3;

  struct Case {
    const char* name;
    Ensemble ensemble;
  };
  const std::vector<Case> cases = {
      {"all sixteen places with sound and pan", sixteen},
      {"non-ASCII names, quotes, backslashes and line breaks", odd},
      {"every scale, the drum kit, meter, key and tidy notes", musical},
      {"keys left out", sparse},
      {"no instruments", Ensemble{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = FormatEnsemble(c.ensemble);
    const Ensemble read = ParseEnsemble(text, "saved.json");
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.instruments, c.ensemble.instruments);
    EXPECT_EQ(read.tempo, c.ensemble.tempo);
    EXPECT_EQ(read.meter, c.ensemble.meter);
    EXPECT_EQ(read.key, c.ensemble.key);
    EXPECT_EQ(read.tidyNotes, c.ensemble.tidyNotes);
    // Writing what was read gives the same bytes, so opening and saving a file in this form does
    // not alter it.
    EXPECT_EQ(FormatEnsemble(read), text);
  }
}

// The text is compared byte for byte, the line break at the end included. Program and pan come
// before the filter, though Full sets the filter first, so the order is the format's own. A
// program is written as its number, 40, even though a name would also be read.
TEST(EnsembleTest, FormatsWithFixedKeyOrderAndTwoSpaces) {
  Ensemble ensemble;
  InstrumentSettings violin = Full("Violin", 2);
  violin.program = 40;
  violin.pan = 64;
  violin.filter = "PLAY 0";
  ensemble.instruments.push_back(violin);
  ensemble.tempo = Tempo::FromBpm(92.5);
  EXPECT_EQ(FormatEnsemble(ensemble), R"({
  "instruments": [
    {
      "instrumentName": "Violin",
      "trackName": "Track_2",
      "channel": 2,
      "velocity": 96,
      "noteLength": 100,
      "wordPlay": "ascending",
      "notePlayLength": "to word end",
      "program": 40,
      "pan": 64,
      "filter": "PLAY 0"
    }
  ],
  "tempo": 92.5
}
)");
  ensemble.instruments.clear();
  ensemble.tempo = Tempo::FromBpm(120);
  // An empty list stays on one line, and a whole tempo has no decimals: 120, not 120.0.
  EXPECT_EQ(FormatEnsemble(ensemble), "{\n  \"instruments\": [],\n  \"tempo\": 120\n}\n");
}

TEST(EnsembleTest, WriteReplacesTheFileWholeOrNotAtAll) {
  test::TempDir dir;
  const std::string path = dir.File("band.json");
  Ensemble ensemble;
  ensemble.instruments.push_back(Full("Piano", 0));
  ASSERT_EQ(WriteEnsembleFile(path, ensemble), kOk);
  EXPECT_EQ(test::ReadText(path), FormatEnsemble(ensemble));

  ensemble.instruments.push_back(Full("Bass", 1));
  ASSERT_EQ(WriteEnsembleFile(path, ensemble), kOk);
  EXPECT_EQ(ReadEnsembleFile(path).instruments, ensemble.instruments);

  const std::string before = test::ReadText(path);
  // Neither path can be written, the first for its missing folder and the second for being a
  // folder itself. Both tries must leave the file written before as it was.
  EXPECT_EQ(WriteEnsembleFile(dir.File("missing/band.json"), ensemble), kNotOpen);
  EXPECT_EQ(WriteEnsembleFile(dir.Path().string(), ensemble), kNotOpen);
  EXPECT_EQ(test::ReadText(path), before);
  std::vector<std::string> names;
  // The folder has seen two good writes and one into a missing subfolder; a leftover from them
  // would be a second name in this list.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    names.push_back(entry.path().filename().string());
  EXPECT_THAT(names, ElementsAre("band.json")) << "no temporary file is left";
}

TEST(EnsembleTest, LoadsIntoThePlaygroundAndComesBackTheSame) {
  Ensemble ensemble;
  InstrumentSettings drums = Full("Drums", 9);
  drums.filter = "PLAY 0 'ab";  // a syntax error, reported and kept
  ensemble.instruments = {Full("Piano", 0), drums, InstrumentSettings{}};
  ensemble.instruments[0].program = 0;
  ensemble.instruments[0].pan = 20;
  ensemble.tempo = Tempo::FromBpm(75);

  Playground playground;
  // Has to be gone after the load: the count below is 3 and not 4.
  ASSERT_EQ(playground.AddInstrument(NewInstrument(0)), kOk);
  std::vector<std::string> reports;
  struct Sink : MessageSink {
    std::vector<std::string>* reports = nullptr;
    std::string who;
    void ShowMessage(std::string_view text) override { reports->push_back(who + ": " += text); }
  };
  // Owns the sinks, while LoadEnsemble gets bare pointers. Holding each behind a unique_ptr keeps
  // its address fixed when the vector grows.
  std::vector<std::unique_ptr<Sink>> sinks;
  LoadEnsemble(ensemble, playground, [&](std::size_t i, const tnw_I_Filter& instrument) {
    auto& sink = sinks.emplace_back(std::make_unique<Sink>());
    sink->reports = &reports;
    // Runs before the ensemble's own name is set: instrument 1 is called "Drums" in the ensemble,
    // but the report below starts with "1 Instr_1", the name for its place. The sink also has to
    // be there before the filter is set, or the syntax error would go unheard.
    sink->who = std::to_string(i) + " " + instrument.GetInstrumentName();
    return sink.get();
  });
  EXPECT_EQ(playground.GetCount(), 3u);
  EXPECT_EQ(playground.GetInstrument(2)->GetInstrumentName(), "Instr_2");
  EXPECT_THAT(reports, ElementsAre("1 Instr_1: Syntax error in Filter"));

  const Ensemble back = EnsembleOf(playground);
  ASSERT_EQ(back.instruments.size(), 3u);
  EXPECT_EQ(back.instruments[0], ensemble.instruments[0]);
  EXPECT_EQ(back.instruments[1], ensemble.instruments[1]);
  // Nothing was given for the third instrument, yet it comes back with the basic settings filled
  // in, among them the track name "Track_2" and channel 2. Program and pan stay unset, as the
  // comparison with Full shows.
  EXPECT_EQ(back.instruments[2], Full("Instr_2", 2));
  EXPECT_EQ(back.tempo, ensemble.tempo);

  LoadEnsemble(Ensemble{}, playground, nullptr);
  EXPECT_EQ(playground.GetCount(), 0u);
  EXPECT_EQ(playground.GetInstrument(0), nullptr);
  EXPECT_FALSE(playground.GetTempo());
}

}  // namespace
}  // namespace tonwrit

namespace tonwrit {
namespace {

TEST(EnsembleTest, DynamicsAndHarmonyAreReadCheckedWrittenOnlyWhenSetAndLoaded) {
  // A harmony is refused without a scale in the same instrument, so the second one has both.
  const Ensemble read = ParseEnsemble(
      R"({"key": "D minor", "instruments": [
            {"dynamics": true, "filter": "POSDYN 20 'a' NEGDYN 5 1"},
            {"scale": "dorian", "harmony": "sevenths"}, {"dynamics": false}]})",
      "band.json");
  ASSERT_EQ(read.error, "");
  EXPECT_EQ(read.instruments[0].dynamics, true);
  EXPECT_EQ(read.instruments[1].harmony, Harmony::kSevenths);
  EXPECT_EQ(read.instruments[2].dynamics, false);
  // Each after the drum kit, each on a line of its own; off and none are nothing.
  EXPECT_EQ(FormatEnsemble(read), R"({
  "instruments": [
    {
      "dynamics": true,
      "filter": "POSDYN 20 'a' NEGDYN 5 1"
    },
    {
      "scale": "dorian",
      "harmony": "sevenths"
    },
    {}
  ],
  "key": "D minor"
}
)");

  Playground playground;
  LoadEnsemble(read, playground, nullptr);
  const tnw_I_Filter& dynamic = *playground.GetInstrument(0);
  EXPECT_TRUE(dynamic.GetDynamics());
  // With dynamics the amounts are kept; without, they are dropped as ever.
  EXPECT_EQ(dynamic.GetFilter().GetSet(kPosDyn).GetAmount(), 20);
  EXPECT_EQ(dynamic.GetFilter().GetSet(kNegDyn).GetAmount(), 5);
  EXPECT_EQ(playground.GetInstrument(1)->GetHarmony(), Harmony::kSevenths);
  EXPECT_FALSE(playground.GetInstrument(2)->GetDynamics());
  const Ensemble back = EnsembleOf(playground);
  EXPECT_EQ(back.instruments[0].dynamics, true);
  EXPECT_EQ(back.instruments[1].harmony, Harmony::kSevenths);
  EXPECT_EQ(back.instruments[2].dynamics, std::nullopt);
  EXPECT_EQ(FormatEnsemble(back), FormatEnsemble(EnsembleOf(playground)));

  // Turned off again, the same filter parses as it does without the key.
  tnw_I_Filter& again = *playground.GetInstrument(0);
  // Setting the switch has the stored filter parsed again at once. The amount of 20 falls back to
  // 0, while the character 'a' stays in the set, so the characters do not depend on dynamics.
  again.SetDynamics(false);
  EXPECT_EQ(again.GetFilter().GetSet(kPosDyn).GetAmount(), 0);
  EXPECT_EQ(again.GetFilter().GetSet(kPosDyn).GetChars(), std::vector<std::uint8_t>{'a'});
}

// The bad harmony values come with a scale, so that the value itself and not a missing scale is
// the fault told. The last two cases turn that round: the value is good, but the scale is missing
// or the drum kit is on.
TEST(EnsembleTest, RefusesBadDynamicsAndHarmonyNamingTheKeyAndItsValues) {
  const struct {
    const char* name;
    std::string json;
    const char* error;
  } cases[] = {
      {"dynamics a number", Instruments(R"({"dynamics": 1})"),
       "band.json: instrument 0: \"dynamics\" must be true or false"},
      {"dynamics a string", Instruments(R"({}, {"dynamics": "true"})"),
       "band.json: instrument 1: \"dynamics\" must be true or false"},
      {"harmony unknown", Instruments(R"({"scale": "major", "harmony": "x"})"),
       "band.json: instrument 0: \"harmony\" must be \"triads\" or \"sevenths\""},
      {"harmony in another case", Instruments(R"({"scale": "major", "harmony": "Triads"})"),
       "band.json: instrument 0: \"harmony\" must be \"triads\" or \"sevenths\""},
      {"harmony not a string", Instruments(R"({"scale": "major", "harmony": 3})"),
       "band.json: instrument 0: \"harmony\" must be \"triads\" or \"sevenths\""},
      {"harmony without a scale", Instruments(R"({}, {"harmony": "triads"})"),
       "band.json: instrument 1: \"harmony\" (\"triads\" or \"sevenths\") needs a \"scale\""},
      {"harmony with the drum kit",
       Instruments(R"({"scale": "major", "drumKit": true, "harmony": "triads"})"),
       "band.json: instrument 0: \"harmony\" cannot be used with \"drumKit\": true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Ensemble e = ParseEnsemble(c.json, "band.json");
    EXPECT_EQ(e.error, c.error);
    EXPECT_TRUE(e.instruments.empty());
  }
}

}  // namespace
}  // namespace tonwrit
