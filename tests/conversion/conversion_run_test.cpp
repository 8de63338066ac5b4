// The run that writes each track as it is made against the run that builds the whole file in
// memory first: the same bytes, tracks, order and texts shown, over a table of texts and
// ensembles; and what only the streamed run does (stopping, texts it reads in parts).
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <oneapi/tbb/task_arena.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "conversion/playground.h"
#include "midi/read/smf_reader.h"
#include "recording_surface.h"
#include "smf_validator.h"
#include "temp_dir.h"

namespace tonwrit {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::RecordingList;
using test::RecordingSurface;

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i)
    text += piece;
  return text;
}

// Five sentences, with the words the filters below react to, such as start, stop, end, river and
// the. The escapes are UTF-8 for accented letters and curly quotes. A hex escape takes in every
// hex digit after it, so a letter from a to f put right behind one would change the byte.
const std::string kProse =
    "Start the day with a song. The lark sings early, and the stop comes late! Does the "
    "river end? No: it keeps (always) running; start again. Words like \xC3\xA9t\xC3\xA9 and "
    "\xE2\x80\x9Cquotes\xE2\x80\x9D play too.";

// Copies the starts into a plain vector, which the test macros can compare and print as a whole.
std::vector<AbsoluteTicks> Starts(const TokenStarts& starts) {
  std::vector<AbsoluteTicks> all;
  for (std::size_t i = 0; i < starts.size(); ++i)
    all.push_back(starts.StartOf(i));
  return all;
}

struct Text {
  const char* name;
  std::string text;
};

// Texts with what a run reads in parts or leaves out.
const std::vector<Text>& Texts() {
  // Built on the first call and kept, so the reference handed out stays good for the whole test
  // program.
  static const std::vector<Text> texts{
      {"prose", kProse},
      {"empty", ""},
      {"no sentence end", "words without an end"},
      {"fragment after the last end", kProse + " and a tail without its end"},
      {"a sentence of 700 tokens", Repeat("one, two ", 350) + "end."},
      {"marks before the first word", Repeat("(", 600) + " late words come at last. Next one."},
      {"short words then a long run of marks", "a " + Repeat("-", 300) + " b c d e f g h."},
      {"a long word", Repeat("x", 70000) + ". And on."},
      {"switched off at the end", "e e e e stop. a a."},
  };
  return texts;
}

struct Ensemble {
  const char* name;
  // Returns nothing because the ASSERT macros need a void function. A failed ASSERT leaves only
  // this function: the test that called it goes on with the instruments added so far.
  std::function<void(Playground&)> build;
};

std::unique_ptr<tnw_I_Filter> Instrument(Playground& p, const char* filter = nullptr) {
  // The number is the count of instruments already in the playground. Those added one by one get
  // 0, 1, 2; those made before the first is added all get 0.
  auto instrument = std::make_unique<tnw_I_Filter>(static_cast<std::int32_t>(p.GetCount()));
  // Without a filter text the instrument keeps the filter it was constructed with.
  if (filter != nullptr)
    instrument->SetFilterText(filter, 0);
  return instrument;
}

