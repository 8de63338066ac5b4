// Dynamics and harmony through whole conversions, read back by mido: every note's velocity
// against the rule worked out here on its own, and every chord against its scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "conversion/ensemble_file.h"
#include "conversion/playground.h"
#include "mido_reader.h"
#include "recording_surface.h"
#include "temp_dir.h"

namespace tonwrit {
namespace {

// Converts text with the ensemble (JSON) in both ways of holding the tracks; the notes of the
// track named "T" as mido reads them, the same both ways.
std::vector<test::NoteEvent> ConvertedNotes(const std::string& text, const std::string& json) {
  test::TempDir dir;
  { std::ofstream(dir.File("text.txt"), std::ios::binary) << text; }
  const Ensemble ensemble = ParseEnsemble(json, "ensemble.json");
  EXPECT_EQ(ensemble.error, "");
  std::vector<test::NoteEvent> both[2];
  for (const bool whole : {false, true}) {
    Playground playground;
    playground.SetTextPath(dir.File("text.txt"));
    playground.SetMidiPath(dir.File(whole ? "whole.mid" : "streamed.mid"));
    playground.SetWholeInMemory(whole);
    LoadEnsemble(ensemble, playground, nullptr);
    test::RecordingSurface surface;
    playground.OnGenerate(surface);
    EXPECT_EQ(playground.GetLastOutcome(), RunOutcome::kWritten);
    const nlohmann::json midi = test::ReadWithMido(playground.GetMidiPath());
    if (midi.contains("error"))
      return {};
    for (const auto& track : midi["tracks"]) {
      if (track["name"] == "T")
        both[whole ? 1 : 0] = test::NotesOf(track);
    }
  }
  EXPECT_EQ(both[0], both[1]);
  return both[0];
}

// Whether mido can be run: it says so for a file that is not there.
bool MidoWorks() {
  test::TempDir dir;
  const nlohmann::json read = test::ReadWithMido(dir.File("none.mid"));
  return read.contains("error") &&
         read["error"].get<std::string>().find("No such file") != std::string::npos;
}

// The rule, worked out apart from the program: every character plays, one note each (ascending
// play); a sentence starts at the instrument's velocity; at each character RESET items put it
// back, then POSDYN raises it or else NEGDYN lowers it, kept within 1 to 127.
struct Items {
  std::set<std::int32_t> positions;
  std::set<char> chars;
  bool Has(std::size_t position, char c) const {
    return positions.count(static_cast<std::int32_t>(position)) != 0 || chars.count(c) != 0;
  }
};
struct DynamicsCase {
  const char* name;
  const char* filter;
  std::int32_t velocity;
  Items posDyn;
  std::int32_t up;
  Items negDyn;
  std::int32_t down;
  Items reset;
};

std::vector<std::int32_t> ExpectedVelocities(const std::vector<std::vector<std::string>>& sentences,
                                             const DynamicsCase& c) {
  std::vector<std::int32_t> velocities;
  for (const auto& sentence : sentences) {
    std::int32_t v = c.velocity;
    for (const std::string& token : sentence) {
      for (std::size_t p = 0; p < token.size(); ++p) {
        if (c.reset.Has(p, token[p]))
          v = c.velocity;
        if (c.posDyn.Has(p, token[p]))
          v = std::clamp(v + c.up, 1, 127);
        else if (c.negDyn.Has(p, token[p]))
          v = std::clamp(v - c.down, 1, 127);
        velocities.push_back(v);
      }
    }
  }
  return velocities;
}

TEST(DynamicsTest, EveryNoteHasTheVelocityTheRuleGives) {
  if (!MidoWorks())
    GTEST_SKIP() << "mido cannot be run";
  // Tokens as the reader cuts them; the words after the last sentence end are not played.
  const std::string text = "Abc bad, cab. Ebb aa bab! Dab cede? left over";
  const std::vector<std::vector<std::string>> sentences = {
      {"Abc", "bad", ",", "cab", "."}, {"Ebb", "aa", "bab", "!"}, {"Dab", "cede", "?"}};
  const DynamicsCase cases[] = {
      {"characters up, clamped at 127", "POSDYN 15 'a'", 100, {{}, {'a'}}, 15, {}, 0, {}},
      {"positions down, clamped at 1", "NEGDYN 40 0", 96, {}, 0, {{0}, {}}, 40, {}},
      {"both at one character: POSDYN wins",
       "POSDYN 9 'b' NEGDYN 30 'b' 1",
       64,
       {{}, {'b'}},
       9,
       {{1}, {'b'}},
       30,
       {}},
      {"reset at a character, then its own change",
       "RESET 'c' POSDYN 20 'c' NEGDYN 7 'a'",
       80,
       {{}, {'c'}},
       20,
       {{}, {'a'}},
       7,
       {{}, {'c'}}},
      {"reset at positions", "POSDYN 11 1 2 RESET 0", 50, {{1, 2}, {}}, 11, {}, 0, {{0}, {}}},
      {"words are never consulted", "POSDYN 30 'bad' NEGDYN 30 'cab'", 90, {}, 0, {}, 0, {}},
      {"an amount after an item is a position", "POSDYN 'e' 2", 70, {{2}, {'e'}}, 0, {}, 0, {}},
      {"from the lowest own velocity",
       "NEGDYN 1 'b' POSDYN 127 'd'",
       1,
       {{}, {'d'}},
       127,
       {{}, {'b'}},
       1,
       {}},
  };
  for (const DynamicsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::int32_t> expected = ExpectedVelocities(sentences, c);
    for (const char* mode : {"to next char", "to word end"}) {
      SCOPED_TRACE(mode);
      const std::string json =
          std::string(R"({"instruments": [{"trackName": "T", "dynamics": true, "velocity": )") +
          std::to_string(c.velocity) + R"(, "notePlayLength": ")" + mode + R"(", "filter": ")" +
          c.filter + R"("}]})";
      std::vector<std::int32_t> ons;
      // The velocities of each pitch's sounding note-ons, the oldest first: a chord strikes a
      // pitch twice for a letter that comes twice, and stops them in the same order.
      std::map<int, std::deque<int>> struck;
      for (const test::NoteEvent& e : ConvertedNotes(text, json)) {
        if (e.type == "note_on") {
          ons.push_back(e.velocity);
          struck[e.note].push_back(e.velocity);
        } else {
          // A note ends with the velocity it was struck with.
          ASSERT_FALSE(struck[e.note].empty()) << "note-off of " << e.note << " at " << e.time;
          EXPECT_EQ(e.velocity, struck[e.note].front())
              << "note-off of " << e.note << " at " << e.time;
          struck[e.note].pop_front();
        }
      }
      EXPECT_EQ(ons, expected);
    }
  }
}

