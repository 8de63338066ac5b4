// Scores of real instruments playing texts, read back by independent readers: the schema,
// Python (xml.etree against mido), MuseScore 3 and LilyPond's musicxml2ly.
#include "score/score_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/result.h"
#include "instruments/instrument.h"
#include "score_harness.h"
#include "temp_dir.h"

namespace tonwrit {
namespace {

using test::MadeScore;
using test::ScoreCase;

constexpr const char* kPoem =
    "The sea was calm tonight. Light fell on the water, and the night was quiet! "
    "Did the drum wake the dawn? She sells sea shells; the shore hears them. "
    "A 12 o'clock bell rang: 3 times, then silence. Quiet waves, light winds.";

InstrumentSettings Melody() {
  InstrumentSettings s;
  s.instrumentName = "Piano";
  s.trackName = "Melody";
  s.noteLength = 96;
  s.notePlayLength = kToNextChar;
  s.program = 0;
  s.pan = 40;
  s.lyrics = true;
  return s;
}

InstrumentSettings Chords() {
  InstrumentSettings s;
  s.instrumentName = "Organ";
  s.trackName = "Chords";
  s.noteLength = 144;
  s.notePlayLength = kToWordEnd;
  s.filter = "PLAY 0 'e' 'a' 'o'";
  return s;
}

InstrumentSettings Drums() {
  InstrumentSettings s;
  s.instrumentName = "Drums";
  s.trackName = "Percussion";
  s.channel = 9;
  s.noteLength = 96;
  s.notePlayLength = kToNextChar;
  s.filter = "PLAY 0 2 OFF 'night' ON 'drum'";
  return s;
}

InstrumentSettings Runner() {
  InstrumentSettings s;
  s.instrumentName = "Flute";
  s.trackName = "Runner";
  s.noteLength = 100;
  s.wordPlay = kWordPlayDescending;
  s.notePlayLength = kToNextChar;
  s.filter = "PLAY 1 's' 'w' POSSPEED 20 's' 'w' NEGSPEED 17 ','";
  s.pan = 100;
  return s;
}

InstrumentSettings Plain(std::int32_t noteLength, std::int32_t notePlayLength) {
  InstrumentSettings s;
  s.noteLength = noteLength;
  s.notePlayLength = notePlayLength;
  return s;
}

// Skips the test when the reader is not installed; fails with its words otherwise.
#define EXPECT_READER_OK(call)                     \
  do {                                             \
    const std::string said = (call);               \
    if (said.rfind(test::kMissingProgram, 0) == 0) \
      GTEST_SKIP() << said;                        \
    EXPECT_EQ(said, "");                           \
  } while (false)

// Words of the played sentences, in text order: what an instrument that plays every word
// carries as lyrics.
std::vector<std::string> PlayedWords(const std::string& text) {
  std::vector<std::string> words;
  const std::size_t lastEnd = text.find_last_of(".!?");
  std::string word;
  for (std::size_t i = 0; i <= lastEnd && i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool mark =
        c == ' ' ||
        std::string_view("!\"'(),-.:;?[\\]\t\n\r\x07\x08\x0b\x0c").find(static_cast<char>(c)) !=
            std::string_view::npos;
    if (mark) {
      if (!word.empty())
        words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(c);
    }
  }
  return words;
}

// Every check of the independent reader: measures add up, ties meet, every part strikes the
// keys of its track at each onset in order, onsets stay within half a grid step of the MIDI
// times, and the score lasts as long as the file within 1 %.
void ExpectMatchesMidi(const MadeScore& made, double gridSeconds) {
  const nlohmann::json check = test::CheckScore(made.score, made.midi);
  ASSERT_TRUE(check.contains("parts")) << check.dump();
  EXPECT_EQ(check.at("errors"), nlohmann::json::array()) << check.dump();
  for (const auto& part : check.at("parts")) {
    SCOPED_TRACE(part.at("name").get<std::string>());
    EXPECT_EQ(part.at("onsets"), part.at("midi_onsets"));
    EXPECT_EQ(part.at("groups"), part.at("midi_groups"));
    EXPECT_LE(part.at("max_onset_error_s").get<double>(), gridSeconds / 2 + 1e-6);
  }
  const double midiEnd = check.at("midi_end_s");
  const double scoreEnd = check.at("score_end_s");
  ASSERT_GT(midiEnd, 0.0);
  EXPECT_LE(std::abs(scoreEnd - midiEnd) / midiEnd, 0.01) << scoreEnd << " s against " << midiEnd;
}

struct Ensemble {
  const char* name;
  std::vector<InstrumentSettings> instruments;
  std::optional<Meter> meter;
  std::optional<Key> key;
};

TEST(ScoreFileTest, RealInstrumentsGiveValidScoresOfTheirMidiNotes) {
  const Ensemble ensembles[] = {
      {"a melody with lyrics in 3/4", {Melody()}, Meter{3, 4}, ParseKey("F# minor")},
      {"word chords and percussion", {Chords(), Drums()}, std::nullopt, std::nullopt},
      {"speed changes at 100 ticks, scaled",
       {Runner(), Plain(100, kToWordEnd)},
       Meter{6, 8},
       ParseKey("Bb major")},
      {"the band", {Melody(), Chords(), Drums(), Runner()}, Meter{5, 4}, std::nullopt},
      {"the shortest step", {Plain(12, kToNextChar)}, Meter{7, 8}, std::nullopt},
      {"the longest step", {Plain(10000, kToWordEnd)}, Meter{2, 2}, std::nullopt},
      {"a short step beside a common one",
       {Plain(100, kToNextChar), Plain(100, kToWordEnd), Plain(25, kToNextChar)},
       std::nullopt,
       std::nullopt},
  };
  for (const Ensemble& e : ensembles) {
    SCOPED_TRACE(e.name);
    test::TempDir dir;
    const ScoreCase c{kPoem, e.instruments, 96.0, true, e.meter, e.key};
    const MadeScore made = test::MakeScore(dir, c, "poem.musicxml");
    ASSERT_EQ(made.result, kOk);
    EXPECT_READER_OK(test::ValidateScore(made.score));
    // Half a grid step at most: a 16th at the written tempo, less for finer grids.
    ExpectMatchesMidi(made, 60.0 / made.writtenBpm);
    // The estimate made before any note is near the size written.
    const double size = static_cast<double>(std::filesystem::file_size(made.score));
    EXPECT_GT(size, 0.6 * made.estimate) << made.estimate;
    EXPECT_LT(size, 1.6 * made.estimate) << made.estimate;
    // A part whose instrument plays every character carries every word.
    const nlohmann::json count = test::CheckScore(made.score);
    for (const auto& part : count.at("parts")) {
      for (std::size_t place = 0; place < e.instruments.size(); ++place) {
        const std::string name =
            e.instruments[place].trackName.value_or("Track_" + std::to_string(place));
        if (part.at("name") == name && !e.instruments[place].filter) {
          EXPECT_EQ(part.at("lyrics"), nlohmann::json(PlayedWords(kPoem))) << name;
        }
      }
    }
  }
}

TEST(ScoreFileTest, WordsAreLyricsUnderTheirFirstNotesAndMarkersStandAbove) {
  test::TempDir dir;
  InstrumentSettings filtered = Plain(96, kToNextChar);
  filtered.filter = "PLAY 'sea' 'calm' 'x'";
  const ScoreCase c{
      "The sea was calm. Tonight sea!", {filtered}, std::nullopt, true, std::nullopt, std::nullopt};
  const MadeScore made = test::MakeScore(dir, c, "words.musicxml");
  ASSERT_EQ(made.result, kOk);
  const nlohmann::json count = test::CheckScore(made.score);
  // Silent words carry no lyric; each word that sounds carries one, under its first note.
  EXPECT_EQ(count.at("parts").at(0).at("lyrics"), nlohmann::json({"sea", "calm", "sea"}));
  const std::string xml = test::ReadText(made.score);
  EXPECT_NE(xml.find("<rehearsal>A</rehearsal>"), std::string::npos);
  EXPECT_NE(xml.find(">The sea&#10;was calm</words>"), std::string::npos);
  EXPECT_NE(xml.find("<rehearsal>B</rehearsal>"), std::string::npos);
  EXPECT_NE(xml.find(">Tonight sea</words>"), std::string::npos);
}

TEST(ScoreFileTest, MuseScoreAndLilyPondReadTheScore) {
  test::TempDir dir;
  const ScoreCase c{kPoem,       {Melody(), Chords(), Drums(), Runner()}, 96.0, true, Meter{3, 4},
                    std::nullopt};
  for (const char* name : {"band.musicxml", "band.mxl"}) {
    SCOPED_TRACE(name);
    const MadeScore made = test::MakeScore(dir, c, name);
    ASSERT_EQ(made.result, kOk);
    const std::filesystem::path again = dir.Path() / (std::string(name) + ".again.musicxml");
    EXPECT_READER_OK(test::ConvertWithMuseScore(made.score, again));
    EXPECT_READER_OK(test::ConvertWithMuseScore(made.score, dir.Path() / "band.pdf"));
    EXPECT_READER_OK(test::ConvertWithMusicXml2Ly(made.score, dir.Path() / "band.ly"));
    // MuseScore ties and splits notes its own way: what must stay is every struck note (a
    // note that is no tie's end) and every lyric.
    const nlohmann::json ours = test::CheckScore(dir.Path() / "band.musicxml");
    const nlohmann::json theirs = test::CheckScore(again);
    const nlohmann::json midi =
        test::CheckScore(dir.Path() / "band.musicxml", dir.Path() / "band.musicxml.mid");
    ASSERT_EQ(theirs.at("parts").size(), 4u) << theirs.dump();
    for (std::size_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(theirs.at("parts").at(i).at("onsets"), midi.at("parts").at(i).at("midi_onsets"));
      EXPECT_EQ(theirs.at("parts").at(i).at("lyrics"), ours.at("parts").at(i).at("lyrics"));
    }
    EXPECT_FALSE(theirs.at("parts").at(0).at("lyrics").empty());
  }
}

TEST(ScoreFileTest, TheContainerHoldsItsMimetypeFirstAndStoredThenAValidScore) {
  test::TempDir dir;
  const ScoreCase c{kPoem, {Melody(), Drums()}, 96.0, false, std::nullopt, std::nullopt};
  const MadeScore plain = test::MakeScore(dir, c, "poem.musicxml");
  const MadeScore packed = test::MakeScore(dir, c, "poem.MXL");
  ASSERT_EQ(plain.result, kOk);
  ASSERT_EQ(packed.result, kOk);
  const std::filesystem::path inside = dir.Path() / "inside";
  const std::string entries = test::UnpackMxl(packed.score, inside);
  // Stored (method 0) without extra fields, so that a reader finds the type at a fixed place.
  EXPECT_EQ(entries, "mimetype:0:0,META-INF/container.xml:8:0,score.musicxml:8:0\n");
  EXPECT_EQ(test::ReadText(inside / "mimetype"), "application/vnd.recordare.musicxml");
  const std::string firstBytes = test::ReadText(packed.score).substr(30, 8 + 34);
  EXPECT_EQ(firstBytes, "mimetypeapplication/vnd.recordare.musicxml");
  EXPECT_READER_OK(test::ValidateContainer(inside / "META-INF" / "container.xml"));
  EXPECT_READER_OK(test::ValidateScore(inside / "score.musicxml"));
  EXPECT_EQ(test::ReadText(inside / "score.musicxml"), test::ReadText(plain.score));
}

TEST(ScoreFileTest, AnExcerptWritesTheMeasuresOverlappingItFromAFirstWithAttributes) {
  test::TempDir dir;
  // 96 ticks a step at 120 bpm: a 4/4 measure is 2 seconds.
  const ScoreCase c{kPoem,       {Plain(96, kToNextChar), Drums()}, 120.0, true, std::nullopt,
                    std::nullopt};
  const MadeScore whole = test::MakeScore(dir, c, "whole.musicxml");
  const MadeScore part = test::MakeScore(dir, c, "part.musicxml", ScoreExcerpt{5.0, 9.5});
  ASSERT_EQ(part.result, kOk);
  EXPECT_READER_OK(test::ValidateScore(part.score));
  const std::string xml = test::ReadText(part.score);
  // Measures 3 to 5 (4 to 6 s, 6 to 8 s, 8 to 10 s... 5 s falls in the third).
  for (const char* number :
       {"<measure number=\"3\">", "<measure number=\"4\">", "<measure number=\"5\">"}) {
    EXPECT_NE(xml.find(number), std::string::npos) << number;
  }
  EXPECT_EQ(xml.find("<measure number=\"2\">"), std::string::npos);
  EXPECT_EQ(xml.find("<measure number=\"6\">"), std::string::npos);
  EXPECT_LT(xml.find("<measure number=\"3\">\n      <attributes>"),
            xml.find("<measure number=\"4\">"));
  const nlohmann::json check = test::CheckScore(part.score);
  EXPECT_EQ(check.at("errors"), nlohmann::json::array()) << check.dump();
  // The excerpt's notes are those of the whole score's measures 3 to 5.
  EXPECT_GT(check.at("parts").at(0).at("onsets").get<int>(), 0);
  EXPECT_LT(check.at("parts").at(0).at("onsets").get<int>(),
            test::CheckScore(whole.score).at("parts").at(0).at("onsets").get<int>());
}

// A file system that fails where it is told to.
class FailingOps : public FileOps {
 public:
  long Write(int fd, const void* data, std::size_t size) override {
    if (failWrites)
      return -1;
    return FileOps::Write(fd, data, size);
  }
  long WriteAt(int fd, const void* data, std::size_t size, std::uint64_t offset) override {
    if (failWrites)
      return -1;
    return FileOps::WriteAt(fd, data, size, offset);
  }
  bool failWrites = false;
};

TEST(ScoreFileTest, AFailureLeavesNoFileNoSpoolAndTheOldFileAsItWas) {
  test::TempDir dir;
  test::TempDir scratch;
  ASSERT_EQ(setenv("TMPDIR", scratch.Path().c_str(), 1), 0);
  const ScoreCase c{kPoem, {Melody()}, std::nullopt, false, std::nullopt, std::nullopt};
  for (const char* name : {"full.musicxml", "full.mxl"}) {
    SCOPED_TRACE(name);
    test::WriteText(dir.Path() / name, "old score");
    FailingOps ops;
    ops.failWrites = true;  // a full disk: neither the spools nor the file take a byte
    const MadeScore made = test::MakeScore(dir, c, name, std::nullopt, &ops);
    EXPECT_EQ(made.result, kNotOpen);
    EXPECT_EQ(test::ReadText(dir.Path() / name), "old score");
  }
  {
    // A folder that cannot be made (a file stands in its way), whoever runs the test.
    test::WriteText(dir.Path() / "closed", "a file");
    const MadeScore made = test::MakeScore(dir, c, "closed/score.musicxml");
    EXPECT_EQ(made.result, kNotOpen);
  }
  std::vector<std::string> names = dir.Names();
  names.erase(
      std::remove_if(names.begin(), names.end(),
                     [](const std::string& n) { return n.ends_with(".mid") || n == "text.txt"; }),
      names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"closed", "full.musicxml", "full.mxl"}));
  EXPECT_TRUE(scratch.Names().empty());
  unsetenv("TMPDIR");
}

