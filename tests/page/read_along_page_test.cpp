#include "page/read_along_page.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio/soundfont.h"
#include "conversion/ensemble_file.h"
#include "conversion/playground.h"
#include "crafted_smf.h"
#include "mido_reader.h"
#include "open_descriptors.h"
#include "recording_surface.h"
#include "roll/roll_model.h"
#include "roll/text_link.h"
#include "small_disk.h"
#include "temp_dir.h"
#include "text/token_spans.h"

namespace tonwrit::page {
namespace {

namespace fs = std::filesystem;
using audio::AudioOutcome;
using audio::AudioResult;

// Two instruments at their own speeds, one on a filter, with sentence markers: a word sounds in
// one track, the other or both, at different times.
constexpr std::string_view kEnsemble = R"({"instruments": [
  {"trackName": "Lead <b>", "instrumentName": "Violin", "program": "Violin", "noteLength": 96,
   "notePlayLength": "to next char", "filter": "PLAY 'sea' 'e'"},
  {"trackName": "Bass", "noteLength": 48, "channel": 1, "notePlayLength": "to word end"}],
 "tempo": 100, "markers": true})";

constexpr std::string_view kText =
    "The sea, the <sea>!\n\nGreen \"waves\" & </script><img src=x onerror=alert(1)>.\n"
    "Last \xff line here.\nUnended words";

// The audio a test gives the page: a few bytes, so that the page can be checked alone.
constexpr std::string_view kFakeAudio = "fake audio bytes";

PageAudioMaker FakeAudio(AudioResult result = AudioResult::kOk) {
  return [result](std::span<const std::uint8_t>, int fd, const audio::RenderOptions&,
                  std::string* mime) {
    *mime = "audio/mpeg";
    if (result != AudioResult::kOk)
      return AudioOutcome::Fail(result, "the audio failed");
    return ::write(fd, kFakeAudio.data(), kFakeAudio.size()) ==
                   static_cast<ssize_t>(kFakeAudio.size())
               ? AudioOutcome::Ok()
               : AudioOutcome::Fail(AudioResult::kCantWrite, "Can't write audio file");
  };
}

std::string Base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string Between(const std::string& page, std::string_view open, std::string_view close) {
  const std::size_t from = page.find(open);
  if (from == std::string::npos)
    return {};
  const std::size_t to = page.find(close, from + open.size());
  return page.substr(from + open.size(), to - from - open.size());
}

struct Element {
  std::string text;
  bool mark = false;
  bool focusable = false;
  std::string id;
  std::string start;
};

std::vector<Element> Elements(const std::string& page) {
  static const std::regex span(
      R"re(<span class="w( m)?"( tabindex="0")?(?: id="(m\d+)")? data-t="([0-9]+\.[0-9]{3})">([^<]*)</span>)re");
  std::vector<Element> elements;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), span); it != std::sregex_iterator();
       ++it)
    elements.push_back({(*it)[5], (*it)[1].matched, (*it)[2].matched, (*it)[3], (*it)[4]});
  return elements;
}

class ReadAlongPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    textPath = dir.File("poem.txt");
    std::ofstream(textPath, std::ios::binary) << kText;
    const Ensemble ensemble = ParseEnsemble(kEnsemble, "band.json");
    ASSERT_TRUE(ensemble.ok()) << ensemble.error;
    LoadEnsemble(ensemble, playground, nullptr);
    playground.SetTextPath(textPath);
    playground.SetRecordTokenStarts(true);
    playground.OnGenerate(surface);
    ASSERT_EQ(playground.GetLastOutcome(), RunOutcome::kWritten);
    starts = playground.TakeTokenStarts();
    ASSERT_TRUE(model.IndexFile(playground.GetMidiPath()).ok());
    link = TextLink(TokenSpans(kText), starts);
  }

  PageOutcome Write(const std::string& path, PageOptions options = {},
                    const PageAudioMaker& maker = FakeAudio()) {
    if (options.title.empty())
      options.title = "poem <1>.txt";
    return WritePage(model, link, kText, path, options, maker);
  }

  static std::string Read(const std::string& path) { return test::ReadText(path); }

  test::TempDir dir;
  std::string textPath;
  Playground playground;
  test::RecordingSurface surface;
  std::vector<TokenStarts> starts;
  RollModel model;
  TextLink link;
};

