/*
 * Reports on the instruments of a loaded ensemble, as lines of text or as one JSON document.
 * RunCheck gathers the filter syntax errors through FilterErrorsOf and turns them into messages
 * and a status. RunExplain builds a fresh InstrumentWalk per instrument for each text, WalkText
 * feeds the text's tokens to all of them in one reading, and after that WriteInstrument or
 * InstrumentJson turns what they gathered into output. A walk carries state from token to token,
 * so it needs StartSentence before the tokens of each sentence and cannot be reused for a second
 * text. Settings are formatted as an ensemble file and parsed back, so the reports use the file's
 * own keys and values.
 */
#include "cli/explain.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "common/display_text.h"
#include "common/number_text.h"
#include "common/result.h"
#include "conversion/ensemble_file.h"
#include "instruments/chord_table.h"
#include "instruments/instrument_settings.h"
#include "instruments/token_play.h"
#include "text/text_reader.h"

namespace tonwrit::cli {

namespace {

using Json = nlohmann::ordered_json;

// Indexed by the value of FilterSection, so the order here must follow that enum; SectionsJson and
// SectionLine both look names up this way.
constexpr std::array<std::string_view, kSectionCount> kSectionNames = {
    "PLAY", "ON", "OFF", "POSSPEED", "NEGSPEED", "POSDYN", "NEGDYN", "RESET"};

// Escape sequences, all empty without colour.
struct Style {
  std::string_view strong;
  std::string_view played;
  std::string_view error;
  std::string_view reset;
};
// With this style the writers can put out the sequences unconditionally, since empty strings add
// nothing.
constexpr Style kPlain{};
constexpr Style kColour{"\x1b[1m", "\x1b[1;32m", "\x1b[31m", "\x1b[0m"};

std::string Quoted(std::string_view item) {
  return "'" + EscapeForDisplay(item) + "'";
}

// The item is escaped because it comes from the filter text and goes straight to a console line.
std::string ErrorPlace(const FilterSyntaxError& error) {
  return "line " + std::to_string(error.line) + ", column " + std::to_string(error.column) + ": " +
         EscapeForDisplay(error.item);
}

// The instrument's settings as the ensemble file holds them, keys in the file's order.
Json SettingsJson(const tnw_I_Filter& instrument) {
  // A one-instrument ensemble is formatted and parsed back, which keeps key names, key order and
  // value spelling in one place, FormatEnsemble.
  Ensemble one;
  one.instruments.push_back(SettingsOf(instrument));
  // The last argument turns exceptions off: text that does not parse gives a discarded value,
  // which the next test catches.
  Json file = Json::parse(FormatEnsemble(one), nullptr, false);
  // The contains test has to come before the lookup, because operator[] on a non-const object
  // would insert a missing key.
  if (file.is_discarded() || !file.contains("instruments") || file["instruments"].empty())
    return Json::object();
  return file["instruments"][0];
}

Json SectionsJson(const FilterProgram& filter) {
  Json sections = Json::array();
  for (std::size_t s = 0; s < kSectionCount; ++s) {
    const FilterSet& set = filter.GetSet(static_cast<FilterSection>(s));
    // A section without items is still listed when its amount is not zero; WriteInstrument uses
    // the same test, so both reports show the same sections.
    if (set.IsEmpty() && set.GetAmount() == 0)
      continue;
    Json characters = Json::array();
    // Each character is a single byte, made a string of length one. A byte of 0x80 or more is not
    // valid UTF-8 on its own, so the document has to be written with DumpJson, which replaces it.
    for (const std::uint8_t c : set.GetChars())
      characters.push_back(std::string(1, static_cast<char>(c)));
    sections.push_back({{"name", kSectionNames[s]},
                        {"positions", set.GetPositions()},
                        {"words", set.GetWords()},
                        {"characters", std::move(characters)},
                        {"amount", set.GetAmount()}});
  }
  return sections;
}

// "PLAY: positions 0, 3; words 'start'; characters 'e'"; the amount stands after the name of
// the sections that use it.
std::string SectionLine(FilterSection section, const FilterSet& set, bool dynamics) {
  std::string line(kSectionNames[section]);
  // POSDYN and NEGDYN show their amount only when the instrument has dynamics; the two speed
  // sections show it regardless.
  if (section == kPosSpeed || section == kNegSpeed ||
      (dynamics && (section == kPosDyn || section == kNegDyn)))
    line += " " + std::to_string(set.GetAmount());
  line += ":";
  std::string parts;
  // Appends one kind of item to parts, or nothing when there are none. The first kind starts with
  // a space and later ones with a semicolon, so positions 0 and 3 with the character e give "
  // positions 0, 3; characters 'e'".
  auto list = [&parts](std::string_view name, const auto& items, auto show) {
    if (items.empty())
      return;
    parts += (parts.empty() ? " " : "; ") + std::string(name) + " ";
    for (std::size_t i = 0; i < items.size(); ++i)
      parts += (i == 0 ? "" : ", ") + show(items[i]);
  };
  list("positions", set.GetPositions(), [](std::int32_t p) { return std::to_string(p); });
  list("words", set.GetWords(), [](const std::string& w) { return Quoted(w); });
  // The view points at the lambda's own copy of the byte, which is enough because Quoted builds a
  // new string before the lambda returns.
  list("characters", set.GetChars(), [](std::uint8_t c) {
    return Quoted(std::string_view(reinterpret_cast<const char*>(&c), 1));
  });
  return line + (parts.empty() ? " no items" : parts);
}

// One token among the first words shown, with the bytes the instrument plays.
struct ShownToken {
  std::string text;
  // One flag per byte of text, in text order, whatever the direction of play.
  std::vector<bool> played;
  struct StepChange {
    std::int64_t position;  // in the order the instrument plays the token
    std::int32_t from;
    std::int32_t to;
  };
  std::vector<StepChange> stepChanges;
  // With dynamics: the played bytes whose velocity is not the instrument's own.
  struct NoteVelocity {
    std::int64_t position;  // in play order, as a step change's
    std::int32_t velocity;
  };
  std::vector<NoteVelocity> velocities;
};

// One instrument going through the text as the conversion does (the instrument's own rule),
// keeping what is shown of the first words.
class InstrumentWalk {
 public:
  // tonic: the key's, where the scale starts; tidy: notes made tidy, which strike each pitch
  // of a chord once.
  InstrumentWalk(const tnw_I_Filter& instrument, std::int32_t tonic, bool tidy)
      : instrument(instrument),
        descending(instrument.GetWordPlay() == kWordPlayDescending),
        tidyChords(tidy && instrument.GetNotePlayLength() == kToWordEnd),
        walk(instrument, tonic) {
    // A drum kit gets no harmony. The table must be filled before the first Play, which looks up
    // the pitches of each played note in it.
    chords.Fill(instrument.GetDrumKit() ? std::nullopt : instrument.GetHarmony(),
                instrument.GetScale(), tonic);
  }

