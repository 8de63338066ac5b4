/*
 * Turns ensemble files into Ensemble values and back, and moves those values in and out of a
 * Playground. Reading goes from ReadEnsembleFile, which gathers the bytes under a size limit, to
 * ParseEnsemble and ReadDocument, which parse the text twice: Prepass checks it, then TreeBuilder
 * builds the tree that InstrumentReader and the top-level checks read. Inside, a failure travels
 * as a text, empty meaning success, and ParseEnsemble puts the file name before it. Writing goes
 * from EnsembleOf through FormatEnsemble to WriteEnsembleFile.
 */
#include "conversion/ensemble_file.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/allocation_seam.h"
#include "common/display_text.h"
#include "common/io/safe_file.h"
#include "common/io/unique_fd.h"
#include "common/result.h"
#include "instruments/gm_programs.h"

namespace tonwrit {

namespace {

using Json = nlohmann::ordered_json;

// Keys and values quoted in messages can come straight from the file, so they are escaped first.
std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted += EscapeForDisplay(text);
  quoted += '"';
  return quoted;
}

// Line and column (both from 1, the column in bytes) of the byte at offset.
std::pair<std::size_t, std::size_t> LineAndColumn(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  return {line, offset - lineStart + 1};
}

// A first pass over the document that builds nothing: it finds syntax errors with their place,
// refuses deep nesting before a tree is built, and finds duplicate keys, which the tree would
// silently merge.
class Prepass : public nlohmann::json_sax<Json> {
 public:
  // Only a view is kept: the text has to outlive the pass, as parse_error counts its lines.
  explicit Prepass(std::string_view text) : text(text) {}

  bool null() override { return Value(); }
  bool boolean(bool) override { return Value(); }
  bool number_integer(number_integer_t) override { return Value(); }
  bool number_unsigned(number_unsigned_t) override { return Value(); }
  bool number_float(number_float_t, const string_t&) override { return Value(); }
  bool string(string_t&) override { return Value(); }
  bool binary(binary_t&) override { return Value(); }

  bool start_object(std::size_t) override { return Open(true); }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(false); }
  bool end_array() override { return Close(); }

  // Returning false ends the parse, with error already set. The name is stored only after the
  // check, so that frames[0].key names the value being read while deeper frames are open.
  bool key(string_t& name) override {
    Frame& frame = frames.back();
    // Outside the checked objects the insert is skipped, so their keys take no room in the set.
    if (ChecksDuplicates() && !frame.keys.insert(name).second) {
      error = (frames.size() == 1 ? "" : "instrument " + std::to_string(InstrumentIndex()) + ": ") +
              "duplicate key " + Quoted(name);
      return false;
    }
    frame.key = name;
    return true;
  }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    // The position counts the bytes read, the offending one included.
    std::size_t offset = position == 0 ? 0 : position - 1;
    // 406: a number that does not fit a double; it is shown where it begins.
    const bool numberTooLarge = ex.id == 406;
    if (numberTooLarge) {
      while (offset > 0 && offset <= text.size() &&
             std::string_view("0123456789+-.eE").find(text[offset - 1]) != std::string_view::npos)
        --offset;
    }
    const auto [line, column] = LineAndColumn(text, offset);
    error = std::string(numberTooLarge ? "number out of range" : "invalid JSON") + " at line " +
            std::to_string(line) + ", column " + std::to_string(column);
    return false;
  }

  std::string error;

 private:
  // One open container; the number of frames is the current nesting depth.
  struct Frame {
    bool isObject = false;
    std::size_t elements = 0;              // values seen so far in an array
    std::string key;                       // the key of the value being read in an object
    std::unordered_set<std::string> keys;  // where duplicates are looked for
  };

  // Counts a value in the array that holds it. Values in objects are not counted, and a value at
  // the top has no frame to count in.
  bool Value() {
    if (!frames.empty() && !frames.back().isObject)
      ++frames.back().elements;
    return true;
  }

  bool Open(bool isObject) {
    // The new container is itself a value of its parent, so it is counted before its own frame
    // goes on top. InstrumentIndex relies on this: the third instrument raises the count to 3 and
    // gets index 2.
    Value();
    // At kMaxJsonDepth open containers one more is refused, before a frame is made for it.
    if (frames.size() >= kMaxJsonDepth) {
      error = "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
      return false;
    }
    frames.push_back(Frame{isObject, 0, {}, {}});
    return true;
  }

  bool Close() {
    frames.pop_back();
    return true;
  }

  // Keys are checked where the format has objects: the top level and each instrument.
  bool ChecksDuplicates() const {
    // The top level is depth 1. An instrument is depth 3: the top object, the array under its key
    // "instruments", and the object in that array.
    if (frames.size() == 1)
      return true;
    return frames.size() == 3 && frames[0].isObject && frames[0].key == "instruments" &&
           !frames[1].isObject && frames[2].isObject;
  }

  // Holds only inside an element of the instruments array, where frames[1] is that array and has
  // counted at least one element.
  std::size_t InstrumentIndex() const { return frames[1].elements - 1; }

  std::string_view text;
  std::vector<Frame> frames;
};

