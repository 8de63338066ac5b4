// Runs the built tonwrit-cli in a folder of its own and checks what it writes and says.
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "mido_reader.h"
#include "temp_dir.h"

namespace tonwrit::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs the command-line tool as a separate process on small texts and ensemble files, then
// compares its exit status, both output streams and the files it leaves behind. Each test builds
// its inputs in a TempDir of its own, passes paths to RunTool that resolve inside that folder, and
// reads a resulting MIDI file back through ReadWithMido, from which NotesOf draws the note events.
// The tests share only the constants here, so they can run in any order. Most expectations are
// exact texts or tick numbers, so a change of wording, default or timing in the tool has to be
// matched here.
const std::string kStatusLines =
    "Read text file...\nTranslate Midi signals...\nReady writing Midi file.\n";

// Two instruments that differ in every setting the format has.
const std::string kDuo = R"({"instruments": [
  {"trackName": "Lead", "instrumentName": "Piano", "channel": 3, "velocity": 100,
   "notePlayLength": "to next char"},
  {"trackName": "Low", "instrumentName": "Bass", "noteLength": 50, "wordPlay": "descending",
   "filter": "PLAY 0"}
]})";

// Checks one conversion from three sides: the status lines, the printed summary and the notes in
// the file. Low sets neither channel nor velocity, so its channel 1 and velocity 96 are defaults;
// the channel follows its position in the ensemble, counted from 0.
TEST(CliEndToEndTest, WritesTheTracksOfTheEnsembleAndSumsThemUp) {
  TempDir dir;
  WriteText(dir.Path() / "hi.txt", "Hi. Ok!");
  WriteText(dir.Path() / "duo.json", kDuo);

  const CliRun run = RunTool(dir.Path(), {"hi.txt", "-e", "duo.json", "-o", "duo.mid"});
  EXPECT_EQ(run.exitStatus, 0);
  // An exact match also proves that no warning was mixed in between the status lines.
  EXPECT_EQ(run.err, kStatusLines);
  // Lead plays all 6 characters, Low only the first of each reversed token: the busier track
  // comes first.
  EXPECT_EQ(run.out,
            "Output: duo.mid\n"
            "Track 1: \"Lead\" (instrument \"Piano\"), channel 3, 6 notes\n"
            "Track 2: \"Low\" (instrument \"Bass\"), channel 1, 4 notes\n"
            "Length: 800 ticks, 2.08 seconds at 120 bpm\n");

  const auto midi = ReadWithMido(dir.Path() / "duo.mid");
  // A file that could not be read comes back with an "error" key. The test must stop here, because
  // looking up a key that a const JSON value lacks is undefined behaviour.
  ASSERT_FALSE(midi.contains("error")) << midi.dump();
  EXPECT_EQ(midi["type"], 1);
  EXPECT_EQ(midi["ticks_per_beat"], 192);
  // This has to be an assertion that ends the test, since the lines below index both tracks.
  ASSERT_EQ(midi["tracks"].size(), 2u);
  EXPECT_EQ(midi["tracks"][0]["name"], "Lead");
  EXPECT_EQ(midi["tracks"][0]["instrument"], "Piano");
  EXPECT_EQ(midi["tracks"][1]["name"], "Low");
  EXPECT_EQ(midi["tracks"][1]["instrument"], "Bass");

  // "to next char": H, i joined; a rest of 100 after each token but a sentence's last.
  EXPECT_THAT(
      NotesOf(midi["tracks"][0]),
      ElementsAre(NoteEvent{"note_on", 0, 3, 61, 100}, NoteEvent{"note_off", 100, 3, 61, 100},
                  NoteEvent{"note_on", 100, 3, 33, 100}, NoteEvent{"note_off", 200, 3, 33, 100},
                  NoteEvent{"note_on", 300, 3, 35, 100}, NoteEvent{"note_off", 400, 3, 35, 100},
                  NoteEvent{"note_on", 400, 3, 68, 100}, NoteEvent{"note_off", 500, 3, 68, 100},
                  NoteEvent{"note_on", 500, 3, 35, 100}, NoteEvent{"note_off", 600, 3, 35, 100},
                  NoteEvent{"note_on", 700, 3, 22, 100}, NoteEvent{"note_off", 800, 3, 22, 100}));
  // "PLAY 0" on reversed tokens: i of "iH", k of "kO", and the marks; steps of 50.
  EXPECT_THAT(
      NotesOf(midi["tracks"][1]),
      ElementsAre(NoteEvent{"note_on", 0, 1, 33, 96}, NoteEvent{"note_off", 100, 1, 33, 96},
                  NoteEvent{"note_on", 150, 1, 35, 96}, NoteEvent{"note_off", 200, 1, 35, 96},
                  NoteEvent{"note_on", 200, 1, 35, 96}, NoteEvent{"note_off", 300, 1, 35, 96},
                  NoteEvent{"note_on", 350, 1, 22, 96}, NoteEvent{"note_off", 400, 1, 22, 96}));
}

