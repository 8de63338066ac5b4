// Whole conversions in speech rhythm with the installed pronouncing lexicon: a golden file, the
// streamed run against the whole one, and the stress of every word the lexicon knows, read back
// with mido.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "conversion/ensemble_file.h"
#include "conversion/playground.h"
#include "instruments/lexicon.h"
#include "instruments/spoken_word.h"
#include "mido_reader.h"
#include "recording_surface.h"
#include "smf_validator.h"
#include "temp_dir.h"

namespace tonwrit {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;

class SpeechConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SharedLexicon().lexicon)
      GTEST_SKIP() << "no pronouncing lexicon (festlex-cmu): " << SharedLexicon().error;
  }

  // Converts text with the ensemble file's instruments; the bytes written.
  std::vector<std::uint8_t> Convert(const fs::path& text, const Ensemble& ensemble, bool whole,
                                    const std::string& name) {
    Playground playground;
    playground.SetTextPath(text.string());
    playground.SetMidiPath(dir.File(name + (whole ? ".whole.mid" : ".streamed.mid")));
    playground.SetWholeInMemory(whole);
    LoadEnsemble(ensemble, playground, nullptr);
    test::RecordingSurface surface;
    playground.OnGenerate(surface);
    EXPECT_EQ(playground.GetLastOutcome(), RunOutcome::kWritten) << name;
    return ReadBytes(playground.GetMidiPath());
  }

  fs::path Write(const std::string& name, const std::string& text) {
    const fs::path path = dir.File(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  test::TempDir dir;
};

Ensemble ParsedOrFail(std::string_view json) {
  Ensemble ensemble = ParseEnsemble(json, "speech.json");
  EXPECT_EQ(ensemble.error, "");
  return ensemble;
}

Ensemble Example() {
  const Ensemble ensemble = ReadEnsembleFile(TONWRIT_EXAMPLES_DIR "/speech.json");
  EXPECT_EQ(ensemble.error, "");
  return ensemble;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// About 100 KB of sentences from a fixed list of words, some of many syllables, in an order of
// their own that never changes.
std::string HundredKilobytes() {
  static constexpr std::string_view kWords[] = {
      "the",       "keeper",  "climbs",     "lighthouse", "water",     "evening",    "remember",
      "beautiful", "quietly", "together",   "harbour",    "yesterday", "whisper",    "animal",
      "a",         "of",      "and",        "seven",      "morning",   "umbrella",   "important",
      "city",      "boats",   "Tonwritian", "photograph", "gulls",     "understand", "sea"};
  std::string text;
  std::uint32_t state = 12345;
  std::size_t inSentence = 0;
  while (text.size() < 100 * 1024) {
    state = state * 1103515245u + 12345u;
    text += kWords[(state >> 16) % std::size(kWords)];
    if (++inSentence >= 4 + (state >> 8) % 9) {
      text += (state & 1) != 0 ? ". " : "! ";
      inSentence = 0;
    } else {
      text += (state & 6) == 0 ? ", " : " ";
    }
  }
  return text + ".\n";
}

TEST_F(SpeechConversionTest, GoldenFilesGiveTheirBytesBothWays) {
  const fs::path root = fs::path(TONWRIT_TEST_DATA_DIR) / "spoken-conversions";
  std::vector<fs::path> cases;
  for (const auto& entry : fs::directory_iterator(root))
    cases.push_back(entry.path());
  std::sort(cases.begin(), cases.end());
  ASSERT_FALSE(cases.empty());
  for (const fs::path& folder : cases) {
    SCOPED_TRACE(folder.filename().string());
    const Ensemble ensemble = ReadEnsembleFile((folder / "ensemble.json").string());
    ASSERT_EQ(ensemble.error, "");
    const std::vector<std::uint8_t> expected = ReadBytes(folder / "expected.mid");
    EXPECT_EQ(test::ValidateSmf(expected), "");
    for (const bool whole : {false, true})
      EXPECT_EQ(Convert(folder / "text.txt", ensemble, whole, folder.filename()), expected);
  }
}

// "The keeper climbs." at 96 ticks: the (unstressed) 3 x 96, kee 3 x 192, per 3 x 96, climbs
// (one stressed syllable) 6 x 192, with a rest of 96 after every token but the last.
TEST_F(SpeechConversionTest, TheGoldenSentenceTakesTheStepsWorkedOutByHand) {
  const fs::path folder =
      fs::path(TONWRIT_TEST_DATA_DIR) / "spoken-conversions" / "sentence-each-way";
  const nlohmann::json midi = test::ReadWithMido(folder / "expected.mid");
  ASSERT_FALSE(midi.contains("error"));
  std::vector<unsigned> ons;
  for (const test::NoteEvent& e : test::NotesOf(midi["tracks"][0])) {
    if (e.type == "note_on")
      ons.push_back(e.time);
  }
  const std::vector<unsigned> expected = {0,    96,   192,  384,  576,  768,  960,  1056,
                                          1152, 1344, 1536, 1728, 1920, 2112, 2304, 2592};
  EXPECT_EQ(ons, expected);
}

TEST_F(SpeechConversionTest, StreamedRunWritesWhatTheWholeRunWrites) {
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"poem", ReadText(TONWRIT_EXAMPLES_DIR "/poem.txt")},
      {"100 KB", HundredKilobytes()},
      {"one long word", std::string(70000, 'a') + "e keeper.\n"},
      {"marks, digits and UTF-8", "\"Keeper's\" 1999 caf\xC3\xA9 (lamp) -- night?! A.\n"},
  };
  const std::vector<std::pair<std::string, Ensemble>> ensembles = {
      {"the example", Example()},
      {"echoes of one speech instrument beside even ones",
       ParsedOrFail(R"({"instruments": [{"rhythm": "speech"}, {"rhythm": "speech", "channel": 5},
         {}, {"noteLength": 96, "rhythm": "speech", "notePlayLength": "to next char"}]})")},
      {"descending, speeds, silences and tidy chords", ParsedOrFail(R"({"instruments": [
         {"rhythm": "speech", "wordPlay": "descending", "lyrics": true,
          "filter": "PLAY 0 1 'e' OFF 'night' ON 'keeper' POSSPEED 20 'k' NEGSPEED 30 ','"},
         {"rhythm": "speech", "noteLength": 12, "notePlayLength": "to next char",
          "filter": "PLAY 'the' 'keeper' 'a' POSSPEED 5 'e'"}],
         "tidyNotes": true, "markers": true})")},
  };
  int n = 0;
  for (const auto& [textName, text] : texts) {
    const fs::path path = Write("text.txt", text);
    for (const auto& [ensembleName, ensemble] : ensembles) {
      SCOPED_TRACE(textName + " / " + ensembleName);
      const std::string name = "case" + std::to_string(++n);
      const std::vector<std::uint8_t> streamed = Convert(path, ensemble, false, name);
      EXPECT_EQ(streamed, Convert(path, ensemble, true, name));
      EXPECT_EQ(test::ValidateSmf(streamed), "");
    }
  }
}

