// The desktop's document: its fields as typed, the change mark, Load and Save through the
// ensemble file, and whether the written file still is what the document would write.
#include "conversion/ensemble_document.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/result.h"
#include "recording_surface.h"
#include "temp_dir.h"

namespace tonwrit {
namespace {

namespace fs = std::filesystem;

// Values are compared in hundredths, so fractions stay whole numbers: "92.5" is 9250 and "92,25"
// is 9225. Both ends of the range are tried from either side: 20 and 300 pass, 19.99 and 300.01 do
// not.
TEST(EnsembleDocumentTest, TakesATempoWithUpToTwoDecimalsAfterAPointOrAComma) {
  struct Case {
    const char* typed;
    std::optional<std::int32_t> hundredths;
  };
  // An empty value means the text is refused. A leading zero is no fault by itself: "020" is 2000,
  // while "019" fails for being under 20. The separator needs digits on both sides, and signs,
  // spaces, exponents and digits outside ASCII are refused rather than skipped.
  const Case cases[] = {
      {"120", 12000}, {"92.5", 9250}, {"92,25", 9225}, {"20", 2000},
      {"300", 30000}, {"020", 2000},  {"019", {}},     {"300.00", 30000},
      {"19.99", {}},  {"300.01", {}}, {"92.", {}},     {".5", {}},
      {"92.505", {}}, {"1000", {}},   {"92 5", {}},    {"+92", {}},
      {"92.5 ", {}},  {"", {}},       {"9e1", {}},     {"\xd9\xa1\xd9\xa2\xd9\xa3", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::optional<Tempo> tempo = ParseTempoField(c.typed);
    // Stops this test on a mismatch, since the comparison below reads c.hundredths without a check
    // of its own.
    ASSERT_EQ(tempo.has_value(), c.hundredths.has_value());
    if (tempo) {
      EXPECT_EQ(tempo->Hundredths(), *c.hundredths);
    }
  }
}

// ApplyFields takes over the whole set of fields or nothing: the valid set applied first must
// outlast the faulty sets that follow.
TEST(EnsembleDocumentTest, AppliesValidFieldsAndLeavesTheSettingsAloneOnAFault) {
  EnsembleDocument document;
  document.SetFields(
      {.tempo = "92,5", .meter = "3/4", .key = "D minor", .markers = true, .tidyNotes = true});
  ASSERT_EQ(document.ApplyFields(), FieldFault::kNone);
  const Playground& playground = document.GetPlayground();
  EXPECT_EQ(playground.GetTempo(), Tempo::FromHundredths(9250));
  EXPECT_EQ(playground.GetMeter(), ParseMeter("3/4"));
  EXPECT_EQ(playground.GetKey(), ParseKey("D minor"));
  EXPECT_TRUE(playground.GetMarkers());
  EXPECT_TRUE(playground.GetTidyNotes());

  // An empty tempo is valid and means none, so the third entry gets as far as its meter. Had the
  // tempo been applied before the meter was checked, 9250 would be gone by then.
  const std::pair<EnsembleFields, FieldFault> faults[] = {
      {{.tempo = "301", .meter = "3/4"}, FieldFault::kTempo},
      {{.tempo = "301", .meter = "3/5"}, FieldFault::kTempo},  // the tempo is told first
      {{.tempo = "", .meter = "3/5"}, FieldFault::kMeter},
  };
  for (const auto& [fields, fault] : faults) {
    SCOPED_TRACE(fields.tempo + " " + fields.meter);
    document.SetFields(fields);
    EXPECT_EQ(document.ApplyFields(), fault);
    EXPECT_EQ(playground.GetTempo(), Tempo::FromHundredths(9250));
    EXPECT_EQ(playground.GetMeter(), ParseMeter("3/4"));
    // The faulty fields leave markers off, so a true value here shows that even the fields without
    // a fault were not applied.
    EXPECT_TRUE(playground.GetMarkers());
  }

  // Blank fields are no fault: they clear what was set before instead of keeping it.
  document.SetFields({});
  ASSERT_EQ(document.ApplyFields(), FieldFault::kNone);
  EXPECT_EQ(playground.GetTempo(), std::nullopt);
  EXPECT_EQ(playground.GetMeter(), std::nullopt);
  EXPECT_EQ(playground.GetKey(), std::nullopt);
  EXPECT_FALSE(playground.GetMarkers());
}

// The mark follows the instruments and the fields as typed; without instruments nothing is
// changed, as there is nothing a file could keep.
TEST(EnsembleDocumentTest, ChangedFollowsTheInstrumentsAndTheFieldsAsTyped) {
  test::TempDir dir;
  EnsembleDocument document;
  EXPECT_FALSE(document.Changed());
  document.SetFields({.tempo = "90"});
  EXPECT_FALSE(document.Changed());  // no instruments
  ASSERT_EQ(document.GetPlayground().AddInstrument(NewInstrument(0)), kOk);
  EXPECT_TRUE(document.Changed());

  ASSERT_EQ(document.ApplyFields(), FieldFault::kNone);
  const std::string band = dir.File("band.json");
  ASSERT_EQ(document.Save(band), kOk);
  EXPECT_EQ(document.GetPath(), band);
  EXPECT_FALSE(document.Changed());

  struct Case {
    const char* name;
    EnsembleFields fields;
  };
  // Apart from the first, each entry keeps the tempo at "90" and changes one other field. Nothing
  // is applied here, which is why a meter such as "x" can count as a change.
  const Case edits[] = {
      {"tempo", {.tempo = "90.0"}},  // the same tempo, typed otherwise
      {"meter", {.tempo = "90", .meter = "x"}},
      {"key", {.tempo = "90", .key = "C major"}},
      {"markers", {.tempo = "90", .markers = true}},
      {"tidy notes", {.tempo = "90", .tidyNotes = true}},
  };
  for (const Case& c : edits) {
    SCOPED_TRACE(c.name);
    document.SetFields(c.fields);
    EXPECT_TRUE(document.Changed());
    // Going back to the saved text clears the mark, so it comes from a comparison with the saved
    // state and not from a flag that an edit sets.
    document.SetFields({.tempo = "90"});
    EXPECT_FALSE(document.Changed());
  }
  document.GetPlayground().GetInstrument(0)->SetInstrumentName("Piano");
  EXPECT_TRUE(document.Changed());
  // Takes the present state as the new point of comparison without writing a file; the path stays.
  document.MarkUnchanged();
  EXPECT_FALSE(document.Changed());
  EXPECT_EQ(document.GetPath(), band);

  // A file that cannot be written keeps the mark and the file.
  document.GetPlayground().GetInstrument(0)->SetInstrumentName("Organ");
  EXPECT_EQ(document.Save(dir.File("missing/band.json")), kNotOpen);
  EXPECT_TRUE(document.Changed());
  EXPECT_EQ(document.GetPath(), band);
}

TEST(EnsembleDocumentTest, LoadsWhatSaveWroteFieldsIncluded) {
  test::TempDir dir;
  EnsembleDocument saved;
  for (int place = 0; place < 2; ++place) {
    ASSERT_EQ(saved.GetPlayground().AddInstrument(NewInstrument(place)), kOk);
  }
  saved.GetPlayground().GetInstrument(1)->SetInstrumentName("Bass");
  const EnsembleFields fields{
      .tempo = "92.5", .meter = "6/8", .key = "F# minor", .markers = true, .tidyNotes = true};
  saved.SetFields(fields);
  ASSERT_EQ(saved.ApplyFields(), FieldFault::kNone);
  const std::string band = dir.File("band.json");
  ASSERT_EQ(saved.Save(band), kOk);

  const Ensemble ensemble = ReadEnsembleFile(band);
  ASSERT_TRUE(ensemble.ok()) << ensemble.error;
  EnsembleDocument loaded;
  // Leftovers that the load has to replace: a stale tempo, a meter that would not parse and one
  // instrument. Were the load to add to them, the count below would be 3 and not 2.
  loaded.SetFields({.tempo = "60", .meter = "not one"});
  ASSERT_EQ(loaded.GetPlayground().AddInstrument(NewInstrument(0)), kOk);
  loaded.Load(ensemble, band, {});
  // The file keeps the tempo as a number, so the fields compare equal because "92.5" was typed
  // with a point; a typed comma could not come back.
  EXPECT_EQ(loaded.GetFields(), fields);
  EXPECT_EQ(loaded.GetPath(), band);
  EXPECT_FALSE(loaded.Changed());
  ASSERT_EQ(loaded.GetPlayground().GetCount(), 2U);
  EXPECT_EQ(loaded.GetPlayground().GetInstrument(1)->GetInstrumentName(), "Bass");
  EXPECT_EQ(FormatEnsemble(EnsembleOf(loaded.GetPlayground())),
            FormatEnsemble(EnsembleOf(saved.GetPlayground())));
}

// The written file stands for the document until the text, the instruments or the fields
// change; its token starts are handed over from the run.
TEST(EnsembleDocumentTest, TheWrittenFileIsCurrentUntilTheTextOrTheEnsembleChanges) {
  test::TempDir dir;
  const std::string text = dir.File("poem.txt");
  test::WriteText(text, "Waves break. Green sea.");
  EnsembleDocument document;
  Playground& playground = document.GetPlayground();
  playground.SetTextPath(text);
  playground.SetRecordTokenStarts(true);
  ASSERT_EQ(playground.AddInstrument(NewInstrument(0)), kOk);
  EXPECT_FALSE(document.Written());
  EXPECT_FALSE(document.WrittenIsCurrent());
  EXPECT_EQ(document.WrittenStarts(), nullptr);

  test::RecordingSurface surface;
  playground.OnGenerate(surface);
  ASSERT_EQ(playground.GetLastOutcome(), RunOutcome::kWritten);
  // Called after a run that ended in kWritten. The text, instruments and fields of this moment are
  // what WrittenIsCurrent compares with from here on.
  document.NoteWritten();
  EXPECT_TRUE(document.Written());
  EXPECT_TRUE(document.WrittenIsCurrent());
  ASSERT_NE(document.WrittenStarts(), nullptr);
  ASSERT_EQ(document.WrittenStarts()->size(), 1U);
  EXPECT_FALSE(document.WrittenStarts()->front().empty());

  document.SetFields({.markers = true});
  EXPECT_FALSE(document.WrittenIsCurrent());
  document.SetFields({});
  EXPECT_TRUE(document.WrittenIsCurrent());

  test::WriteText(text, "Waves break. Green sea!");  // the same size
  // Both texts have 23 bytes, so the size gives nothing away. The time is moved on by hand because
  // two writes in quick succession can get the same time stamp on a coarse clock.
  fs::last_write_time(text, fs::last_write_time(text) + std::chrono::seconds(5));
  EXPECT_FALSE(document.WrittenIsCurrent());
  document.NoteWritten();
  EXPECT_TRUE(document.WrittenIsCurrent());
  // With the text gone the written file no longer counts as current, though Written still tells
  // that one was made.
  fs::remove(text);
  EXPECT_FALSE(document.WrittenIsCurrent());
  EXPECT_TRUE(document.Written());
}

}  // namespace
}  // namespace tonwrit