// Spools are unnamed: a run killed while it writes them leaves nothing, beside the score or in
// $TMPDIR.
TEST(ScoreFileTest, AKilledRunLeavesNoSpool) {
  test::TempDir dir;
  test::TempDir scratch;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("TMPDIR", scratch.Path().c_str(), 1);
    ScoreHeader header;
    header.instruments.resize(2);
    ScoreFile score({dir.File("killed.musicxml"), std::nullopt, false}, header);
    // Enough notes that both spools have written blocks out, then the end that SIGKILL brings.
    for (AbsoluteTicks t = 0; score.Part(1).GetSpool().Size() < 4 * Spool::kBufferBytes; t += 100) {
      for (std::size_t i = 0; i < 2; ++i) {
        score.Part(i).Note(true, 60, t);
        score.Part(i).Note(false, 60, t + 50);
      }
    }
    raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_TRUE(dir.Names().empty());
  EXPECT_TRUE(scratch.Names().empty());
}

// Memory does not grow with the score: a score far larger than the limit is made and written
// (plain and packed) in a process that never holds more than it.
TEST(ScoreFileTest, MemoryStaysBoundedWhateverTheScoresSize) {
  test::TempDir dir;
  std::string text;
  while (text.size() < 600 * 1000)
    text += kPoem;
  text += " End.";
  for (const char* name : {"big.musicxml", "big.mxl"}) {
    SCOPED_TRACE(name);
    const ScoreCase c{text,        {Plain(96, kToNextChar)}, std::nullopt, false, std::nullopt,
                      std::nullopt};
    const MadeScore made = test::MakeScore(dir, c, name);
    ASSERT_EQ(made.result, kOk);
    EXPECT_GT(std::filesystem::file_size(made.score),
              name == std::string("big.mxl") ? 1u << 20 : 100u << 20);
    std::ifstream in(made.score, std::ios::binary);
    std::string start(2, '\0');
    in.read(start.data(), 2);
    EXPECT_EQ(start, name == std::string("big.mxl") ? "PK" : "<?");
    std::filesystem::remove(made.midi);
    std::filesystem::remove(made.score);
  }
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps freed memory aside: the peak says nothing here";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer keeps freed memory aside: the peak says nothing here";
#endif
#endif
  rusage usage{};
  ASSERT_EQ(getrusage(RUSAGE_SELF, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "KiB at the peak";
}

}  // namespace
}  // namespace tonwrit