// Sound, pan and tempo lead their tracks at tick 0, after the names and before the notes.
TEST(CliEndToEndTest, WritesProgramPanAndTempoAtTheStartOfTheirTracks) {
  TempDir dir;
  WriteText(dir.Path() / "hi.txt", "Hi. Ok!");
  // Quiet stands first in the ensemble but plays the fewest notes, so the order in the file must
  // differ from the order here. Pan 0 and program 0 are set on purpose: a zero that was given must
  // be written, unlike a setting left out, as in Plain.
  WriteText(dir.Path() / "sound.json", R"({"instruments": [
    {"trackName": "Quiet", "filter": "PLAY 0", "program": "Acoustic Bass", "pan": 0},
    {"trackName": "Busy", "channel": 9, "program": 0},
    {"trackName": "Plain", "channel": 4}
  ], "tempo": 92.5})");

  const CliRun run = RunTool(dir.Path(), {"hi.txt", "-e", "sound.json"});
  EXPECT_EQ(run.exitStatus, 0);
  // Busy and Plain tie at 6 notes and keep their ensemble order, while Quiet with 4 goes last. The
  // default names keep the ensemble index, so Track 1 is still "Instr_1". The time is 800 / 192
  // beats * 60 / 92.5 = 2.70 seconds.
  EXPECT_EQ(run.out,
            "Output: hi.mid\n"
            "Track 1: \"Busy\" (instrument \"Instr_1\"), channel 9, 6 notes\n"
            "Track 2: \"Plain\" (instrument \"Instr_2\"), channel 4, 6 notes\n"
            "Track 3: \"Quiet\" (instrument \"Instr_0\"), channel 0, 4 notes\n"
            "Length: 800 ticks, 2.70 seconds at 92.5 bpm\n");

  const auto midi = ReadWithMido(dir.Path() / "hi.mid");
  ASSERT_FALSE(midi.contains("error")) << midi.dump();
  ASSERT_EQ(midi["tracks"].size(), 3u);
  // Turns the events before a track's first note into short texts, such as "set_tempo
  // tempo=648649", so that their order and values can be compared in one go.
  auto lead = [&](std::size_t track) {
    std::vector<std::string> events;
    for (const auto& event : midi["tracks"][track]["events"]) {
      if (event["type"] == "note_on")
        break;
      // An event after tick 0 would take effect too late for the first note, which may start at
      // tick 0 itself.
      EXPECT_EQ(event["time"], 0);
      std::string text = event["type"];
      // The fields are taken in this fixed order, so the text does not depend on how the JSON
      // orders its keys. Fields an event lacks are skipped, which leaves name events as their bare
      // type.
      for (const char* field : {"channel", "program", "control", "value", "tempo"}) {
        if (event.contains(field))
          text += " " + std::string(field) + "=" + event[field].dump();
      }
      events.push_back(text);
    }
    return events;
  };
  // The tempo goes once into the first track of the file, whichever instrument that is.
  EXPECT_THAT(lead(0), ElementsAre("instrument_name", "track_name",
                                   "program_change channel=9 program=0", "set_tempo tempo=648649"));
  EXPECT_THAT(lead(1), ElementsAre("instrument_name", "track_name"));
  // Program 32 is "Acoustic Bass" counted from 0, and controller 10 is pan. The tempo value
  // expected in the first track is 60,000,000 / 92.5 = 648,648.6 microseconds per beat, rounded
  // up.
  EXPECT_THAT(lead(2),
              ElementsAre("instrument_name", "track_name", "program_change channel=0 program=32",
                          "control_change channel=0 control=10 value=0"));
}