  void StartSentence() { walk.StartSentence(); }

  // plays: false for the words the conversion leaves out, which are only shown.
  void Play(const Token& token, bool lastOfSentence, bool show, bool plays) {
    // Stays null for tokens that are not shown; their notes are still counted, but nothing else is
    // kept of them.
    ShownToken* shownToken = nullptr;
    if (show) {
      // The pointer into the vector holds for the rest of this call because no other token is
      // added before it returns.
      shownToken = &shown.emplace_back();
      shownToken->text = token.Text();
      shownToken->played.assign(shownToken->text.size(), false);
    }
    // The return comes after the token was recorded, so a word that is left out appears with no
    // byte marked and adds nothing to notes.
    if (!plays)
      return;
    // Pitches are remembered within one token only; the same pitch in the next token counts as a
    // new note.
    chord.reset();
    const bool isWord = token.GetKind() == KIND_WORD;
    // In speech rhythm each syllable's notes are a chord of their own.
    int syllable = -1;
    static_cast<void>(walk.Token(
        token.Text(), lastOfSentence,
        [&](const CharacterPlay& c) {
          // A new syllable forgets the struck pitches, so a pitch that occurs in two syllables of
          // a word is counted twice even with tidy notes.
          if (walk.Speaks() && isWord && SyllableOf(c.spoken) != syllable) {
            syllable = SyllableOf(c.spoken);
            chord.reset();
          }
          if (c.plays) {
            for (const std::uint8_t n : chords.Of(static_cast<std::uint8_t>(c.note))) {
              // With tidy chords a pitch already struck is skipped: two characters that both give
              // pitch 60 in one token count one note, otherwise two. The set has 256 places, so
              // any byte value is a valid index.
              if (!(tidyChords && chord.test(n))) {
                chord.set(n);
                ++notes;
              }
            }
          }
          if (shownToken != nullptr) {
            // Recorded whether or not the character plays, since a character can change the step
            // without sounding.
            if (c.step != c.stepBefore) {
              shownToken->stepChanges.push_back(
                  {static_cast<std::int64_t>(c.position), c.stepBefore, c.step});
            }
            // Marked by textIndex, the place in the text, while step changes and velocities keep
            // the place in play order. For a descending instrument these differ: in "abc" the
            // first character played is c, at text index 2.
            if (c.plays)
              shownToken->played[c.textIndex] = true;
            if (c.plays && c.velocity != walk.OwnVelocity())
              shownToken->velocities.push_back({static_cast<std::int64_t>(c.position), c.velocity});
          }
          return true;
        },
        isWord));
  }

