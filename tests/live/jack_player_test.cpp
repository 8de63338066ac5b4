// The JACK player on a real server of the test's own (jackd, dummy driver), heard by a client
// of the test's own: every event at the frame the tempo map gives, as an independent reader
// (mido) finds the events in the file; clock pulses on the beat's grid without drift; silence
// at the end, at a stop and when the transport stops or jumps.
#include "live/jack_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "cli_runner.h"
#include "jack_recorder.h"
#include "jack_server.h"
#include "live/live_schedule.h"
#include "midi/read/smf_excerpt.h"
#include "midi/read/tempo_map.h"
#include "mido_reader.h"
#include "temp_dir.h"
#include "wait.h"

namespace tonwrit::live {
namespace {

using test::Arrival;
using test::JackRecorder;
using test::JackServer;
using test::kServerPeriod;
using test::kServerRate;

// One channel message as mido reads it, at its frame.
struct Heard {
  std::int64_t frame = 0;
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const Heard&, const Heard&) = default;
};

std::ostream& operator<<(std::ostream& out, const Heard& heard) {
  out << "frame " << heard.frame << ":";
  for (const std::uint8_t b : heard.bytes)
    out << ' ' << std::hex << int{b} << std::dec;
  return out;
}

// What a file should sound like, as mido reads it and the tempo map times it.
struct Piece {
  std::vector<std::vector<Heard>> tracks;  // the channel messages of each track, in order
  std::vector<Heard> merged;               // of all tracks by frame, earlier tracks first
  std::set<int> channels;
  std::int64_t endFrame = 0;
  std::vector<std::uint32_t> microsPerQuarter;  // every tempo set
  TempoMap tempo;
  std::vector<std::string> names;
};

Piece ReadPiece(const std::filesystem::path& midi) {
  Piece piece;
  const nlohmann::json file = test::ReadWithMido(midi);
  EXPECT_FALSE(file.contains("error")) << file.dump();
  if (file.contains("error"))
    return piece;
  std::vector<SmfTempo> tempos;
  for (const auto& track : file["tracks"]) {
    for (const auto& event : track["events"]) {
      if (event["type"] == "set_tempo") {
        tempos.push_back({event["time"], event["tempo"]});
        piece.microsPerQuarter.push_back(event["tempo"]);
      }
    }
  }
  piece.tempo = TempoMap(static_cast<std::uint16_t>(file["ticks_per_beat"].get<int>()), tempos);
  struct Timed {
    std::uint64_t tick;
    Heard heard;
  };
  std::vector<Timed> all;
  for (const auto& track : file["tracks"]) {
    piece.names.push_back(track["name"].is_null() ? "" : track["name"].get<std::string>());
    std::vector<Heard>& heard = piece.tracks.emplace_back();
    for (const auto& event : track["events"]) {
      const std::uint64_t tick = event["time"];
      if (event["type"] == "end_of_track") {
        piece.endFrame = std::max<std::int64_t>(
            piece.endFrame,
            static_cast<std::int64_t>(FrameAt(piece.tempo.SecondsAt(tick), kServerRate)));
        continue;
      }
      if (!event.contains("channel"))
        continue;  // meta events are not sent
      const int channel = event["channel"];
      const std::string type = event["type"];
      std::vector<std::uint8_t> bytes;
      if (type == "note_on" || type == "note_off")
        bytes = {static_cast<std::uint8_t>((type == "note_on" ? 0x90 : 0x80) | channel),
                 event["note"], event["velocity"]};
      else if (type == "control_change")
        bytes = {static_cast<std::uint8_t>(0xB0 | channel), event["control"], event["value"]};
      else if (type == "program_change")
        bytes = {static_cast<std::uint8_t>(0xC0 | channel), event["program"]};
      else
        ADD_FAILURE() << "a message the test does not know: " << type;
      piece.channels.insert(channel);
      const Heard h{static_cast<std::int64_t>(FrameAt(piece.tempo.SecondsAt(tick), kServerRate)),
                    bytes};
      heard.push_back(h);
      all.push_back({tick, h});
    }
  }
  std::stable_sort(all.begin(), all.end(),
                   [](const Timed& a, const Timed& b) { return a.tick < b.tick; });
  for (const Timed& t : all)
    piece.merged.push_back(t.heard);
  return piece;
}

// Converts a text with the example's ensemble through the tool.
std::filesystem::path Convert(const test::TempDir& dir, const std::filesystem::path& text) {
  const test::CliRun run = test::RunTool(
      dir.Path(), {text.string(), "-q", "-e", std::string(TONWRIT_EXAMPLES_DIR) + "/band.json",
                   "-o", dir.File("piece.mid")});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  return dir.Path() / "piece.mid";
}

// The part of a file whose notes start in [from, from + seconds), as the Notes window cuts it
// (each note whole), written beside it.
SmfExcerpt Part(const std::filesystem::path& midi, double from, double seconds) {
  const std::vector<std::uint8_t> whole = test::ReadBytes(midi);
  SmfContent content;
  EXPECT_TRUE(ReadSmf(whole, content).ok());
  const TempoMap tempo(content.ticksPerQuarter, content.tempos);
  const std::uint64_t first = tempo.TickAt(from);
  const std::vector<SmfExcerptTrack> choice(
      content.tracks.size(), SmfExcerptTrack{.sounds = true,
                                             .notes = SmfTickSpan{static_cast<std::uint32_t>(first),
                                                                  tempo.TickAt(from + seconds)}});
  SmfExcerpt excerpt;
  EXPECT_TRUE(BuildSmfExcerpt(whole, choice, excerpt).ok());
  test::WriteBytes(midi.parent_path() / "part.mid", excerpt.midi);
  return excerpt;
}

// The arrivals on one recorder port, from the player's start on, by frame from its start.
std::vector<Heard> Channel(std::span<const Arrival> arrivals, std::uint32_t port,
                           std::int64_t start) {
  std::vector<Heard> heard;
  for (const Arrival& a : arrivals) {
    if (a.port == port && a.Status() < 0xF0)
      heard.push_back({a.frame - start, {a.bytes.begin(), a.bytes.begin() + a.size}});
  }
  return heard;
}

std::vector<std::int64_t> FramesOf(std::span<const Arrival> arrivals, std::uint8_t status,
                                   std::int64_t start) {
  std::vector<std::int64_t> frames;
  for (const Arrival& a : arrivals) {
    if (a.Status() == status)
      frames.push_back(a.frame - start);
  }
  return frames;
}

// The channels that got All Notes Off at or after frame from, each with its frame.
std::map<int, std::int64_t> AllNotesOff(std::span<const Arrival> arrivals, std::int64_t from) {
  std::map<int, std::int64_t> channels;
  for (const Arrival& a : arrivals) {
    if (a.frame >= from && (a.Status() & 0xF0) == 0xB0 && a.bytes[1] == kAllNotesOff)
      channels.emplace(a.Status() & 0x0F, a.frame);
  }
  return channels;
}

// Until the last message of the playing has passed the recorder too.
void WaitForState(const LivePlayer& player, JackRecorder& recorder, PlayState state) {
  test::WaitFor([&] { return player.Progress().state == state; });
  recorder.WaitCycles(2);
}

class JackPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server.Started())
      GTEST_SKIP() << server.Why();
  }

  std::unique_ptr<JackPlayer> Open(const JackRecorder& recorder, bool followTransport = false) {
    JackOptions options;
    options.serverName = server.Name();
    options.connectTo = {recorder.PortName(0)};
    options.followTransport = followTransport;
    std::string error;
    std::unique_ptr<JackPlayer> player = OpenJackPlayer(options, error);
    EXPECT_TRUE(player) << error;
    return player;
  }

  // The clock of a playing at one tempo: pulses every rate * 60 / (bpm * 24) frames exactly,
  // counted from the first, for as long as the music lasts.
  static void ExpectClock(const std::vector<std::int64_t>& pulses, const Piece& piece,
                          std::int64_t first) {
    ASSERT_FALSE(pulses.empty());
    ASSERT_EQ(std::set(piece.microsPerQuarter.begin(), piece.microsPerQuarter.end()).size(), 1u);
    // 48000 * 625000 / 24e6 = 1250 frames at 96 bpm: a whole number, so none may drift.
    const std::uint64_t spacing24 = std::uint64_t{kServerRate} * piece.microsPerQuarter.front();
    ASSERT_EQ(spacing24 % 24000000, 0u);
    const auto spacing = static_cast<std::int64_t>(spacing24 / 24000000);
    EXPECT_EQ(pulses.front(), first);
    for (std::size_t k = 0; k < pulses.size(); ++k)
      ASSERT_EQ(pulses[k], first + static_cast<std::int64_t>(k) * spacing) << "pulse " << k;
    EXPECT_LT(pulses.back(), piece.endFrame);
    EXPECT_GE(pulses.back() + spacing, piece.endFrame);
  }

  JackServer server;
  test::TempDir dir;
};