TEST(DynamicsTest, OffTheDynamicsItemsChangeNothing) {
  if (!MidoWorks())
    GTEST_SKIP() << "mido cannot be run";
  const std::string text = "Abc bad, cab. Ebb aa bab!";
  const std::string with =
      R"({"instruments": [{"trackName": "T", "velocity": 77, "notePlayLength": "to next char",)"
      R"( "filter": "POSDYN 20 'a' NEGDYN 10 1 RESET 'b' NEGSPEED 30 'c'"}]})";
  const std::string without =
      R"({"instruments": [{"trackName": "T", "velocity": 77, "notePlayLength": "to next char",)"
      R"( "filter": "NEGSPEED 30 'c'"}]})";
  const std::vector<test::NoteEvent> notes = ConvertedNotes(text, with);
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes, ConvertedNotes(text, without));
  for (const test::NoteEvent& e : notes)
    EXPECT_EQ(e.velocity, 77);
}

// The step too goes back at a RESET item, with dynamics only.
TEST(DynamicsTest, ResetPutsTheStepBack) {
  if (!MidoWorks())
    GTEST_SKIP() << "mido cannot be run";
  const std::string text = "abcabc.";
  auto times = [&](bool dynamics) {
    std::vector<unsigned> ons;
    for (const test::NoteEvent& e : ConvertedNotes(
             text, std::string(R"({"instruments": [{"trackName": "T", "noteLength": 100,)") +
                       R"( "notePlayLength": "to next char", "dynamics": )" +
                       (dynamics ? "true" : "false") +
                       R"(, "filter": "POSSPEED 30 'a' 'b' RESET 'c'"}]})")) {
      if (e.type == "note_on")
        ons.push_back(e.time);
    }
    return ons;
  };
  // a 70, b 40, c back to 100; a 70, b 40, c 100; "." after a rest of 100, at c's step.
  EXPECT_EQ(times(true), (std::vector<unsigned>{0, 70, 110, 210, 280, 320, 520}));
  // Without dynamics the step goes on shrinking: 70, 40, then 40 (10 is not above 30).
  EXPECT_EQ(times(false), (std::vector<unsigned>{0, 70, 110, 150, 190, 230, 370}));
}

