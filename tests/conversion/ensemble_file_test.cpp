#include "conversion/ensemble_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_files.h"

namespace tonwrit {
namespace {

using ::testing::ElementsAre;

std::string Instruments(const std::string& objects) {
  return "{\"instruments\": [" + objects + "]}";
}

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
  lowerEdges.noteLength = 12;

  InstrumentSettings longName;
  longName.instrumentName = std::string(99, 'n');
  longName.trackName = "";

  InstrumentSettings utf8;
  utf8.filter = "PLAY '\xC3\xA9t\xC3\xA9'";
  utf8.trackName = "\xC3\xA9";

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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Ensemble ensemble = ParseEnsemble(c.json, "band.json");
    EXPECT_EQ(ensemble.error, "");
    EXPECT_EQ(ensemble.instruments, c.expected);
  }
}

TEST(EnsembleTest, RefusesWithOneLineNamingFileInstrumentAndKey) {
  struct Case {
    const char* name;
    std::string json;
    std::string error;
  };
  const std::string name100(100, 'n');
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
       "band.json: unknown key \"bpm\" (the top level has only \"instruments\" and \"tempo\")"},
      {"instruments not an array", R"({"instruments": {}})",
       "band.json: \"instruments\" must be an array"},
      {"17 instruments", Instruments(Repeat("{}", 17)),
       "band.json: \"instruments\" holds 17 instruments; at most 16 are allowed"},
      {"a duplicate top-level key", R"({"instruments": [], "instruments": []})",
       "band.json: duplicate key \"instruments\""},
      // One instrument.
      {"an instrument not an object", Instruments("{}, 5"),
       "band.json: instrument 1: must be an object"},
      {"an unknown key", Instruments(R"({}, {}, {"volume": 3})"),
       "band.json: instrument 2: unknown key \"volume\""},
      {"an unknown key with control bytes", Instruments(R"({"a\u001b[2Jb\n": 3})"),
       "band.json: instrument 0: unknown key \"a\\x1b[2Jb\\n\""},
      {"a duplicate key", Instruments(R"({}, {"velocity": 1, "velocity": 2})"),
       "band.json: instrument 1: duplicate key \"velocity\""},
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Ensemble ensemble = ParseEnsemble(c.json, "band.json");
    EXPECT_EQ(ensemble.error, c.error);
    EXPECT_TRUE(ensemble.instruments.empty());
  }
}

TEST(EnsembleTest, EscapesTheFileNameInMessages) {
  const Ensemble ensemble = ParseEnsemble("[]", "odd\x1b]0;x\x07name.json");
  EXPECT_EQ(ensemble.error,
            "odd\\x1b]0;x\\x07name.json: the top level must be an object with the key "
            "\"instruments\"");
}

TEST(EnsembleTest, ReadsFilesAndReportsWhyOneCannotBeRead) {
  test::CliTempDir dir;
  const std::string good = dir.File("band.json");
  test::WriteText(good, Instruments(R"({"velocity": 64})"));
  const std::string large = dir.File("large.json");
  test::WriteText(large, std::string(kMaxEnsembleBytes + 1, ' '));

  const Ensemble read = ReadEnsembleFile(good);
  EXPECT_EQ(read.error, "");
  ASSERT_EQ(read.instruments.size(), 1u);
  EXPECT_EQ(read.instruments[0].velocity, 64);

  EXPECT_EQ(ReadEnsembleFile(dir.File("none.json")).error,
            dir.File("none.json") + ": cannot read the ensemble file: No such file or directory");
  EXPECT_EQ(ReadEnsembleFile(dir.Path().string()).error,
            dir.Path().string() + ": cannot read the ensemble file: Is a directory");
  EXPECT_EQ(ReadEnsembleFile(large).error,
            large + ": the ensemble file is larger than 1048576 bytes");
}

// Records what an instrument reports.
class RecordingSink : public MessageSink {
 public:
  void ShowMessage(std::string_view text) override { messages.emplace_back(text); }
  std::vector<std::string> messages;
};

TEST(EnsembleTest, NewInstrumentHasTheDefaultsOfItsPlace) {
  const auto instrument = NewInstrument(3);
  EXPECT_EQ(instrument->GetInstrumentName(), "Instr_3");
  EXPECT_EQ(instrument->GetTrackName(), "Track_3");
  EXPECT_EQ(instrument->GetChannel(), 3);
  EXPECT_EQ(instrument->GetVelocity(), 96);
  EXPECT_EQ(instrument->GetNoteLength(), 100);
  EXPECT_EQ(instrument->GetWordPlay(), kWordPlayAscending);
  EXPECT_EQ(instrument->GetNotePlayLength(), kToWordEnd);
  EXPECT_EQ(instrument->GetFilterText(), "");
}

TEST(EnsembleTest, ApplySettingsSetsEveryGivenKeyAndKeepsTheRest) {
  RecordingSink sink;
  const auto kept = NewInstrument(5);
  ApplySettings(*kept, InstrumentSettings{}, &sink);
  EXPECT_EQ(kept->GetInstrumentName(), "Instr_5");
  EXPECT_EQ(kept->GetTrackName(), "Track_5");
  EXPECT_EQ(kept->GetChannel(), 5);
  EXPECT_EQ(kept->GetVelocity(), 96);
  EXPECT_EQ(kept->GetNoteLength(), 100);
  EXPECT_FALSE(kept->GetFilter().IsCompiled());

  InstrumentSettings settings;
  settings.instrumentName = "Bass";
  settings.trackName = "Low";
  settings.channel = 0;
  settings.velocity = 0;
  settings.noteLength = 12;
  settings.wordPlay = kWordPlayDescending;
  settings.notePlayLength = kToNextChar;
  settings.filter = "PLAY 0";
  const auto set = NewInstrument(5);
  ApplySettings(*set, settings, &sink);
  EXPECT_EQ(set->GetInstrumentName(), "Bass");
  EXPECT_EQ(set->GetTrackName(), "Low");
  EXPECT_EQ(set->GetChannel(), 0);
  EXPECT_EQ(set->GetVelocity(), 0);
  EXPECT_EQ(set->GetNoteLength(), 12);
  EXPECT_EQ(set->GetWordPlay(), kWordPlayDescending);
  EXPECT_EQ(set->GetNotePlayLength(), kToNextChar);
  EXPECT_EQ(set->GetFilterText(), "PLAY 0");
  EXPECT_TRUE(set->GetFilter().GetSet(kPlay).HasPosition(0));
  EXPECT_TRUE(sink.messages.empty());
}

TEST(EnsembleTest, EmptyFilterKeepsTheOldOneAndSyntaxErrorsAreReportedEach) {
  RecordingSink sink;
  const auto instrument = NewInstrument(0);
  InstrumentSettings withErrors;
  withErrors.filter = "'ab cd'";  // the word ab, then two quotes without their item
  ApplySettings(*instrument, withErrors, &sink);
  EXPECT_THAT(sink.messages, ElementsAre("Syntax error in Filter", "Syntax error in Filter"));

  InstrumentSettings empty;
  empty.filter = "";
  ApplySettings(*instrument, empty, &sink);
  EXPECT_EQ(instrument->GetFilterText(), "'ab cd'");
  EXPECT_TRUE(instrument->GetFilter().GetSet(kPlay).HasWord("ab"));
  EXPECT_EQ(sink.messages.size(), 2u);
}

}  // namespace
}  // namespace tonwrit