const std::vector<Ensemble>& Ensembles() {
  static const std::vector<Ensemble> ensembles{
      {"three alike",
       [](Playground& p) {
         for (int i = 0; i < 3; ++i) {
           auto instrument = Instrument(p);
           // Velocities 40, 60 and 80: the three are set up alike in everything else but the
           // number they are made with.
           instrument->SetVelocity(static_cast<std::uint8_t>(40 + 20 * i));
           ASSERT_EQ(p.AddInstrument(std::move(instrument)), kOk);
         }
       }},
      {"four alike, with markers on the first",
       [](Playground& p) {
         for (int i = 0; i < 4; ++i)
           ASSERT_EQ(p.AddInstrument(Instrument(p)), kOk);
         p.SetMarkers(true);
       }},
      {"alike but for the filter",
       [](Playground& p) {
         ASSERT_EQ(p.AddInstrument(Instrument(p)), kOk);
         ASSERT_EQ(p.AddInstrument(Instrument(p, "PLAY 'e' 'the'")), kOk);
         ASSERT_EQ(p.AddInstrument(Instrument(p)), kOk);
       }},
      {"the busiest track ends switched off, and plays nothing the next time",
       [](Playground& p) {
         // Meant for the text "e e e e stop. a a.": four words for this filter before 'stop'
         // switches it off, against two for the other. The second run then starts with the filter
         // off, so the busiest track is a different one.
         ASSERT_EQ(p.AddInstrument(Instrument(p, "OFF 'stop' PLAY 'e'")), kOk);
         ASSERT_EQ(p.AddInstrument(Instrument(p, "PLAY 'a'")), kOk);
       }},
      {"filters that switch and change speed, in both plays",
       [](Playground& p) {
         auto a =
             Instrument(p, "ON 'start' OFF 'stop' PLAY 'e' 'a' POSSPEED 20 'a' NEGSPEED 30 '.'");
         auto b = Instrument(p, "PLAY 0 1 'the' ON 'end' OFF 'river'");
         b->SetWordPlay(kWordPlayDescending);
         b->SetNotePlayLength(kToNextChar);
         auto c = Instrument(p, "NEGSPEED 500 'o' POSSPEED 50 'e'");
         c->SetNotePlayLength(kToNextChar);
         c->SetNoteLength(37);
         ASSERT_EQ(p.AddInstrument(std::move(a)), kOk);
         ASSERT_EQ(p.AddInstrument(std::move(b)), kOk);
         ASSERT_EQ(p.AddInstrument(std::move(c)), kOk);
       }},
      {"lyrics, markers, tempo, sound and pan",
       [](Playground& p) {
         auto quiet = Instrument(p, "PLAY 'no word here'");
         auto sung = Instrument(p);
         sung->SetLyrics(true);
         ASSERT_TRUE(sung->SetProgram(40));
         ASSERT_TRUE(sung->SetPan(20));
         ASSERT_EQ(p.AddInstrument(std::move(quiet)), kOk);
         ASSERT_EQ(p.AddInstrument(std::move(sung)), kOk);
         ASSERT_EQ(p.AddInstrument(Instrument(p, "PLAY 0")), kOk);
         p.SetMarkers(true);
         p.SetTempo(Tempo::FromBpm(90));
       }},
      {"no rest and no step: everything at one time, with markers",
       [](Playground& p) {
         auto still = Instrument(p);
         still->SetNoteLength(0);
         ASSERT_EQ(p.AddInstrument(std::move(still)), kOk);
         p.SetMarkers(true);
       }},
      {"meter, key, scales, the drum kit and tidy notes: alike but for their notes",
       [](Playground& p) {
         auto major = Instrument(p);
         major->SetScale(Scale::kMajor);
         auto plain = Instrument(p);
         auto drums = Instrument(p, "PLAY 0 2 'e' OFF 'stop' ON 'start'");
         drums->SetDrumKit(true);
         drums->SetNotePlayLength(kToNextChar);
         auto blues = Instrument(p, "PLAY 'the' 'one' 'x' NEGSPEED 20 'e'");
         blues->SetScale(Scale::kBlues);
         blues->SetNotePlayLength(kToNextChar);
         // The elements of a braced list are const and a unique_ptr cannot be moved out of one, so
         // the list holds pointers to the four and the loop moves through them.
         for (auto* instrument : {&major, &plain, &drums, &blues})
           ASSERT_EQ(p.AddInstrument(std::move(*instrument)), kOk);
         p.SetMarkers(true);
         p.SetTempo(Tempo::FromBpm(72));
         p.SetMeter(Meter{5, 8});
         p.SetKey(ParseKey("G# minor"));
         p.SetTidyNotes(true);
       }},
      {"steps past the longest delta time",
       [](Playground& p) {
         auto slow = Instrument(p, "PLAY 0");
         // A delta time in a Midi file has at most four bytes of seven bits, so its largest value
         // is 0x0FFFFFFF. This length is 8 above that and cannot be written as a single delta
         // time.
         slow->SetNoteLength(0x1000'0000 + 7);
         ASSERT_EQ(p.AddInstrument(std::move(slow)), kOk);
         ASSERT_EQ(p.AddInstrument(Instrument(p)), kOk);
       }},
  };
  return ensembles;
}

// What a run leaves to see.
struct Outcome {
  RunOutcome outcome = RunOutcome::kNotRun;
  std::vector<std::uint8_t> bytes;
  std::vector<std::string> log;
  std::vector<std::string> list;
  std::vector<TrackSummary> tracks;
};

class StreamedRunTest : public ::testing::Test {
 protected:
  // Runs the playground once, the way asked for, into a file of its own, and gathers what can be
  // seen afterwards. The suffix keeps the two ways apart under one name. It sets the path itself,
  // so a path set by the caller before is lost.
  Outcome Run(Playground& p, bool whole, const std::string& name) {
    p.SetWholeInMemory(whole);
    p.SetMidiPath((dir / (name + (whole ? ".whole.mid" : ".streamed.mid"))).string());
    // A file left from an earlier run would otherwise be read as the result of this one, and the
    // tests that expect no file after a failure rely on its absence.
    fs::remove(p.GetMidiPath());
    // New recorders for each run, so the logs of two runs can be compared from their first entry.
    RecordingSurface surface;
    RecordingList list;
    p.OnGenerate(surface, list);
    return {p.GetLastOutcome(), ReadBytes(p.GetMidiPath()), surface.log, list.list,
            p.GetLastTracks()};
  }

  // Must stay above dir: members are initialised in the order they are declared, and dir takes its
  // path from this one.
  test::TempDir temp;
  fs::path dir = temp.Path();
};

TEST_F(StreamedRunTest, WritesWhatTheWholeFileInMemoryWould) {
  int cases = 0;
  for (const Text& text : Texts()) {
    const fs::path textPath = dir / "text.txt";
    // The stream is a temporary, closed at the end of this statement, so the whole text is on disk
    // before a playground opens it. Binary mode keeps the bytes as they are.
    std::ofstream(textPath, std::ios::binary) << text.text;
    for (const Ensemble& ensemble : Ensembles()) {
      SCOPED_TRACE(std::string(text.name) + " / " + ensemble.name);
      // Both playgrounds live through both runs below. New ones for each run would start with
      // fresh filters, and a difference in what is carried over would go unseen.
      Playground streamed;
      Playground whole;
      for (Playground* p : {&streamed, &whole}) {
        p->SetTextPath(textPath.string());
        p->SetRecordTokenStarts(true);
        ensemble.build(*p);
      }
      // Twice: what the filters carry from one run to the next counts too.
      for (int run = 0; run < 2; ++run) {
        // One number for both ways and a new one for each run: Run adds the suffix, so the first
        // pair is case1.streamed.mid and case1.whole.mid.
        const std::string name = "case" + std::to_string(++cases);
        const Outcome a = Run(streamed, false, name);
        const Outcome b = Run(whole, true, name);
        ASSERT_EQ(a.outcome, b.outcome) << "run " << run;
        EXPECT_EQ(a.bytes, b.bytes) << "run " << run;
        EXPECT_EQ(a.log, b.log);
        EXPECT_EQ(a.list, b.list);
        // An ASSERT, because the loop reads b.tracks with indexes taken from a.tracks.
        ASSERT_EQ(a.tracks.size(), b.tracks.size());
        for (std::size_t i = 0; i < a.tracks.size(); ++i) {
          EXPECT_EQ(a.tracks[i].trackName, b.tracks[i].trackName);
          EXPECT_EQ(a.tracks[i].channel, b.tracks[i].channel);
          EXPECT_EQ(a.tracks[i].noteOns, b.tracks[i].noteOns);
          EXPECT_EQ(a.tracks[i].endTime, b.tracks[i].endTime);
          EXPECT_EQ(Starts(a.tracks[i].tokenStarts), Starts(b.tracks[i].tokenStarts));
        }
        // Equal bytes could be wrong in both runs alike, so the file is also checked by itself.
        // One of the two is enough, as they have just been compared.
        if (a.outcome == RunOutcome::kWritten) {
          EXPECT_EQ(test::ValidateSmf(a.bytes), "");
        }
      }
    }
  }
}

// A score that keeps what the run hands it, part by part.
class RecordingScore final : public ScoreTarget {
 public:
  // One for each instrument, and itself the observer that the run is given for that part.
  struct Seen final : NoteObserver {
    std::vector<std::pair<std::uint8_t, AbsoluteTicks>> noteOns;
    std::int64_t noteOffs = 0;
    std::vector<SmfText> words;
    std::vector<SmfText> markers;
    std::optional<AbsoluteTicks> end;
    AbsoluteTicks last = 0;
    bool backwards = false;
    void Note(bool on, std::uint8_t note, AbsoluteTicks time) override {
      // Once set, it stays set: times 10, 10, 8, 12 set it at the 8, while the repeated 10 is
      // allowed. Notes going off are checked as well as notes going on.
      backwards = backwards || time < last;
      last = time;
      if (on)
        noteOns.emplace_back(note, time);
      else
        ++noteOffs;
    }
    void Word(std::string_view text, AbsoluteTicks time) override {
      // A view does not own its characters, so the text is copied to be compared after the run.
      words.push_back({time, std::string(text)});
    }
  };

  void Begin(std::span<const std::unique_ptr<tnw_I_Filter>> instruments) override {
    // All parts are made here, before Part hands out references to them: a vector that grew later
    // could move them and leave those references dangling. The names are added to and not cleared,
    // so a score serves one run.
    parts.assign(instruments.size(), {});
    for (const auto& instrument : instruments)
      names.push_back(instrument->GetTrackName());
  }
  std::string_view Plan(std::span<const std::uint32_t> fileOrder,
                        std::span<const std::int64_t> /*events*/) override {
    // The order is kept before the answer is given, so a score that refuses also shows that it was
    // asked. An entry at a track's place in the file is the index of its part.
    order.assign(fileOrder.begin(), fileOrder.end());
    // A view into the member: the score has to live, and its refusal stay unchanged, for as long
    // as the message is in use.
    return refusal;
  }
  // at throws for a part that Begin did not make, where plain indexing would be undefined.
  NoteObserver& Part(std::uint32_t part) override { return parts.at(part); }
  void Marker(std::uint32_t part, std::string_view text, AbsoluteTicks time) override {
    parts.at(part).markers.push_back({time, std::string(text)});
  }
  void EndPart(std::uint32_t part, AbsoluteTicks end) override { parts.at(part).end = end; }

  std::vector<Seen> parts;
  std::vector<std::string> names;
  std::vector<std::uint32_t> order;
  std::string refusal;
};

// A score follows the run without changing a byte, and sees each track's notes in order, its
// end, the words, and the first track's markers, both ways of holding the tracks.
TEST_F(StreamedRunTest, AScoreSeesWhatEachTrackPlays) {
  const fs::path textPath = dir / "text.txt";
  std::ofstream(textPath, std::ios::binary) << kProse + " " + Repeat("one, two ", 350) + "end.";
  int cases = 0;
  for (const Ensemble& ensemble : Ensembles()) {
    for (const bool whole : {false, true}) {
      SCOPED_TRACE(std::string(ensemble.name) + (whole ? " / whole" : " / streamed"));
      Playground plain;
      Playground scored;
      for (Playground* p : {&plain, &scored}) {
        p->SetTextPath(textPath.string());
        ensemble.build(*p);
      }
      RecordingScore score;
      scored.SetScore(&score);
      const std::string name = "score" + std::to_string(++cases);
      // Two names, so that the file of the scored run does not replace the one it is compared
      // with.
      const Outcome a = Run(plain, whole, name + "a");
      const Outcome b = Run(scored, whole, name + "b");
      ASSERT_EQ(a.outcome, b.outcome);
      EXPECT_EQ(a.bytes, b.bytes);
      if (a.outcome != RunOutcome::kWritten)
        continue;
      SmfContent content;
      ASSERT_TRUE(ReadSmf(b.bytes, content).ok());
      // The file needs one track for each entry of the order, or the lookup below would pair
      // tracks with the wrong parts or read past the end.
      ASSERT_EQ(score.order.size(), content.tracks.size());
      for (std::size_t track = 0; track < content.tracks.size(); ++track) {
        SCOPED_TRACE(track);
        const RecordingScore::Seen& part = score.parts[score.order[track]];
        EXPECT_EQ(score.names[score.order[track]], content.tracks[track].name);
        EXPECT_FALSE(part.backwards);
        std::vector<std::pair<std::uint8_t, AbsoluteTicks>> written;
        for (const SmfNote& note : content.tracks[track].notes)
          written.emplace_back(note.pitch, note.start);
        // A copy, since sorting would lose the order in which the notes were heard. That order is
        // checked by the backwards flag above; here only the set of pitches and starts counts, as
        // the reader may list notes in another order.
        std::vector<std::pair<std::uint8_t, AbsoluteTicks>> seen = part.noteOns;
        std::ranges::sort(written);
        std::ranges::sort(seen);
        EXPECT_EQ(seen, written);
        // An end that was never reported is an empty optional, which is unequal to any tick, so a
        // missing EndPart fails here too.
        EXPECT_EQ(part.end, content.tracks[track].endTick);
        // A track without lyrics has none in the file to compare with, though its part has heard
        // the words.
        if (!content.tracks[track].lyrics.empty()) {
          EXPECT_EQ(part.words, content.tracks[track].lyrics);
        }
        // Every part hears every word, silent or not.
        EXPECT_EQ(part.words.size(), score.parts[score.order[0]].words.size());
      }
      // The markers are on the first track of the file, which need not be the first instrument:
      // with parts in the order 1, 0 they are looked for in part 1.
      EXPECT_EQ(score.parts[score.order[0]].markers, content.tracks[0].markers);
    }
  }
}

// A score that refuses its size ends the run before anything is written, with its message.
TEST_F(StreamedRunTest, AScoreTooLargeStopsTheRunBeforeItWrites) {
  const fs::path textPath = dir / "text.txt";
  std::ofstream(textPath, std::ios::binary) << kProse;
  for (const bool whole : {false, true}) {
    Playground p;
    p.SetTextPath(textPath.string());
    ASSERT_EQ(p.AddInstrument(Instrument(p)), kOk);
    RecordingScore score;
    // Sample text: no size is worked out here, the test only follows the message to the log.
    score.refusal = "Error: The score would take about 3 GB";
    p.SetScore(&score);
    const Outcome outcome = Run(p, whole, "refused");
    EXPECT_EQ(outcome.outcome, RunOutcome::kFailed);
    // Run removed any file of this name beforehand, so one found here would have been made by the
    // refused run.
    EXPECT_FALSE(fs::exists(p.GetMidiPath()));
    EXPECT_THAT(outcome.log, ::testing::Contains(::testing::HasSubstr(score.refusal)));
  }
}

// Observers in a list each hear what one hears alone, and no list changes a byte written or a
// text shown: both ways of holding the tracks, markers, and tracks that echo a leader (whose
// notes fan out to every observer's parts: on two cores, three alike make a leader and an echo)
// included.
TEST_F(StreamedRunTest, EveryObserverInAListHearsWhatOneHearsAlone) {
  const fs::path textPath = dir / "text.txt";
  std::ofstream(textPath, std::ios::binary)
      << kProse + " " + Repeat("one, two ", 350) + "end. And a tail";
  int cases = 0;
  for (const Ensemble& ensemble : Ensembles()) {
    for (const bool whole : {false, true}) {
      SCOPED_TRACE(std::string(ensemble.name) + (whole ? " / whole" : " / streamed"));
      RecordingScore alone;
      RecordingScore first;
      RecordingScore second;
      // The empty list comes first, so outcomes[0] is the run nobody listens to, and the other two
      // are measured against it.
      const std::vector<std::vector<RunObserver*>> lists{{}, {&alone}, {&first, &second}};
      std::vector<Outcome> outcomes;
      for (const std::vector<RunObserver*>& list : lists) {
        // A new playground for each list, so that no filter starts from where the last run left
        // it.
        Playground p;
        p.SetTextPath(textPath.string());
        ensemble.build(p);
        p.SetObservers(list);
        // Holds the run to two threads on any machine; otherwise the number of cores would decide
        // whether a track echoes another. execute returns when the run is done, so the outcomes
        // are added one after the other.
        tbb::task_arena twoCores(2);
        twoCores.execute(
            [&] { outcomes.push_back(Run(p, whole, "list" + std::to_string(++cases))); });
      }
      for (const Outcome& outcome : outcomes) {
        ASSERT_EQ(outcome.outcome, outcomes[0].outcome);
        EXPECT_EQ(outcome.bytes, outcomes[0].bytes);
        EXPECT_EQ(outcome.log, outcomes[0].log);
        EXPECT_EQ(outcome.list, outcomes[0].list);
      }
      // A failed run may stop its tracks anywhere: what was heard by then is not fixed.
      if (outcomes[0].outcome != RunOutcome::kWritten)
        continue;
      // With nothing recorded the loop over the parts would have no turns, and the comparisons
      // would pass without comparing.
      ASSERT_FALSE(alone.order.empty());
      for (const RecordingScore* other : {&first, &second}) {
        SCOPED_TRACE(other == &first ? "first" : "second");
        EXPECT_EQ(other->names, alone.names);
        EXPECT_EQ(other->order, alone.order);
        ASSERT_EQ(other->parts.size(), alone.parts.size());
        for (std::size_t part = 0; part < alone.parts.size(); ++part) {
          SCOPED_TRACE(part);
          const RecordingScore::Seen& heard = other->parts[part];
          const RecordingScore::Seen& expected = alone.parts[part];
          EXPECT_EQ(heard.noteOns, expected.noteOns);
          EXPECT_EQ(heard.noteOffs, expected.noteOffs);
          EXPECT_EQ(heard.words, expected.words);
          EXPECT_EQ(heard.markers, expected.markers);
          EXPECT_EQ(heard.end, expected.end);
          // Two missing ends are equal as well, so the line above alone would accept a part that
          // was never ended.
          EXPECT_TRUE(heard.end.has_value());
        }
      }
    }
  }
}

// A refusal anywhere in the list ends the run before it writes, with that observer's message;
// the observers after it began, but are never asked.
TEST_F(StreamedRunTest, ARefusalInTheListEndsTheRunAndAsksNoOneAfterIt) {
  const fs::path textPath = dir / "text.txt";
  std::ofstream(textPath, std::ios::binary) << kProse;
  for (const bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "whole" : "streamed");
    Playground p;
    p.SetTextPath(textPath.string());
    ASSERT_EQ(p.AddInstrument(Instrument(p)), kOk);
    RecordingScore willing;
    RecordingScore refusing;
    RecordingScore after;
    refusing.refusal = "Error: The score would take about 3 GB";
    // The refusing one is in the middle, so there is one observer that was asked before it and one
    // that should not be.
    p.SetObservers({&willing, &refusing, &after});
    const Outcome outcome = Run(p, whole, "refused in a list");
    EXPECT_EQ(outcome.outcome, RunOutcome::kFailed);
    EXPECT_FALSE(fs::exists(p.GetMidiPath()));
    EXPECT_THAT(outcome.log, ::testing::Contains(::testing::HasSubstr(refusing.refusal)));
    // With a single instrument the file order is just part 0. Plan stores it, so it shows that
    // both were asked.
    EXPECT_EQ(willing.order, std::vector<std::uint32_t>{0});
    EXPECT_EQ(refusing.order, std::vector<std::uint32_t>{0});
    // Begin fills the names and Plan the order: one name and no order means begun but never asked.
    EXPECT_EQ(after.names.size(), 1u);
    EXPECT_TRUE(after.order.empty());
    EXPECT_FALSE(after.parts.at(0).end.has_value());
  }
}

