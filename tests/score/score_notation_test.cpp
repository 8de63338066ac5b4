// How a score writes each note, read back by the independent reader: drums at the places of the
// README's table with noteheads of their own, short hits with rests on the beats, and pitches
// spelt by their instrument's key and scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "instruments/instrument_settings.h"
#include "score/score_file.h"
#include "score_harness.h"
#include "temp_dir.h"

namespace tonwrit {
namespace {

struct Hit {
  std::uint8_t key = 0;
  AbsoluteTicks on = 0;
  AbsoluteTicks off = 0;
};

struct PartNotes {
  std::int32_t channel = 0;
  std::optional<Scale> scale;
  std::int32_t tonic = 0;
  std::vector<Hit> notes;  // in time order
};

// A score of parts with steps of 96 ticks (time as written: a quarter is 192), at path.
void WriteScore(const std::string& path, const std::vector<PartNotes>& parts, Meter meter,
                std::optional<Key> key = std::nullopt) {
  ScoreHeader header;
  header.title = "fixture";
  header.meter = meter;
  header.key = key;
  for (const PartNotes& p : parts) {
    ScoreInstrument instrument;
    instrument.partName = "Part " + std::to_string(header.instruments.size() + 1);
    instrument.instrumentName = "Instrument";
    instrument.channel = p.channel;
    instrument.steps.noteLength = 96;
    instrument.scale = p.scale;
    instrument.tonic = p.tonic;
    header.instruments.push_back(instrument);
  }
  ScoreFile file({path, std::nullopt, false}, header);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Every note-on and note-off in time order, as a track plays them.
    std::vector<std::pair<AbsoluteTicks, std::pair<bool, std::uint8_t>>> events;
    AbsoluteTicks end = 0;
    for (const Hit& n : parts[i].notes) {
      events.push_back({n.on, {true, n.key}});
      events.push_back({n.off, {false, n.key}});
      end = std::max(end, n.off);
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [time, note] : events)
      file.Part(i).Note(note.first, note.second, time);
    file.Part(i).Finish(end);
  }
  ASSERT_EQ(file.Write(), kOk);
}

// The notes of a voice as the reader of a page sees them, one word each: "x8" a note, "r8" a
// rest, "4." a dotted quarter, "m" a measure rest, "|" a bar line; chord notes after the first
// are left out; "" for a voice the score does not have.
std::string VoiceOf(const std::string& xml, int voice) {
  const std::string mark = "<voice>" + std::to_string(voice) + "</voice>";
  if (xml.find(mark) == std::string::npos)
    return "";
  static const std::vector<std::pair<std::string, std::string>> kTypes = {
      {"whole", "1"},  {"half", "2"},  {"quarter", "4"},
      {"eighth", "8"}, {"16th", "16"}, {"32nd", "32"}};
  std::string out;
  std::size_t at = xml.find("<measure ");
  while (at != std::string::npos) {
    const std::size_t next = xml.find("<measure ", at + 1);
    const std::string measure = xml.substr(at, next == std::string::npos ? next : next - at);
    for (std::size_t n = measure.find("<note>"); n != std::string::npos;
         n = measure.find("<note>", n + 1)) {
      const std::string note = measure.substr(n, measure.find("</note>", n) - n);
      if (note.find(mark) == std::string::npos || note.find("<chord/>") != std::string::npos)
        continue;
      if (note.find("<rest measure=\"yes\"/>") != std::string::npos) {
        out += "m ";
        continue;
      }
      out += note.find("<rest/>") != std::string::npos ? "r" : "x";
      for (const auto& [type, name] : kTypes) {
        if (note.find("<type>" + type + "</type>") != std::string::npos)
          out += name;
      }
      out += note.find("<dot/>") != std::string::npos ? ". " : " ";
    }
    out += "| ";
    at = next;
  }
  return out;
}

nlohmann::json CheckedNotation(const std::string& path) {
  const std::string valid = test::ValidateScore(path);
  EXPECT_TRUE(valid.empty() || valid.rfind(test::kMissingProgram, 0) == 0) << valid;
  const nlohmann::json check = test::CheckNotation(path);
  EXPECT_EQ(check.at("errors"), nlohmann::json::array()) << check.dump();
  return check;
}

TEST(ScoreNotationTest, EveryKeyOfADrumPartHasItsTablesPlaceAndANoteheadOfItsOwn) {
  // Every key from 0 to 127 once, each sounding long, over a bass drum on every beat: hands
  // and feet together.
  PartNotes drums{kPercussionChannel, std::nullopt, 0, {}};
  for (int key = 0; key < 128; ++key) {
    const AbsoluteTicks on = static_cast<AbsoluteTicks>(key) * 96;
    drums.notes.push_back({static_cast<std::uint8_t>(key), on, on + 600});
    if (on % 192 == 0 && key != 36)
      drums.notes.push_back({36, on, on + 48});
  }
  test::TempDir dir;
  WriteScore(dir.File("kit.musicxml"), {drums}, Meter{4, 4});
  const nlohmann::json check = CheckedNotation(dir.File("kit.musicxml"));
  EXPECT_EQ(check.at("table_rows"), kHighestDrum - kLowestDrum + 1);
  const nlohmann::json& part = check.at("parts").at(0);
  // One place and notehead per key, each key there; no hit tied.
  EXPECT_EQ(part.at("drums").size(), 128u);
  for (const auto& [key, ways] : part.at("drums").items())
    EXPECT_EQ(ways.size(), 1u) << key << ": " << ways.dump();
  EXPECT_EQ(part.at("ties"), 0);
  EXPECT_EQ(part.at("onsets"), static_cast<int>(drums.notes.size()));
  // The feet in their own voice where the hands play too.
  const std::string xml = test::ReadText(dir.Path() / "kit.musicxml");
  EXPECT_NE(xml.find("<backup>"), std::string::npos);
  EXPECT_NE(xml.find("<voice>2</voice>"), std::string::npos);
  // MuseScore reads every hit.
  const std::string again = dir.File("again.musicxml");
  const std::string said = test::ConvertWithMuseScore(dir.Path() / "kit.musicxml", again);
  if (said.rfind(test::kMissingProgram, 0) == 0)
    GTEST_SKIP() << said;
  ASSERT_EQ(said, "");
  EXPECT_EQ(test::CheckScore(again).at("parts").at(0).at("onsets"), part.at("onsets"));
}

TEST(ScoreNotationTest, ADrumHitIsOneShortValueAndItsRestsKeepTheBeats) {
  struct Case {
    const char* name;
    Meter meter;
    std::vector<Hit> hits;
    std::string hands;  // voice 1
    std::string feet;   // voice 2
  };
  const Case cases[] = {
      // A bass drum sounding a dotted half and on over the bar line: a quarter, rests by beat,
      // and an empty measure after.
      {"a long sound",
       Meter{4, 4},
       {{36, 0, 1000}, {36, 1536, 1584}},
       "x4 r4 r4 r4 | m | x16 r8. r4 r4 r4 | ",
       ""},
      // Off the beat a hit lasts to the next beat; the next hit of its voice cuts it shorter.
      {"off the beat",
       Meter{4, 4},
       {{42, 96, 600}, {42, 432, 480}, {42, 480, 700}},
       "r8 x8 r4 r16 x16 x8 r4 | ",
       ""},
      // A snare with the bass drum: two voices, each complete.
      {"hands and feet",
       Meter{3, 4},
       {{36, 0, 192}, {38, 192, 384}, {36, 384, 480}},
       "r4 x4 r4 | ",
       "x4 r4 x8 r8 | "},
      // 6/8 beats are dotted quarters.
      {"a compound meter", Meter{6, 8}, {{38, 0, 576}}, "x4. r4. | ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    WriteScore(dir.File("hits.musicxml"), {{kPercussionChannel, std::nullopt, 0, c.hits}}, c.meter);
    const nlohmann::json check = CheckedNotation(dir.File("hits.musicxml"));
    EXPECT_EQ(check.at("parts").at(0).at("ties"), 0);
    const std::string xml = test::ReadText(dir.Path() / "hits.musicxml");
    EXPECT_EQ(VoiceOf(xml, 1), c.hands);
    EXPECT_EQ(VoiceOf(xml, 2), c.feet);
  }
}

// The 30 keys whose signatures have up to seven sharps or flats.
std::vector<Key> AllKeys() {
  std::vector<Key> keys;
  for (const char* tonic :
       {"C", "G", "D", "A", "E", "B", "F#", "C#", "F", "Bb", "Eb", "Ab", "Db", "Gb", "Cb"})
    keys.push_back(*ParseKey(std::string(tonic) + " major"));
  for (const char* tonic :
       {"A", "E", "B", "F#", "C#", "G#", "D#", "A#", "D", "G", "C", "F", "Bb", "Eb", "Ab"})
    keys.push_back(*ParseKey(std::string(tonic) + " minor"));
  return keys;
}

// Every pitch of the scale from 48 to 83, rising: as an instrument moving into it plays them.
std::vector<Hit> ScaleNotes(Scale scale, std::int32_t tonic) {
  std::vector<Hit> notes;
  for (int key = 48; key < 84; ++key) {
    if (MoveIntoScale(key, scale, tonic) != key)
      continue;
    const AbsoluteTicks on = notes.size() * 96;
    notes.push_back({static_cast<std::uint8_t>(key), on, on + 96});
  }
  return notes;
}

TEST(ScoreNotationTest, EverySevenNoteScaleInEveryKeyWritesEachPitchWithALetterOfItsOwn) {
  const Scale sevenNotes[] = {Scale::kMajor,        Scale::kNaturalMinor, Scale::kHarmonicMinor,
                              Scale::kMelodicMinor, Scale::kDorian,       Scale::kPhrygian,
                              Scale::kLydian,       Scale::kMixolydian,   Scale::kLocrian};
  const std::vector<Key> keys = AllKeys();
  ASSERT_EQ(keys.size(), 30u);
  std::size_t pairs = 0;
  for (const Key& key : keys) {
    SCOPED_TRACE(key.Text());
    std::vector<PartNotes> parts;
    for (const Scale scale : sevenNotes)
      parts.push_back({0, scale, key.tonic, ScaleNotes(scale, key.tonic)});
    test::TempDir dir;
    WriteScore(dir.File("scales.musicxml"), parts, Meter{4, 4}, key);
    const nlohmann::json check = CheckedNotation(dir.File("scales.musicxml"));
    ASSERT_EQ(check.at("parts").size(), parts.size()) << check.dump();
    for (std::size_t i = 0; i < parts.size(); ++i) {
      SCOPED_TRACE(ScaleName(sevenNotes[i]));
      const nlohmann::json& part = check.at("parts").at(i);
      EXPECT_EQ(part.at("shared_letters"), nlohmann::json::array()) << part.at("spellings");
      EXPECT_EQ(part.at("spellings").size(), 7u) << part.at("spellings");
      // One spelling per pitch class, and every key reads back as played.
      for (const auto& [pitch, ways] : part.at("spellings").items())
        EXPECT_EQ(ways.size(), 1u) << pitch;
      std::vector<int> played;
      for (const Hit& n : parts[i].notes)
        played.push_back(n.key);
      EXPECT_EQ(part.at("keys"), nlohmann::json(played));
      // The tonic keeps the key's own name.
      const std::string tonicName = key.tonicName;
      const nlohmann::json& tonic = part.at("spellings").at(std::to_string(key.tonic)).at(0);
      EXPECT_EQ(tonic.at(0).get<std::string>(), tonicName.substr(0, 1));
      EXPECT_EQ(tonic.at(1).get<int>(), tonicName.size() == 1 ? 0 : (tonicName[1] == '#' ? 1 : -1));
      ++pairs;
    }
  }
  EXPECT_EQ(pairs, 270u);
}

TEST(ScoreNotationTest, PitchesAreSpeltByTheScaleAndOutsideItByTheStatedRule) {
  struct Case {
    const char* name;
    const char* key;
    std::optional<Scale> scale;
    std::vector<int> keys;  // played in this order
    // The spellings read back, by pitch class: [step, alter].
    std::vector<std::pair<int, std::pair<std::string, int>>> expected;
  };
  const Case cases[] = {
      {"the leading tone of a harmonic minor",
       "D minor",
       Scale::kHarmonicMinor,
       {61, 62, 70},
       {{1, {"C", 1}}, {2, {"D", 0}}, {10, {"B", -1}}}},
      {"F sharp major's seventh", "F# major", Scale::kMajor, {65, 66}, {{5, {"E", 1}}}},
      {"a natural minor in C major",
       "C major",
       Scale::kNaturalMinor,
       {63, 68, 70},
       {{3, {"E", -1}}, {8, {"A", -1}}, {10, {"B", -1}}}},
      {"the blues",
       "C major",
       Scale::kBlues,
       {63, 66, 67, 70},
       {{3, {"E", -1}}, {6, {"G", -1}}, {7, {"G", 0}}, {10, {"B", -1}}}},
      {"a double sharp", "A# minor", Scale::kHarmonicMinor, {69, 70}, {{9, {"G", 2}}}},
      {"a flat seventh's octave", "Cb major", Scale::kMajor, {59, 71}, {{11, {"C", -1}}}},
      // Outside the scale: the leading tone below the tonic; by the neighbour of the key's side.
      {"a chromatic leading tone", "D minor", Scale::kNaturalMinor, {61}, {{1, {"C", 1}}}},
      {"a chromatic note in a flat key",
       "F major",
       Scale::kMajor,
       {66, 68},
       {{6, {"G", -1}}, {8, {"A", -1}}}},
      {"a chromatic note in a sharp key",
       "G major",
       Scale::kMajor,
       {61, 63},
       {{1, {"C", 1}}, {3, {"D", 1}}}},
      {"no single flat: a natural", "C major", Scale::kBlues, {62}, {{2, {"D", 0}}}},
      // Without a scale, as ever: by the signature's side.
      {"no scale", "D minor", std::nullopt, {61, 70}, {{1, {"D", -1}}, {10, {"B", -1}}}},
      {"the chromatic scale",
       "A major",
       Scale::kChromatic,
       {61, 70},
       {{1, {"C", 1}}, {10, {"A", 1}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Key key = *ParseKey(c.key);
    PartNotes part{0, c.scale, key.tonic, {}};
    for (const int k : c.keys) {
      const AbsoluteTicks on = part.notes.size() * 96;
      part.notes.push_back({static_cast<std::uint8_t>(k), on, on + 96});
    }
    test::TempDir dir;
    WriteScore(dir.File("spelt.musicxml"), {part}, Meter{4, 4}, key);
    const nlohmann::json read = CheckedNotation(dir.File("spelt.musicxml")).at("parts").at(0);
    EXPECT_EQ(read.at("keys"), nlohmann::json(c.keys));
    for (const auto& [pitch, spelling] : c.expected) {
      EXPECT_EQ(read.at("spellings").at(std::to_string(pitch)),
                nlohmann::json::array({{spelling.first, spelling.second}}))
          << pitch;
    }
  }
}

TEST(ScoreNotationTest, ARunSpellsEachInstrumentByItsOwnScale) {
  // C major (no key set) with an instrument in natural minor: E flat, A flat and B flat, the
  // notes still the MIDI file's.
  InstrumentSettings minor;
  minor.trackName = "Minor";
  minor.noteLength = 96;
  minor.notePlayLength = kToNextChar;
  minor.scale = Scale::kNaturalMinor;
  InstrumentSettings plain = minor;
  plain.trackName = "Plain";
  plain.scale.reset();
  test::TempDir dir;
  const test::ScoreCase c{"The quiet sea was calm tonight, and the night was long.",
                          {minor, plain},
                          std::nullopt,
                          false,
                          std::nullopt,
                          std::nullopt};
  const test::MadeScore made = test::MakeScore(dir, c, "run.musicxml");
  ASSERT_EQ(made.result, kOk);
  const nlohmann::json compared = test::CheckScore(made.score, made.midi);
  ASSERT_TRUE(compared.contains("parts")) << compared.dump();
  for (const auto& part : compared.at("parts"))
    EXPECT_EQ(part.at("groups"), part.at("midi_groups"));
  const nlohmann::json check = CheckedNotation(made.score.string());
  for (const auto& part : check.at("parts")) {
    SCOPED_TRACE(part.at("name").get<std::string>());
    std::set<int> alters;
    for (const auto& [pitch, ways] : part.at("spellings").items()) {
      for (const auto& way : ways)
        alters.insert(way.at(1).get<int>());
    }
    const std::set<int> expected =
        part.at("name") == "Minor" ? std::set<int>{-1, 0} : std::set<int>{0, 1};
    EXPECT_EQ(alters, expected);
  }
}

}  // namespace
}  // namespace tonwrit