// The notes of each word the lexicon knows, as mido reads them from a track with a note for
// every byte and the words as lyrics: each syllable's notes all last one length, a stressed
// syllable's longer than an unstressed one's, in the syllables' order.
struct StressCheck {
  std::int64_t words = 0;
  std::int64_t known = 0;
  std::int64_t checked = 0;
  std::vector<std::string> faults;
};

StressCheck CheckStress(const fs::path& midiFile, unsigned step) {
  const Lexicon& lexicon = *SharedLexicon().lexicon;
  const nlohmann::json midi = test::ReadWithMido(midiFile);
  StressCheck check;
  if (midi.contains("error")) {
    check.faults.push_back(midi["error"].get<std::string>());
    return check;
  }
  const auto& events = midi["tracks"][0]["events"];
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i]["type"] != "lyrics")
      continue;
    const std::string word = events[i]["utf8"].get<std::string>();
    ++check.words;
    const auto syllables = lexicon.Find(word);
    if (syllables.empty())
      continue;
    ++check.known;
    // The word's notes: its first word.size() note-ons, each to its own note-off.
    std::vector<unsigned> lengths;
    std::map<int, unsigned> sounding;
    for (std::size_t j = i + 1; j < events.size() && lengths.size() < word.size(); ++j) {
      const auto& e = events[j];
      const bool on = e["type"] == "note_on" && e["velocity"].get<int>() > 0;
      const bool off = e["type"] == "note_off" || (e["type"] == "note_on" && !on);
      if (on)
        sounding[e["note"].get<int>()] = e["time"].get<unsigned>();
      else if (off && sounding.contains(e["note"].get<int>())) {
        lengths.push_back(e["time"].get<unsigned>() - sounding[e["note"].get<int>()]);
        sounding.erase(e["note"].get<int>());
      }
    }
    if (word.size() < syllables.size())
      continue;
    // Stress runs against length runs: equal neighbours merged on both sides.
    std::string stresses;
    for (const std::uint8_t s : syllables) {
      const char c = "uSs"[Lexicon::Unpack(s).stress];
      if (stresses.empty() || stresses.back() != c)
        stresses += c;
    }
    std::string played;
    for (const unsigned length : lengths) {
      const char c = length == step           ? 'u'
                     : length == 2 * step     ? 'S'
                     : length == step * 3 / 2 ? 's'
                                              : '?';
      if (played.empty() || played.back() != c)
        played += c;
    }
    ++check.checked;
    if (lengths.size() != word.size() || played != stresses)
      check.faults.push_back(word + ": syllables " + stresses + ", notes " + played);
  }
  return check;
}