// Builds the tree of a document the prepass accepted. A tree built member by member looks each
// new key up among the object's keys so far, which makes an object of many keys take their
// square; here a member is added behind the others: the prepass has refused duplicates where
// the format has objects, and deeper objects are never looked into by key.
class TreeBuilder : public nlohmann::json_sax<Json> {
 public:
  // Values are written straight into root, which has to outlive the builder.
  explicit TreeBuilder(Json& root) : root(root) {}

  // The inner nullptr becomes a JSON null. Put returns the address of the stored value, so the
  // comparison is true and the parse goes on.
  bool null() override { return Put(nullptr) != nullptr; }
  bool boolean(bool value) override { return Put(value) != nullptr; }
  bool number_integer(number_integer_t value) override { return Put(value) != nullptr; }
  bool number_unsigned(number_unsigned_t value) override { return Put(value) != nullptr; }
  bool number_float(number_float_t value, const string_t&) override {
    return Put(value) != nullptr;
  }
  bool string(string_t& value) override { return Put(std::move(value)) != nullptr; }
  bool binary(binary_t& value) override { return Put(Json::binary(std::move(value))) != nullptr; }

  bool start_object(std::size_t) override {
    OneLargerAllocation();
    // Values that follow go into this container until its end event takes it off parents again.
    parents.push_back(Put(Json::object()));
    return true;
  }
  bool end_object() override {
    parents.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    OneLargerAllocation();
    parents.push_back(Put(Json::array()));
    return true;
  }
  bool end_array() override {
    parents.pop_back();
    return true;
  }
  // The name waits here until its value arrives; Put then moves both into the object together.
  bool key(string_t& name) override {
    pendingKey = std::move(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // A container grows with its members: one of the allocations tests can make fail.
  static void OneLargerAllocation() { AllocationSeam::Allocating(); }

  // The value's place in the tree. Only the innermost open container grows, so the places of
  // the containers around it stay where they are.
  Json* Put(Json value) {
    // No open container means this is the document's outermost value, which becomes the root
    // itself.
    if (parents.empty()) {
      root = std::move(value);
      return &root;
    }
    Json& parent = *parents.back();
    if (parent.is_array()) {
      auto& elements = parent.get_ref<Json::array_t&>();
      elements.push_back(std::move(value));
      return &elements.back();
    }
    // ordered_json keeps an object's members as a vector of pairs, so emplace_back appends without
    // the key search that operator[] would make.
    auto& members = parent.get_ref<Json::object_t&>();
    members.emplace_back(std::move(pendingKey), std::move(value));
    return &members.back().second;
  }

  Json& root;
  std::vector<Json*> parents;
  std::string pendingKey;
};

// Reads one instrument object; an error text (without the file name) or empty.
class InstrumentReader {
 public:
  // Settings are filled key by key, so after a failure they may be half set; ReadDocument then
  // drops the whole list. The index counts from 0, as Prepass counts it.
  InstrumentReader(std::size_t index, InstrumentSettings& settings)
      : prefix("instrument " + std::to_string(index) + ": "), settings(settings) {}

  std::string Read(const Json& object) {
    if (!object.is_object())
      return prefix + "must be an object";
    // Keys are read in the order of the file, and the first failure is the one reported.
    for (const auto& [key, value] : object.items()) {
      std::string failure = ReadKey(key, value);
      if (!failure.empty())
        return prefix + failure;
    }
    // Harmony depends on the scale and the drum kit, which may stand behind it in the file, so it
    // is checked only after all keys are read.
    if (std::string failure = CheckHarmony(); !failure.empty())
      return prefix + failure;
    return {};
  }

 private:
  // Sends each key to the reader for its kind of value. A key the file leaves out keeps its
  // optional empty, which differs from a value given as 0 or false.
  std::string ReadKey(const std::string& key, const Json& value) {
    if (key == "instrumentName")
      return ReadName(key, value, settings.instrumentName);
    if (key == "trackName")
      return ReadName(key, value, settings.trackName);
    if (key == "channel")
      return ReadInteger(key, value, kMinChannel, kMaxChannel, settings.channel);
    if (key == "velocity")
      return ReadInteger(key, value, kMinVelocity, kMaxVelocity, settings.velocity);
    if (key == "noteLength")
      return ReadInteger(key, value, kMinNoteLength, kMaxNoteLength, settings.noteLength);
    if (key == "wordPlay")
      return ReadChoice(key, value, {"ascending", kWordPlayAscending},
                        {"descending", kWordPlayDescending}, settings.wordPlay);
    if (key == "notePlayLength")
      return ReadChoice(key, value, {"to next char", kToNextChar}, {"to word end", kToWordEnd},
                        settings.notePlayLength);
    if (key == "filter")
      return ReadText(key, value, settings.filter);
    if (key == "program")
      return ReadProgram(key, value, settings.program);
    if (key == "pan")
      return ReadInteger(key, value, 0, kMaxPan, settings.pan);
    if (key == "lyrics")
      return ReadSwitch(key, value, settings.lyrics);
    if (key == "scale")
      return ReadScale(key, value, settings.scale);
    if (key == "drumKit")
      return ReadSwitch(key, value, settings.drumKit);
    if (key == "dynamics")
      return ReadSwitch(key, value, settings.dynamics);
    if (key == "harmony")
      return ReadHarmony(key, value, settings.harmony);
    if (key == "rhythm")
      return ReadRhythm(key, value, settings.rhythm);
    // An unknown key is refused instead of skipped, so a misspelt "velocty" is reported rather
    // than quietly having no effect.
    return "unknown key " + Quoted(key);
  }

  // A value of the wrong type and an unknown name fall through to the same message, which lists
  // what is allowed. ReadScale and ReadHarmony work the same way.
  static std::string ReadRhythm(const std::string& key, const Json& value,
                                std::optional<Rhythm>& out) {
    if (value.is_string()) {
      if (const std::optional<Rhythm> rhythm = ParseRhythm(value.get_ref<const std::string&>())) {
        out = rhythm;
        return {};
      }
    }
    return Quoted(key) + " must be " + Quoted(kRhythmNames[0]) + " or " + Quoted(kRhythmNames[1]);
  }

  static std::string ReadScale(const std::string& key, const Json& value,
                               std::optional<Scale>& out) {
    if (value.is_string()) {
      if (const std::optional<Scale> scale = ParseScale(value.get_ref<const std::string&>())) {
        out = scale;
        return {};
      }
    }
    std::string names;
    for (std::size_t i = 0; i < kScaleNames.size(); ++i) {
      // Joins the names as in a sentence: nothing before the first, " or " before the last, ", "
      // between the others. Three names would read "a", "b" or "c".
      names += i == 0 ? "" : i + 1 == kScaleNames.size() ? " or " : ", ";
      names += Quoted(kScaleNames[i]);
    }
    return Quoted(key) + " must be " + names;
  }

  static std::string ReadHarmony(const std::string& key, const Json& value,
                                 std::optional<Harmony>& out) {
    if (value.is_string()) {
      if (const std::optional<Harmony> harmony =
              ParseHarmony(value.get_ref<const std::string&>())) {
        out = harmony;
        return {};
      }
    }
    return Quoted(key) + " must be " + HarmonyValues();
  }

  static std::string HarmonyValues() {
    return Quoted(kHarmonyNames[0]) + " or " + Quoted(kHarmonyNames[1]);
  }

  // Harmony builds on the scale's degrees, which a drum has none of.
  std::string CheckHarmony() const {
    if (!settings.harmony)
      return {};
    if (!settings.scale)
      return Quoted("harmony") + " (" + HarmonyValues() + ") needs a " + Quoted("scale");
    // An explicit "drumKit": false counts like a missing key and does not clash with harmony.
    if (settings.drumKit.value_or(false))
      return Quoted("harmony") + " cannot be used with " + Quoted("drumKit") + ": true";
    return {};
  }

  // A number, or a General MIDI name in any letter case.
  static std::string ReadProgram(const std::string& key, const Json& value,
                                 std::optional<std::int32_t>& out) {
    if (value.is_string()) {
      const auto& name = value.get_ref<const std::string&>();
      if (const std::optional<int> program = FindGmProgram(name)) {
        out = *program;
        return {};
      }
      return Quoted(key) + ": no General MIDI program is named " + Quoted(name);
    }
    // Anything but a string goes through the integer check, whose message then gets the second
    // possibility added to its end.
    std::string failure = ReadInteger(key, value, 0, kMaxProgram, out);
    if (!failure.empty())
      failure += " or a General MIDI program name";
    return failure;
  }

  static std::string ReadText(const std::string& key, const Json& value,
                              std::optional<std::string>& out) {
    if (!value.is_string())
      return Quoted(key) + " must be a string";
    const auto& text = value.get_ref<const std::string&>();
    // The instrument takes its texts zero-terminated.
    if (text.find('\0') != std::string::npos)
      return Quoted(key) + " must not contain a zero byte";
    // Reached only by a text that passed both checks; on failure out keeps what it had.
    out = text;
    return {};
  }

  static std::string ReadName(const std::string& key, const Json& value,
                              std::optional<std::string>& out) {
    // Read into a local first, so that a name that is too long does not reach the settings.
    std::optional<std::string> text;
    std::string failure = ReadText(key, value, text);
    if (!failure.empty())
      return failure;
    // The limit counts bytes, so a letter outside ASCII takes two or more in UTF-8. A name of
    // exactly kMaxNameBytes passes, hence the + 1 in "shorter than".
    if (text->size() > kMaxNameBytes)
      return Quoted(key) + " must be shorter than " + std::to_string(kMaxNameBytes + 1) + " bytes";
    out = std::move(text);
    return {};
  }

  static std::string ReadInteger(const std::string& key, const Json& value, std::int32_t low,
                                 std::int32_t high, std::optional<std::int32_t>& out) {
    std::optional<std::int64_t> number;
    // The library stores an integer without a minus sign as unsigned, and is_number_integer() is
    // true for both kinds, so the unsigned case has to be tested first. A number written as 5.0 is
    // a float, matches neither case and is refused.
    if (value.is_number_unsigned()) {
      const auto u = value.get<std::uint64_t>();
      // A larger value leaves number empty and ends in the range message; cast without this test
      // it could turn negative.
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        number = static_cast<std::int64_t>(u);
    } else if (value.is_number_integer()) {
      number = value.get<std::int64_t>();
    }
    const bool inRange = number && *number >= low && *number <= high;
    if (!inRange)
      return Quoted(key) + " must be an integer from " + std::to_string(low) + " to " +
             std::to_string(high);
    out = static_cast<std::int32_t>(*number);
    return {};
  }

  static std::string ReadSwitch(const std::string& key, const Json& value,
                                std::optional<bool>& out) {
    // Numbers and strings do not stand in for a switch: 1 and "true" are both refused.
    if (!value.is_boolean())
      return Quoted(key) + " must be true or false";
    out = value.get<bool>();
    return {};
  }

  struct Choice {
    std::string_view name;
    std::int32_t value;
  };

  static std::string ReadChoice(const std::string& key, const Json& value, Choice first,
                                Choice second, std::optional<std::int32_t>& out) {
    if (value.is_string()) {
      const auto& text = value.get_ref<const std::string&>();
      // The comparison is exact, letter case included: "Ascending" is refused.
      for (const Choice& choice : {first, second}) {
        if (text == choice.name) {
          out = choice.value;
          return {};
        }
      }
    }
    return Quoted(key) + " must be " + Quoted(first.name) + " or " + Quoted(second.name);
  }

  std::string prefix;
  InstrumentSettings& settings;
};

// The error text without the file name, or empty.
std::string ReadDocument(std::string_view text, Ensemble& ensemble) {
  // Syntax, depth and duplicate errors all come out of this pass, so the checks below can look
  // keys up knowing each one occurs once.
  Prepass prepass(text);
  if (!Json::sax_parse(text, &prepass) || !prepass.error.empty())
    return prepass.error.empty() ? "invalid JSON" : prepass.error;

  Json document;
  TreeBuilder builder(document);
  if (!Json::sax_parse(text, &builder))
    return "invalid JSON";
  if (!document.is_object())
    return "the top level must be an object with the key \"instruments\"";
  // Unknown keys are looked for before missing ones, so a file with "instrument" for "instruments"
  // is told about the misspelt key.
  for (const auto& [key, value] : document.items()) {
    if (key != "instruments" && key != "tempo" && key != "markers" && key != "meter" &&
        key != "key" && key != "tidyNotes")
      return "unknown key " + Quoted(key) +
             " (the top level has only \"instruments\", \"tempo\", \"markers\", \"meter\", "
             "\"key\" and \"tidyNotes\")";
  }
  const auto list = document.find("instruments");
  if (list == document.end())
    return "missing key \"instruments\"";
  if (!list->is_array())
    return "\"instruments\" must be an array";
  // Checked before the settings are allocated, so the list below has at most kMaxInstruments
  // entries.
  if (list->size() > kMaxInstruments)
    return "\"instruments\" holds " + std::to_string(list->size()) + " instruments; at most " +
           std::to_string(kMaxInstruments) + " are allowed";

  std::vector<InstrumentSettings> settingsList(list->size());
  for (std::size_t i = 0; i < settingsList.size(); ++i) {
    std::string failure = InstrumentReader(i, settingsList[i]).Read((*list)[i]);
    if (!failure.empty())
      return failure;
  }
  // The lexicon is read once the rest is known to be right, and only when it is needed.
  for (std::size_t i = 0; i < settingsList.size(); ++i) {
    if (settingsList[i].rhythm != Rhythm::kSpeech)
      continue;
    if (std::string missing = SpeechLexiconError(); !missing.empty())
      return "instrument " + std::to_string(i) + ": \"rhythm\": " + missing;
    // SpeechLexiconError takes no instrument, so one call answers for all of them and the first
    // speech rhythm ends the search.
    break;
  }
  // One track carries the text; a second would only repeat it.
  std::optional<std::size_t> withLyrics;
  for (std::size_t i = 0; i < settingsList.size(); ++i) {
    // "lyrics": false counts as no lyrics, so any number of instruments may say it.
    if (!settingsList[i].lyrics.value_or(false))
      continue;
    if (withLyrics)
      return "instrument " + std::to_string(i) +
             ": \"lyrics\": only one instrument may have lyrics (instrument " +
             std::to_string(*withLyrics) + " has them)";
    withLyrics = i;
  }
  // From here on values go straight into ensemble. A later failure may leave it half filled, which
  // does no harm because ParseEnsemble then returns a fresh one with only the error.
  if (const auto markers = document.find("markers"); markers != document.end()) {
    if (!markers->is_boolean())
      return "\"markers\" must be true or false";
    ensemble.markers = markers->get<bool>();
  }
  if (const auto tempo = document.find("tempo"); tempo != document.end()) {
    std::optional<Tempo> value;
    // A tempo that is no number and one FromBpm turns down both leave value empty and share one
    // message.
    if (tempo->is_number())
      value = Tempo::FromBpm(tempo->get<double>());
    if (!value)
      return "\"tempo\" must be a number from " + std::to_string(kMinTempoBpm) + " to " +
             std::to_string(kMaxTempoBpm) + " with at most two decimals";
    ensemble.tempo = value;
  }
  if (const auto meter = document.find("meter"); meter != document.end()) {
    if (meter->is_string())
      ensemble.meter = ParseMeter(meter->get_ref<const std::string&>());
    // Tests the ensemble's own field, so the caller has to pass an ensemble whose meter is still
    // unset; the same holds for the key below.
    if (!ensemble.meter)
      return "\"meter\" must be " + std::string(kMeterValues);
  }
  if (const auto key = document.find("key"); key != document.end()) {
    if (key->is_string())
      ensemble.key = ParseKey(key->get_ref<const std::string&>());
    if (!ensemble.key)
      return "\"key\" must be " + std::string(kKeyValues);
  }
  if (const auto tidy = document.find("tidyNotes"); tidy != document.end()) {
    if (!tidy->is_boolean())
      return "\"tidyNotes\" must be true or false";
    ensemble.tidyNotes = tidy->get<bool>();
  }
  // Comes last, so instruments appear in the ensemble only once everything else was accepted.
  ensemble.instruments = std::move(settingsList);
  return {};
}

// The ensemble of a failure: nothing but the message.
Ensemble Refused(std::string error, bool outOfMemory) {
  Ensemble ensemble;
  ensemble.error = std::move(error);
  ensemble.outOfMemory = outOfMemory;
  return ensemble;
}

}  // namespace

// Does not let bad_alloc or the library's exceptions out: each becomes an ensemble with an error.
// The outOfMemory flag tells a lack of memory from a fault in the file.
Ensemble ParseEnsemble(std::string_view json, std::string_view fileName) {
  Ensemble ensemble;
  std::string failure;
  try {
    failure = ReadDocument(json, ensemble);
  } catch (const std::bad_alloc&) {
    // Said as everywhere else: it is no fault of the file.
    return Refused(std::string(kMsgNoMemory), true);
  } catch (const nlohmann::json::exception&) {
    // The prepass accepted the document, so this is not expected; still no crash.
    failure = "invalid JSON";
  }
  if (!failure.empty())
    return Refused(EscapeForDisplay(fileName) + ": " + failure, false);
  return ensemble;
}

// A default stop_token can never be stopped, and a stop is the only way the other overload returns
// nullopt, so there is a value to dereference.
Ensemble ReadEnsembleFile(const std::string& path) {
  // No stop can come: the read waits for the file's end however long it takes.
  return *ReadEnsembleFile(path, std::stop_token());
}

// Returns nullopt only for a stop. Failures to read or parse come back as an ensemble with its
// error set.
std::optional<Ensemble> ReadEnsembleFile(const std::string& path, const std::stop_token& stop) {
  Ensemble ensemble;
  auto fail = [&](const std::string& why) {
    ensemble.error = EscapeForDisplay(path) + ": " + why;
    return ensemble;
  };
  // The error code is handed over as a number, because building the message could change errno
  // before strerror reads it.
  auto cantRead = [&](int code) {
    return fail(std::string("cannot read the ensemble file: ") + std::strerror(code));
  };
  // Without O_NONBLOCK a named pipe with no writer would hold the open itself, where no stop
  // reaches; the wait for its bytes is the poll's below.
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file)
    return cantRead(errno);
  // A stop wakes the poll through a pipe of its own.
  UniqueFd wakeRead;
  UniqueFd wakeWrite;
  // Without a possible stop no pipe is made; wakeRead stays empty and the poll gets -1 in its
  // place.
  if (stop.stop_possible()) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
      return cantRead(errno);
    wakeRead = UniqueFd(ends[0]);
    wakeWrite = UniqueFd(ends[1]);
  }
  // A stop requested before this line runs the callback at once, so the first poll already finds
  // the byte. The callback is declared after the pipe ends and so destroyed before them; its
  // destructor waits for a call running on another thread, so the write does not meet a closed
  // descriptor.
  const std::stop_callback onStop(stop, [&wakeWrite] {
    const char wake = 1;
    static_cast<void>(::write(wakeWrite.Get(), &wake, 1));
  });

  std::string text;
  char buffer[4096];
  for (;;) {
    // A named pipe no writer has opened yet is not at its end: the poll waits for one.
    pollfd ready[2] = {{file.Get(), POLLIN, 0}, {wakeRead ? wakeRead.Get() : -1, POLLIN, 0}};
    // There is no time limit. A negative descriptor is ignored by poll and its revents stay 0, so
    // without a wake pipe the stop check below does not fire.
    if (::poll(ready, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      return cantRead(errno);
    }
    // Tested before the read, so a stop wins even when more bytes are ready.
    if (ready[1].revents != 0)
      return std::nullopt;
    const ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
    if (n < 0) {
      // The descriptor does not block, so a read may find nothing after all; the loop then goes
      // back to waiting in the poll.
      if (errno == EINTR || errno == EAGAIN)
        continue;
      return cantRead(errno);
    }
    if (n == 0)
      break;
    const auto got = static_cast<std::size_t>(n);
    // Checked before appending, so the text does not grow past the limit; a file of exactly
    // kMaxEnsembleBytes is accepted.
    if (text.size() + got > kMaxEnsembleBytes)
      return fail("the ensemble file is larger than " + std::to_string(kMaxEnsembleBytes) +
                  " bytes");
    try {
      AllocationSeam::Allocating();
      text.append(buffer, got);
    } catch (const std::bad_alloc&) {
      return Refused(std::string(kMsgNoMemory), true);
    }
  }
  // The path doubles as the name that stands before parse errors.
  return ParseEnsemble(text, path);
}

