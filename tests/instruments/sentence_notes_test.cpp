#include "instruments/sentence_notes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/allocation_seam.h"
#include "common/result.h"
#include "instruments/note_values.h"
#include "open_descriptors.h"
#include "temp_dir.h"
#include "text/text_reader.h"

namespace tonwrit {
namespace {

using test::TempDir;

Sentence FirstSentenceOf(const std::string& text) {
  const TempDir dir;
  const std::string path = dir.File("text.txt");
  std::ofstream(path, std::ios::binary) << text;
  Sentence sentence;
  EXPECT_EQ(ReadFirstSentence(path, kPreviewTokens, &sentence), kOk);
  return sentence;
}

// The count against a translation into the instrument's own table: the path a whole run takes.
TEST(SentenceNotesTest, CountsTheNotesATranslationPlays) {
  struct Case {
    const char* name;
    const char* text;
    const char* filter;  // empty: the instrument's own (every character plays)
    std::int32_t notePlayLength;
    std::int64_t notes;
  };
  const Case cases[] = {
      {"every letter, chords", "Hi you.", "", kToWordEnd, 6},
      {"every letter, joined", "Hi you.", "", kToNextChar, 6},
      {"played words only", "Hi you. Not this.", "PLAY 'you'", kToWordEnd, 3},
      {"a word not in the sentence", "Hi you.", "PLAY 'xyz'", kToWordEnd, 0},
      {"a syntax error plays as the parser leaves it", "Hi you.", "PLAY 'you", kToWordEnd, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstrumentSettings settings;
    settings.filter = c.filter;
    settings.notePlayLength = c.notePlayLength;
    const Sentence sentence = FirstSentenceOf(c.text);
    const std::int64_t counted = NotesForSentence(settings, sentence);
    if (c.notes >= 0) {
      EXPECT_EQ(counted, c.notes);
    }
    const auto translated = NewInstrument(0);
    ApplySettings(*translated, settings, nullptr);
    ASSERT_EQ(translated->TranslateSentence(&sentence), kOk);
    EXPECT_EQ(counted, translated->GetEventTable()->GetNoteOnCount());
  }
  EXPECT_EQ(NotesForSentence(InstrumentSettings{}, Sentence{}), 0);
}

// A filter's ON/OFF state carries from run to run: the count starts where the last run left
// the instrument, as the next run does.
TEST(SentenceNotesTest, CountsFromTheFilterStateTheNextRunStartsWith) {
  InstrumentSettings settings;
  settings.filter = "PLAY 0 OFF 'night' ON 'drum'";
  const Sentence first = FirstSentenceOf("Drums sound at night.");
  const auto carried = NewInstrument(0);
  ApplySettings(*carried, settings, nullptr);
  ASSERT_EQ(carried->TranslateSentence(&first), kOk);
  const std::int64_t fresh = carried->GetEventTable()->GetNoteOnCount();
  EXPECT_GT(fresh, 0);
  EXPECT_EQ(NotesForSentence(settings, first), fresh);
  EXPECT_EQ(NotesForSentence(settings, first, FilterStart::kOn), fresh);
  ASSERT_FALSE(carried->IsFilterSounding());  // the run ended at "night"
  static_cast<void>(carried->ResetAfterWrite());
  for (const char* text : {"Drums sound at night.", "A drum wakes at night."}) {
    SCOPED_TRACE(text);
    const Sentence sentence = FirstSentenceOf(text);
    const std::int64_t counted = NotesForSentence(settings, sentence, FilterStart::kOff);
    const auto next = NewInstrument(0);
    ApplySettings(*next, settings, nullptr);
    next->SetFilterSounding(false);
    ASSERT_EQ(next->TranslateSentence(&sentence), kOk);
    EXPECT_EQ(counted, next->GetEventTable()->GetNoteOnCount());
  }
  EXPECT_EQ(NotesForSentence(settings, first, FilterStart::kOff), 0);
}

TEST(SentenceNotesTest, ReadsOnlyTheFirstSentenceAndAtMostSoManyTokens) {
  const TempDir dir;
  const auto write = [&dir](const char* name, const std::string& text) {
    const std::string path = dir.File(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  };
  Sentence sentence;
  const std::string two = write("two.txt", "One two,  three\n. Four five.");
  ASSERT_EQ(ReadFirstSentence(two, 100, &sentence), kOk);
  // The tokens a run reads from the file.
  TextReader reader;
  ASSERT_EQ(reader.Open(two), kOk);
  Sentence whole;
  ASSERT_EQ(reader.ReadSentence(&whole, true), kOk);
  ASSERT_EQ(sentence.GetTokenCount(), whole.GetTokenCount());
  for (std::uint32_t at = 1; at <= whole.GetTokenCount(); ++at) {
    EXPECT_EQ(sentence.GetAt(at)->Text(), whole.GetAt(at)->Text()) << at;
    EXPECT_EQ(sentence.GetAt(at)->GetKind(), whole.GetAt(at)->GetKind()) << at;
  }
  const auto translated = NewInstrument(0);
  ASSERT_EQ(translated->TranslateSentence(&whole), kOk);
  EXPECT_EQ(NotesForSentence(InstrumentSettings{}, sentence),
            translated->GetEventTable()->GetNoteOnCount());

  // A long first sentence is cut: a book costs no more than its first tokens.
  std::string book;
  for (int word = 0; word < 1000; ++word)
    book += "la ";
  book += '.';
  ASSERT_EQ(ReadFirstSentence(write("book.txt", book), 10, &sentence), kOk);
  EXPECT_EQ(sentence.GetTokenCount(), 10U);

  // So is one without a blank, where the bytes end.
  ASSERT_EQ(
      ReadFirstSentence(write("word.txt", std::string(5000, 'a') + "."), 100, &sentence, 1000),
      kOk);
  ASSERT_EQ(sentence.GetTokenCount(), 1U);
  EXPECT_EQ(sentence.GetAt(1)->Text().size(), 1000U);
  // A window that holds the whole text reads it as it is.
  ASSERT_EQ(ReadFirstSentence(write("small.txt", "One two."), 100, &sentence, 8), kOk);
  EXPECT_EQ(sentence.GetTokenCount(), 3U);
  EXPECT_EQ(ReadFirstSentence(write("short.txt", "One two"), 100, &sentence, 7), kEndOfText);

  // Words after the last sentence end never play.
  EXPECT_EQ(ReadFirstSentence(write("open.txt", "no end here"), 100, &sentence), kEndOfText);
  EXPECT_EQ(sentence.GetTokenCount(), 0U);
  // A named pipe is the run's to read: left alone, at once.
  const std::string pipe = dir.File("pipe.txt");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(ReadFirstSentence(pipe, 100, &sentence), kNotOpen);
  EXPECT_EQ(ReadFirstSentence(dir.Path().string(), 100, &sentence), kNotOpen);
  EXPECT_EQ(ReadFirstSentence(dir.File("missing.txt"), 100, &sentence), kNotOpen);
}

// A preview without memory for its window closes the text again, ten times over.
TEST(SentenceNotesTest, NoMemoryAfterTheOpenLeavesNoDescriptorOpen) {
  const std::optional<std::vector<int>> before = test::OpenDescriptors();
  if (!before)
    GTEST_SKIP() << "the open descriptors cannot be listed here (no /proc/self/fd)";
  const TempDir dir;
  const std::string path = dir.File("text.txt");
  std::ofstream(path, std::ios::binary) << "One two. Three.";
  for (int i = 0; i < 10; ++i) {
    Sentence sentence;
    AllocationSeam::FailAfter(0);
    EXPECT_THROW(static_cast<void>(ReadFirstSentence(path, kPreviewTokens, &sentence)),
                 std::bad_alloc);
    AllocationSeam::FailAfter(-1);
  }
  EXPECT_EQ(test::OpenDescriptors(), before);
  Sentence sentence;
  EXPECT_EQ(ReadFirstSentence(path, kPreviewTokens, &sentence), kOk);
  EXPECT_EQ(sentence.GetTokenCount(), 3u);
}

TEST(NoteValuesTest, TicksOfEachValueAndBackAtTheQuarterOf192) {
  struct Case {
    const char* name;
    std::int32_t ticks;
  };
  const Case cases[] = {
      {"1/1", 768},        {"1/2", 384},         {"1/4", 192},         {"1/8", 96},
      {"1/16", 48},        {"1/32", 24},         {"1/1 dotted", 1152}, {"1/4 dotted", 288},
      {"1/32 dotted", 36}, {"1/1 triplet", 512}, {"1/4 triplet", 128}, {"1/32 triplet", 16},
      {"1/16 dotted", 72}, {"1/8 triplet", 64},  {"1/2 dotted", 576},  {"1/2 triplet", 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto value = NoteValueOfTicks(c.ticks);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->name, c.name);
  }
  for (const std::int32_t other : {100, 0, 191, 193, 10000})
    EXPECT_FALSE(NoteValueOfTicks(other).has_value()) << other;
  // Every value is a note length the dialog accepts.
  for (const NoteValue& value : kNoteValues) {
    EXPECT_GE(value.ticks, kMinNoteLength) << value.name;
    EXPECT_LE(value.ticks, kMaxNoteLength) << value.name;
  }
}

}  // namespace
}  // namespace tonwrit