// The example's opening on one port with clock (the server plays in real time: the whole
// example would take three minutes): each message at its frame, Start and the pulses on the
// grid, and at the end All Notes Off on each channel and Stop, at the end's frame.
TEST_F(JackPlayerTest, TheExamplePlaysEachEventAtItsFrameWithClock) {
  const SmfExcerpt excerpt =
      Part(Convert(dir, std::string(TONWRIT_EXAMPLES_DIR) + "/poem.txt"), 0, 12);
  ASSERT_EQ(excerpt.startTick, 0u);
  const Piece piece = ReadPiece(dir.Path() / "part.mid");
  ASSERT_GT(piece.merged.size(), 50u);
  JackRecorder recorder(server.Name(), {"in"});
  ASSERT_TRUE(recorder.Ok());
  const std::unique_ptr<JackPlayer> player = Open(recorder);
  ASSERT_TRUE(player);
  auto schedule = std::make_shared<LiveSchedule>();
  ASSERT_TRUE(BuildLiveSchedule(excerpt.midi, {.clock = true}, *schedule).ok());
  ASSERT_EQ(player->Play(schedule), "");
  WaitForState(*player, recorder, PlayState::kEnded);
  ASSERT_FALSE(recorder.Overflowed());
  const std::span<const Arrival> arrivals = recorder.Arrivals();
  ASSERT_FALSE(arrivals.empty());
  // Start comes first, at frame 0: the other frames count from there.
  EXPECT_EQ(arrivals.front().Status(), kClockStart);
  const std::int64_t start = arrivals.front().frame;

  std::vector<Heard> heard = Channel(arrivals, 0, start);
  // After the music: All Notes Off on every channel it used, at its end.
  const std::size_t music = piece.merged.size();
  ASSERT_EQ(heard.size(), music + piece.channels.size());
  EXPECT_EQ(std::vector<Heard>(heard.begin(), heard.begin() + music), piece.merged);
  for (std::size_t i = music; i < heard.size(); ++i) {
    EXPECT_EQ(heard[i].frame, piece.endFrame);
    EXPECT_EQ(heard[i].bytes[0] & 0xF0, 0xB0);
    EXPECT_EQ(heard[i].bytes[1], kAllNotesOff);
    EXPECT_TRUE(piece.channels.contains(heard[i].bytes[0] & 0x0F));
  }
  EXPECT_EQ(FramesOf(arrivals, kClockStart, start), std::vector<std::int64_t>{0});
  EXPECT_EQ(FramesOf(arrivals, kClockStop, start), std::vector<std::int64_t>{piece.endFrame});
  ExpectClock(FramesOf(arrivals, kClockPulse, start), piece, 0);
  EXPECT_TRUE(FramesOf(arrivals, kSongPosition, start).empty());
}