// Keys are written in a fixed order and unset values left out, so equal ensembles give equal
// texts. EnsembleDocument::State relies on this when it compares texts to find changes.
std::string FormatEnsemble(const Ensemble& ensemble) {
  auto list = Json::array();
  for (const InstrumentSettings& settings : ensemble.instruments) {
    Json object = Json::object();
    auto put = [&object](const char* key, const auto& value) {
      // Asks whether the optional is set, not what it holds: a pan of 0 is still written.
      if (value)
        object[key] = *value;
    };
    auto putChoice = [&object](const char* key, const std::optional<std::int32_t>& value,
                               std::int32_t first, const char* firstName, const char* secondName) {
      // Any set value other than first is written under the second name.
      if (value)
        object[key] = *value == first ? firstName : secondName;
    };
    put("instrumentName", settings.instrumentName);
    put("trackName", settings.trackName);
    put("channel", settings.channel);
    put("velocity", settings.velocity);
    put("noteLength", settings.noteLength);
    putChoice("wordPlay", settings.wordPlay, kWordPlayAscending, "ascending", "descending");
    putChoice("notePlayLength", settings.notePlayLength, kToNextChar, "to next char",
              "to word end");
    put("program", settings.program);
    put("pan", settings.pan);
    // Switches are written only when true, so false and unset give the same text and both read
    // back as unset. The rhythm below treats kEven in the same way.
    if (settings.lyrics.value_or(false))
      object["lyrics"] = true;
    if (settings.scale)
      object["scale"] = ScaleName(*settings.scale);
    if (settings.drumKit.value_or(false))
      object["drumKit"] = true;
    if (settings.dynamics.value_or(false))
      object["dynamics"] = true;
    if (settings.harmony)
      object["harmony"] = HarmonyName(*settings.harmony);
    if (settings.rhythm.value_or(Rhythm::kEven) != Rhythm::kEven)
      object["rhythm"] = RhythmName(*settings.rhythm);
    put("filter", settings.filter);
    list.push_back(std::move(object));
  }
  Json document = Json::object();
  // The list comes first: the file type is told by its first key.
  document["instruments"] = std::move(list);
  if (ensemble.tempo) {
    const std::int32_t hundredths = ensemble.tempo->Hundredths();
    // A whole tempo is written as an integer: 12000 hundredths become 120. Others, such as 9250,
    // are written as a fraction, 92.5.
    if (hundredths % 100 == 0)
      document["tempo"] = hundredths / 100;
    else
      document["tempo"] = ensemble.tempo->Bpm();
  }
  if (ensemble.markers)
    document["markers"] = true;
  if (ensemble.meter)
    document["meter"] = ensemble.meter->Text();
  if (ensemble.key)
    document["key"] = ensemble.key->Text();
  if (ensemble.tidyNotes)
    document["tidyNotes"] = true;
  // Names and filters come from UTF-8 sources; a stray byte is replaced rather than thrown.
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

int WriteEnsembleFile(const std::string& path, const Ensemble& ensemble) {
  try {
    // The whole text is made before the file is touched, so running out of memory while formatting
    // leaves an existing file as it was.
    const std::string text = FormatEnsemble(ensemble);
    // Points into text, which stays alive until WriteFileSafely has returned.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    return WriteFileSafely(path, text.size(), [&](int fd, FileOps& ops) {
      return WriteAll(ops, fd, bytes, text.size());
    });
  } catch (const std::bad_alloc&) {
    return kNotOpen;
  }
}