// Every word a track sounds is an element with the time its first note starts, and the data
// the script reads holds, per track, each word from its first note's start to its last note's
// end: checked against the notes and times mido reads from the MIDI file.
TEST_F(ReadAlongPageTest, EachSoundingWordIsTimedByTheNotesOfTheRun) {
  const std::string path = dir.File("poem.html");
  ASSERT_TRUE(Write(path).ok());
  const std::string page = Read(path);
  const std::vector<Element> elements = Elements(page);
  const nlohmann::json timing = nlohmann::json::parse(
      Between(page, "<script type=\"application/json\" id=\"timing\">", "</script>"));

  // From mido: each track's notes by the token that starts them, in milliseconds at 100 bpm.
  const nlohmann::json midi = test::ReadWithMido(playground.GetMidiPath());
  const double msPerTick = 60000.0 / 100 / midi["ticks_per_beat"].get<double>();
  const std::vector<TokenSpan> spans = TokenSpans(kText);
  std::map<std::size_t, double> wordStarts;  // token -> earliest start
  std::vector<std::map<std::size_t, std::pair<double, double>>> sounding(2);
  std::size_t lead = 2;
  for (std::size_t t = 0; t < 2; ++t) {
    if (midi["tracks"][t]["name"] == "Lead <b>")
      lead = t;
    // A note-off of a key that does not sound (the filter silenced its note) changes nothing.
    std::map<int, std::deque<double>> on;  // key -> start ticks of its sounding notes
    for (const nlohmann::json& event : midi["tracks"][t]["events"]) {
      const double tick = event["time"].get<double>();
      if (event["type"] == "note_on" && event["velocity"] > 0) {
        on[event["note"]].push_back(tick);
        continue;
      }
      if ((event["type"] != "note_off" && event["type"] != "note_on") || on[event["note"]].empty())
        continue;
      const double start = on[event["note"]].front();
      on[event["note"]].pop_front();
      const std::size_t token = *starts[t].TokenAt(static_cast<std::uint32_t>(start));
      const std::string_view word = kText.substr(spans[token].offset, spans[token].length);
      if (word == "\n")
        continue;  // a line break sounds but shows nothing to light
      auto [it, added] = sounding[t].try_emplace(token, start * msPerTick, tick * msPerTick);
      it->second.first = std::min(it->second.first, start * msPerTick);
      it->second.second = std::max(it->second.second, tick * msPerTick);
      auto [w, fresh] = wordStarts.try_emplace(token, start * msPerTick);
      w->second = std::min(w->second, start * msPerTick);
    }
  }
  ASSERT_LT(lead, 2u);

  // The elements are the sounding words in text order, as written (escaped), each with its start.
  ASSERT_EQ(elements.size(), wordStarts.size());
  std::size_t i = 0;
  std::map<std::size_t, std::size_t> elementOf;
  for (const auto& [token, start] : wordStarts) {
    const std::string_view word = kText.substr(spans[token].offset, spans[token].length);
    SCOPED_TRACE(std::string(word));
    elementOf[token] = i;
    const bool mark = word.size() == 1 &&
                      std::string_view("!\"'(),-.:;?[\\]").find(word[0]) != std::string_view::npos;
    EXPECT_EQ(elements[i].mark, mark);
    EXPECT_EQ(elements[i].focusable, !elements[i].mark);
    EXPECT_NEAR(std::stod(elements[i].start), start / 1000, 0.0006);
    ++i;
  }
  EXPECT_EQ(elements[0].text, "The");
  EXPECT_EQ(elements[0].id, "m0");  // the first sentence's marker leads here
  const auto words = [&] {
    std::vector<std::string> texts;
    for (const Element& e : elements)
      texts.push_back(e.text);
    return texts;
  }();
  EXPECT_NE(std::find(words.begin(), words.end(), "&lt;sea&gt;"), words.end());
  EXPECT_NE(std::find(words.begin(), words.end(), "&quot;"), words.end());
  EXPECT_EQ(std::find(words.begin(), words.end(), "Unended"), words.end());  // never played

  ASSERT_EQ(timing["tracks"].size(), 2u);
  for (std::size_t t = 0; t < 2; ++t) {
    SCOPED_TRACE(t);
    const nlohmann::json& track = timing["tracks"][t];
    ASSERT_EQ(track["w"].size(), sounding[t].size());
    std::size_t k = 0;
    for (const auto& [token, span] : sounding[t]) {
      EXPECT_EQ(track["w"][k], elementOf[token]);
      EXPECT_NEAR(track["on"][k].get<double>(), span.first, 0.51);
      EXPECT_NEAR(track["off"][k].get<double>(), span.second, 0.51);
      ++k;
    }
  }
  // The filtered lead plays fewer words than the bass.
  EXPECT_LT(sounding[lead].size(), sounding[1 - lead].size());
}

