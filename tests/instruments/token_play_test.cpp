#include "instruments/token_play.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "instruments/instrument_settings.h"
#include "midi/midi_file_image.h"
#include "temp_dir.h"
#include "text/text_reader.h"
#include "track_decoder.h"

namespace tonwrit {
namespace {

struct NoteOn {
  std::int64_t time = 0;
  std::int32_t note = 0;
  bool operator==(const NoteOn&) const = default;
};

std::ostream& operator<<(std::ostream& out, const NoteOn& on) {
  return out << on.note << "@" << on.time;
}

// The instruments whose rule has the most to get wrong: step items before and after a played
// character, descending play (positions and step items count from the word's end), ON/OFF
// words and characters, and both note play lengths (chords start at the word's start).
struct Case {
  const char* name;
  InstrumentSettings settings;
};

std::vector<Case> Cases() {
  auto settings = [](std::string filter, std::int32_t wordPlay, std::int32_t playLength) {
    InstrumentSettings s;
    s.filter = std::move(filter);
    s.wordPlay = wordPlay;
    s.notePlayLength = playLength;
    s.noteLength = 60;
    return s;
  };
  return {
      {"every character", settings("", kWordPlayAscending, kToNextChar)},
      {"step items", settings("PLAY 0 2 'e' POSSPEED 25 'h' 'l' NEGSPEED 40 'o' 'w'",
                              kWordPlayAscending, kToNextChar)},
      {"step items descending", settings("PLAY 0 'e' POSSPEED 25 'h' 'l' NEGSPEED 40 'o'",
                                         kWordPlayDescending, kToNextChar)},
      {"chords descending", settings("PLAY 1 'w' NEGSPEED 15 0", kWordPlayDescending, kToWordEnd)},
      {"on and off", settings("PLAY 'e' 'o' ON 'again' OFF 'quiet' POSSPEED 31 'a'",
                              kWordPlayAscending, kToNextChar)},
      {"on and off descending chords",
       settings("PLAY 0 ON 'niaga' OFF 'teiuq' NEGSPEED 7 'e'", kWordPlayDescending, kToWordEnd)},
  };
}

constexpr char kText[] =
    "Hello, wide world. quiet now, nothing plays! again: hello world? Wow, lower... "
    "Eeeee ooo hhh lll www.";

// The note-ons the instrument's translation writes, sentence by sentence.
std::vector<NoteOn> Translated(tnw_I_Filter& instrument, const std::string& path) {
  TextReader reader;
  EXPECT_EQ(reader.Open(path), kOk);
  Sentence sentence;
  while (reader.ReadSentence(&sentence, true) == kOk) {
    EXPECT_EQ(instrument.TranslateSentence(&sentence), kOk);
    sentence.Clear();
  }
  EventTable* table = instrument.FinishTrack();
  EXPECT_NE(table, nullptr);
  MidiFileImage image;
  EXPECT_EQ(table->BeginTrack(&image), kOk);
  EXPECT_TRUE(table->WriteRemainingSlots(&image).has_value());
  const std::vector<std::uint8_t> bytes = image.ToBytes();
  const test::DecodedTrack track = test::DecodeTrackBody(std::span(bytes).subspan(8));
  EXPECT_EQ(track.error, "");
  std::vector<NoteOn> ons;
  for (const test::DecodedEvent& e : track.events) {
    if ((e.status & 0xF0) == 0x90)
      ons.push_back({e.time, e.data1});
  }
  return ons;
}

// The walk's characters that play, at the time their note starts; and where it ends.
std::vector<NoteOn> Walked(const tnw_I_Filter& instrument, const std::string& path,
                           std::int64_t& end) {
  PlayWalk walk(instrument);
  TextReader reader;
  EXPECT_EQ(reader.Open(path), kOk);
  Sentence sentence;
  std::vector<NoteOn> ons;
  const bool chords = instrument.GetNotePlayLength() == kToWordEnd;
  while (reader.ReadSentence(&sentence, true) == kOk) {
    walk.StartSentence();
    std::uint32_t left = sentence.GetTokenCount();
    for (const Token& token : sentence.Tokens()) {
      const std::int64_t start = walk.Time();
      EXPECT_TRUE(walk.Token(token.Text(), --left == 0, [&](const CharacterPlay& c) {
        if (c.plays)
          ons.push_back({chords ? start : c.time, c.note});
        return true;
      }));
    }
    sentence.Clear();
  }
  end = walk.Time();
  return ons;
}

// The walk reports the notes and times the translation writes, for every kind of filter.
TEST(PlayWalk, ReportsTheNotesTheTranslationWrites) {
  const test::TempDir dir;
  const std::string path = dir.File("text.txt");
  test::WriteText(path, kText);
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const auto instrument = NewInstrument(0);
    ApplySettings(*instrument, c.settings, nullptr);
    std::int64_t end = 0;
    const std::vector<NoteOn> walked = Walked(*instrument, path, end);
    EXPECT_EQ(walked, Translated(*instrument, path));
    EXPECT_EQ(end, instrument->GetRunningTime());
    EXPECT_FALSE(walked.empty());
  }
}

// Each character's report, told by hand for a descending word with step items.
TEST(PlayWalk, TellsEachCharacterInPlayOrder) {
  const auto instrument = NewInstrument(0);
  InstrumentSettings s;
  s.filter = "PLAY 0 'b' POSSPEED 40 'c' NEGSPEED 10 1";
  s.wordPlay = kWordPlayDescending;
  s.noteLength = 100;
  ApplySettings(*instrument, s, nullptr);
  PlayWalk walk(*instrument);
  walk.StartSentence();
  std::vector<CharacterPlay> seen;
  ASSERT_TRUE(walk.Token("abc", false, [&](const CharacterPlay& c) {
    seen.push_back(c);
    return true;
  }));
  const NoteTable& notes = instrument->GetNoteTable();
  ASSERT_EQ(seen.size(), 3u);
  // Played "cba": 'c' at position 0 shortens the step, position 1 lengthens it again.
  EXPECT_EQ(seen[0].textIndex, 2u);
  EXPECT_TRUE(seen[0].plays);
  EXPECT_EQ(seen[0].note, notes.NoteForChar('c'));
  EXPECT_EQ(seen[0].stepBefore, 100);
  EXPECT_EQ(seen[0].step, 60);
  EXPECT_EQ(seen[0].time, 0);
  EXPECT_EQ(seen[1].textIndex, 1u);
  EXPECT_TRUE(seen[1].plays);
  EXPECT_EQ(seen[1].step, 70);
  EXPECT_EQ(seen[1].time, 60);
  EXPECT_EQ(seen[2].textIndex, 0u);
  EXPECT_FALSE(seen[2].plays);
  EXPECT_EQ(seen[2].note, 0);
  EXPECT_EQ(seen[2].time, 130);
  EXPECT_EQ(walk.Time(), 200 + 100) << "a rest of one note length follows";
  EXPECT_EQ(walk.Step(), 70) << "the step carries on to the sentence's next token";

  // A visitor that stops ends the walk there.
  int visited = 0;
  EXPECT_FALSE(walk.Token("xyz", true, [&](const CharacterPlay&) { return ++visited < 2; }));
  EXPECT_EQ(visited, 2);
}

}  // namespace
}  // namespace tonwrit