Ensemble EnsembleOf(const Playground& playground) {
  Ensemble ensemble;
  // Walks the capacity and not the count, since a slot may be empty between used ones. The result
  // closes such gaps: instruments in slots 0 and 2 become entries 0 and 1.
  for (std::uint32_t i = 0; i < playground.GetCapacity(); ++i) {
    if (const tnw_I_Filter* instrument = playground.GetInstrument(i))
      ensemble.instruments.push_back(SettingsOf(*instrument));
  }
  ensemble.tempo = playground.GetTempo();
  ensemble.markers = playground.GetMarkers();
  ensemble.meter = playground.GetMeter();
  ensemble.key = playground.GetKey();
  ensemble.tidyNotes = playground.GetTidyNotes();
  return ensemble;
}

void LoadEnsemble(const Ensemble& ensemble, Playground& playground,
                  const InstrumentSinkFor& sinkFor) {
  // The old instruments go first, so the new ones replace them instead of joining them.
  playground.ClearInstruments();
  // An ensemble need not come from ParseEnsemble, which refuses longer lists; here the surplus is
  // left out.
  const std::size_t count = std::min<std::size_t>(ensemble.instruments.size(), kMaxInstruments);
  for (std::size_t i = 0; i < count; ++i) {
    auto instrument = NewInstrument(static_cast<std::int32_t>(i));
    // An empty sinkFor means no sink. Otherwise it is asked before the settings are applied, so it
    // sees the instrument as NewInstrument made it.
    MessageSink* sink = sinkFor ? sinkFor(i, *instrument) : nullptr;
    ApplySettings(*instrument, ensemble.instruments[i], sink);
    static_cast<void>(playground.AddInstrument(std::move(instrument)));
  }
  // Unset values are passed on as well, so no setting of the previous ensemble stays behind.
  playground.SetTempo(ensemble.tempo);
  playground.SetMarkers(ensemble.markers);
  playground.SetMeter(ensemble.meter);
  playground.SetKey(ensemble.key);
  playground.SetTidyNotes(ensemble.tidyNotes);
}

}  // namespace tonwrit