// 12 seconds of a 1 MB text (hours of music), as the Notes window cuts them: the excerpt's events
// at their frames, and the clock says where in the piece it starts (Song Position Pointer, Continue
// on the next sixteenth note, pulses on the piece's grid from there).
TEST_F(JackPlayerTest, APartOfALargeTextPlaysEachEventAtItsFrameWithTheSongPosition) {
  std::string text;
  const std::string poem = test::ReadText(std::string(TONWRIT_EXAMPLES_DIR) + "/poem.txt");
  for (int n = 0; text.size() < (1 << 20); ++n)
    text += "Verse " + std::to_string(n) + ". " + poem + "\n";
  test::WriteText(dir.Path() / "large.txt", text);
  const std::filesystem::path large = Convert(dir, dir.Path() / "large.txt");
  SmfContent content;
  ASSERT_TRUE(ReadSmfFile(large.string(), content).ok());
  const TempoMap fileTempo(content.ticksPerQuarter, content.tempos);
  // 12 seconds from 9 minutes in (a Song Position Pointer counts up to 16383 sixteenth notes,
  // 17 minutes here), starting off the sixteenth-note grid.
  ASSERT_GT(fileTempo.SecondsAt(content.EndTick()), 3600);
  SmfExcerpt excerpt;
  for (double from = 540; excerpt.startTick % 48 == 0 && from < 600; from += 0.37)
    excerpt = Part(large, from, 12);
  ASSERT_GT(excerpt.noteCount, 20u);
  ASSERT_NE(excerpt.startTick % 48, 0u) << "the part should start off the grid";
  const Piece piece = ReadPiece(dir.Path() / "part.mid");
  JackRecorder recorder(server.Name(), {"in"});
  ASSERT_TRUE(recorder.Ok());
  const std::unique_ptr<JackPlayer> player = Open(recorder);
  ASSERT_TRUE(player);
  auto schedule = std::make_shared<LiveSchedule>();
  ASSERT_TRUE(BuildLiveSchedule(excerpt.midi, {.clock = true, .fileStartTick = excerpt.startTick},
                                *schedule)
                  .ok());
  ASSERT_EQ(player->Play(schedule), "");
  WaitForState(*player, recorder, PlayState::kEnded);
  const std::span<const Arrival> arrivals = recorder.Arrivals();
  ASSERT_FALSE(arrivals.empty());
  // The pointer comes first, at frame 0: the other frames count from there.
  EXPECT_EQ(arrivals.front().Status(), kSongPosition);
  const std::int64_t start = arrivals.front().frame;

  std::vector<Heard> heard = Channel(arrivals, 0, start);
  ASSERT_EQ(heard.size(), piece.merged.size() + piece.channels.size());
  heard.resize(piece.merged.size());
  EXPECT_EQ(heard, piece.merged);

  // The pointer names the first sixteenth note (48 ticks) at or after the start.
  const std::uint32_t sixteenth = (excerpt.startTick + 47) / 48;
  std::vector<std::array<std::uint8_t, 3>> pointers;
  for (const Arrival& a : arrivals) {
    if (a.Status() == kSongPosition) {
      pointers.push_back(a.bytes);
      EXPECT_EQ(a.frame, start);
    }
  }
  ASSERT_EQ(pointers.size(), 1u);
  EXPECT_EQ(pointers[0][1] | pointers[0][2] << 7, static_cast<int>(sixteenth));
  const auto first = static_cast<std::int64_t>(
      FrameAt(piece.tempo.SecondsAt(sixteenth * 48 - excerpt.startTick), kServerRate));
  EXPECT_EQ(FramesOf(arrivals, kClockContinue, start), std::vector<std::int64_t>{first});
  EXPECT_TRUE(FramesOf(arrivals, kClockStart, start).empty());
  ExpectClock(FramesOf(arrivals, kClockPulse, start), piece, first);
}

