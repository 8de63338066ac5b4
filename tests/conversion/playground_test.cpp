/*
 * Drives whole conversions through `Playground::OnGenerate` and checks what a run leaves behind:
 * the log of statuses and messages, the Midi file read back by other readers, the track summaries
 * and the reset instruments. A test writes a text, adds instruments, sets their options and only
 * then runs. Because a run reorders the instruments by how much they play, options set by index
 * come before it, and later checks go by track name or by a pointer kept from `Add`. The
 * out-of-memory tests repeat one run with an ever larger allowance of allocations until it gets
 * through. Path forming, sorting, removal and marker texts are checked without a run.
 */
#include "conversion/playground.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/allocation_seam.h"
#include "conversion/ensemble_file.h"
#include "midi/read/smf_reader.h"
#include "mido_reader.h"
#include "recording_surface.h"
#include "smf_validator.h"
#include "temp_dir.h"
#include "text/token_spans.h"
#include "track_decoder.h"

namespace tonwrit {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::RecordingList;
using test::RecordingSurface;

// The complete status sequence of a run that writes its file, blanks included, since the
// comparison is exact. The first entry, 31 spaces, is also what runs show that stop before
// reading, as the empty-list and overwrite cases below expect.
const std::vector<std::string> kSuccessStatuses = {
    std::string(31, ' '),      std::string(21, ' '),        "Read text file...",
    std::string(25, ' '),      "Translate Midi signals...", std::string(33, ' '),
    "Ready writing Midi file."};

// GoogleTest builds a new fixture for each test, so no instrument, filter state or file carries
// over from one test to another; whatever carries over does so between runs within a test.
class PlaygroundTest : public ::testing::Test {
 protected:
  // Binary mode keeps the bytes as given, so a "\n" is not widened on Windows and the text on disk
  // matches the string that a test compares against.
  fs::path WriteText(const std::string& name, const std::string& text) {
    const fs::path path = dir / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Numbers the instrument by the current count, so the default names come out as Instr_0, Track_0
  // and so on in the order of adding. The returned pointer does not own the instrument; it is
  // valid only while the playground keeps that instrument, and it goes on naming the same one
  // after a run has sorted the list.
  tnw_I_Filter* Add(const char* filter = nullptr) {
    auto instrument = std::make_unique<tnw_I_Filter>(static_cast<std::int32_t>(p.GetCount()));
    if (filter != nullptr)
      instrument->SetFilterText(filter, 0);
    // Taken before the move, which leaves `instrument` null.
    tnw_I_Filter* raw = instrument.get();
    EXPECT_EQ(p.AddInstrument(std::move(instrument)), kOk);
    return raw;
  }

  // What a run must leave behind whether it succeeded or failed: empty event tables and clocks at
  // zero, so that the next run starts from tick 0 with no old events.
  void ExpectAllReset() {
    for (std::uint32_t i = 0; i < p.GetCount(); ++i) {
      EXPECT_EQ(p.GetInstrument(i)->GetEventTable()->GetEventCount(), 0) << i;
      EXPECT_EQ(p.GetInstrument(i)->GetRunningTime(), 0u) << i;
    }
  }

  // Declared before `dir`, which is initialised from it, and before the playground, so that the
  // folder is destroyed only after the playground is gone.
  test::TempDir temp;
  fs::path dir = temp.Path();
  Playground p;
  RecordingSurface surface;
  RecordingList list;
};

// Only a dot in the last path component counts, and only the last such dot: "a.b.txt" becomes
// "a.b.mid", while "dir.x/notes" gains ".mid" instead of losing ".x/notes". A bare trailing dot
// counts as an empty extension and is replaced.
TEST(FormMidiPath, ReplacesOnlyTheFileNamesExtension) {
  struct Case {
    const char* text;
    const char* midi;
  };
  for (const Case& c :
       {Case{"/t/poem.txt", "/t/poem.mid"}, Case{"/t/notes", "/t/notes.mid"},
        Case{"/t/a.b.txt", "/t/a.b.mid"}, Case{"/t/dir.x/notes", "/t/dir.x/notes.mid"},
        Case{"poem.txt", "poem.mid"}, Case{"/t/poem.", "/t/poem.mid"}}) {
    EXPECT_EQ(FormMidiPath(c.text), c.midi) << c.text;
  }
}

TEST_F(PlaygroundTest, EmptyListWritesNothing) {
  p.SetTextPath(WriteText("poem.txt", "Hi.").string());
  p.OnGenerate(surface);
  // The whole log is compared, which also proves the order: the wait state is ended even though
  // the run stops before it reads anything.
  EXPECT_EQ(surface.log, (std::vector<std::string>{"wait:begin", "status:" + std::string(31, ' '),
                                                   "status:No instruments set", "wait:end"}));
  // Only the text path was set; the playground supplies the Midi path itself, and the tests that
  // set no Midi path ask for it here.
  EXPECT_FALSE(fs::exists(p.GetMidiPath()));
  EXPECT_EQ(p.GetLastOutcome(), RunOutcome::kNoInstruments);
}

TEST_F(PlaygroundTest, OneInstrumentThreeSentences) {
  p.SetTextPath(WriteText("poem.txt", "Hi. Ho! Ha? tail").string());
  Add();
  p.OnGenerate(surface);
  EXPECT_EQ(surface.statuses, kSuccessStatuses);
  EXPECT_TRUE(surface.messages.empty());
  EXPECT_EQ(surface.log.front(), "wait:begin");
  EXPECT_EQ(surface.log.back(), "wait:end");
  EXPECT_EQ(p.GetLastOutcome(), RunOutcome::kWritten);
  ExpectAllReset();
  ASSERT_EQ(p.GetLastTracks().size(), 1u);
  const TrackSummary& summary = p.GetLastTracks()[0];
  EXPECT_EQ(summary.trackName, "Track_0");
  EXPECT_EQ(summary.instrumentName, "Instr_0");
  EXPECT_EQ(summary.channel, 0);
  // Each sentence has three characters, two letters and a mark, and each plays one note: 3 x 3 =
  // 9. The file therefore holds 18 note events further down, an on and an off for each.
  EXPECT_EQ(summary.noteOns, 9);
  // A sentence such as "Hi." takes three steps and one rest between its two tokens, each 100 ticks
  // long: 400 ticks, and 1200 for three. "tail" adds nothing, as no mark ends it.
  EXPECT_EQ(summary.endTime, 1200u);

  const auto bytes = ReadBytes(p.GetMidiPath());
  const auto file = test::DecodeFile(bytes);
  ASSERT_EQ(file.error, "");
  EXPECT_EQ(file.format, 1);
  EXPECT_EQ(file.trackCount, 1);
  EXPECT_EQ(file.division, 192);

  // Three sentences of two tokens each: 400 ticks apiece; the words after the last mark are
  // not played.
  const auto midi = test::ReadWithMido(p.GetMidiPath());
  ASSERT_FALSE(midi.contains("error")) << midi.dump();
  ASSERT_EQ(midi["tracks"].size(), 1u);
  EXPECT_EQ(midi["tracks"][0]["name"], "Track_0");
  EXPECT_EQ(midi["tracks"][0]["instrument"], "Instr_0");
  const auto notes = test::NotesOf(midi["tracks"][0]);
  ASSERT_EQ(notes.size(), 18u);
  EXPECT_EQ(notes.front(), (test::NoteEvent{"note_on", 0, 0, 61, 96}));
  EXPECT_EQ(notes.back().time, 1200u);
  EXPECT_EQ(midi["tracks"][0]["events"].back()["type"], "end_of_track");
  EXPECT_EQ(midi["tracks"][0]["events"].back()["time"], 1200);
}

TEST_F(PlaygroundTest, SixteenInstrumentsGiveSixteenTracks) {
  p.SetTextPath(WriteText("poem.txt", "Sixteen voices sing.").string());
  for (int i = 0; i < 16; ++i)
    Add();
  // The list is full at 16 instruments; one more is refused and the run below still gives exactly
  // 16 tracks.
  EXPECT_EQ(p.AddInstrument(std::make_unique<tnw_I_Filter>(16)), kFailed);
  p.OnGenerate(surface, list);
  ASSERT_EQ(p.GetLastOutcome(), RunOutcome::kWritten);
  const auto midi = test::ReadWithMido(p.GetMidiPath());
  ASSERT_EQ(midi["tracks"].size(), 16u);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(midi["tracks"][i]["name"], "Track_" + std::to_string(i));
    // All sixteen play the same text without a filter, so they tie in the sort and keep their
    // order. That is why track i can be expected to hold instrument i on channel i.
    EXPECT_EQ(test::NotesOf(midi["tracks"][i]).front().channel, i);
  }
  // Every entry ends up in the list; the last one selected, the list focused.
  EXPECT_EQ(list.list.size(), 16u);
  EXPECT_EQ(list.selected, 15);
  EXPECT_TRUE(list.listFocused);
}

TEST_F(PlaygroundTest, SortPutsTheBusiestFirstAndKeepsTiesInOrder) {
  for (const char* name : {"A", "B", "C"})
    Add()->SetInstrumentName(name);
  const int counts[] = {5, 9, 9};
  for (int i = 0; i < 3; ++i) {
    for (int e = 0; e < counts[i]; ++e) {
      // Events go straight into the tables, so the sort can be tested with chosen counts and
      // without a run.
      EXPECT_EQ(p.GetInstrument(i)->GetEventTable()->Add(
                    MidiEvent::ChannelEvent(kNoteOn, 0, 60, 96), static_cast<AbsoluteTicks>(e)),
                kOk);
    }
  }
  // A selection is set first so that the -1 below shows the sort clearing it and not merely an
  // untouched default.
  list.selected = 1;
  p.SortInstruments(&list);
  // With counts 5, 9 and 9 the order is B, C, A. The tie between B and C is the point: a sort that
  // is not stable could give C, B, A.
  EXPECT_EQ(list.list, (std::vector<std::string>{"B", "C", "A"}));
  EXPECT_EQ(list.selected, -1);
  EXPECT_EQ(p.GetInstrument(0)->GetInstrumentName(), "B");
}

TEST_F(PlaygroundTest, TracksFollowTheNewOrderAndTheOrderStays) {
  p.SetTextPath(WriteText("poem.txt", "every tree sees the sea.").string());
  // No word of the text has an 'x', so this instrument plays nothing and must sink from first
  // place to last; the unfiltered one rises to the front, and the one that plays each 'e' comes
  // between.
  Add("PLAY 'x'")->SetTrackName("quiet");
  Add()->SetTrackName("all");
  Add("PLAY 'e'")->SetTrackName("some");
  p.OnGenerate(surface, list);
  ASSERT_EQ(p.GetLastOutcome(), RunOutcome::kWritten);
  const auto midi = test::ReadWithMido(p.GetMidiPath());
  ASSERT_EQ(midi["tracks"].size(), 3u);
  EXPECT_EQ(midi["tracks"][0]["name"], "all");
  EXPECT_EQ(midi["tracks"][1]["name"], "some");
  EXPECT_EQ(midi["tracks"][2]["name"], "quiet");
  EXPECT_EQ(p.GetInstrument(0)->GetTrackName(), "all");
  // The list shows instrument names, not track names, and so reveals the original numbers: 1
  // played most, then 2, then 0.
  EXPECT_EQ(list.list, (std::vector<std::string>{"Instr_1", "Instr_2", "Instr_0"}));
}

TEST_F(PlaygroundTest, TwoRunsWriteIdenticalFiles) {
  p.SetTextPath(WriteText("poem.txt", "Rain falls. Wind turns, slowly! Why?").string());
  // This instrument plays fewer notes than the unfiltered one after it, so the first run swaps the
  // two. The second run starts from the swapped order and must still write the same bytes.
  Add("PLAY 0 'a' NEGSPEED 15 'i'")->SetNotePlayLength(kToNextChar);
  Add()->SetWordPlay(kWordPlayDescending);
  p.OnGenerate(surface);
  const auto first = ReadBytes(p.GetMidiPath());
  p.OnGenerate(surface);
  EXPECT_EQ(ReadBytes(p.GetMidiPath()), first);
  // Two files that could not be read would compare equal as empty vectors; this rules that out.
  EXPECT_FALSE(first.empty());
}

// A filter that ends a run OFF starts the next one OFF (files and callers rely on it); a reset
// of the filter states gives the first run's file again, byte for byte.
TEST_F(PlaygroundTest, FilterStatesCarryToTheNextRunUntilReset) {
  p.SetTextPath(WriteText("night.txt", "Drums sound here. Then night comes.").string());
  Add();
  // 'night' switches the filter off in the last sentence, and nothing after it switches it on. In
  // the second run 'drum' does not match the word "Drums", so the filter stays off from start to
  // end.
  tnw_I_Filter* drums = Add("PLAY 0 OFF 'night' ON 'drum'");
  p.OnGenerate(surface);
  const auto first = ReadBytes(p.GetMidiPath());
  EXPECT_FALSE(drums->IsFilterSounding());
  p.OnGenerate(surface);
  const auto second = ReadBytes(p.GetMidiPath());
  EXPECT_NE(second, first);
  // Looks the track up by name because the run may have moved it. The -1 for a missing track keeps
  // that case apart from a track that is there with 0 notes, which is what the second run expects.
  const auto notesOf = [&](const std::vector<TrackSummary>& tracks) {
    for (const TrackSummary& track : tracks) {
      if (track.trackName == drums->GetTrackName())
        return track.noteOns;
    }
    return std::int64_t{-1};
  };
  EXPECT_EQ(notesOf(p.GetLastTracks()), 0);
  p.ResetFilterStates();
  EXPECT_TRUE(drums->IsFilterSounding());
  p.OnGenerate(surface);
  EXPECT_EQ(ReadBytes(p.GetMidiPath()), first);
  EXPECT_GT(notesOf(p.GetLastTracks()), 0);
}

TEST_F(PlaygroundTest, EmptyTextGivesHeaderOnlyTracks) {
  p.SetTextPath(WriteText("empty.txt", "").string());
  Add();
  p.OnGenerate(surface);
  ASSERT_EQ(p.GetLastOutcome(), RunOutcome::kWritten);
  const auto file = test::DecodeFile(ReadBytes(p.GetMidiPath()));
  ASSERT_EQ(file.error, "");
  ASSERT_EQ(file.tracks.size(), 1u);
  ASSERT_EQ(file.tracks[0].events.size(), 3u);  // two names and the end of track
  EXPECT_EQ(file.tracks[0].events[2].data1, 0x2F);
}

TEST_F(PlaygroundTest, FailuresShowTheirMessageWriteNothingAndReset) {
  // A text that cannot be opened, a folder as the text, a sentence that cannot be
  // translated, an output that cannot be written, and an output that is the text itself.
  const fs::path text = WriteText("poem.txt", "Hello there. More text.");
  fs::create_directories(dir / "folder.txt");
  // Clears the recorder first, so the messages and statuses checked belong to this run alone. The
  // playground itself is kept on purpose: every case also shows that it recovered from the failure
  // before.
  auto run = [&](const fs::path& textPath, const fs::path& midiPath) {
    surface = RecordingSurface();
    p.SetTextPath(textPath.string());
    p.SetMidiPath(midiPath.string());
    p.OnGenerate(surface);
  };
  Add();

  struct Case {
    const char* name;
    fs::path text;
    fs::path midi;
    std::string_view message;
    std::string lastStatus;
  };
  // The last status tells how far a run got. An unreadable text fails while reading; the output is
  // unwritable because its parent is a regular file, which shows only after translating. An output
  // that is the text itself is refused before reading begins, also when the path is spelt with an
  // extra "." and a comparison of the strings would miss it.
  const std::vector<Case> cases = {
      {"missing text", dir / "gone.txt", dir / "gone.mid", kMsgCantRead,
       std::string(kStatusReading)},
      {"folder as text", dir / "folder.txt", dir / "folder.mid", kMsgCantRead,
       std::string(kStatusReading)},
      {"unwritable output", text, text / "out.mid", kMsgCantWrite, std::string(kStatusTranslating)},
      {"output is the text", text, text, kMsgOverwriteText, std::string(31, ' ')},
      {"output is the text by another name", text, dir / "." / "poem.txt", kMsgOverwriteText,
       std::string(31, ' ')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run(c.text, c.midi);
    EXPECT_EQ(surface.messages, std::vector<std::string>{std::string(c.message)});
    EXPECT_EQ(surface.statuses.back(), c.lastStatus);
    EXPECT_EQ(surface.log.back(), "wait:end");
    EXPECT_EQ(p.GetLastOutcome(), RunOutcome::kFailed);
    ExpectAllReset();
    // In the overwrite cases the Midi path is the text file, which must go on existing; its size
    // is checked after the loop.
    if (c.message != kMsgOverwriteText) {
      EXPECT_FALSE(fs::exists(c.midi)) << c.midi;
    }
  }
  EXPECT_EQ(ReadBytes(text).size(), std::string("Hello there. More text.").size());

  // A second run after the failure writes what a first run writes.
  run(text, dir / "first.mid");
  ASSERT_EQ(p.GetLastOutcome(), RunOutcome::kWritten);
  const auto reference = ReadBytes(dir / "first.mid");
  // A playground that has never failed, with one instrument numbered 0 like the one `Add` made,
  // gives the reference: any state left by the five failed runs would show as a difference in the
  // bytes.
  Playground fresh;
  fresh.SetTextPath(text.string());
  EXPECT_EQ(fresh.AddInstrument(std::make_unique<tnw_I_Filter>(0)), kOk);
  fresh.SetMidiPath((dir / "fresh.mid").string());
  RecordingSurface other;
  fresh.OnGenerate(other);
  EXPECT_EQ(ReadBytes(dir / "fresh.mid"), reference);
}

// Memory that runs out at any allocation of the reader or the tables ends the run with one
// message, writes nothing and leaves the instruments ready; the next run is whole.
TEST_F(PlaygroundTest, RunningOutOfMemoryAnywhereEndsTheRunCleanly) {
  // 400 sentences make the event tables outgrow their space repeatedly, so there are failures to
  // provoke in the middle of a run and not only at its start.
  std::string text;
  for (int i = 0; i < 400; ++i)
    text += "Words upon words make the tables grow. ";
  const fs::path textPath = WriteText("long.txt", text);
  // Once plain, once with lyrics and markers, whose batch insert needs memory of its own.
  for (const bool withText : {false, true}) {
    SCOPED_TRACE(withText ? "with lyrics and markers" : "plain");
    // The plain round ends with a successful run whose out.mid stays in the folder. Left there, it
    // would break the check in the next round that a failed run writes no file.
    fs::remove(dir / "out.mid");
    // Builds the same two instruments for the reference and for each attempt. It is called before
    // the allowance is set, so only allocations made during `OnGenerate` are counted against it.
    auto makePlayground = [&] {
      auto made = std::make_unique<Playground>();
      made->SetTextPath(textPath.string());
      EXPECT_EQ(made->AddInstrument(std::make_unique<tnw_I_Filter>(0)), kOk);
      auto filtered = std::make_unique<tnw_I_Filter>(1);
      filtered->SetFilterText("PLAY 0", 0);
      filtered->SetLyrics(withText);
      EXPECT_EQ(made->AddInstrument(std::move(filtered)), kOk);
      made->SetMarkers(withText);
      return made;
    };
    auto whole = makePlayground();
    whole->SetMidiPath((dir / "whole.mid").string());
    whole->OnGenerate(surface);
    ASSERT_EQ(whole->GetLastOutcome(), RunOutcome::kWritten);

    int failedRuns = 0;
    bool readerFailed = false;
    // With 0 allowed the first allocation fails, with 1 the second, and so on, so each point of
    // failure is reached in turn. The loop has no end condition of its own: it stops at the first
    // run that is written, or at the bound of 1000 if none ever is.
    for (long allowed = 0;; ++allowed) {
      SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
      // A new playground each time, so its reader allocates its buffer too.
      auto run = makePlayground();
      surface = RecordingSurface();
      run->SetMidiPath((dir / "out.mid").string());
      AllocationSeam::FailAfter(allowed);
      run->OnGenerate(surface);
      // Lifted directly after the run, so that neither the checks nor the building of the next
      // playground works under the limit.
      AllocationSeam::FailAfter(-1);
      // Leaves before the failure checks and keeps this run's out.mid for the comparison after the
      // loop.
      if (run->GetLastOutcome() == RunOutcome::kWritten)
        break;
      ++failedRuns;
      readerFailed = readerFailed || surface.statuses.back() == kStatusReading;
      EXPECT_EQ(surface.messages, std::vector<std::string>{std::string(kMsgNoMemory)});
      EXPECT_EQ(run->GetLastOutcome(), RunOutcome::kFailed);
      EXPECT_EQ(surface.log.back(), "wait:end");
      for (std::uint32_t i = 0; i < run->GetCount(); ++i)
        EXPECT_EQ(run->GetInstrument(i)->GetEventTable()->GetEventCount(), 0) << i;
      EXPECT_FALSE(fs::exists(dir / "out.mid"));
      ASSERT_LT(allowed, 1000) << "the run never got through";
    }
    EXPECT_TRUE(readerFailed);
    EXPECT_GT(failedRuns, 3) << "the tables' allocations failed too";
    // The run that just had enough memory must match the one that was never limited, byte for
    // byte.
    EXPECT_EQ(ReadBytes(dir / "out.mid"), ReadBytes(dir / "whole.mid"));
  }
}

// With an empty text the ends of the tracks are the only adds after reading: one that finds
// no memory ends the run, where it once wrote a track without its end.
TEST_F(PlaygroundTest, EndOfTrackWithoutMemoryEndsTheRun) {
  const fs::path textPath = WriteText("empty.txt", "");
  int failedAtTheEnd = 0;
  for (long allowed = 0;; ++allowed) {
    SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
    Playground run;
    run.SetTextPath(textPath.string());
    // Two tracks mean two ends to add, so memory can run out at the second after the first has
    // been added.
    for (std::int32_t i = 0; i < 2; ++i)
      ASSERT_EQ(run.AddInstrument(std::make_unique<tnw_I_Filter>(i)), kOk);
    surface = RecordingSurface();
    AllocationSeam::FailAfter(allowed);
    run.OnGenerate(surface);
    AllocationSeam::FailAfter(-1);
    if (run.GetLastOutcome() == RunOutcome::kWritten) {
      EXPECT_EQ(test::ValidateSmf(ReadBytes(run.GetMidiPath())), "");
      break;
    }
    EXPECT_EQ(surface.messages, std::vector<std::string>{std::string(kMsgNoMemory)});
    EXPECT_FALSE(fs::exists(run.GetMidiPath()));
    // The translating status comes after reading is over, so a failure under it is one at the ends
    // of the tracks. The check after the loop makes sure that this stage was reached at least
    // once.
    if (surface.statuses.back() == kStatusTranslating)
      ++failedAtTheEnd;
    ASSERT_LT(allowed, 100) << "the run never got through";
  }
  EXPECT_GT(failedAtTheEnd, 0);
}

TEST_F(PlaygroundTest, TranslationFailureStopsTheRun) {
  p.SetTextPath(WriteText("poem.txt", "a. b. c.").string());
  Add();
  // "a." needs two steps and a rest, here 6.3 billion ticks, more than 32 bits can hold
  // (4,294,967,295). The first instrument is an ordinary one, so the reset is also checked for an
  // instrument that did not fail.
  Add()->SetNoteLength(2'100'000'000);  // the first sentence passes the last tick
  p.OnGenerate(surface);
  EXPECT_EQ(surface.messages, std::vector<std::string>{std::string(kMsgCantTranslate)});
  // Sentences are translated as they are read, so the status is still that of reading when the
  // translation fails.
  EXPECT_EQ(surface.statuses.back(), kStatusReading);
  EXPECT_FALSE(fs::exists(p.GetMidiPath()));
  ExpectAllReset();
  // The run stops with sentences left to read, and the text file must not stay open.
  EXPECT_FALSE(p.GetReader().IsOpen());
}

TEST_F(PlaygroundTest, RemoveClosesTheGap) {
  for (int i = 0; i < 3; ++i)
    Add();
  // Removing the front one moves the others down an index, while their names stay with them.
  EXPECT_EQ(p.RemoveInstrument(0), kOk);
  EXPECT_EQ(p.GetCount(), 2u);
  EXPECT_EQ(p.GetInstrument(0)->GetInstrumentName(), "Instr_1");
  EXPECT_EQ(p.GetInstrument(1)->GetInstrumentName(), "Instr_2");
  EXPECT_EQ(p.GetInstrument(2), nullptr);
  // Index 2 was valid before the removal and is now one past the end.
  EXPECT_EQ(p.RemoveInstrument(2), kFailed);
  EXPECT_EQ(p.RemoveInstrument(99), kFailed);
}

Sentence SentenceOf(std::string_view text) {
  TextReader reader;
  EXPECT_EQ(reader.SetSource(text), kOk);
  // `ReadAll` reports the end of the text as its normal result, so kEndOfText is the success
  // expected here.
  Sentence sentence;
  EXPECT_EQ(reader.ReadAll(&sentence), kEndOfText);
  return sentence;
}

TEST(MarkerText, JoinsTheFirstWordsAndCutsOnACharacterBoundary) {
  // The limit is 40 bytes before the dots: three words of 9 letters with their spaces make 30, and
  // "abcdefghij" fills it exactly, so nothing is cut. One byte more cuts to 40 and adds "...".
  // When 39 letters are followed by a two-byte character, the cut steps back to 39, as byte 40
  // would be half a character.
  const struct {
    const char* name;
    std::string text;
    std::string marker;
  } cases[] = {
      {"words only, marks left out", "Hi, (you) - there.", "Hi you there"},
      {"no words", "...", ""},
      {"exactly 40 bytes", "abcdefghi abcdefghi abcdefghi abcdefghij.",
       "abcdefghi abcdefghi abcdefghi abcdefghij"},
      {"41 bytes", "abcdefghi abcdefghi abcdefghi abcdefghijk.",
       "abcdefghi abcdefghi abcdefghi abcdefghij..."},
      {"a space at the cut", "abcdefghi abcdefghi abcdefghi abcdefghij more.",
       "abcdefghi abcdefghi abcdefghi abcdefghij..."},
      {"a two-byte character across the cut", std::string(39, 'a') + "\xC3\xA9.",
       std::string(39, 'a') + "..."},
      {"a long word", std::string(500, 'w') + " next.", std::string(40, 'w') + "..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MarkerText(SentenceOf(c.text)), c.marker);
  }
}

// The words of a text as the tokenizer cuts them: runs of bytes that are neither space nor mark.
std::vector<std::string> WordsOf(const std::string& text) {
  // Bytes of characters beyond ASCII are not in the list, so "K\xC3\xB6ln" stays one word.
  const std::string separators = std::string(" \t\n\r\x07\x08\x0B\x0C!\"'(),-.:;?[\\]");
  std::vector<std::string> words;
  std::string word;
  for (const char c : text) {
    if (separators.find(c) == std::string::npos) {
      word += c;
    } else if (!word.empty()) {
      // Hands the word over and leaves an empty one behind. Separators in a row find it empty and
      // add nothing, so "Hi, (you)" gives just "Hi" and "you".
      words.push_back(std::exchange(word, {}));
    }
  }
  // A text that does not end in a separator still has its last word pending here.
  if (!word.empty())
    words.push_back(word);
  return words;
}

std::vector<nlohmann::json> EventsOfType(const nlohmann::json& track, const std::string& type) {
  std::vector<nlohmann::json> events;
  // `at` throws on a missing key, whereas `[]` on a const json object requires the key to exist.
  for (const auto& e : track.at("events")) {
    if (e.at("type") == type)
      events.push_back(e);
  }
  return events;
}

// Read back by mido: the lyrics give the text's words in order; the markers stand in the first
// track at its own sentence starts, also for a sentence handed on in parts.
TEST_F(PlaygroundTest, LyricsGiveTheWordsAndMarkersTheSentenceStartsOfTheFirstTrack) {
  std::string text = "Hello there, friend.\n";
  // One sentence of 300 words, long enough to be handed on in parts; it must still get a single
  // marker.
  for (int i = 1; i <= 300; ++i)
    text += "w" + std::to_string(i) + (i < 300 ? " " : ".\n");
  text +=
      "?! Gr\xC3\xBC\xC3\x9F"
      "e aus K\xC3\xB6ln. Last one";  // no end: not played
  p.SetTextPath(WriteText("long.txt", text).string());
  p.SetMarkers(true);
  tnw_I_Filter* busy = Add();
  busy->SetNoteLength(50);
  busy->SetTrackName("busy");
  // Plays one word only, so "busy" has far more notes and takes the first track, where the markers
  // belong. The lyrics must nevertheless give all words, not just the one that sounds.
  tnw_I_Filter* singer = Add("PLAY 'w7'");
  singer->SetNotePlayLength(kToNextChar);
  singer->SetWordPlay(kWordPlayDescending);
  singer->SetLyrics(true);
  p.OnGenerate(surface);
  ASSERT_EQ(p.GetLastOutcome(), RunOutcome::kWritten);
  EXPECT_EQ(test::ValidateSmf(ReadBytes(p.GetMidiPath())), "");

  const auto midi = test::ReadWithMido(p.GetMidiPath());
  ASSERT_EQ(midi["tracks"].size(), 2u) << midi.dump();
  const auto& first = midi["tracks"][0];
  const auto& second = midi["tracks"][1];
  EXPECT_EQ(first["name"], "busy");

  std::vector<std::string> lyrics;
  for (const auto& e : EventsOfType(second, "lyrics"))
    lyrics.push_back(e["utf8"]);
  std::vector<std::string> words = WordsOf(text);
  words.resize(words.size() - 2);  // "Last one" ends no sentence
  EXPECT_EQ(lyrics, words);
  EXPECT_TRUE(EventsOfType(first, "lyrics").empty());
  EXPECT_TRUE(EventsOfType(second, "marker").empty());

  // Each marker stands just before the first note of its sentence (and after any note off of
  // the sentence before), at the first track's own times.
  const auto& events = first["events"];
  std::vector<std::string> markers;
  std::vector<unsigned> markerTimes;
  std::vector<unsigned> sentenceStarts;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i]["type"] != "marker")
      continue;
    markers.push_back(events[i]["utf8"]);
    markerTimes.push_back(events[i]["time"]);
    std::size_t j = i + 1;
    // Skips the note-offs of the sentence before, which may stand between the marker and its first
    // note.
    while (j < events.size() && events[j]["type"] != "note_on")
      ++j;
    ASSERT_LT(j, events.size());
    sentenceStarts.push_back(events[j]["time"]);
  }
  // The second marker shows the cut: "w1 " to "w9 " take 27 bytes and "w10 w11 w12 " 12 more,
  // which leaves room for one byte, the "w" of w13. The lone "?!" before the third sentence has no
  // words and gives no marker.
  EXPECT_EQ(markers, (std::vector<std::string>{"Hello there friend",
                                               "w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 w12 w...",
                                               "Gr\xC3\xBC\xC3\x9F"
                                               "e aus K\xC3\xB6ln"}));
  EXPECT_EQ(markerTimes, sentenceStarts);
  // "Hello there, friend." takes 5 + 5 + 1 + 6 + 1 steps and 4 rests of 50 ticks.
  ASSERT_EQ(markerTimes.size(), 3u);
  EXPECT_EQ(markerTimes[0], 0u);
  EXPECT_EQ(markerTimes[1], 18u * 50 + 4 * 50);
}

// Turning lyrics on adds events to a track but does not move it in the order.
TEST_F(PlaygroundTest, LyricsDoNotChangeTheTrackOrder) {
  p.SetTextPath(WriteText("tie.txt", "one two three.").string());
  Add()->SetTrackName("first");
  Add()->SetTrackName("second");
  // Both tracks play the same notes and tie. If the three lyrics counted as events in the sort,
  // "second" would move to the front. The index is used before the run, while it still means the
  // order of adding.
  p.GetInstrument(1)->SetLyrics(true);
  p.OnGenerate(surface);
  ASSERT_EQ(p.GetLastOutcome(), RunOutcome::kWritten);
  const auto midi = test::ReadWithMido(p.GetMidiPath());
  ASSERT_EQ(midi["tracks"].size(), 2u) << midi.dump();
  EXPECT_EQ(midi["tracks"][0]["name"], "first");
  EXPECT_EQ(EventsOfType(midi["tracks"][1], "lyrics").size(), 3u);
}

// The recorded starts send every note back to the token that played it: each token gets exactly
// the notes its characters make under the instrument's filter, in both note play lengths.
TEST_F(PlaygroundTest, RecordedTokenStartsLeadEveryNoteToTheTokenThatPlayedIt) {
  // The words after the last sentence end are never played.
  const std::string text = "The sea, the sea!  Green\nwaves here.\nUnended words";
  p.SetTextPath(WriteText("link.txt", text).string());
  Add("PLAY 'e' 'sea'")->SetTrackName("filtered");
  Add()->SetNotePlayLength(kToNextChar);
  p.GetInstrument(1)->SetWordPlay(kWordPlayDescending);
  p.OnGenerate(surface);
  ASSERT_EQ(p.GetLastOutcome(), RunOutcome::kWritten);
  // The first run does not record, so its bytes serve as the reference for the recording run, and
  // its summaries show that no starts are handed over unasked.
  const std::vector<std::uint8_t> unrecorded = ReadBytes(p.GetMidiPath());
  for (const TrackSummary& track : p.GetLastTracks())
    EXPECT_TRUE(track.tokenStarts.empty());

  p.SetRecordTokenStarts(true);
  p.OnGenerate(surface);
  ASSERT_EQ(p.GetLastOutcome(), RunOutcome::kWritten);
  EXPECT_EQ(ReadBytes(p.GetMidiPath()), unrecorded);  // recording changes no byte
  SmfContent content;
  ASSERT_TRUE(ReadSmfFile(p.GetMidiPath(), content).ok());
  const std::vector<TokenSpan> spans = TokenSpans(text);
  ASSERT_EQ(content.tracks.size(), p.GetLastTracks().size());
  for (std::size_t t = 0; t < content.tracks.size(); ++t) {
    SCOPED_TRACE(content.tracks[t].name);
    // Summaries and tracks of the file stand in the same order, so one index serves both.
    const TokenStarts& starts = p.GetLastTracks()[t].tokenStarts;
    ASSERT_EQ(starts.size(), spans.size() - 3);
    std::vector<std::size_t> notesOfToken(starts.size());
    for (const SmfNote& note : content.tracks[t].notes) {
      // Goes from a note's start tick back to the token sounding then. Descending play changes the
      // order of notes within a token but keeps them inside its time, so the count holds for both
      // instruments.
      const std::optional<std::size_t> token = starts.TokenAt(note.start);
      ASSERT_TRUE(token.has_value());
      ++notesOfToken[*token];
    }
    for (std::size_t k = 0; k < starts.size(); ++k) {
      // Start k belongs to span k because the tokens that are not played all come at the end of
      // the text.
      const std::string_view word = std::string_view(text).substr(spans[k].offset, spans[k].length);
      // The filter plays each 'e' and the whole word "sea": "Green" gives 2 notes, "The" 1, a
      // comma none, but "sea" 3 instead of 1. Without a filter each character plays, so the count
      // is the token's length.
      const auto expected =
          content.tracks[t].name == "filtered" && word != "sea"
              ? static_cast<std::size_t>(std::count(word.begin(), word.end(), 'e'))
              : word.size();
      EXPECT_EQ(notesOfToken[k], expected) << "token " << k << " '" << word << "'";
    }
  }

  // A run without recording hands over none again.
  p.SetRecordTokenStarts(false);
  p.OnGenerate(surface);
  EXPECT_TRUE(p.GetLastTracks()[0].tokenStarts.empty());
}

// Meter, key, scales, the drum kit and tidy notes, read back by mido: the signatures lead the
// first track after the tempo, every note lies in its instrument's scale on the key's tonic (E),
// every drum in the General MIDI kit, and a tidy track ends only sounding pitches and strikes
// none twice, whichever way the run holds its tracks. Without tidy notes the same ensemble
// breaks both rules, so the check can fail.
TEST_F(PlaygroundTest, MusicalSettingsGiveSignaturesScalesDrumsAndTidyNotes) {
  p.SetTextPath(WriteText("poem.txt",
                          "The keeper sees the sea at night. Deep green trees need rain! Drums "
                          "at dawn, all three boom: boom, boom. Look, the moon is on the tall "
                          "hill; seven geese flee.")
                    .string());
  const std::string instruments = R"([
      {"trackName": "melody", "notePlayLength": "to next char", "scale": "major pentatonic",
       "filter": "PLAY 0 'e' 'o' 'sea'"},
      {"trackName": "bass", "scale": "natural minor", "filter": "PLAY 'boom' 'need' 'sees'"},
      {"trackName": "bass dorian", "scale": "dorian", "filter": "PLAY 'boom' 'need' 'sees'"},
      {"trackName": "plain", "filter": "PLAY 'boom' 'need' 'sees'"},
      {"trackName": "drums", "channel": 9, "drumKit": true, "notePlayLength": "to next char",
       "filter": "PLAY 0 2 OFF 'night' ON 'dawn'"}])";
  // Pitch classes of each scale on E.
  const std::map<std::string, std::set<int>> scales = {
      {"melody", {4, 6, 8, 11, 1}},
      {"bass", {4, 6, 7, 9, 11, 0, 2}},
      {"bass dorian", {4, 6, 7, 9, 11, 1, 2}},
  };
  std::vector<std::uint8_t> tidyBytes;
  // The untidy round comes second on purpose: its file is the one left on disk for the comparison
  // at the end, while the tidy bytes are kept aside.
  for (const bool tidy : {true, false}) {
    const Ensemble ensemble = ParseEnsemble(
        R"({"tempo": 90, "markers": true, "meter": "3/4", "key": "e minor", "tidyNotes": )" +
            std::string(tidy ? "true" : "false") + R"(, "instruments": )" + instruments + "}",
        "musical.json");
    ASSERT_EQ(ensemble.error, "");
    std::vector<std::uint8_t> streamed;
    for (const bool whole : {false, true}) {
      SCOPED_TRACE(std::string(tidy ? "tidy" : "as they come") +
                   (whole ? ", whole in memory" : ", streamed"));
      // Loaded afresh for each run, which replaces the five instruments instead of adding to them
      // and undoes the order left by the sort of the run before.
      LoadEnsemble(ensemble, p, nullptr);
      p.SetWholeInMemory(whole);
      p.OnGenerate(surface);
      ASSERT_EQ(p.GetLastOutcome(), RunOutcome::kWritten);
      const std::vector<std::uint8_t> bytes = ReadBytes(p.GetMidiPath());
      EXPECT_EQ(test::ValidateSmf(bytes), "");
      if (!whole) {
        streamed = bytes;
      } else {
        EXPECT_EQ(bytes, streamed);
      }
    }
    if (tidy)
      tidyBytes = streamed;

    const auto midi = test::ReadWithMido(p.GetMidiPath());
    ASSERT_FALSE(midi.contains("error")) << midi.dump();
    ASSERT_EQ(midi["tracks"].size(), 5u);
    // The first track leads with tempo, time signature and key signature, in that order.
    std::vector<std::string> lead;
    for (const auto& event : midi["tracks"][0]["events"]) {
      const std::string type = event["type"];
      if (type == "set_tempo" || type == "time_signature" || type == "key_signature") {
        EXPECT_EQ(event["time"], 0);
        lead.push_back(type);
        if (type == "time_signature") {
          EXPECT_EQ(event["numerator"], 3);
          EXPECT_EQ(event["denominator"], 4);
          EXPECT_EQ(event["clocks_per_click"], 24);
          EXPECT_EQ(event["notated_32nd_notes_per_beat"], 8);
        }
        if (type == "key_signature") {
          EXPECT_EQ(event["key"], "Em");
        }
      }
    }
    EXPECT_EQ(lead, (std::vector<std::string>{"set_tempo", "time_signature", "key_signature"}));

    // Summed over all five tracks, since the untidy round needs to break the rule only somewhere,
    // while the tidy round must not break it anywhere.
    std::size_t untidyEvents = 0;
    std::map<std::string, std::vector<test::NoteEvent>> notesOf;
    for (std::size_t t = 0; t < midi["tracks"].size(); ++t) {
      const auto& track = midi["tracks"][t];
      const std::string name = track["name"];
      SCOPED_TRACE(name);
      for (const auto& event : track["events"]) {
        const std::string type = event["type"];
        if (t > 0) {
          EXPECT_TRUE(type != "time_signature" && type != "key_signature");
        }
      }
      const std::vector<test::NoteEvent> notes = test::NotesOf(track);
      EXPECT_FALSE(notes.empty());
      notesOf[name] = notes;
      // One bit for each Midi pitch, 0 to 127, set while it sounds; it starts empty for each
      // track.
      std::bitset<128> sounding;
      for (const test::NoteEvent& note : notes) {
        if (name == "drums") {
          EXPECT_GE(note.note, 35);
          EXPECT_LE(note.note, 81);
        }
        // Compares pitch classes, so the octave does not matter. In the major pentatonic on E (4)
        // the steps 0, 2, 4, 7 and 9 give 4, 6, 8, 11 and 13, which wraps to 1. Tracks without a
        // scale are not in the map and are passed over.
        if (const auto scale = scales.find(name); scale != scales.end()) {
          EXPECT_TRUE(scale->second.contains(note.note % 12)) << note.note;
        }
        const bool on = note.type == "note_on";
        // An event is untidy when it asks for the state the pitch already has: a second note-on
        // for 60 while 60 sounds, or a note-off for 60 while it is silent.
        if (sounding.test(static_cast<std::size_t>(note.note)) == on)
          ++untidyEvents;
        sounding.set(static_cast<std::size_t>(note.note), on);
      }
    }
    // Tracks alike but for their notes are made each with their own notes.
    EXPECT_NE(notesOf["bass"], notesOf["bass dorian"]);
    // "plain" has the same filter as "bass" but no scale, so a difference here comes from the
    // scale and not from which words are played.
    EXPECT_NE(notesOf["bass"], notesOf["plain"]);
    if (tidy) {
      EXPECT_EQ(untidyEvents, 0u);
    } else {
      EXPECT_GT(untidyEvents, 0u);
    }
  }
  // The path still holds the untidy file of the last run; equal bytes would mean that the setting
  // had no effect.
  EXPECT_NE(tidyBytes, ReadBytes(p.GetMidiPath()));
}

}  // namespace
}  // namespace tonwrit