// Failures end both runs alike: the same message, nothing written, the instruments ready.
TEST_F(StreamedRunTest, FailsWhereTheWholeRunFails) {
  const fs::path textPath = dir / "text.txt";
  std::ofstream(textPath, std::ios::binary) << "a. b. c.";
  struct Case {
    const char* name;
    std::function<void(Playground&)> build;
  };
  const std::vector<Case> cases{{"time past the last tick",
                                 [](Playground& p) {
                                   auto late = Instrument(p);
                                   // Still within a signed 32-bit number, but three of these, one
                                   // for each word of the text, make 6,300,000,000, and 32 bits
                                   // end at 4,294,967,295.
                                   late->SetNoteLength(2'100'000'000);
                                   ASSERT_EQ(p.AddInstrument(Instrument(p)), kOk);
                                   ASSERT_EQ(p.AddInstrument(std::move(late)), kOk);
                                 }},
                                {"missing text", [](Playground& p) {
                                   ASSERT_EQ(p.AddInstrument(Instrument(p)), kOk);
                                   p.SetTextPath("no such text.txt");
                                 }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcomes[2];
    for (const bool whole : {false, true}) {
      Playground p;
      p.SetTextPath(textPath.string());
      // Comes after the text path is set, so that a case can put its own in place of it, as the
      // missing text does.
      c.build(p);
      // The flag is the index: 0 holds the streamed run, 1 the whole one.
      outcomes[whole] = Run(p, whole, c.name);
      EXPECT_FALSE(fs::exists(p.GetMidiPath()));
      for (std::uint32_t i = 0; i < p.GetCount(); ++i)
        EXPECT_EQ(p.GetInstrument(i)->GetRunningTime(), 0u);
    }
    EXPECT_EQ(outcomes[0].outcome, RunOutcome::kFailed);
    EXPECT_EQ(outcomes[0].log, outcomes[1].log);
  }
}

// A surface that asks the run to stop after a number of questions.
class StoppingSurface : public RecordingSurface {
 public:
  explicit StoppingSurface(int answers) : answers(answers) {}
  // Says no as many times as answers was set to, then yes for good: 0 stops at the first question,
  // 5 at the sixth.
  bool StopRequested() override { return --answers < 0; }
  void WriteProgress(std::uint64_t written, std::uint64_t total) override {
    progress.push_back(written);
    EXPECT_LE(written, total);
  }
  int answers;
  std::vector<std::uint64_t> progress;
};

// Stopped while reading or while writing, in both runs: nothing written, an old file kept,
// the instruments reset, and the next run writes what a fresh one does.
TEST_F(StreamedRunTest, AStoppedRunWritesNothingAndLeavesTheOldFile) {
  const fs::path textPath = dir / "text.txt";
  std::ofstream(textPath, std::ios::binary) << Repeat(kProse + " ", 40);
  for (const bool whole : {false, true}) {
    // A run asks once a sentence while it reads (the text has 200), and the streamed run again
    // while it writes: 250 stops that one in its writing.
    for (const int answers : whole ? std::vector<int>{0, 5, 150} : std::vector<int>{0, 150, 250}) {
      SCOPED_TRACE(std::string(whole ? "whole" : "streamed") + ", stopped after " +
                   std::to_string(answers));
      Playground p;
      p.SetTextPath(textPath.string());
      p.SetWholeInMemory(whole);
      // The prose has both 'start' and 'stop', so a run cut short can leave this filter in another
      // state than it began with. The comparison with a fresh playground below fails unless that
      // state is put back.
      ASSERT_EQ(p.AddInstrument(Instrument(p, "ON 'start' OFF 'stop' PLAY 'e'")), kOk);
      ASSERT_EQ(p.AddInstrument(Instrument(p)), kOk);
      std::ofstream(p.GetMidiPath()) << "old";
      StoppingSurface surface(answers);
      p.OnGenerate(surface);
      EXPECT_EQ(p.GetLastOutcome(), RunOutcome::kCancelled);
      // Progress in writing is the sign that writing had begun. 0, 5 and 150 answers run out
      // within the 200 questions of the reading; 250 leaves 50 for the writing.
      EXPECT_EQ(!surface.progress.empty(), answers == 250) << "stopped while writing";
      EXPECT_EQ(surface.statuses.back(), kStatusCancelled);
      EXPECT_TRUE(surface.messages.empty());
      EXPECT_EQ(surface.log.back(), "wait:end");
      EXPECT_EQ(ReadBytes(p.GetMidiPath()), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
      for (std::uint32_t i = 0; i < p.GetCount(); ++i)
        EXPECT_EQ(p.GetInstrument(i)->GetRunningTime(), 0u);

      RecordingSurface again;
      // The same playground again, with nothing called in between: the stopped run itself must
      // have left it ready.
      p.OnGenerate(again);
      ASSERT_EQ(p.GetLastOutcome(), RunOutcome::kWritten);
      Playground fresh;
      fresh.SetTextPath(textPath.string());
      // A path of its own, so that the file of the first playground is still there to compare.
      fresh.SetMidiPath((dir / "fresh.mid").string());
      ASSERT_EQ(fresh.AddInstrument(Instrument(fresh, "ON 'start' OFF 'stop' PLAY 'e'")), kOk);
      ASSERT_EQ(fresh.AddInstrument(Instrument(fresh)), kOk);
      fresh.OnGenerate(again);
      EXPECT_EQ(ReadBytes(p.GetMidiPath()), ReadBytes(fresh.GetMidiPath()));
    }
  }
}

// What the run reports under each status text: the kind of progress and each done of total.
class ProgressSurface : public RecordingSurface {
 public:
  struct Report {
    std::string kind;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
  };
  void SetStatusText(std::string_view text) override {
    RecordingSurface::SetStatusText(text);
    // Each status text opens a new entry, even one seen before, so a text shown twice with
    // progress would be listed twice in kinds and fail the last check.
    under.emplace_back(std::string(text), std::vector<Report>());
  }
  void ReadProgress(std::uint64_t done, std::uint64_t total) override {
    // Progress belongs to the latest status text. One has to be set before the first report, since
    // back on an empty vector is undefined.
    under.back().second.push_back({"read", done, total});
  }
  void WriteProgress(std::uint64_t done, std::uint64_t total) override {
    under.back().second.push_back({"write", done, total});
  }
  std::vector<std::pair<std::string, std::vector<Report>>> under;
};

// Under each status text one kind of progress, one total, and a done that only rises: a window
// that shows the percentage never shows it fall, however its updates are timed. The streamed
// run with markers reads the text twice before it writes; both readings are the reading.
TEST_F(StreamedRunTest, ProgressOnlyRisesUnderEachStatusText) {
  const fs::path textPath = dir / "text.txt";
  const std::string text = Repeat(kProse + " ", 40);
  std::ofstream(textPath, std::ios::binary) << text;
  for (const bool whole : {false, true}) {
    for (const bool markers : {false, true}) {
      SCOPED_TRACE(std::string(whole ? "whole" : "streamed") + (markers ? ", markers" : ""));
      Playground p;
      p.SetTextPath(textPath.string());
      p.SetWholeInMemory(whole);
      p.SetMarkers(markers);
      ASSERT_EQ(p.AddInstrument(Instrument(p, "PLAY 'e'")), kOk);
      ASSERT_EQ(p.AddInstrument(Instrument(p)), kOk);
      ProgressSurface surface;
      p.OnGenerate(surface);
      ASSERT_EQ(p.GetLastOutcome(), RunOutcome::kWritten);
      std::vector<std::string> kinds;
      for (const auto& [status, reports] : surface.under) {
        SCOPED_TRACE(status);
        // Status texts without any progress are passed over, and front and back below need at
        // least one report.
        if (reports.empty())
          continue;
        kinds.push_back(status + ": " + reports.front().kind);
        for (std::size_t i = 0; i < reports.size(); ++i) {
          EXPECT_EQ(reports[i].kind, reports.front().kind);
          EXPECT_EQ(reports[i].total, reports.front().total);
          EXPECT_LE(reports[i].done, reports[i].total);
          if (i > 0) {
            EXPECT_GE(reports[i].done, reports[i - 1].done) << "report " << i;
          }
        }
        // A text of 1000 bytes has a total of 1000, or 2000 for the streamed run with markers,
        // which counts both readings as one. For writing, the total is the size of the finished
        // file.
        const std::uint64_t expected =
            reports.front().kind == "read"
                ? text.size() * (markers && !whole ? 2 : 1)
                : static_cast<std::uint64_t>(fs::file_size(p.GetMidiPath()));
        EXPECT_EQ(reports.front().total, expected);
        // Here the last report must reach the total. For the whole run only the fixed total and
        // the rise are checked.
        if (!whole) {
          EXPECT_EQ(reports.back().done, expected);
        }
      }
      // The whole run reports its reading and no writing.
      const std::vector<std::string> expectedKinds =
          whole ? std::vector<std::string>{"Read text file...: read"}
                : std::vector<std::string>{"Read text file...: read",
                                           "Translate Midi signals...: write"};
      EXPECT_EQ(kinds, expectedKinds);
    }
  }
}

// A pipe cannot take a track at its place, nor give a text twice: the run builds the file whole
// and writes it front to back; a note length below 0 (times that go back) does the same.
TEST_F(StreamedRunTest, PipesAndTimesThatGoBackGetTheWholeFile) {
  const fs::path textPath = dir / "text.txt";
  std::ofstream(textPath, std::ios::binary) << kProse;
  Playground expected;
  expected.SetTextPath(textPath.string());
  ASSERT_EQ(expected.AddInstrument(Instrument(expected)), kOk);
  const Outcome reference = Run(expected, true, "reference");

  const fs::path fifo = dir / "pipe.mid";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::vector<std::uint8_t> piped;
  // Opening a pipe waits for the other side, so the reader needs a thread of its own: without it
  // the run would wait forever to open its output.
  std::thread reader([&] { piped = ReadBytes(fifo); });
  Playground p;
  p.SetTextPath(textPath.string());
  // Set by hand and not through Run, which would remove the pipe and let an ordinary file be
  // written in its place.
  p.SetMidiPath(fifo.string());
  ASSERT_EQ(p.AddInstrument(Instrument(p)), kOk);
  RecordingSurface surface;
  p.OnGenerate(surface);
  // The reader gets the end of the data when the run closes the pipe. Joining first makes it
  // certain that piped is complete and no longer being written.
  reader.join();
  EXPECT_EQ(p.GetLastOutcome(), RunOutcome::kWritten);
  EXPECT_EQ(piped, reference.bytes);

  const fs::path textPipe = dir / "text-pipe";
  ASSERT_EQ(::mkfifo(textPipe.c_str(), 0600), 0);
  // Waits in its open until the run opens the text to read, so it has to be started before the
  // run.
  std::thread writer([&] { std::ofstream(textPipe, std::ios::binary) << kProse; });
  Playground fromPipe;
  fromPipe.SetTextPath(textPipe.string());
  ASSERT_EQ(fromPipe.AddInstrument(Instrument(fromPipe)), kOk);
  // The streamed way is asked for, yet the bytes must equal those of the whole run. Run removes
  // only the Midi file, so the pipe with the text stays.
  const Outcome piping = Run(fromPipe, false, "from-pipe");
  writer.join();
  EXPECT_EQ(piping.bytes, reference.bytes);

  // Steps made long by the filter, a rest that goes back: each word starts before the last
  // one ended.
  const fs::path backPath = dir / "back.txt";
  std::ofstream(backPath, std::ios::binary) << "a a a. a a.";
  Outcome outcomes[2];
  for (const bool whole : {false, true}) {
    Playground back;
    back.SetTextPath(backPath.string());
    auto instrument = Instrument(back, "NEGSPEED 50 'a'");
    instrument->SetNoteLength(-3);
    ASSERT_EQ(back.AddInstrument(std::move(instrument)), kOk);
    // Index 0 is the run asked to stream and 1 the whole one; both must give the same file.
    outcomes[whole] = Run(back, whole, "back");
  }
  EXPECT_EQ(outcomes[0].outcome, RunOutcome::kWritten);
  EXPECT_EQ(outcomes[0].bytes, outcomes[1].bytes);
  EXPECT_EQ(test::ValidateSmf(outcomes[0].bytes), "");
}

// A stop asked for while the run waits on a pipe for more text counts, even when the text then
// ends: nothing is written.
TEST_F(StreamedRunTest, AStopWhileThePipeWaitsIsNotLostAtItsEnd) {
  const fs::path textPipe = dir / "slow-text";
  ASSERT_EQ(::mkfifo(textPipe.c_str(), 0600), 0);
  std::promise<void> asked;
  class AskedOnce : public RecordingSurface {
   public:
    explicit AskedOnce(std::promise<void>& asked) : asked(asked) {}
    bool StopRequested() override {
      // A promise can be set once and throws the second time, so later questions return before
      // reaching it.
      if (answered)
        return true;
      // The user clicks Cancel now; the answer reaches the run at its next question.
      answered = true;
      asked.set_value();
      return false;
    }
    std::promise<void>& asked;
    bool answered = false;
  } surface(asked);
  std::thread writer([&] {
    std::ofstream out(textPipe, std::ios::binary);
    // Without the flush these 14 bytes could stay in the stream's buffer. The run would wait for
    // text and the writer for a question, and neither would go on.
    out << "One sentence. " << std::flush;
    // Keeps the pipe open until the run has asked once. The stream closes after that, so the run
    // meets the end of the text with a stop already asked for.
    asked.get_future().wait();
  });
  Playground p;
  p.SetTextPath(textPipe.string());
  p.SetMidiPath((dir / "slow.mid").string());
  ASSERT_EQ(p.AddInstrument(Instrument(p)), kOk);
  p.OnGenerate(surface);
  writer.join();
  EXPECT_EQ(p.GetLastOutcome(), RunOutcome::kCancelled);
  EXPECT_FALSE(fs::exists(p.GetMidiPath()));
}

// Anything else the run's callers throw passes through, and leaves the playground as a failed
// run does: the text closed, the instruments ready, the wait cursor ended.
TEST_F(StreamedRunTest, AnExceptionThroughTheRunLeavesItFailedAndClean) {
  const fs::path textPath = dir / "text.txt";
  std::ofstream(textPath, std::ios::binary) << kProse;
  class Throwing : public RecordingSurface {
   public:
    // Thrown at the first report of reading, while the text is open and before there is anything
    // to write.
    void ReadProgress(std::uint64_t, std::uint64_t) override {
      throw std::runtime_error("surface gone");
    }
  };
  for (const bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "whole" : "streamed");
    Playground p;
    p.SetTextPath(textPath.string());
    // Both ways use this one path, and neither may leave a file there.
    p.SetMidiPath((dir / "thrown.mid").string());
    p.SetWholeInMemory(whole);
    ASSERT_EQ(p.AddInstrument(Instrument(p)), kOk);
    Throwing surface;
    EXPECT_THROW(p.OnGenerate(surface), std::runtime_error);
    EXPECT_EQ(p.GetLastOutcome(), RunOutcome::kFailed);
    EXPECT_FALSE(p.GetReader().IsOpen());
    EXPECT_EQ(p.GetInstrument(0)->GetRunningTime(), 0u);
    // The wait cursor must end on the way out of an exception too, and as the last thing the
    // surface sees.
    EXPECT_EQ(surface.log.back(), "wait:end");
    EXPECT_FALSE(fs::exists(p.GetMidiPath()));
  }
}

}  // namespace
}  // namespace tonwrit