// One port per track, named after it; Stop mid-piece silences every used channel of every port
// within one period, then nothing more comes.
TEST_F(JackPlayerTest, PortsPerTrackAndStopSilencesEveryChannelWithinAPeriod) {
  const Piece piece = ReadPiece(Convert(dir, std::string(TONWRIT_EXAMPLES_DIR) + "/poem.txt"));
  JackRecorder recorder(server.Name(), {"in"});
  ASSERT_TRUE(recorder.Ok());
  const std::unique_ptr<JackPlayer> player = Open(recorder);
  ASSERT_TRUE(player);
  auto schedule = std::make_shared<LiveSchedule>();
  ASSERT_TRUE(BuildLiveSchedule(test::ReadBytes(dir.Path() / "piece.mid"),
                                {.layout = PortLayout::kPortPerTrack}, *schedule)
                  .ok());
  ASSERT_EQ(player->Play(schedule), "");
  // The server lists a port for each track, by the track's name.
  std::set<std::string> ports;
  {
    const char** names = jack_get_ports(recorder.Client(), (player->ClientName() + ":").c_str(),
                                        JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
    for (const char** name = names; name != nullptr && *name != nullptr; ++name)
      ports.insert(*name);
    jack_free(static_cast<void*>(names));
  }
  std::set<std::string> expected;
  for (const std::string& name : piece.names)
    expected.insert(player->ClientName() + ":" + name);
  EXPECT_EQ(ports, expected);

  // Stop once some notes sound.
  recorder.WaitUntil([](std::span<const Arrival> a) {
    return std::count_if(a.begin(), a.end(), [](const Arrival& x) {
             return (x.Status() & 0xF0) == 0x90 && x.bytes[2] > 0;
           }) > 40;
  });
  const std::int64_t asked = recorder.CycleFrame();
  player->Stop();
  recorder.WaitCycles(4);
  EXPECT_EQ(player->Progress().state, PlayState::kStopped);
  const std::span<const Arrival> arrivals = recorder.Arrivals();
  const std::map<int, std::int64_t> silenced = AllNotesOff(arrivals, 0);
  std::set<int> channels;
  for (const auto& [channel, frame] : silenced) {
    channels.insert(channel);
    // The stop comes with the first period the player starts after it is asked for: the one
    // after the recorder's last, or (where the player had begun that one) the next.
    EXPECT_GT(frame, asked);
    EXPECT_LE(frame, asked + 2 * kServerPeriod);
    EXPECT_EQ(frame, silenced.begin()->second) << "all in one moment";
  }
  EXPECT_EQ(channels, piece.channels);
  // Each note that sounded got its note-off, and nothing came after the silence.
  std::map<int, int> sounding;
  for (const Arrival& a : arrivals) {
    EXPECT_LE(a.frame, silenced.begin()->second);
    const int key = (a.Status() & 0x0F) * 128 + a.bytes[1];
    if ((a.Status() & 0xF0) == 0x90 && a.bytes[2] > 0)
      ++sounding[key];
    else if ((a.Status() & 0xF0) == 0x80 || (a.Status() & 0xF0) == 0x90)
      --sounding[key];
  }
  for (const auto& [key, count] : sounding)
    EXPECT_EQ(count, 0) << "key " << key;
}

// Following the transport: nothing before it rolls; rolling plays from its frame; a locate
// silences and goes on from the new frame with the events there; stopping it silences.
TEST_F(JackPlayerTest, FollowsTheTransport) {
  const Piece piece = ReadPiece(Convert(dir, std::string(TONWRIT_EXAMPLES_DIR) + "/poem.txt"));
  JackRecorder recorder(server.Name(), {"in"});
  ASSERT_TRUE(recorder.Ok());
  jack_client_t* control = recorder.Client();
  jack_transport_stop(control);
  jack_transport_locate(control, 0);
  const std::unique_ptr<JackPlayer> player = Open(recorder, true);
  ASSERT_TRUE(player);
  auto schedule = std::make_shared<LiveSchedule>();
  ASSERT_TRUE(BuildLiveSchedule(test::ReadBytes(dir.Path() / "piece.mid"), {}, *schedule).ok());
  ASSERT_EQ(player->Play(schedule), "");
  recorder.WaitCycles(8);
  EXPECT_TRUE(recorder.Arrivals().empty());
  EXPECT_EQ(player->Progress().state, PlayState::kIdle);

  // Rolling from a frame in the middle.
  const std::int64_t middle = piece.endFrame / 2;
  jack_transport_locate(control, static_cast<jack_nframes_t>(middle));
  jack_transport_start(control);
  test::WaitFor([&] { return player->Progress().state == PlayState::kPlaying; });
  recorder.WaitUntil([](std::span<const Arrival> a) { return a.size() > 30; });
  jack_transport_stop(control);
  test::WaitFor([&] { return player->Progress().state == PlayState::kIdle; });
  recorder.WaitCycles(2);
  const std::span<const Arrival> arrivals = recorder.Arrivals();
  const std::map<int, std::int64_t> silenced = AllNotesOff(arrivals, 0);
  ASSERT_FALSE(silenced.empty());
  const std::int64_t stopFrame = silenced.begin()->second;
  // The events from the transport's frame on, each at its frame on the transport's time line:
  // the first tells where that line's frame 0 lies on the recorder's.
  const auto from = std::find_if(piece.merged.begin(), piece.merged.end(),
                                 [&](const Heard& h) { return h.frame >= middle; });
  ASSERT_NE(from, piece.merged.end());
  const std::int64_t start = arrivals.front().frame - from->frame;
  std::vector<Heard> heard;
  for (const Heard& h : Channel(arrivals, 0, start)) {
    if (h.frame + start < stopFrame)
      heard.push_back(h);
  }
  std::vector<Heard> wanted;
  for (auto h = from; h != piece.merged.end() && h->frame + start < stopFrame; ++h)
    wanted.push_back(*h);
  ASSERT_GT(wanted.size(), 20u);
  EXPECT_EQ(heard, wanted);
  std::set<int> channels;
  for (const auto& [channel, frame] : silenced)
    channels.insert(channel);
  EXPECT_EQ(channels, piece.channels);
}

}  // namespace
}  // namespace tonwrit::live