TEST_F(SpeechConversionTest, StressedSyllablesSoundLongerInEveryWordTheLexiconKnows) {
  // The example's voice plays every byte, one after the other, and carries the lyrics.
  const Ensemble ensemble = Example();
  ASSERT_EQ(ensemble.instruments[0].notePlayLength, kToNextChar);
  ASSERT_EQ(ensemble.instruments[0].lyrics, true);
  const std::vector<std::pair<std::string, fs::path>> texts = {
      {"poem", fs::path(TONWRIT_EXAMPLES_DIR) / "poem.txt"},
      {"100 KB", Write("hundred.txt", HundredKilobytes())}};
  for (const auto& [name, text] : texts) {
    SCOPED_TRACE(name);
    const fs::path midi = dir.File(name + ".mid");
    const std::vector<std::uint8_t> bytes = Convert(text, ensemble, false, name);
    std::ofstream(midi, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    const StressCheck check = CheckStress(midi, 96);
    EXPECT_TRUE(check.faults.empty()) << check.faults.size() << " faults, the first "
                                      << (check.faults.empty() ? "" : check.faults.front());
    EXPECT_GT(check.checked, name == "poem" ? 70 : 10000);
    // The poem's words are nearly all in the lexicon.
    if (name == "poem") {
      EXPECT_GE(static_cast<double>(check.known) / static_cast<double>(check.words), 0.95)
          << check.known << " of " << check.words;
    }
  }
}

// With dynamics on, every note of a stressed syllable (the notes of two steps, as the lexicon
// here marks primary stress only) sounds kStressAccent above the instrument's velocity, within
// 127; every other note keeps it. Without dynamics no note is accented. Read back with mido.
TEST_F(SpeechConversionTest, WithDynamicsStressedSyllablesSoundLouder) {
  struct Case {
    const char* name;
    int velocity;
    bool dynamics;
    int stressed;  // the velocity of a stressed syllable's notes
  };
  const Case cases[] = {
      {"dynamics, 100", 100, true, 100 + kStressAccent},
      {"dynamics, 120: held at 127", 120, true, 127},
      {"no dynamics", 100, false, 100},
  };
  const fs::path text = fs::path(TONWRIT_EXAMPLES_DIR) / "poem.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Ensemble ensemble = ParsedOrFail(
        R"({"instruments": [{"velocity": )" + std::to_string(c.velocity) +
        R"(, "noteLength": 96, "notePlayLength": "to next char", "rhythm": "speech", "dynamics": )" +
        (c.dynamics ? "true" : "false") + "}]}");
    const fs::path midi = dir.File(std::string("accent") + std::to_string(&c - cases) + ".mid");
    const std::vector<std::uint8_t> bytes = Convert(text, ensemble, true, midi.stem().string());
    std::ofstream(midi, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    const nlohmann::json read = test::ReadWithMido(midi);
    ASSERT_FALSE(read.contains("error")) << read.dump();
    // Each note from its note-on to its note-off: its length gives its stress.
    std::map<int, std::pair<unsigned, int>> sounding;  // note: start and velocity
    std::map<std::pair<unsigned, int>, int> counts;    // (length, velocity): notes
    for (const auto& track : read["tracks"]) {
      for (const auto& e : track["events"]) {
        if (e["type"] != "note_on" && e["type"] != "note_off")
          continue;
        const int note = e["note"].get<int>();
        const unsigned time = e["time"].get<unsigned>();
        if (e["type"] == "note_on" && e["velocity"].get<int>() > 0) {
          sounding[note] = {time, e["velocity"].get<int>()};
        } else if (const auto on = sounding.find(note); on != sounding.end()) {
          ++counts[{time - on->second.first, on->second.second}];
          sounding.erase(on);
        }
      }
    }
    EXPECT_TRUE(sounding.empty());
    int stressedNotes = 0;
    int otherNotes = 0;
    for (const auto& [key, count] : counts) {
      const auto& [length, velocity] = key;
      SCOPED_TRACE(::testing::Message() << count << " notes of " << length << " ticks");
      ASSERT_TRUE(length == 96 || length == 192);
      EXPECT_EQ(velocity, length == 192 ? c.stressed : c.velocity);
      (length == 192 ? stressedNotes : otherNotes) += count;
    }
    EXPECT_GT(stressedNotes, 50);
    EXPECT_GT(otherNotes, 50);
  }
}

}  // namespace
}  // namespace tonwrit