// The pitches of a scale from its tonic, in semitones 0 to 11.
struct ScaleCase {
  const char* scale;
  std::vector<int> pitches;
};

TEST(HarmonyTest, EveryChordLiesInTheScaleAndStacksInThirds) {
  if (!MidoWorks())
    GTEST_SKIP() << "mido cannot be run";
  // Every letter, digit and mark once: roots on every degree, off the scale too.
  const std::string text =
      "The quick brown fox jumps over the lazy dog 0123456789; ALL CAPS ~ here. Sea and light!";
  const ScaleCase scales[] = {
      {"major", {0, 2, 4, 5, 7, 9, 11}},          {"natural minor", {0, 2, 3, 5, 7, 8, 10}},
      {"harmonic minor", {0, 2, 3, 5, 7, 8, 11}}, {"dorian", {0, 2, 3, 5, 7, 9, 10}},
      {"locrian", {0, 1, 3, 5, 6, 8, 10}},
  };
  const int tonic = 2;  // D minor's
  for (const ScaleCase& s : scales) {
    for (const char* harmony : {"triads", "sevenths"}) {
      SCOPED_TRACE(std::string(s.scale) + ", " + harmony);
      const std::size_t size = std::string(harmony) == "triads" ? 3 : 4;
      const std::string json = std::string(R"({"instruments": [{"trackName": "T", "scale": ")") +
                               s.scale + R"(", "harmony": ")" + harmony +
                               R"(", "notePlayLength": "to next char"}], "key": "D minor"})";
      // Each character's chord: its note-ons at one time, root first.
      std::map<unsigned, std::vector<int>> chords;
      for (const test::NoteEvent& e : ConvertedNotes(text, json)) {
        if (e.type == "note_on")
          chords[e.time].push_back(e.note);
      }
      ASSERT_FALSE(chords.empty());
      auto degree = [&](int note) {
        const int above = ((note - tonic) % 12 + 12) % 12;
        const auto found = std::find(s.pitches.begin(), s.pitches.end(), above);
        return found == s.pitches.end()
                   ? -1
                   : static_cast<int>(found - s.pitches.begin()) + 7 * ((note - tonic) / 12);
      };
      for (const auto& [time, notes] : chords) {
        SCOPED_TRACE(time);
        ASSERT_EQ(notes.size(), size);
        for (std::size_t k = 0; k < notes.size(); ++k) {
          EXPECT_GE(degree(notes[k]), 0) << notes[k] << " is not in the scale";
          if (k == 0)
            continue;
          // A third: two degrees up, three or four semitones.
          EXPECT_EQ(degree(notes[k]) - degree(notes[k - 1]), 2);
          const int third = notes[k] - notes[k - 1];
          EXPECT_TRUE(third == 3 || third == 4) << notes[k - 1] << " to " << notes[k];
        }
      }
    }
  }
}

}  // namespace
}  // namespace tonwrit
