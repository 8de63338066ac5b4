/*
 * Drives tnw_I_Filter from sentence text to a finished MIDI track and compares the decoded events
 * with hand-written lists. The usual path is to configure an instrument, build a Sentence from
 * text, translate it, and decode the event table into DecodedEvent values with absolute times. At
 * the default note length a character takes 100 ticks, and 100 ticks of rest separate the tokens
 * of a sentence. Running time and events pile up in the instrument from sentence to sentence until
 * ResetAfterWrite, so the tests that loop over cases build a new instrument for each one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/allocation_seam.h"
#include "instrument_track.h"
#include "instruments/filter_instrument.h"
#include "midi/note_observer.h"
#include "text/text_reader.h"
#include "track_decoder.h"

namespace tonwrit {
namespace {

using test::DecodedEvent;
using test::NotesOf;
using test::Off;
using test::On;
using test::SentenceOf;
using test::TrackOf;

// "Hi." has two tokens. H is note 61 and i is note 33, so the word fills ticks 0 to 200; after the
// rest, the full stop, note 35, fills 300 to 400. Play length and direction change when and in
// which order the notes sound but not how long the sentence lasts, so all cases end at 400.
TEST(FilterInstrument, HiInBothNotePlayLengthsAndDescending) {
  struct Case {
    const char* name;
    std::int32_t notePlayLength;
    std::int32_t wordPlay;
    // The comparison is ordered, also within one tick: a chord's note-offs come in the order of
    // its note-ons, and between joined notes the note-off comes before the next note-on.
    std::vector<DecodedEvent> expected;
  };
  const std::vector<Case> cases = {
      {"to word end: a chord per word",
       kToWordEnd,
       kWordPlayAscending,
       {On(0, 61), On(0, 33), Off(200, 61), Off(200, 33), On(300, 35), Off(400, 35)}},
      {"to next char: joined notes",
       kToNextChar,
       kWordPlayAscending,
       {On(0, 61), Off(100, 61), On(100, 33), Off(200, 33), On(300, 35), Off(400, 35)}},
      {"descending plays the word reversed",
       kToNextChar,
       kWordPlayDescending,
       {On(0, 33), Off(100, 33), On(100, 61), Off(200, 61), On(300, 35), Off(400, 35)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tnw_I_Filter instrument(0);
    instrument.SetNotePlayLength(c.notePlayLength);
    instrument.SetWordPlay(c.wordPlay);
    const Sentence hi = SentenceOf("Hi.");
    ASSERT_EQ(instrument.TranslateSentence(&hi), kOk);
    EXPECT_EQ(NotesOf(instrument), c.expected);
    EXPECT_EQ(instrument.GetRunningTime(), 400u);
  }
}

// Builds the event expected for a lyric: 0xFF is the MIDI status byte of a meta event, and the
// first data byte holds its type.
DecodedEvent Lyric(std::uint32_t time, std::string text) {
  return {time, 0xFF, kLyricType, 0, std::move(text)};
}

// The timed events of the instrument's track: notes and lyrics.
std::vector<DecodedEvent> TimedEventsOf(tnw_I_Filter& instrument) {
  // This vector is a decoded copy, so the erase below leaves the instrument's own table as it was.
  std::vector<DecodedEvent> events = TrackOf(*instrument.GetEventTable());
  // A track starts with both name events even before any sentence is translated, so there are
  // always two elements to erase; with fewer, the range would run past the end.
  events.erase(events.begin(), events.begin() + 2);  // the two name events
  return events;
}

// The words of "Hi ok." start at 0 and 300, the full stop at 600. A lyric stands before the
// note-ons of its tick and keeps its spelling when the notes run backwards. The full stop gets
// none, hence the count of 2. When only 'Hi' may play, "ok" still has its lyric at 300, and each
// silent token leaves just a note-off of 33, the last note struck, at its end: 500 and 700.
TEST(FilterInstrument, LyricsLeadTheirWordsAsWrittenAndSilencedWordsKeepTheirs) {
  struct Case {
    const char* name;
    std::int32_t notePlayLength;
    std::int32_t wordPlay;
    const char* filter;
    std::vector<DecodedEvent> expected;
  };
  const std::vector<Case> cases = {
      {"to word end",
       kToWordEnd,
       kWordPlayAscending,
       "",
       {Lyric(0, "Hi"), On(0, 61), On(0, 33), Off(200, 61), Off(200, 33), Lyric(300, "ok"),
        On(300, 39), On(300, 35), Off(500, 39), Off(500, 35), On(600, 35), Off(700, 35)}},
      {"to next char, descending",
       kToNextChar,
       kWordPlayDescending,
       "",
       {Lyric(0, "Hi"), On(0, 33), Off(100, 33), On(100, 61), Off(200, 61), Lyric(300, "ok"),
        On(300, 35), Off(400, 35), On(400, 39), Off(500, 39), On(600, 35), Off(700, 35)}},
      {"a silenced word",
       kToNextChar,
       kWordPlayAscending,
       "PLAY 'Hi'",
       {Lyric(0, "Hi"), On(0, 61), Off(100, 61), On(100, 33), Off(200, 33), Lyric(300, "ok"),
        Off(500, 33), Off(700, 33)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tnw_I_Filter instrument(0);
    instrument.SetNotePlayLength(c.notePlayLength);
    instrument.SetWordPlay(c.wordPlay);
    instrument.SetFilterText(c.filter, 0);
    instrument.SetLyrics(true);
    const Sentence sentence = SentenceOf("Hi ok.");
    ASSERT_EQ(instrument.TranslateSentence(&sentence), kOk);
    EXPECT_EQ(TimedEventsOf(instrument), c.expected);
    EXPECT_EQ(instrument.GetLyricCount(), 2);
    // The reset also sets the lyric count back to 0, so a second track counts from the start.
    EXPECT_EQ(instrument.ResetAfterWrite(), kOk);
    EXPECT_EQ(instrument.GetLyricCount(), 0);
  }
}

// A sentence without tokens succeeds and takes no time, while a null pointer is a failure. The
// event count is 0 although a new instrument's track already decodes to two name events, so the
// count leaves those out.
TEST(FilterInstrument, EmptySentenceAddsNothing) {
  tnw_I_Filter instrument(0);
  Sentence empty;
  EXPECT_EQ(instrument.TranslateSentence(&empty), kOk);
  EXPECT_EQ(instrument.GetEventTable()->GetEventCount(), 0);
  EXPECT_EQ(instrument.GetRunningTime(), 0u);
  EXPECT_EQ(instrument.TranslateSentence(nullptr), kFailed);
}

TEST(FilterInstrument, SilentTokenTakesItsStepsAndEndsTheLastNote) {
  // Only the word "Hi" passes; "xyz" and "." are silent but each ends with a note-off of the
  // most recent note, because a note was started earlier in the sentence.
  tnw_I_Filter instrument(0);
  instrument.SetFilterText("PLAY 'Hi'", 0);
  const Sentence s = SentenceOf("Hi xyz.");
  ASSERT_EQ(instrument.TranslateSentence(&s), kOk);
  // "xyz" fills 300 to 600 and the full stop 700 to 800. Both note-offs name 33, the i of "Hi",
  // although that note has already ended at 200.
  EXPECT_EQ(NotesOf(instrument),
            (std::vector<DecodedEvent>{On(0, 61), On(0, 33), Off(200, 61), Off(200, 33),
                                       Off(600, 33), Off(800, 33)}));
  EXPECT_EQ(instrument.GetRunningTime(), 800u);
}

TEST(FilterInstrument, StepChangesLastOnlyForTheSentence) {
  // Every "a" shortens the following steps by 20; the next sentence starts at 100 again.
  tnw_I_Filter instrument(0);
  instrument.SetNotePlayLength(kToNextChar);
  instrument.SetFilterText("POSSPEED 20 'a'", 0);
  const Sentence first = SentenceOf("aab.");
  ASSERT_EQ(instrument.TranslateSentence(&first), kOk);
  // a at 0 (step 80), a at 80 (step 60), b at 140, ends 200; rest 100; "." 300..360.
  EXPECT_EQ(instrument.GetRunningTime(), 360u);
  const Sentence second = SentenceOf("b.");
  ASSERT_EQ(instrument.TranslateSentence(&second), kOk);
  // "b" takes 100, the rest 100 and the full stop 100, which makes 300. If the step of 60 had
  // carried over, the sentence would have added only 60 + 100 + 60 = 220.
  EXPECT_EQ(instrument.GetRunningTime(), 360u + 300u);
}

TEST(FilterInstrument, FreshInstrumentNamesAndRenaming) {
  tnw_I_Filter instrument(3);
  EXPECT_EQ(instrument.GetInstrumentName(), "Instr_3");
  EXPECT_EQ(instrument.GetTrackName(), "Track_3");
  EXPECT_EQ(instrument.GetChannel(), 3);
  EXPECT_EQ(instrument.GetVelocity(), 96);
  EXPECT_EQ(instrument.GetNoteLength(), 100);
  EXPECT_EQ(instrument.GetWordPlay(), kWordPlayAscending);
  EXPECT_EQ(instrument.GetNotePlayLength(), kToWordEnd);
  EXPECT_EQ(instrument.GetFilterText(), "");

  auto header = TrackOf(*instrument.GetEventTable());
  ASSERT_EQ(header.size(), 2u);
  // In MIDI, meta type 4 is an instrument name and type 3 a track name. The instrument name comes
  // first, and the checks by index rely on that order.
  EXPECT_EQ(header[0].data1, 4);
  EXPECT_EQ(header[0].text, "Instr_3");
  EXPECT_EQ(header[1].data1, 3);
  EXPECT_EQ(header[1].text, "Track_3");

  instrument.SetInstrumentName("Bass");
  // Neither this null nor the 100-byte name after it reaches the track-name event, which still
  // reads Track_3 below. The getter does return the long name, so getter and event can differ; the
  // short name "Bass" reaches both.
  instrument.SetTrackName(nullptr);
  const std::string tooLong(100, 'x');
  instrument.SetTrackName(tooLong.c_str());
  EXPECT_EQ(instrument.GetInstrumentName(), "Bass");
  EXPECT_EQ(instrument.GetTrackName(), tooLong);
  // Decoded anew, because the earlier header is a copy that does not follow a rename.
  header = TrackOf(*instrument.GetEventTable());
  EXPECT_EQ(header[0].text, "Bass");
  EXPECT_EQ(header[1].text, "Track_3") << "a name of 100 bytes keeps the old track-name event";
}

TEST(FilterInstrument, ChannelIsKeptInRange) {
  tnw_I_Filter instrument(0);
  for (const std::int16_t bad : {0, -1, 16, 300}) {
    // Starting from 15 makes the change to 0 visible; from a channel already at 0, an ignored call
    // would look the same. SetChannel returns its argument as given, so 300 comes back as 300
    // while the stored channel becomes 0.
    instrument.SetChannel(15);
    EXPECT_EQ(instrument.SetChannel(bad), bad);
    EXPECT_EQ(instrument.GetChannel(), 0) << bad;
  }
  instrument.SetChannel(15);
  EXPECT_EQ(instrument.GetChannel(), 15);

  // An index past the last channel falls back to 0 for the name as well as for the channel, so the
  // instrument is called Instr_0 and not Instr_20.
  tnw_I_Filter beyondTheList(20);
  EXPECT_EQ(beyondTheList.GetChannel(), 0);
  EXPECT_EQ(beyondTheList.GetInstrumentName(), "Instr_0");
}

// A track whose end cannot be added is no track to write.
TEST(FilterInstrument, EndOfTrackWithoutMemoryGivesNoTable) {
  tnw_I_Filter instrument(0);
  // Allocations fail only around FinishTrack. The seam is switched back before the first
  // expectation, since the test framework and the calls below may need memory themselves.
  AllocationSeam::FailAfter(0);
  EventTable* table = instrument.FinishTrack();
  AllocationSeam::FailAfter(-1);
  EXPECT_EQ(table, nullptr);
  EXPECT_TRUE(instrument.GetEventTable()->OutOfMemory());
  // The out-of-memory state lasts until the reset; after it, the same instrument can finish a
  // track again and hands out its own table.
  EXPECT_EQ(instrument.ResetAfterWrite(), kOk);
  EXPECT_EQ(instrument.FinishTrack(), instrument.GetEventTable());
}

TEST(FilterInstrument, SecondConversionAfterResetGivesTheSameTrack) {
  tnw_I_Filter instrument(2);
  instrument.SetFilterText("PLAY 0 'e' NEGSPEED 10 'o'", 0);
  // Makes one whole track: two sentences, the end of track, decoding, then the reset. Decoding has
  // to come before the reset, which empties the table. The filter is set only once, outside, so
  // the second run also depends on the reset keeping the settings.
  auto convert = [&] {
    for (const char* text : {"Hello world.", "One more sentence!"}) {
      const Sentence s = SentenceOf(text);
      EXPECT_EQ(instrument.TranslateSentence(&s), kOk);
    }
    EventTable* table = instrument.FinishTrack();
    EXPECT_EQ(table, instrument.GetEventTable());
    auto track = TrackOf(*table);
    EXPECT_EQ(instrument.ResetAfterWrite(), kOk);
    return track;
  };
  const auto first = convert();
  EXPECT_EQ(instrument.GetRunningTime(), 0u);
  EXPECT_EQ(instrument.GetEventTable()->GetEventCount(), 0);
  const auto second = convert();
  EXPECT_EQ(first, second);
  ASSERT_FALSE(first.empty());
  // The last event is the MIDI end-of-track meta event, 0xFF with type 0x2F, added by FinishTrack.
  EXPECT_EQ(first.back().status, 0xFF);
  EXPECT_EQ(first.back().data1, 0x2F);
}

// Handed on in parts of any size, a sentence gives the events it gives whole, also when the
// state carried from part to part (the step, the last note, whether any note sounded) matters.
TEST(FilterInstrument, ASentenceInPartsGivesTheEventsOfTheWholeSentence) {
  const struct {
    const char* name;
    std::int32_t notePlayLength;
    std::int32_t wordPlay;
    const char* filter;
    bool lyrics = false;
  } cases[] = {
      {"to word end", kToWordEnd, kWordPlayAscending, ""},
      {"to next char, descending", kToNextChar, kWordPlayDescending, ""},
      {"step changes carried over", kToNextChar, kWordPlayAscending,
       "PLAY 0 1 'e' POSSPEED 30 'a' NEGSPEED 20 ','"},
      {"switched off and on", kToWordEnd, kWordPlayAscending, "PLAY 0 OFF 'the' ON 'river'"},
      {"with lyrics", kToNextChar, kWordPlayAscending, "PLAY 0 OFF 'the' ON 'river'", true},
  };
  const Sentence sentence = SentenceOf(
      "The river ran slowly, and the morning light was quiet across the garden; the river "
      "turned, a heron rose, the water went on and on.");
  const std::uint32_t count = sentence.GetTokenCount();
  ASSERT_GT(count, 20u);
  for (const auto& c : cases) {
    // Size 1 cuts between all tokens, and count - 1 leaves a last part of a single token.
    for (const std::uint32_t partSize : {1u, 2u, 7u, count - 1}) {
      SCOPED_TRACE(std::string(c.name) + ", parts of " + std::to_string(partSize));
      tnw_I_Filter whole(4);
      tnw_I_Filter inParts(4);
      // Both instruments get the same number and settings, so a difference in the events can only
      // come from the cutting.
      for (tnw_I_Filter* instrument : {&whole, &inParts}) {
        instrument->SetNotePlayLength(c.notePlayLength);
        instrument->SetWordPlay(c.wordPlay);
        instrument->SetFilterText(c.filter, 0);
        instrument->SetLyrics(c.lyrics);
      }
      // Two sentences each, so that the second starts from what the first left.
      for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(whole.TranslateSentence(&sentence), kOk);
        // Called once per sentence and not once per part: the parts share the state that a new
        // sentence starts afresh.
        inParts.StartSentence();
        // Token positions start at 1 and both ends of a part are included. With size 7 the parts
        // are 1 to 7, 8 to 14 and so on; the minimum cuts the last one off at the final token.
        for (std::uint32_t first = 1; first <= count; first += partSize) {
          ASSERT_EQ(inParts.TranslatePart(&sentence, first, std::min(count, first + partSize - 1)),
                    1);
        }
      }
      EXPECT_EQ(inParts.GetRunningTime(), whole.GetRunningTime());
      EXPECT_EQ(TimedEventsOf(inParts), TimedEventsOf(whole));
    }
  }
}

TEST(FilterInstrument, TimeThatWouldPassTheLastTickStopsTheSentence) {
  tnw_I_Filter instrument(0);
  // One character now takes two thousand million ticks, so two one-letter sentences end at
  // 4,000,000,000. A third would end at 6,000,000,000, past the largest 32-bit tick,
  // 4,294,967,295.
  instrument.SetNoteLength(2'000'000'000);
  const Sentence word = SentenceOf("a");
  ASSERT_EQ(instrument.TranslateSentence(&word), kOk);
  ASSERT_EQ(instrument.TranslateSentence(&word), kOk);  // ends at 4e9, below 2^32
  const std::uint32_t before = instrument.GetRunningTime();
  EXPECT_EQ(before, 4'000'000'000u);
  // The refused sentence must leave the running time alone, and the loop below checks that it left
  // no event at a wrapped or later time either.
  EXPECT_EQ(instrument.TranslateSentence(&word), kFailed);
  EXPECT_EQ(instrument.GetRunningTime(), before);
  for (const auto& e : NotesOf(instrument))
    EXPECT_LE(e.time, 4'000'000'000u);
}

// Notes move into the scale on the run's tonic, then into the drum kit; with neither, the
// table is the plain one again.
TEST(FilterInstrument, ScaleAndDrumKitMoveEveryNoteItPlays) {
  struct Case {
    const char* name;
    std::optional<Scale> scale;
    std::int32_t tonic;
    bool drumKit;
    char c;
    std::int32_t note;
  };
  // The plain note of 'a' is 25, a C#. D dorian has no C#, so it drops to 24, and the kit then
  // lifts that by an octave to 36. 'd' is 28, an E, which C major keeps but F# major lowers to D#,
  // 27.
  const Case cases[] = {
      {"plain", std::nullopt, 0, false, 'a', 25},
      {"D dorian takes C# down to C", Scale::kDorian, 2, false, 'a', 24},
      {"F is in D dorian", Scale::kDorian, 2, false, 'e', 29},
      {"E in C major", Scale::kMajor, 0, false, 'd', 28},
      {"the tonic moves the scale: E in F# major", Scale::kMajor, 6, false, 'd', 27},
      {"drums an octave up", std::nullopt, 0, true, 'a', 37},
      {"scale first, then drums", Scale::kDorian, 2, true, 'a', 36},
      {"a high note down into the kit", std::nullopt, 0, true, '~', 71},
  };
  const NoteTable plain;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tnw_I_Filter instrument(0);
    instrument.SetScale(c.scale);
    instrument.SetDrumKit(c.drumKit);
    // The tonic is set last, so the note table has to follow a tonic that changes after the scale
    // was chosen.
    instrument.SetTonic(c.tonic);
    EXPECT_EQ(instrument.GetNoteTable().NoteForChar(static_cast<std::uint8_t>(c.c)), c.note);
    const Sentence word = SentenceOf(std::string(1, c.c));
    ASSERT_EQ(instrument.TranslateSentence(&word), kOk);
    EXPECT_EQ(NotesOf(instrument).front(), On(0, c.note));

    // The tonic stays as the case set it. With no scale it must move nothing, so all 256 byte
    // values have to map as in a plain table.
    instrument.SetScale(std::nullopt);
    instrument.SetDrumKit(false);
    for (int code = 0; code < 256; ++code) {
      const auto byte = static_cast<std::uint8_t>(code);
      ASSERT_EQ(instrument.GetNoteTable().NoteForChar(byte), plain.NoteForChar(byte)) << code;
    }
  }
}

// Tidy notes: no note-off for a pitch that is not sounding, no second strike of one that is.
TEST(FilterInstrument, TidyNotesEndOnlySoundingPitchesAndStrikeEachOnce) {
  struct Case {
    const char* name;
    const char* text;
    std::int32_t notePlayLength;
    const char* filter;
    std::optional<Scale> scale;
    std::vector<DecodedEvent> untidy;
    std::vector<DecodedEvent> tidy;
  };
  // Each case lists the same sentence untidied and tidied. In "noon", n is 38 and o is 39, so the
  // chord strikes both twice; tidied, each has one note-on and one note-off. In "bc", the scale
  // lowers c from 27 to 26, the note of b, so the doubling shows only after the scale is applied.
  // In "aa", the note-off at 100 comes before the note-on of the same tick, so the pitch is free
  // again and nothing is dropped.
  const std::vector<Case> cases = {
      {"silent words end no note again",
       "Hi xyz.",
       kToWordEnd,
       "PLAY 'Hi'",
       std::nullopt,
       {On(0, 61), On(0, 33), Off(200, 61), Off(200, 33), Off(600, 33), Off(800, 33)},
       {On(0, 61), On(0, 33), Off(200, 61), Off(200, 33)}},
      {"to next char, silent words",
       "Hi xyz ok.",
       kToNextChar,
       "PLAY 'Hi' 'ok'",
       std::nullopt,
       {On(0, 61), Off(100, 61), On(100, 33), Off(200, 33), Off(600, 33), On(700, 39), Off(800, 39),
        On(800, 35), Off(900, 35), Off(1100, 35)},
       {On(0, 61), Off(100, 61), On(100, 33), Off(200, 33), On(700, 39), Off(800, 39), On(800, 35),
        Off(900, 35)}},
      {"a chord strikes each pitch once",
       "noon",
       kToWordEnd,
       "",
       std::nullopt,
       {On(0, 38), On(0, 39), On(0, 39), On(0, 38), Off(400, 38), Off(400, 39), Off(400, 39),
        Off(400, 38)},
       {On(0, 38), On(0, 39), Off(400, 38), Off(400, 39)}},
      {"a pitch struck again after its note-off sounds again",
       "aa",
       kToNextChar,
       "",
       std::nullopt,
       {On(0, 25), Off(100, 25), On(100, 25), Off(200, 25)},
       {On(0, 25), Off(100, 25), On(100, 25), Off(200, 25)}},
      {"a scale that joins two pitches in a chord",
       "bc",
       kToWordEnd,
       "",
       Scale::kMajor,
       {On(0, 26), On(0, 26), Off(200, 26), Off(200, 26)},
       {On(0, 26), Off(200, 26)}},
  };
  for (const Case& c : cases) {
    for (const bool tidy : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (tidy ? ", tidy" : ", as they come"));
      tnw_I_Filter instrument(0);
      instrument.SetNotePlayLength(c.notePlayLength);
      instrument.SetFilterText(c.filter, 0);
      // The tonic is never set here, so a scale stands on the default tonic, C.
      instrument.SetScale(c.scale);
      instrument.SetTidyNotes(tidy);
      const Sentence sentence = SentenceOf(c.text);
      ASSERT_EQ(instrument.TranslateSentence(&sentence), kOk);
      EXPECT_EQ(NotesOf(instrument), tidy ? c.tidy : c.untidy);
    }
  }
}

// A second reader of the notes sees the tidy notes the track gets, whether the chord goes in one
// go or note by note.
TEST(FilterInstrument, AnObserverSeesTheTidyNotesOfTheTrack) {
  // Records what the observer is told in the same DecodedEvent form as the decoded track, so the
  // two lists compare directly.
  struct Seen : NoteObserver {
    std::vector<DecodedEvent> notes;
    void Note(bool on, std::uint8_t note, AbsoluteTicks time) override {
      notes.push_back(on ? On(time, note) : Off(time, note));
    }
    void Word(std::string_view, AbsoluteTicks) override {}
  };
  for (const char* text : {"noon deed, Hi xyz.", "all as one word from start to finish."}) {
    SCOPED_TRACE(text);
    tnw_I_Filter instrument(0);
    // The filter leaves some words silent and lets "noon" play with its doubled pitches, so there
    // are surplus note-offs and second strikes to tidy away.
    instrument.SetFilterText("PLAY 'noon' 'Hi' 'all' 'word'", 0);
    instrument.SetTidyNotes(true);
    const Sentence sentence = SentenceOf(text);
    Seen seen;
    {
      EventTable::NoteAppender appender(*instrument.GetEventTable());
      // The wrapper stands between the instrument and the track. Tidying has to happen before
      // notes reach it, or the observer would see events that the track does not hold.
      Observed<EventTable::NoteAppender> notes(appender, seen);
      instrument.StartSentence();
      ASSERT_EQ(instrument.TranslatePart(notes, sentence, 1, sentence.GetTokenCount(), true), kOk);
    }
    EXPECT_EQ(seen.notes, NotesOf(instrument));
  }
}

TEST(FilterInstrument, TracksPlayAlikeOnlyWithTheSameNotes) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, because the lambdas below capture nothing.
    void (*change)(tnw_I_Filter&);
    bool alike;
  };
  const Case cases[] = {
      {"channel and velocity", [](tnw_I_Filter& i) { i.SetVelocity(20), i.SetChannel(5); }, true},
      {"a scale", [](tnw_I_Filter& i) { i.SetScale(Scale::kBlues); }, false},
      {"the tonic", [](tnw_I_Filter& i) { i.SetTonic(3); }, false},
      {"the drum kit", [](tnw_I_Filter& i) { i.SetDrumKit(true); }, false},
      {"tidy notes", [](tnw_I_Filter& i) { i.SetTidyNotes(true); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tnw_I_Filter leader(0);
    tnw_I_Filter other(1);
    // The two already differ in number, and so in channel and names, yet count as alike: only what
    // changes the notes matters.
    EXPECT_TRUE(other.PlaysAlike(leader));
    c.change(other);
    EXPECT_EQ(other.PlaysAlike(leader), c.alike);
    // Asked from both sides, since the answer must not depend on which track leads.
    EXPECT_EQ(leader.PlaysAlike(other), c.alike);
  }
}

}  // namespace
}  // namespace tonwrit