  // The words spoken in speech rhythm: from the lexicon, and by the vowel rule.
  [[nodiscard]] bool Speaks() const noexcept { return walk.Speaks(); }
  [[nodiscard]] std::int64_t LexiconWords() const noexcept { return walk.LexiconWords(); }
  [[nodiscard]] std::int64_t FallbackWords() const noexcept { return walk.FallbackWords(); }

  // Held by reference, so the playground that owns the instrument must outlive the walk.
  const tnw_I_Filter& instrument;
  const bool descending;
  // Counts the notes of the whole text, not just of the words shown; each pitch of a chord is one
  // note.
  std::int64_t notes = 0;
  std::vector<ShownToken> shown;

 private:
  // Tidying matters for the count only when notes last to the word end, so the flag needs both
  // conditions.
  const bool tidyChords;
  // The pitches the token at hand has struck.
  std::bitset<256> chord;
  PlayWalk walk;
  ChordTable chords;
};

// The ensemble's settings of the whole file, as the ensemble file holds them: only those set.
Json EnsembleJson(const Playground& loaded) {
  // No instruments are added, and their key is erased below, so an ensemble that sets none of
  // these three gives an empty object; RunExplain then leaves the ensemble out of its report.
  Ensemble settings;
  settings.meter = loaded.GetMeter();
  settings.key = loaded.GetKey();
  settings.tidyNotes = loaded.GetTidyNotes();
  Json file = Json::parse(FormatEnsemble(settings), nullptr, false);
  if (file.is_discarded() || !file.is_object())
    return Json::object();
  file.erase("instruments");
  return file;
}

// "meter 3/4, key D minor": the file's keys and values, as an instrument's settings are shown.
std::string SettingsLine(const Json& settings, std::initializer_list<std::string_view> left) {
  std::string line;
  for (const auto& [key, value] : settings.items()) {
    if (std::find(left.begin(), left.end(), key) != left.end())
      continue;
    // Strings are written bare and other values as JSON, giving "meter 3/4" without quotes and
    // "velocity 96".
    line += (line.empty() ? "" : ", ") + key + " " +
            (value.is_string() ? value.get<std::string>() : value.dump());
  }
  return line;
}

// Walks the whole text with every instrument, sentence by sentence as the conversion reads it
// (which leaves out words after the last sentence end): false when it cannot be read to its end.
bool WalkText(const std::string& path, std::size_t words, std::vector<InstrumentWalk>& walks) {
  // One reading of the text serves all the walks. When it fails, the walks hold only part of the
  // text and must not be reported.
  TextReader reader;
  if (reader.Open(path) != kOk)
    return false;
  Sentence sentence;
  // Runs on across sentences, so the limit applies to the text as a whole.
  std::size_t wordsSeen = 0;
  bool showing = true;
  for (;;) {
    const int read = reader.ReadSentence(&sentence, true);
    if (read != kOk && read != kEndOfText)
      return false;
    const bool plays = SentencePlays(read);
    for (InstrumentWalk& walk : walks)
      walk.StartSentence();
    // Counts down to mark the last token of the sentence: with three tokens, left is 2, 1 and 0 as
    // they are played, and the one at 0 is passed as the last.
    std::uint32_t left = sentence.GetTokenCount();
    for (const Token& token : sentence.Tokens()) {
      if (token.GetKind() == KIND_WORD) {
        // Turns false at the first word past the limit and stays false. Tokens that are not words
        // follow the current state, so with a limit of 2 a full stop after the second word is
        // still shown, and the third word ends the showing.
        showing = showing && wordsSeen < words;
        ++wordsSeen;
      }
      --left;
      for (InstrumentWalk& walk : walks)
        walk.Play(token, left == 0, showing, plays);
    }
    // The same Sentence is filled again by the next read, so its tokens are dropped first.
    sentence.Clear();
    // The first sentence that does not play ends the walk, after its tokens were offered for
    // showing.
    if (!plays)
      return true;
  }
}

// The token with its played bytes marked: in colour, or between "[" and "]".
std::string MarkedToken(const ShownToken& token, const Style& style, bool colour) {
  // Splits the text into runs of bytes with the same flag and marks each played run as a whole:
  // "tone" with flags 0, 1, 1, 0 becomes "t[on]e".
  std::string marked;
  std::size_t i = 0;
  while (i < token.text.size()) {
    const bool played = i < token.played.size() && token.played[i];
    std::size_t end = i;
    while (end < token.text.size() && end < token.played.size() && token.played[end] == played)
      ++end;
    // Makes sure of at least one byte per round; a byte without a flag would otherwise leave end
    // at i and the loop would never finish.
    end = std::max(end, i + 1);
    const std::string run = EscapeForDisplay(std::string_view(token.text).substr(i, end - i));
    if (!played)
      marked += run;
    else if (colour)
      marked += std::string(style.played) + run + std::string(style.reset);
    else
      marked += "[" + run + "]";
    i = end;
  }
  return marked;
}

// Expects a walk that has already been through the text. The index is only printed, not used to
// find the instrument.
void WriteInstrument(std::ostream& out, const InstrumentWalk& walk, std::size_t index,
                     std::size_t words, const Style& style, bool colour) {
  const tnw_I_Filter& instrument = walk.instrument;
  out << style.strong << "Instrument " << index << ": \""
      << EscapeForDisplay(instrument.GetTrackName()) << "\" (instrument \""
      << EscapeForDisplay(instrument.GetInstrumentName()) << "\")" << style.reset << '\n';
  // The names and the filter are left out here because they have lines of their own.
  out << "  Settings: "
      << SettingsLine(SettingsJson(instrument), {"instrumentName", "trackName", "filter"}) << '\n';

  const FilterProgram& filter = instrument.GetFilter();
  out << "  Filter: \"" << EscapeForDisplay(instrument.GetFilterText()) << "\"\n";
  bool anySection = false;
  for (std::size_t s = 0; s < kSectionCount; ++s) {
    const FilterSet& set = filter.GetSet(static_cast<FilterSection>(s));
    if (set.IsEmpty() && set.GetAmount() == 0)
      continue;
    anySection = true;
    out << "    " << SectionLine(static_cast<FilterSection>(s), set, instrument.GetDynamics())
        << '\n';
  }
  if (!anySection)
    out << "    no items\n";
  for (const FilterSyntaxError& error : filter.FindSyntaxErrors())
    out << "    " << style.error << "Syntax error at " << ErrorPlace(error) << style.reset << '\n';

  out << "  The first " << Plural(words, "word") << ", "
      << (colour ? "played characters highlighted" : "played characters in [ ]") << ":\n    ";
  for (std::size_t i = 0; i < walk.shown.size(); ++i)
    out << (i == 0 ? "" : " ") << MarkedToken(walk.shown[i], style, colour);
  out << '\n';
  // Collected before anything is written, so that the heading can say "none" on its own line.
  std::string changes;
  for (const ShownToken& token : walk.shown) {
    for (const ShownToken::StepChange& change : token.stepChanges) {
      // A change's position counts in play order, so for a descending instrument the text is
      // reversed before the character is looked up: position 0 of "abc" is c.
      const std::string played =
          walk.descending ? std::string(token.text.rbegin(), token.text.rend()) : token.text;
      changes +=
          "    \"" + EscapeForDisplay(token.text) + "\" at " + std::to_string(change.position) +
          " (" +
          Quoted(std::string_view(played).substr(static_cast<std::size_t>(change.position), 1)) +
          "): " + std::to_string(change.from) + " -> " + std::to_string(change.to) + "\n";
    }
  }
  out << "  Step changes:" << (changes.empty() ? " none\n" : "\n" + changes);
  if (instrument.GetDynamics()) {
    std::string velocities;
    for (const ShownToken& token : walk.shown) {
      const std::string played =
          walk.descending ? std::string(token.text.rbegin(), token.text.rend()) : token.text;
      for (const ShownToken::NoteVelocity& note : token.velocities) {
        velocities +=
            "    \"" + EscapeForDisplay(token.text) + "\" at " + std::to_string(note.position) +
            " (" +
            Quoted(std::string_view(played).substr(static_cast<std::size_t>(note.position), 1)) +
            "): " + std::to_string(note.velocity) + "\n";
      }
    }
    // Only the low seven bits are shown, so a stored velocity of 200 appears as 72.
    out << "  Velocities other than " << (instrument.GetVelocity() & 0x7F) << ":"
        << (velocities.empty() ? " none\n" : "\n" + velocities);
  }
  out << "  Notes in the whole text: " << walk.notes << '\n';
  if (walk.Speaks()) {
    out << "  Speech rhythm: " << Plural(static_cast<std::size_t>(walk.LexiconWords()), "word")
        << " from the lexicon, " << walk.FallbackWords() << " by the vowel rule\n";
  }
}

// Gives the same facts as WriteInstrument, but texts stay unescaped here, as the JSON writer does
// its own escaping.
Json InstrumentJson(const InstrumentWalk& walk, std::size_t index) {
  const tnw_I_Filter& instrument = walk.instrument;
  Json errors = Json::array();
  for (const FilterSyntaxError& error : instrument.GetFilter().FindSyntaxErrors())
    errors.push_back({{"line", error.line}, {"column", error.column}, {"item", error.item}});
  Json words = Json::array();
  for (const ShownToken& token : walk.shown) {
    Json played = Json::array();
    // Played bytes are listed by their offset in the text: flags 0, 1, 1, 0 give [1, 2].
    for (std::size_t i = 0; i < token.played.size(); ++i) {
      if (token.played[i])
        played.push_back(i);
    }
    Json changes = Json::array();
    for (const ShownToken::StepChange& change : token.stepChanges)
      changes.push_back({{"position", change.position}, {"from", change.from}, {"to", change.to}});
    words.push_back(
        {{"text", token.text}, {"played", std::move(played)}, {"stepChanges", std::move(changes)}});
    // The key is present only for instruments with dynamics, and is then an empty array when no
    // velocity differs. It goes into the word pushed just above.
    if (instrument.GetDynamics()) {
      Json velocities = Json::array();
      for (const ShownToken::NoteVelocity& note : token.velocities)
        velocities.push_back({{"position", note.position}, {"velocity", note.velocity}});
      words.back()["velocities"] = std::move(velocities);
    }
  }
  Json shown = {{"index", index},
                {"settings", SettingsJson(instrument)},
                {"filter",
                 {{"text", instrument.GetFilterText()},
                  {"sections", SectionsJson(instrument.GetFilter())},
                  {"syntaxErrors", std::move(errors)}}},
                {"words", std::move(words)},
                {"notes", walk.notes}};
  if (walk.Speaks())
    shown["speech"] = {{"lexiconWords", walk.LexiconWords()},
                       {"fallbackWords", walk.FallbackWords()}};
  return shown;
}

}  // namespace

// The index kept is the place in the list; empty places are skipped but still counted, so with
// place 0 empty the next instrument has index 1.
std::vector<InstrumentErrors> FilterErrorsOf(const Playground& playground) {
  std::vector<InstrumentErrors> all;
  for (std::uint32_t i = 0; i < playground.GetCapacity(); ++i) {
    const tnw_I_Filter* instrument = playground.GetInstrument(i);
    if (instrument == nullptr)
      continue;
    std::vector<FilterSyntaxError> errors = instrument->GetFilter().FindSyntaxErrors();
    if (!errors.empty())
      all.push_back({i, instrument->GetInstrumentName(), std::move(errors)});
  }
  return all;
}

// The list is flat, one object per error, so an instrument with two errors appears twice.
Json FilterErrorsJson(const std::vector<InstrumentErrors>& all) {
  Json list = Json::array();
  for (const InstrumentErrors& instrument : all) {
    for (const FilterSyntaxError& error : instrument.errors) {
      list.push_back({{"instrument", instrument.index},
                      {"instrumentName", instrument.instrumentName},
                      {"line", error.line},
                      {"column", error.column},
                      {"item", error.item}});
    }
  }
  return list;
}

// The replace handler is needed because the default one throws on invalid UTF-8, and single filter
// characters can be just that.
std::string DumpJson(const Json& document) {
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// The syntax errors and the lack of instruments go to err whatever the options say; quiet silences
// only the summary line, and json takes precedence over it.
int RunCheck(const std::string& ensembleName, const Playground& loaded, std::ostream& out,
             std::ostream& err, const ReportOptions& options) {
  const std::vector<InstrumentErrors> all = FilterErrorsOf(loaded);
  std::size_t errorCount = 0;
  for (const InstrumentErrors& instrument : all) {
    for (const FilterSyntaxError& error : instrument.errors) {
      err << "tonwrit-cli: instrument " << instrument.index << " (\""
          << EscapeForDisplay(instrument.instrumentName) << "\"): " << kSyntaxErrorMessage << " at "
          << ErrorPlace(error) << '\n';
      ++errorCount;
    }
  }
  // Every conversion with the ensemble would fail so.
  const bool noInstruments = loaded.GetCount() == 0;
  if (noInstruments)
    err << "tonwrit-cli: " << kStatusNoInstruments << '\n';
  if (options.json) {
    out << DumpJson({{"ensemble", ensembleName},
                     {"instruments", loaded.GetCount()},
                     {"filterErrors", FilterErrorsJson(all)},
                     {"ok", errorCount == 0 && !noInstruments}});
  } else if (!options.quiet) {
    out << EscapeForDisplay(ensembleName) << ": " << Plural(loaded.GetCount(), "instrument") << ", "
        << (errorCount == 0 ? std::string("no filter syntax errors")
                            : Plural(errorCount, "filter syntax error"))
        << '\n';
  }
  out.flush();
  // The same condition as "ok" in the JSON document; the two must change together.
  return errorCount == 0 && !noInstruments ? 0 : 1;
}

int RunExplain(const std::vector<PlannedFile>& files, const Playground& loaded, std::ostream& out,
               std::ostream& err, const ReportOptions& options) {
  // Escape sequences are kept out when JSON is asked for, even with colour on.
  const Style& style = options.colour && !options.json ? kColour : kPlain;
  // Without a key the scale starts at tonic 0.
  const std::int32_t tonic = loaded.GetKey() ? loaded.GetKey()->tonic : 0;
  // Meter, key and tidy notes belong to the whole ensemble: said once, before the texts.
  const Json ensemble = EnsembleJson(loaded);
  if (!ensemble.empty() && !options.json)
    out << "Ensemble: " << SettingsLine(ensemble, {}) << '\n';
  Json texts = Json::array();
  int status = 0;
  for (std::size_t f = 0; f < files.size(); ++f) {
    const PlannedFile& file = files[f];
    std::vector<InstrumentWalk> walks;
    // Room for all the instruments at once, so that the walks are not moved as they are added.
    walks.reserve(loaded.GetCount());
    for (std::uint32_t i = 0; i < loaded.GetCapacity(); ++i) {
      if (const tnw_I_Filter* instrument = loaded.GetInstrument(i))
        walks.emplace_back(*instrument, tonic, loaded.GetTidyNotes());
    }
    // A text that cannot be read does not stop the others: it gets a message, and an entry with
    // "error" in place of "instruments" for the JSON document, and the status stays 1 to the end.
    if (!WalkText(file.readPath, options.words, walks)) {
      err << "tonwrit-cli: " << EscapeForDisplay(file.textPath) << ": " << kMsgCantRead << '\n';
      texts.push_back({{"text", file.textPath}, {"error", kMsgCantRead}});
      status = 1;
      continue;
    }
    if (options.json) {
      Json instruments = Json::array();
      for (std::size_t i = 0; i < walks.size(); ++i)
        instruments.push_back(InstrumentJson(walks[i], i));
      texts.push_back({{"text", file.textPath}, {"instruments", std::move(instruments)}});
      continue;
    }
    out << (f == 0 ? "" : "\n") << style.strong << "Text: " << EscapeForDisplay(file.textPath)
        << style.reset << '\n';
    if (walks.empty())
      out << "No instruments set\n";
    for (std::size_t i = 0; i < walks.size(); ++i)
      WriteInstrument(out, walks[i], i, options.words, style, options.colour);
  }
  // Written once after the last text, so that the output is a single document; a failed text is in
  // it too.
  if (options.json) {
    Json document = Json::object();
    if (!ensemble.empty())
      document["ensemble"] = ensemble;
    document["texts"] = std::move(texts);
    out << DumpJson(document);
  }
  out.flush();
  return status;
}

}  // namespace tonwrit::cli
