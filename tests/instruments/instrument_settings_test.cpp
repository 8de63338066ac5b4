/*
 * Checks the way settings travel between an InstrumentSettings value and an instrument:
 * NewInstrument gives the defaults, ApplySettings puts the given fields on top and reports filter
 * errors to a sink, and SettingsOf reads them back. An absent field does not mean the same
 * everywhere, as some keep the instrument's value while program, pan and scale are cleared. The
 * last tests cover the lookup of General MIDI program, family and drum names.
 */
#include "instruments/instrument_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "instruments/gm_programs.h"
#include "instruments/musical_terms.h"
#include "recording_sink.h"

namespace tonwrit {
namespace {

using ::testing::ElementsAre;

using test::RecordingSink;

// Only the names and the channel depend on the place; the other values are fixed defaults.
TEST(InstrumentSettingsTest, NewInstrumentHasTheDefaultsOfItsPlace) {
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

TEST(InstrumentSettingsTest, ApplySettingsSetsEveryGivenKeyAndKeepsTheRest) {
  RecordingSink sink;
  const auto kept = NewInstrument(5);
  // With no field given, nothing may change and no filter may be compiled.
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
  // Zero is a proper value for channel and velocity and must not be taken for an absent field.
  // Place 5 makes this visible, because its own channel is 5.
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
  // The filter is compiled when it is applied, not merely stored as text: position 0 is already in
  // the play set.
  EXPECT_TRUE(set->GetFilter().GetSet(kPlay).HasPosition(0));
  EXPECT_TRUE(sink.messages.empty());
}

// An error does not throw the filter away. Its text is kept, and items read before the error, here
// the word "ab", stay in force. Each error gives a message of its own.
TEST(InstrumentSettingsTest, EmptyFilterKeepsTheOldOneAndSyntaxErrorsAreReportedEach) {
  RecordingSink sink;
  const auto instrument = NewInstrument(0);
  InstrumentSettings withErrors;
  withErrors.filter = "'ab cd'";  // the word ab, then two quotes without their item
  ApplySettings(*instrument, withErrors, &sink);
  EXPECT_THAT(sink.messages, ElementsAre("Syntax error in Filter", "Syntax error in Filter"));

  InstrumentSettings empty;
  empty.filter = "";
  // The empty filter neither replaces the text nor compiles anything again, so the number of
  // messages remains 2.
  ApplySettings(*instrument, empty, &sink);
  EXPECT_EQ(instrument->GetFilterText(), "'ab cd'");
  EXPECT_TRUE(instrument->GetFilter().GetSet(kPlay).HasWord("ab"));
  EXPECT_EQ(sink.messages.size(), 2u);
}

// Program and pan are optional, and without them the track has no setup bytes at all.
TEST(InstrumentSettingsTest, ProgramAndPanAreSetAsGivenAndLeadTheTrack) {
  const auto instrument = NewInstrument(2);
  EXPECT_EQ(instrument->GetProgram(), std::nullopt);
  EXPECT_EQ(instrument->GetPan(), std::nullopt);
  EXPECT_TRUE(instrument->SetupEventBytes().empty());

  InstrumentSettings settings;
  settings.program = 40;
  settings.pan = 0;
  // No sink is needed here; null is accepted in its place.
  ApplySettings(*instrument, settings, nullptr);
  EXPECT_EQ(instrument->GetProgram(), 40);
  EXPECT_EQ(instrument->GetPan(), 0);
  // On the channel the instrument has when its track is written.
  instrument->SetChannel(11);
  // Each event is a delta time of 0, a status with the channel in its low four bits, and the data.
  // Channel 11 turns 0xC0 into 0xCB for program 40 and 0xB0 into 0xBB for controller 10, the pan.
  // The bytes are built on request, so they follow a channel set after the program.
  EXPECT_EQ(instrument->SetupEventBytes(),
            (std::vector<std::uint8_t>{0x00, 0xCB, 40, 0x00, 0xBB, 10, 0}));

  // Absent means none for these two: a dialog's "(none)" clears what was set.
  ApplySettings(*instrument, InstrumentSettings{}, nullptr);
  EXPECT_EQ(instrument->GetProgram(), std::nullopt);
  EXPECT_EQ(instrument->GetPan(), std::nullopt);

  // Both values end at 127. A refused one leaves the setting as it was, which is why the bytes
  // below hold the pan of 127 and no program event.
  EXPECT_FALSE(instrument->SetProgram(128));
  EXPECT_FALSE(instrument->SetPan(200));
  EXPECT_TRUE(instrument->SetPan(127));
  EXPECT_EQ(instrument->SetupEventBytes(), (std::vector<std::uint8_t>{0x00, 0xBB, 10, 127}));
}

// Reading the settings back must give exactly what was applied, including an empty track name,
// bytes outside ASCII, and a filter with a double quote and a line break.
TEST(InstrumentSettingsTest, SettingsOfMakeTheSameInstrumentAgain) {
  InstrumentSettings settings;
  settings.instrumentName = "Fl\xC3\xB6te";
  settings.trackName = "";
  settings.channel = 9;
  settings.velocity = 127;
  settings.noteLength = 10000;
  settings.wordPlay = kWordPlayDescending;
  settings.notePlayLength = kToNextChar;
  settings.filter = "PLAY 'a\"b'\nON 'x'";
  settings.program = 73;
  settings.pan = 64;
  settings.scale = Scale::kLydian;
  settings.drumKit = true;
  const auto original = NewInstrument(4);
  ApplySettings(*original, settings, nullptr);
  EXPECT_EQ(SettingsOf(*original), settings);

  const auto fresh = NewInstrument(4);
  const InstrumentSettings defaults = SettingsOf(*fresh);
  EXPECT_EQ(defaults.instrumentName, "Instr_4");
  EXPECT_EQ(defaults.channel, 4);
  EXPECT_EQ(defaults.filter, "");
  EXPECT_EQ(defaults.program, std::nullopt);
  EXPECT_EQ(defaults.pan, std::nullopt);
  EXPECT_EQ(defaults.scale, std::nullopt);
  // A drum kit that was never switched on is read back as absent and not as false.
  EXPECT_EQ(defaults.drumKit, std::nullopt);
}

// An absent scale is none, as program and pan; an absent drum kit keeps what the instrument has.
TEST(InstrumentSettingsTest, ScaleIsSetAsGivenAndTheDrumKitKeptWhenAbsent) {
  const auto instrument = NewInstrument(9);
  InstrumentSettings settings;
  settings.scale = Scale::kMinorPentatonic;
  settings.drumKit = true;
  ApplySettings(*instrument, settings, nullptr);
  EXPECT_EQ(instrument->GetScale(), Scale::kMinorPentatonic);
  EXPECT_TRUE(instrument->GetDrumKit());
  // 'a' (25) into C minor pentatonic (24), then an octave up into the kit.
  EXPECT_EQ(instrument->GetNoteTable().NoteForChar('a'), 36);

  // The scale is gone but the drum kit remains, so 'a' is its plain 25 raised by an octave to 37.
  ApplySettings(*instrument, InstrumentSettings{}, nullptr);
  EXPECT_EQ(instrument->GetScale(), std::nullopt);
  EXPECT_TRUE(instrument->GetDrumKit());
  EXPECT_EQ(instrument->GetNoteTable().NoteForChar('a'), 37);
  settings.scale.reset();
  // Only an explicit false switches the kit off; leaving the field empty, as above, would keep it
  // on.
  settings.drumKit = false;
  ApplySettings(*instrument, settings, nullptr);
  EXPECT_FALSE(instrument->GetDrumKit());
  EXPECT_EQ(instrument->GetNoteTable().NoteForChar('a'), 25);
}

// Programs count from 0 to 127 and eight in a row form a family, so Violin, number 40, belongs to
// family 5. Numbers outside the range give an empty name and no error.
TEST(GmProgramsTest, NamesFamiliesAndLookUp) {
  EXPECT_EQ(GmProgramName(0), "Acoustic Grand Piano");
  EXPECT_EQ(GmProgramName(40), "Violin");
  EXPECT_EQ(GmProgramName(127), "Gunshot");
  EXPECT_EQ(GmProgramName(128), "");
  EXPECT_EQ(GmProgramName(-1), "");
  EXPECT_EQ(GmFamilyName(0), "Piano");
  EXPECT_EQ(GmFamilyName(5), "Strings");
  EXPECT_EQ(GmFamilyName(15), "Sound Effects");
  EXPECT_EQ(GmFamilyName(16), "");

  std::set<std::string_view> names;
  for (int program = 0; program < kGmProgramCount; ++program) {
    ASSERT_FALSE(GmProgramName(program).empty()) << program;
    names.insert(GmProgramName(program));
    EXPECT_EQ(FindGmProgram(GmProgramName(program)), program);
  }
  // The names must all differ, or the lookup by name could not return every program's own number.
  EXPECT_EQ(names.size(), 128u);

  // Upper and lower case are treated alike, but the name must be complete: a trailing space or a
  // missing letter finds nothing.
  EXPECT_EQ(FindGmProgram("VIOLIN"), 40);
  EXPECT_EQ(FindGmProgram("lead 8 (BASS + lead)"), 87);
  EXPECT_EQ(FindGmProgram("Violin "), std::nullopt);
  EXPECT_EQ(FindGmProgram("Violi"), std::nullopt);
  EXPECT_EQ(FindGmProgram(""), std::nullopt);
}

// The score and the Notes window name the same drums.
TEST(GmProgramsTest, DrumNamesCoverThePercussionKeys) {
  EXPECT_EQ(GmDrumName(kLowestDrum), "Acoustic Bass Drum");
  EXPECT_EQ(GmDrumName(38), "Acoustic Snare");
  EXPECT_EQ(GmDrumName(kHighestDrum), "Open Triangle");
  EXPECT_EQ(GmDrumName(kLowestDrum - 1), "");
  EXPECT_EQ(GmDrumName(kHighestDrum + 1), "");
}

}  // namespace
}  // namespace tonwrit