// The page stands alone: the audio as a data URL, the script and style allowed by their hashes
// alone, nothing from the text or the ensemble as markup, paragraphs and line breaks kept.
TEST_F(ReadAlongPageTest, ThePageHoldsEverythingAndRunsNothingOfTheText) {
  const std::string path = dir.File("poem.html");
  ASSERT_TRUE(Write(path).ok());
  const std::string page = Read(path);
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"en\">", 0), 0u);
  EXPECT_NE(page.find("src=\"data:audio/mpeg;base64," + Base64(kFakeAudio) + "\""),
            std::string::npos);
  const std::string policy = Between(page, "Content-Security-Policy\" content=\"", "\"");
  EXPECT_NE(policy.find("default-src 'none'"), std::string::npos);
  const auto hashOf = [](const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), digest, &n, EVP_sha256(), nullptr);
    return "'sha256-" + Base64({reinterpret_cast<const char*>(digest), n}) + "'";
  };
  EXPECT_NE(policy.find("style-src " + hashOf(Between(page, "<style>", "</style>"))),
            std::string::npos);
  EXPECT_NE(policy.find("script-src " + hashOf(Between(page, "<script>", "</script>"))),
            std::string::npos);

  // Of the hostile text only the page's own markup is markup.
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_EQ(page.find("<sea>"), std::string::npos);
  EXPECT_NE(page.find("&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(page.find("<title>poem &lt;1&gt;.txt</title>"), std::string::npos);
  EXPECT_NE(page.find("Lead &lt;b&gt; (Violin)"), std::string::npos);
  EXPECT_NE(page.find("Last \xef\xbf\xbd line"), std::string::npos);  // U+FFFD for the bad byte
  EXPECT_NE(page.find("at 100 bpm in 4/4."), std::string::npos);

  // A blank line parts paragraphs, a line feed breaks a line; the unplayed end is there too.
  const std::string main = Between(page, "<main id=\"text\">\n", "</main>");
  EXPECT_EQ(std::count(main.begin(), main.end(), '\n'), 2) << main;
  EXPECT_NE(main.find("</span></p>\n<p><span class=\"w\" tabindex=\"0\" id=\"m1\""),
            std::string::npos)
      << main;
  EXPECT_NE(main.find("<br>Unended words</p>"), std::string::npos) << main;
  // One colour per track, as the Notes window gives them.
  EXPECT_NE(page.find(".k0{--c:#"), std::string::npos);
  EXPECT_NE(page.find(".k1{--c:#"), std::string::npos);
  // Three sentences, three markers, three entries.
  EXPECT_NE(page.find("<li><a href=\"#m2\" data-t=\""), std::string::npos);
  EXPECT_EQ(page.find("href=\"#m3\""), std::string::npos);
}

// An excerpt's page shows the words that sound in it, in whichever track, timed from its start.
TEST_F(ReadAlongPageTest, AnExcerptShowsWhatSoundsInItTimedFromItsStart) {
  const std::string whole = dir.File("whole.html");
  ASSERT_TRUE(Write(whole).ok());
  const std::string wholePage = Read(whole);
  const std::vector<Element> all = Elements(wholePage);
  const nlohmann::json timing = nlohmann::json::parse(
      Between(wholePage, "<script type=\"application/json\" id=\"timing\">", "</script>"));
  const auto startOf = [&](const std::string& text) {
    return std::stod(std::find_if(all.begin(), all.end(), [&](const Element& e) {
                       return e.text == text;
                     })->start);
  };
  const double from = startOf("Green");
  const double to = startOf("Last");
  std::map<std::size_t, double> sounding;  // word -> its first start in the excerpt, in ms
  for (const nlohmann::json& track : timing["tracks"]) {
    for (std::size_t k = 0; k < track["w"].size(); ++k) {
      const double on = track["on"][k].get<double>();
      if (track["off"][k].get<double>() <= from * 1000 || on >= to * 1000)
        continue;
      const double start = std::max(0.0, on - from * 1000);
      auto [it, added] = sounding.try_emplace(track["w"][k].get<std::size_t>(), start);
      it->second = std::min(it->second, start);
    }
  }
  PageOptions options;
  options.audio.fromSeconds = from;
  options.audio.toSeconds = to;
  const std::string part = dir.File("part.html");
  ASSERT_TRUE(Write(part, options).ok());
  const std::string page = Read(part);
  const std::vector<Element> shown = Elements(page);
  ASSERT_EQ(shown.size(), sounding.size());
  std::size_t i = 0;
  for (const auto& [w, start] : sounding) {
    EXPECT_EQ(shown[i].text, all[w].text);
    EXPECT_NEAR(std::stod(shown[i].start), start / 1000, 0.0011);
    ++i;
  }
  // Nothing sounds past the excerpt's audio.
  const nlohmann::json partTiming = nlohmann::json::parse(
      Between(page, "<script type=\"application/json\" id=\"timing\">", "</script>"));
  for (const nlohmann::json& track : partTiming["tracks"]) {
    for (const nlohmann::json& off : track["off"])
      EXPECT_LE(off.get<double>(), std::round((to - from) * 1000));
  }
  EXPECT_EQ(page.find(">Last<"), std::string::npos);
  // The slower lead still plays the first line when the bass reaches the second.
  EXPECT_NE(page.find(">the</span>"), std::string::npos);
}

// Failures leave nothing: not the page, not its scratch audio, and an old page stays.
TEST_F(ReadAlongPageTest, AFailedPageLeavesNothingAndKeepsAnOldOne) {
  const std::string path = dir.File("poem.html");
  std::ofstream(path) << "old page";
  struct Case {
    const char* name;
    PageAudioMaker maker;
    PageResult result;
  };
  const Case cases[] = {
      {"sound font", FakeAudio(AudioResult::kBadSoundFont), PageResult::kAudioFailed},
      {"cancel", FakeAudio(AudioResult::kCancelled), PageResult::kCancelled},
      {"scratch full", FakeAudio(AudioResult::kCantWrite), PageResult::kCantWrite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PageOutcome done = Write(path, {}, c.maker);
    EXPECT_EQ(done.result, c.result);
    EXPECT_FALSE(done.message.empty());
    EXPECT_EQ(Read(path), "old page");
  }
  EXPECT_EQ(Write(dir.File("no/such/folder/poem.html")).message, kMsgCantWritePage);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"poem.html", "poem.mid", "poem.txt"}));

  test::SmallDisk disk(dir.Path() / "disk", /*ext4=*/false, "64k");
  if (disk.Mounted()) {
    // The audio fits; the page with it does not.
    const std::string full = (dir.Path() / "disk" / "poem.html").string();
    const std::string big(40 * 1024, 'a');
    const PageAudioMaker bigAudio = [&](std::span<const std::uint8_t>, int fd,
                                        const audio::RenderOptions&, std::string* mime) {
      *mime = "audio/mpeg";
      return ::write(fd, big.data(), big.size()) == static_cast<ssize_t>(big.size())
                 ? AudioOutcome::Ok()
                 : AudioOutcome::Fail(AudioResult::kCantWrite, "Can't write audio file");
    };
    EXPECT_EQ(Write(full, {}, bigAudio).result, PageResult::kCantWrite);
    EXPECT_TRUE(fs::is_empty(dir.Path() / "disk"));
  }
}

