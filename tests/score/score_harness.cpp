/*
 * Makes a score by converting the text twice. MakeScore first runs the whole conversion to get a
 * MIDI file, then reads that file for its track order and note counts, and finally plays the same
 * text sentence by sentence with fresh instruments into a ScoreFile. The other functions build
 * shell commands, with every path quoted, and run them through RunCommand. They turn exit status
 * and output into a string or JSON in which a test can tell success, failure and a missing program
 * apart.
 */
#include "score_harness.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <memory>

#include "common/result.h"
#include "conversion/conversion_run.h"
#include "conversion/ensemble_file.h"
#include "conversion/playground.h"
#include "conversion/run_surface.h"
#include "midi/event_table.h"
#include "midi/note_observer.h"
#include "midi/read/smf_reader.h"
#include "text/text_reader.h"

namespace tonwrit::test {

namespace {

// Lets a conversion run without a user interface: status and wait cursor calls do nothing, and
// message texts are kept instead of shown.
class QuietSurface : public RunSurface {
 public:
  void SetStatusText(std::string_view) override {}
  void ShowMessage(std::string_view text) override { messages.emplace_back(text); }
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
  std::vector<std::string> messages;
};

}  // namespace

// Within single quotes a POSIX shell takes each character literally, line breaks included, so only
// the quote itself needs care: it closes the string, adds an escaped quote and opens it again. For
// example it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  // The redirection is appended to the end of the command, so in a pipeline or list it would cover
  // only the last command. The deleter closes the pipe if an append below throws.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
  if (!pipe)
    return result;
  std::array<char, 65536> buffer{};
  std::size_t n = 0;
  // Reads to the end before closing: a program with more output than the pipe holds would
  // otherwise block or be cut off.
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
    result.output.append(buffer.data(), n);
  // The deleter would throw the exit status away, so the pipe is released and closed by hand,
  // exactly once.
  const int status = pclose(pipe.release());
  // A shell ended by a signal has no exit code and gives -1, the same as a pipe that could not be
  // opened.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

MadeScore MakeScore(const TempDir& dir, const ScoreCase& c, const std::string& scoreName,
                    std::optional<ScoreExcerpt> excerpt, FileOps* ops) {
  MadeScore made;
  const std::filesystem::path text = dir.Path() / "text.txt";
  WriteText(text, c.text);
  // Only the file name is used, so for "closed/score.musicxml" the MIDI file is score.musicxml.mid
  // directly in dir. The conversion can then succeed even where the score's own folder cannot be
  // made.
  made.midi = dir.Path() / (std::filesystem::path(scoreName).filename().string() + ".mid");
  made.score = dir.Path() / scoreName;

  Ensemble ensemble;
  ensemble.instruments = c.instruments;
  if (c.bpm)
    ensemble.tempo = Tempo::FromBpm(*c.bpm);
  ensemble.markers = c.markers;
  Playground playground;
  playground.SetTextPath(text.string());
  playground.SetMidiPath(made.midi.string());
  LoadEnsemble(ensemble, playground, nullptr);
  QuietSurface surface;
  playground.OnGenerate(surface);
  if (playground.GetLastOutcome() != RunOutcome::kWritten)
    return made;

  // The instruments again, in the file's track order (the busiest first).
  std::vector<std::string> order;
  std::vector<std::uint64_t> notesPerTrack;
  AbsoluteTicks length = 0;
  {
    // The block frees the parsed file before the score is played; only names, counts and the
    // length outlive it, which keeps peak memory low for large texts.
    SmfContent content;
    if (!ReadSmfFile(made.midi.string(), content).ok())
      return made;
    for (const SmfTrack& track : content.tracks) {
      order.push_back(track.name);
      notesPerTrack.push_back(track.notes.size());
    }
    length = content.EndTick();
  }
  std::vector<std::unique_ptr<tnw_I_Filter>> instruments;
  // For each track, instruments are built place by place until one bears the track's name. With
  // Melody and Drums listed and Drums first in the file, i = 0 takes place 1 and i = 1 takes place
  // 0. Track names must differ, since the search stops at the first match, and the place must be
  // the original one because it supplies the defaults.
  for (std::size_t i = 0; i < c.instruments.size(); ++i) {
    for (std::size_t place = 0; place < c.instruments.size(); ++place) {
      auto instrument = NewInstrument(static_cast<std::int32_t>(place));
      ApplySettings(*instrument, c.instruments[place], nullptr);
      if (instrument->GetTrackName() == order.at(i)) {
        instruments.push_back(std::move(instrument));
        break;
      }
    }
  }
  ScoreHeader header;
  header.title = "text.txt";
  header.meter = c.meter;
  header.key = c.key;
  header.bpm = c.bpm;
  // Same order as the instruments vector, so that Part(i) below belongs to instruments[i].
  for (const auto& instrument : instruments)
    header.instruments.push_back(ScoreInstrumentOf(*instrument));
  ScoreRequest request{made.score.string(), excerpt, false};
  ScoreFile score = ops != nullptr ? ScoreFile(request, header, *ops) : ScoreFile(request, header);
  made.estimate = score.EstimateBytes(notesPerTrack, length);

  TextReader reader;
  if (reader.Open(text.string()) != kOk)
    return made;
  Sentence sentence;
  while (SentencePlays(reader.ReadSentence(&sentence, true))) {
    // The marker goes in before any instrument plays the sentence, while the first instrument's
    // running time is still the sentence's start. It is given to the first part only.
    if (c.markers && !instruments.empty()) {
      const std::string marker = MarkerText(sentence);
      if (!marker.empty())
        score.Part(0).Marker(marker, instruments[0]->GetRunningTime());
    }
    for (std::size_t i = 0; i < instruments.size(); ++i) {
      instruments[i]->StartSentence();
      // The notes go through a wrapper around both the instrument's own event table and its score
      // part. Tokens count from 1, so the range 1 to GetTokenCount() is the whole sentence.
      EventTable::NoteAppender appender(*instruments[i]->GetEventTable());
      Observed<EventTable::NoteAppender> notes(appender, score.Part(i));
      if (instruments[i]->TranslatePart(notes, sentence, 1, sentence.GetTokenCount(), true) != kOk)
        return made;
    }
    sentence.Clear();
  }
  // Each part is closed at its instrument's running time rather than at its last note, and this
  // has to happen before Write.
  for (std::size_t i = 0; i < instruments.size(); ++i)
    score.Part(i).Finish(instruments[i]->GetRunningTime());
  made.result = score.Write();
  made.writtenBpm = score.WrittenBpm();
  return made;
}

namespace {

// The program's path from CMake, or empty when it was not found there.
std::string Program(const char* path) {
  // Building a std::string from a null pointer is undefined, hence the test.
  return path == nullptr ? std::string() : std::string(path);
}

// A failure starts with the program's name, as in "xmllint failed (3): ...", so it cannot be
// mistaken for the kMissingProgram prefix that makes a test skip.
std::string Outcome(const std::string& program, const CommandResult& result) {
  if (result.status == 0)
    return "";
  return program + " failed (" + std::to_string(result.status) + "): " + result.output;
}

}  // namespace

std::string ValidateScore(const std::filesystem::path& musicxml) {
  const std::string xmllint = Program(TONWRIT_XMLLINT);
  const std::filesystem::path schema = TONWRIT_MUSICXML_SCHEMA_DIR;
  if (xmllint.empty())
    return std::string(kMissingProgram) + "xmllint";
  // A missing schema is reported like a missing program, so the test is skipped rather than
  // failed.
  if (!std::filesystem::exists(schema / "musicxml.xsd"))
    return std::string(kMissingProgram) + "the MusicXML 4.0 schema in " + schema.string();
  // The assignment in front sets the catalog for this one command. With --nonet nothing is
  // fetched, so schemas that refer to others by web address depend on the local catalog.
  const std::string command = "XML_CATALOG_FILES=" + Quoted((schema / "catalog.xml").string()) +
                              " " + Quoted(xmllint) + " --noout --nonet --schema " +
                              Quoted((schema / "musicxml.xsd").string()) + " " +
                              Quoted(musicxml.string());
  return Outcome("xmllint", RunCommand(command));
}

std::string ValidateContainer(const std::filesystem::path& containerXml) {
  const std::string xmllint = Program(TONWRIT_XMLLINT);
  const std::filesystem::path schema = TONWRIT_MUSICXML_SCHEMA_DIR;
  if (xmllint.empty() || !std::filesystem::exists(schema / "container.xsd"))
    return std::string(kMissingProgram) + "xmllint or the container schema";
  const std::string command = "XML_CATALOG_FILES=" + Quoted((schema / "catalog.xml").string()) +
                              " " + Quoted(xmllint) + " --noout --nonet --schema " +
                              Quoted((schema / "container.xsd").string()) + " " +
                              Quoted(containerXml.string());
  return Outcome("xmllint", RunCommand(command));
}

std::string ConvertWithMuseScore(const std::filesystem::path& score,
                                 const std::filesystem::path& out) {
  const std::string mscore = Program(TONWRIT_MSCORE);
  if (mscore.empty())
    return std::string(kMissingProgram) + "mscore3";
  // Headless, with its settings and its lock file in the test's folder rather than the user's
  // and /tmp.
  const std::string home = out.parent_path().string();
  const std::string command = "QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=" + Quoted(home) +
                              " HOME=" + Quoted(home) + " TMPDIR=" + Quoted(home) + " " +
                              Quoted(mscore) + " -o " + Quoted(out.string()) + " " +
                              Quoted(score.string());
  const CommandResult result = RunCommand(command);
  // Exit status 0 is not enough: an absent or empty output file also counts as a failure.
  if (result.status == 0 && (!std::filesystem::exists(out) || std::filesystem::file_size(out) == 0))
    return "mscore3 wrote no " + out.filename().string() + ": " + result.output;
  return Outcome("mscore3", result);
}

std::string ConvertWithMusicXml2Ly(const std::filesystem::path& score,
                                   const std::filesystem::path& out) {
  const std::string musicxml2ly = Program(TONWRIT_MUSICXML2LY);
  if (musicxml2ly.empty())
    return std::string(kMissingProgram) + "musicxml2ly";
  const CommandResult result = RunCommand(Quoted(musicxml2ly) + " -o " + Quoted(out.string()) +
                                          " " + Quoted(score.string()));
  return Outcome("musicxml2ly", result);
}

std::string UnpackMxl(const std::filesystem::path& mxl, const std::filesystem::path& dir) {
  // testzip gives the name of the first damaged entry or None, so the assertion turns damage into
  // a non-zero exit. print ends the list with a line break, which callers see in the result.
  const std::string script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "bad = z.testzip()\n"
      "assert bad is None, bad\n"
      "z.extractall(sys.argv[2])\n"
      "print(','.join('%s:%d:%d' % (i.filename, i.compress_type, len(i.extra)) for i in "
      "z.infolist()))\n";
  const CommandResult result = RunCommand(Quoted(TONWRIT_PYTHON) + " -c " + Quoted(script) + " " +
                                          Quoted(mxl.string()) + " " + Quoted(dir.string()));
  return result.status == 0 ? result.output : "ERROR " + result.output;
}

nlohmann::json CheckScore(const std::filesystem::path& score,
                          const std::optional<std::filesystem::path>& midi) {
  std::string command = Quoted(TONWRIT_PYTHON) + " " + Quoted(TONWRIT_SCORE_CHECK) + " " +
                        (midi ? "compare " : "count ") + Quoted(score.string());
  if (midi)
    command += " " + Quoted(midi->string());
  const CommandResult result = RunCommand(command);
  // With false as the last argument, bad JSON yields a discarded value instead of an exception.
  // Error output is mixed into the same text, so a stray warning also makes it unparsable.
  auto parsed = nlohmann::json::parse(result.output, nullptr, false);
  // The fallback object has "errors" but no "parts", so a caller should check for "parts" before
  // reading it.
  if (result.status != 0 || parsed.is_discarded())
    return {{"errors", {"score_check.py: " + result.output}}};
  return parsed;
}

nlohmann::json CheckNotation(const std::filesystem::path& score) {
  // The drum table is passed as well, for the script to compare the drums with.
  const CommandResult result =
      RunCommand(Quoted(TONWRIT_PYTHON) + " " + Quoted(TONWRIT_SCORE_CHECK) + " notation " +
                 Quoted(score.string()) + " " + Quoted(TONWRIT_DRUM_TABLE));
  auto parsed = nlohmann::json::parse(result.output, nullptr, false);
  if (result.status != 0 || parsed.is_discarded())
    return {{"errors", {"score_check.py: " + result.output}}};
  return parsed;
}

}  // namespace tonwrit::test