TEST(CliEndToEndTest, WithoutOptionsWritesOneDefaultInstrumentNextToTheText) {
  TempDir dir;
  fs::create_directory(dir.Path() / "poems.d");
  // Dots in both the folder and the file name check that only the last extension is replaced:
  // "a.b.txt" must become "a.b.mid", in the same folder.
  WriteText(dir.Path() / "poems.d" / "a.b.txt", "Hi.");

  const CliRun run = RunTool(dir.Path(), {"poems.d/a.b.txt"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out,
            "Output: poems.d/a.b.mid\n"
            "Track 1: \"Track_0\" (instrument \"Instr_0\"), channel 0, 3 notes\n"
            "Length: 400 ticks, 1.04 seconds at 120 bpm\n");
  const auto midi = ReadWithMido(dir.Path() / "poems.d" / "a.b.mid");
  ASSERT_EQ(midi["tracks"].size(), 1u) << midi.dump();
  // By default the characters of a token sound together: H and i both start at 0 and last 2 * 100
  // ticks. After a rest of 100 the full stop plays from 300 to 400, which gives the 400 ticks of
  // the summary.
  EXPECT_THAT(
      NotesOf(midi["tracks"][0]),
      ElementsAre(NoteEvent{"note_on", 0, 0, 61, 96}, NoteEvent{"note_on", 0, 0, 33, 96},
                  NoteEvent{"note_off", 200, 0, 61, 96}, NoteEvent{"note_off", 200, 0, 33, 96},
                  NoteEvent{"note_on", 300, 0, 35, 96}, NoteEvent{"note_off", 400, 0, 35, 96}));
}

// The two runs differ only in the output name, so the comparison would also catch a file name, a
// time or a random value that found its way into the file.
TEST(CliEndToEndTest, TwoRunsWriteIdenticalFiles) {
  TempDir dir;
  WriteText(dir.Path() / "text.txt", "One two three. Four, five; six!\nSeven? Eight");
  WriteText(dir.Path() / "duo.json", kDuo);
  EXPECT_EQ(RunTool(dir.Path(), {"text.txt", "-e", "duo.json", "-o", "1.mid"}).exitStatus, 0);
  EXPECT_EQ(RunTool(dir.Path(), {"text.txt", "-e", "duo.json", "-o", "2.mid"}).exitStatus, 0);
  const std::string first = ReadText(dir.Path() / "1.mid");
  // Two empty or nearly empty files would be equal too, so the size is checked first.
  EXPECT_GT(first.size(), 100u);
  EXPECT_EQ(first, ReadText(dir.Path() / "2.mid"));
}

TEST(CliEndToEndTest, QuietKeepsTheSummaryAndOnlyErrorsOnTheErrorStream) {
  TempDir dir;
  WriteText(dir.Path() / "hi.txt", "Hi.");
  // The quote after PLAY is never closed. A filter error is only reported: the run still ends with
  // 0 and writes its file.
  WriteText(dir.Path() / "bad-filter.json", R"({"instruments": [{"filter": "PLAY 'a"}]})");

  const CliRun run = RunTool(dir.Path(), {"-q", "hi.txt", "-e", "bad-filter.json"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err, "tonwrit-cli: instrument 0 (\"Instr_0\"): Syntax error in Filter\n");
  EXPECT_THAT(run.out, HasSubstr("Output: hi.mid\n"));

  const CliRun failed = RunTool(dir.Path(), {"--quiet", "missing.txt"});
  EXPECT_EQ(failed.exitStatus, 1);
  EXPECT_EQ(failed.err, "tonwrit-cli: Error: Can't read text file\n");

  // The empty list is only a status text; a quiet run still says why it failed.
  WriteText(dir.Path() / "empty.json", R"({"instruments": []})");
  const CliRun empty = RunTool(dir.Path(), {"-q", "hi.txt", "-e", "empty.json", "-o", "x.mid"});
  EXPECT_EQ(empty.exitStatus, 1);
  // With -q this text carries the "tonwrit-cli: " prefix of an error; without it the same text
  // appears bare, as the "an empty ensemble" case of the next test expects.
  EXPECT_EQ(empty.err, "tonwrit-cli: No instruments set\n");
  EXPECT_FALSE(fs::exists(dir.Path() / "x.mid"));
}

// Status 2 stands for a command line or an ensemble file that is refused, and 1 for a run that
// fails on its text, its output or an empty list of instruments. The cases share one folder and
// run in order, so a file left by one could also disturb a later one.
TEST(CliEndToEndTest, FailuresExitWithTheirStatusAndMessageAndWriteNothing) {
  TempDir dir;
  const std::string text = "Hi there.";
  WriteText(dir.Path() / "a.txt", text);
  WriteText(dir.Path() / "notes.mid", text);
  fs::create_directory(dir.Path() / "folder.txt");
  WriteText(dir.Path() / "bad.json", "{\"instruments\": [\n  {\"velocity\": 96,}\n]}");
  WriteText(dir.Path() / "loud.json", R"({"instruments": [{}, {"velocity": 128}]})");
  std::string seventeen = R"({"instruments": [{})";
  // One instrument is there already, so the loop adds 16 to reach 17, one past the limit.
  for (int i = 1; i < 17; ++i)
    seventeen += ", {}";
  WriteText(dir.Path() / "seventeen.json", seventeen + "]}");
  WriteText(dir.Path() / "empty.json", R"({"instruments": []})");
  WriteText(dir.Path() / "h.json", R"({"instruments": [{}], "key": "H major"})");
  WriteText(dir.Path() / "kit.json", R"({"instruments": [{"drumKit": "yes"}]})");

  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitStatus;
    std::string err;
    // Name of a file that must not exist afterwards, or null where there is no separate output to
    // look for.
    const char* notWritten;
  };
  // The expected error text also shows how far a run got. A refused ensemble or an output over the
  // text gives no status line, so it is caught before the text is read, while the output folder
  // that cannot be made fails only after translating. The path "./folder.txt/../a.txt" names a.txt
  // in another spelling, so comparing the path strings would not be enough.
  const std::vector<Case> cases = {
      {"a missing text file",
       {"missing.txt"},
       1,
       "Read text file...\ntonwrit-cli: Error: Can't read text file\n",
       "missing.mid"},
      {"a folder as the text",
       {"folder.txt"},
       1,
       "Read text file...\ntonwrit-cli: Error: Can't read text file\n",
       "folder.mid"},
      {"an output folder that cannot be made",
       {"a.txt", "-o", "a.txt/out.mid"},
       1,
       "Read text file...\nTranslate Midi signals...\ntonwrit-cli: Error: Can't write MIDI file\n",
       "out.mid"},
      {"the output over the text",
       {"a.txt", "-o", "./folder.txt/../a.txt"},
       1,
       "tonwrit-cli: Error: MIDI file would overwrite the text file\n",
       nullptr},
      {"a text whose own name ends in .mid",
       {"notes.mid"},
       1,
       "tonwrit-cli: Error: MIDI file would overwrite the text file\n",
       nullptr},
      {"an empty ensemble", {"a.txt", "-e", "empty.json"}, 1, "No instruments set\n", "a.mid"},
      {"bad JSON",
       {"a.txt", "-e", "bad.json"},
       2,
       "tonwrit-cli: bad.json: invalid JSON at line 2, column 19\n",
       "a.mid"},
      {"a value out of range",
       {"a.txt", "-e", "loud.json"},
       2,
       "tonwrit-cli: loud.json: instrument 1: \"velocity\" must be an integer from 0 to 127\n",
       "a.mid"},
      {"a key that is none",
       {"a.txt", "-e", "h.json"},
       2,
       "tonwrit-cli: h.json: \"key\" must be a tonic A to G with an optional # or b, then major "
       "or minor (\"F# minor\")\n",
       "a.mid"},
      {"a drum kit that is no switch",
       {"a.txt", "-e", "kit.json"},
       2,
       "tonwrit-cli: kit.json: instrument 0: \"drumKit\" must be true or false\n",
       "a.mid"},
      {"17 instruments",
       {"a.txt", "-e", "seventeen.json"},
       2,
       "tonwrit-cli: seventeen.json: \"instruments\" holds 17 instruments; at most 16 are "
       "allowed\n",
       "a.mid"},
      {"a missing ensemble",
       {"a.txt", "-e", "none.json"},
       2,
       "tonwrit-cli: none.json: cannot read the ensemble file: No such file or directory\n",
       "a.mid"},
      {"no text file",
       {},
       2,
       "tonwrit-cli: TEXT_FILE is required\nRun \"tonwrit-cli --help\" for the usage.\n",
       nullptr},
      {"an empty output path",
       {"a.txt", "-o", ""},
       2,
       "tonwrit-cli: --output: an empty path\nRun \"tonwrit-cli --help\" for the usage.\n",
       "a.mid"},
      {"an unknown option with a control byte",
       {"a.txt", "--lo\x1bud"},
       2,
       "tonwrit-cli: The following argument was not expected: --lo\\x1bud\n"
       "Run \"tonwrit-cli --help\" for the usage.\n",
       "a.mid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun run = RunTool(dir.Path(), c.args);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.err, c.err);
    // The summary belongs to successful runs only, and messages must not stray into standard
    // output.
    EXPECT_EQ(run.out, "");
    if (c.notWritten != nullptr) {
      EXPECT_FALSE(fs::exists(dir.Path() / c.notWritten));
    }
    // Both inputs are compared after every case, not just after those that aim the output at them.
    EXPECT_EQ(ReadText(dir.Path() / "a.txt"), text);
    EXPECT_EQ(ReadText(dir.Path() / "notes.mid"), text);
  }
}

TEST(CliEndToEndTest, HelpAndVersion) {
  TempDir dir;
  const CliRun help = RunTool(dir.Path(), {"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_THAT(help.out, HasSubstr("Usage: tonwrit-cli [OPTIONS] TEXT_FILE"));
  EXPECT_THAT(help.out, HasSubstr("-e,--ensemble"));
  // Help that was asked for is a result, not an error, so it goes to standard output alone.
  EXPECT_EQ(help.err, "");

  const CliRun version = RunTool(dir.Path(), {"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.out, "tonwrit-cli 1.1\n");
}

// Whatever the standard output should get, a full disk there is a failure with one message,
// and what goes elsewhere is still written.
TEST(CliEndToEndTest, AStandardOutputThatTakesNothingFailsTheRun) {
  TempDir dir;
  WriteText(dir.Path() / "hi.txt", "Hi. Ok!");
  WriteText(dir.Path() / "ok.txt", "Ok.");
  WriteText(dir.Path() / "duo.json", kDuo);
  const std::string cantWrite = "tonwrit-cli: Error: Can't write to the standard output\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
    // Files that must exist although standard output failed.
    std::vector<std::string> written;
  };
  const std::vector<Case> cases = {
      {"the summary", {"-q", "hi.txt", "-e", "duo.json"}, cantWrite, {"hi.mid"}},
      {"the summary as JSON", {"-q", "hi.txt", "-e", "duo.json", "--json"}, cantWrite, {"hi.mid"}},
      {"the summaries of two texts",
       {"-q", "hi.txt", "ok.txt", "-o", "out/"},
       cantWrite,
       {"out/hi.mid", "out/ok.mid"}},
      {"the explanation", {"--explain", "hi.txt", "-e", "duo.json"}, cantWrite, {}},
      {"the explanation as JSON", {"--explain", "2", "hi.txt", "--json"}, cantWrite, {}},
      {"the check", {"--check", "-e", "duo.json"}, cantWrite, {}},
      {"the check as JSON", {"--check", "--json"}, cantWrite, {}},
      {"the help", {"--help"}, cantWrite, {}},
      {"the version", {"--version"}, cantWrite, {}},
      // The MIDI file's own message says it all.
      {"the MIDI file",
       {"-q", "hi.txt", "-o", "-"},
       "tonwrit-cli: Error: Can't write MIDI file\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every write to /dev/full fails as on a full disk, while the test's own folder still takes
    // files.
    const CliRun run = RunTool(dir.Path(), c.args, {.output = "/dev/full"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, c.err);
    for (const std::string& name : c.written) {
      EXPECT_TRUE(fs::exists(dir.Path() / name)) << name;
      // Removed at once, so that the next case cannot pass on a file left by this one.
      fs::remove(dir.Path() / name);
    }
    // Only one case makes this folder. Removing a path that does not exist is no error, but a
    // folder that still holds files would make this throw, so the files above have to go first.
    fs::remove(dir.Path() / "out");
    EXPECT_THAT(dir.Names(), ElementsAre("duo.json", "hi.txt", "ok.txt"));
  }
}

// The README's example must convert cleanly: four tracks, no syntax errors, the melody with a
// lyric per word and the first track with a marker per sentence and the time and key
// signatures, the drums within the General MIDI kit.
TEST(CliEndToEndTest, TheBundledExampleConverts) {
  TempDir dir;
  const CliRun run =
      RunTool(dir.Path(), {std::string(TONWRIT_EXAMPLES_DIR) + "/poem.txt", "-e",
                           std::string(TONWRIT_EXAMPLES_DIR) + "/band.json", "-o", "poem.mid"});
  EXPECT_EQ(run.exitStatus, 0);
  // A syntax error in one of the example's filters would add a line here, even though the exit
  // status would stay 0.
  EXPECT_EQ(run.err, kStatusLines);
  const auto midi = ReadWithMido(dir.Path() / "poem.mid");
  ASSERT_EQ(midi["tracks"].size(), 4u) << midi.dump();
  for (const auto& track : midi["tracks"]) {
    SCOPED_TRACE(track["name"].dump());
    EXPECT_FALSE(NotesOf(track).empty());
    // Counts events by type. Looking up a type that never occurred adds it with 0, which is what
    // the expectations of 0 below rely on.
    std::map<std::string, int> texts;
    for (const auto& event : track["events"])
      ++texts[event["type"].get<std::string>()];
    EXPECT_EQ(texts["lyrics"], track["name"] == "Melody" ? 77 : 0);
    // The tracks are compared by content, which tells the first one apart as long as no other
    // track equals it.
    EXPECT_EQ(texts["marker"], track == midi["tracks"][0] ? 9 : 0);
    EXPECT_EQ(texts["time_signature"], track == midi["tracks"][0] ? 1 : 0);
    EXPECT_EQ(texts["key_signature"], track == midi["tracks"][0] ? 1 : 0);
    if (track["name"] == "Percussion") {
      for (const NoteEvent& note : NotesOf(track)) {
        // 35 to 81 are the keys to which General MIDI assigns percussion sounds.
        EXPECT_GE(note.note, 35);
        EXPECT_LE(note.note, 81);
      }
    }
  }
}

// MuseScore 3 imports the example's MIDI file without a note-off it cannot pair, and keeps the
// meter and tempo the ensemble sets.
TEST(CliEndToEndTest, TheBundledExampleImportsIntoNotationWithItsMeterAndTempo) {
  const fs::path notation = TONWRIT_MSCORE;
  if (notation.empty() || access(notation.c_str(), X_OK) != 0)
    GTEST_SKIP() << "MuseScore 3 (mscore3) is not installed";
  TempDir dir;
  const CliRun run =
      RunTool(dir.Path(), {"-q", std::string(TONWRIT_EXAMPLES_DIR) + "/poem.txt", "-e",
                           std::string(TONWRIT_EXAMPLES_DIR) + "/band.json", "-o", "poem.mid"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;

  // Its settings, caches and lock file go into the test's folder.
  const fs::path home = dir.Path() / "home";
  fs::create_directories(home / "runtime");
  // XDG_RUNTIME_DIR is meant to be accessible to its owner alone, so the permissions are replaced
  // rather than left to the umask.
  fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  RunOptions offscreen;
  offscreen.program = notation;
  // Qt's offscreen platform lets the program run without a display.
  offscreen.environment = {{"QT_QPA_PLATFORM", "offscreen"},
                           {"HOME", home.string()},
                           {"XDG_CONFIG_HOME", (home / "config").string()},
                           {"XDG_DATA_HOME", (home / "data").string()},
                           {"XDG_CACHE_HOME", (home / "cache").string()},
                           {"XDG_RUNTIME_DIR", (home / "runtime").string()},
                           {"TMPDIR", home.string()}};
  const CliRun imported = RunTool(dir.Path(), {"-o", "poem.musicxml", "poem.mid"}, offscreen);
  ASSERT_EQ(imported.exitStatus, 0) << imported.err;
  // Both streams are joined, so it does not matter which of them carries a message.
  const std::string report = imported.out + imported.err;
  // Without this, an empty report would pass the check for extra note-offs below.
  ASSERT_THAT(report, HasSubstr("success"));
  // MuseScore reports each note-off without a sounding note as "-extra note off at TICK".
  EXPECT_THAT(report, Not(HasSubstr("extra note off")));

  // The expected meter and tempo come from the ensemble file itself, so they may be changed there
  // without touching this test.
  const auto band = nlohmann::json::parse(ReadText(fs::path(TONWRIT_EXAMPLES_DIR) / "band.json"));
  const std::string meter = band["meter"];
  // A meter of "3/4", for example, has its slash at 1 and splits into beats "3" and beat-type "4".
  const std::size_t slash = meter.find('/');
  const std::string xml = ReadText(dir.Path() / "poem.musicxml");
  EXPECT_THAT(xml, HasSubstr("<beats>" + meter.substr(0, slash) + "</beats>"));
  EXPECT_THAT(xml, HasSubstr("<beat-type>" + meter.substr(slash + 1) + "</beat-type>"));
  EXPECT_THAT(xml, HasSubstr("<sound tempo=\"" + band["tempo"].dump() + "\"/>"));
}

}  // namespace
}  // namespace tonwrit::test