// The page's scratch audio is closed however the page ends after it was opened: an audio that
// fails in each way, or runs out of memory, ten times over.
TEST_F(ReadAlongPageTest, AFailureAfterTheScratchAudioIsOpenLeavesNoDescriptorOpen) {
  const std::optional<std::vector<int>> before = test::OpenDescriptors();
  if (!before)
    GTEST_SKIP() << "the open descriptors cannot be listed here (no /proc/self/fd)";
  const std::string path = dir.File("poem.html");
  const PageAudioMaker outOfMemory = [](std::span<const std::uint8_t>, int,
                                        const audio::RenderOptions&,
                                        std::string*) -> AudioOutcome { throw std::bad_alloc(); };
  const struct {
    const char* name;
    PageAudioMaker maker;
    bool throws;
  } cases[] = {
      {"sound font", FakeAudio(AudioResult::kBadSoundFont), false},
      {"cancel", FakeAudio(AudioResult::kCancelled), false},
      {"scratch full", FakeAudio(AudioResult::kCantWrite), false},
      {"no memory", outOfMemory, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 10; ++i) {
      if (c.throws)
        EXPECT_THROW(static_cast<void>(Write(path, {}, c.maker)), std::bad_alloc);
      else
        EXPECT_NE(Write(path, {}, c.maker).result, PageResult::kOk);
    }
    EXPECT_EQ(test::OpenDescriptors(), before);
    EXPECT_FALSE(fs::exists(path));
  }
}

// A page holds at most kMaxPageWords words; a longer piece is refused before any sound is made.
TEST(ReadAlongPageLimitTest, MoreWordsThanAPageHoldsAreRefusedWithAdvice) {
  test::TempDir dir;
  std::string text;
  for (std::size_t i = 0; i <= kMaxPageWords; ++i)
    text += "a ";
  text += ".";
  const std::string textPath = dir.File("long.txt");
  std::ofstream(textPath, std::ios::binary) << text;
  Playground playground;
  LoadEnsemble(ParseEnsemble(R"({"instruments": [{}]})", "long.json"), playground, nullptr);
  playground.SetTextPath(textPath);
  playground.SetRecordTokenStarts(true);
  test::RecordingSurface surface;
  playground.OnGenerate(surface);
  ASSERT_EQ(playground.GetLastOutcome(), RunOutcome::kWritten);
  bool audioMade = false;
  const PageAudioMaker maker = [&](std::span<const std::uint8_t>, int, const audio::RenderOptions&,
                                   std::string*) {
    audioMade = true;
    return AudioOutcome::Ok();
  };
  RollModel model;
  ASSERT_TRUE(model.IndexFile(playground.GetMidiPath()).ok());
  const TextLink link(TokenSpans(text), playground.TakeTokenStarts());
  PageOptions options;
  options.refusalAdvice = "; write a part with --to SECONDS";
  const PageOutcome done = WritePage(model, link, text, dir.File("long.html"), options, maker);
  EXPECT_EQ(done.result, PageResult::kTooManyWords);
  EXPECT_EQ(done.message,
            "The page would hold more than 300000 words; write a part with --to SECONDS");
  EXPECT_FALSE(audioMade);
  EXPECT_FALSE(fs::exists(dir.File("long.html")));
}

// A page plays at most kMaxPageNotes notes, counted before anything grows with them: the run's
// bytes before they are indexed, the Notes window's file as it is indexed. One more is refused
// before any sound is made (with no SoundFont to find, a page that got that far would fail
// otherwise).
TEST(ReadAlongPageLimitTest, MoreNotesThanAPagePlaysAreRefusedBeforeAnySound) {
  test::TempDir dir;
  const auto notes = [](std::size_t count) {
    test::CraftedTrack track;
    for (std::size_t i = 0; i < count; ++i) {
      track.On(1, 0, 60, 90);
      track.Off(1, 0, 60);
    }
    track.End(0);
    return test::CraftedFile({track});
  };
  const std::vector<std::uint8_t> atLimit = notes(kMaxPageNotes);
  const std::vector<std::uint8_t> over = notes(kMaxPageNotes + 1);
  constexpr std::string_view kRefusal =
      "The page's music holds more than 4000000 notes; make the page of a shorter text";
  struct Case {
    const char* name;
    const std::vector<std::uint8_t>& midi;
    bool indexed;  // through WritePage of an indexed file, with a stand-in for the audio
    PageResult result;
    std::string_view message;
  } cases[] = {
      {"the run's bytes, one note over", over, false, PageResult::kTooManyNotes, kRefusal},
      {"an indexed file, one note over", over, true, PageResult::kTooManyNotes, kRefusal},
      {"an indexed file at the limit", atLimit, true, PageResult::kOk, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("notes.html");
    PageOptions options;
    options.audio.soundFont = dir.File("none.sf2");
    bool audioMade = false;
    const PageAudioMaker maker = [&](std::span<const std::uint8_t> midi, int fd,
                                     const audio::RenderOptions& render, std::string* mime) {
      audioMade = true;
      return FakeAudio()(midi, fd, render, mime);
    };
    PageOutcome done;
    if (c.indexed) {
      RollModel model;
      const std::shared_ptr<const void> owner(c.midi.data(), [](const void*) {});
      ASSERT_TRUE(model.Index(owner, c.midi).ok());
      done = WritePage(model, TextLink(TokenSpans(""), {}), "", path, options, maker);
    } else {
      done = WritePage({c.midi, "", {}}, path, options);
    }
    EXPECT_EQ(done.result, c.result);
    EXPECT_EQ(done.message, c.message);
    EXPECT_EQ(fs::exists(path), c.result == PageResult::kOk);
    EXPECT_EQ(audioMade, c.result == PageResult::kOk);
    fs::remove(path);
  }
}

// The notes a page plays are those handed to the synthesizer: the music to the excerpt's end.
// A minute of a text of ten times more notes than a page plays (here at most 250) is written,
// as the refusal of the whole advises; a minute of more is refused, from the run's bytes and
// from an indexed file, which says what works.
TEST(ReadAlongPageLimitTest, APageOfAMinuteOfALongTextIsWrittenAndTheWholeRefused) {
  test::TempDir dir;
  // 2401 letters of a quarter of a second each: 12.5 minutes, about 195 notes in a minute.
  std::string text;
  constexpr std::string_view kWords[] = {"the",     "river",  "light", "in",    "the",
                                         "morning", "garden", "was",   "quiet", "and",
                                         "the",     "voice",  "of",    "the",   "stone"};
  for (std::size_t i = 0; i < 600; ++i)
    text += std::string(kWords[i % std::size(kWords)]) + (i + 1 < 600 ? " " : ".\n");
  const std::string textPath = dir.File("long.txt");
  std::ofstream(textPath, std::ios::binary) << text;
  Playground playground;
  LoadEnsemble(ParseEnsemble(R"({"instruments": [{"noteLength": 96,
                                 "notePlayLength": "to next char"}], "tempo": 120})",
                             "one.json"),
               playground, nullptr);
  playground.SetTextPath(textPath);
  playground.SetRecordTokenStarts(true);
  test::RecordingSurface surface;
  playground.OnGenerate(surface);
  ASSERT_EQ(playground.GetLastOutcome(), RunOutcome::kWritten);
  const std::vector<TokenStarts> starts = playground.TakeTokenStarts();
  std::ifstream in(playground.GetMidiPath(), std::ios::binary);
  const std::vector<std::uint8_t> midi{std::istreambuf_iterator<char>(in),
                                       std::istreambuf_iterator<char>()};
  ASSERT_EQ(test::NotesOf(test::ReadWithMido(playground.GetMidiPath())["tracks"][0]).size(),
            2 * 2401u);

  constexpr std::string_view kAdvice = "; write a part with --to SECONDS";
  struct Case {
    const char* name;
    std::optional<double> to;
    std::size_t maxNotes;
    std::string_view advice;
    PageResult result;
    std::string message;
  } cases[] = {
      {"a minute", 60, 250, kAdvice, PageResult::kOk, ""},
      {"the whole", std::nullopt, 250, kAdvice, PageResult::kTooManyNotes,
       "The page's music holds more than 250 notes; write a part with --to SECONDS"},
      {"a minute of more", 60, 150, kAdvice, PageResult::kTooManyNotes,
       "The page's music holds more than 150 notes; write a part with --to SECONDS"},
      {"the whole, without an excerpt to write", std::nullopt, 250, "", PageResult::kTooManyNotes,
       "The page's music holds more than 250 notes; make the page of a shorter text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageOptions options;
    options.audio.soundFont = audio::FindSoundFont("").path;
    if (options.audio.soundFont.empty())
      GTEST_SKIP() << "no SoundFont installed: run scripts/install-deps.sh";
    options.audio.toSeconds = c.to;
    options.maxNotes = c.maxNotes;
    options.refusalAdvice = c.advice;
    const std::string path = dir.File("long.html");
    const PageOutcome done = WritePage({midi, text, starts}, path, options);
    EXPECT_EQ(done.result, c.result);
    EXPECT_EQ(done.message, c.message);
    EXPECT_EQ(fs::exists(path), c.result == PageResult::kOk);
    if (c.result == PageResult::kOk) {
      // The minute's words, and no later one.
      const std::vector<Element> elements = Elements(test::ReadText(path));
      ASSERT_FALSE(elements.empty());
      EXPECT_LT(std::stod(elements.back().start), 60.0);
      EXPECT_GT(std::stod(elements.back().start), 58.0);
    }
    // The same from the file as the Notes window has it indexed.
    RollModel model;
    const std::shared_ptr<const void> owner(midi.data(), [](const void*) {});
    ASSERT_TRUE(model.Index(owner, midi).ok());
    const PageOutcome indexed = WritePage(model, TextLink(TokenSpans(text), starts), text,
                                          dir.File("indexed.html"), options, FakeAudio());
    EXPECT_EQ(indexed.result, c.result);
    EXPECT_EQ(indexed.message, c.message);
    fs::remove(path);
    fs::remove(dir.File("indexed.html"));
  }
}

}  // namespace
}  // namespace tonwrit::page
