// The schedule of a file: what goes out, on which port, in which order and when; and what the
// silencer sends after it.
#include "live/live_schedule.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live/live_silencer.h"

namespace tonwrit::live {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A format 1 file of 192 ticks per quarter note from tracks' event bytes (delta times
// included); each track gets its end.
Bytes File(const std::vector<Bytes>& tracks) {
  Bytes file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, static_cast<std::uint8_t>(tracks.size()),
             0,   192};
  for (Bytes track : tracks) {
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    const auto n = static_cast<std::uint32_t>(track.size());
    file.insert(file.end(), {'M', 'T', 'r', 'k', static_cast<std::uint8_t>(n >> 24),
                             static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
                             static_cast<std::uint8_t>(n)});
    file.insert(file.end(), track.begin(), track.end());
  }
  return file;
}

Bytes Name(const std::string& name) {
  Bytes meta{0x00, 0xFF, 0x03, static_cast<std::uint8_t>(name.size())};
  for (const char c : name)
    meta.push_back(static_cast<std::uint8_t>(c));
  return meta;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct Sent {
  double seconds;
  std::uint32_t port;
  Bytes bytes;
  friend bool operator==(const Sent&, const Sent&) = default;
};

void PrintTo(const Sent& sent, std::ostream* out) {
  *out << sent.seconds << " s, port " << sent.port << ":";
  for (const std::uint8_t b : sent.bytes)
    *out << ' ' << std::hex << int{b} << std::dec;
}

std::vector<Sent> SentOf(const LiveSchedule& schedule) {
  std::vector<Sent> sent;
  for (const LiveEvent& event : schedule.events) {
    const std::span<const std::uint8_t> b = schedule.Bytes(event);
    sent.push_back({event.seconds, event.port, {b.begin(), b.end()}});
  }
  return sent;
}

// Whole messages (running status resolved, system exclusive from F0), no meta events, the
// tracks merged by time with earlier tracks first at one tick, times through a tempo change.
TEST(LiveScheduleTest, SendsWholeMessagesOfAllTracksInTimeOrder) {
  const Bytes file = File({
      Join({Name("Lead"),
            {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},  // 120 bpm
            {0x00, 0x90, 60, 100, 0x60, 62, 90},         // running status
            {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40},  // 60 bpm at tick 96
            {0x60, 0x80, 60, 0, 0x00, 0xF0, 0x03, 0x7E, 0x09, 0xF7}}),
      Join({Name("Bass"), {0x60, 0xC1, 33, 0x00, 0x91, 40, 70}}),
  });
  LiveSchedule schedule;
  ASSERT_TRUE(BuildLiveSchedule(file, {}, schedule).ok());
  // Tick 96 is a quarter of a second in, tick 192 a quarter at 60 bpm after it.
  EXPECT_EQ(SentOf(schedule), (std::vector<Sent>{{0, 0, {0x90, 60, 100}},
                                                 {0.25, 0, {0x90, 62, 90}},
                                                 {0.25, 0, {0xC1, 33}},
                                                 {0.25, 0, {0x91, 40, 70}},
                                                 {0.75, 0, {0x80, 60, 0}},
                                                 {0.75, 0, {0xF0, 0x7E, 0x09, 0xF7}}}));
  ASSERT_EQ(schedule.ports.size(), 1u);
  EXPECT_EQ(schedule.ports[0].name, "Tonwrit");
  EXPECT_EQ(schedule.ports[0].channels, 0b11);
  EXPECT_DOUBLE_EQ(schedule.endSeconds, 0.75);
  EXPECT_FALSE(schedule.clock);
}

// A port for each track that sends anything, named after it: unique, without a colon, "track
// N" for a track without a name; the clock gets a port of its own.
TEST(LiveScheduleTest, APortPerTrackIsNamedAfterTheTrack) {
  const Bytes note{0x00, 0x90, 60, 1, 0x10, 0x80, 60, 0};
  const Bytes file = File({
      Join({Name("Tempo"), {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}}),  // sends nothing
      Join({Name("Bass"), note}),
      Join({Name("Bass"), note}),
      Join({Name("a:b"), note}),
      note,
      Join({Name("clock"), note}),
  });
  LiveSchedule schedule;
  ASSERT_TRUE(
      BuildLiveSchedule(file, {.layout = PortLayout::kPortPerTrack, .clock = true}, schedule).ok());
  std::vector<std::string> names;
  for (const LivePort& port : schedule.ports)
    names.push_back(port.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"Bass", "Bass 2", "a-b", "track 5", "clock", "clock 2"}));
  EXPECT_EQ(schedule.clockPort, 5u);
  for (const LiveEvent& event : schedule.events) {
    if (schedule.Bytes(event)[0] >= 0xF0) {
      EXPECT_EQ(event.port, 5u);
    }
  }
}

// The clock from the start: Start, then a pulse every 8 ticks (at 192 a quarter) until the end.
// From tick 5 of the piece: the pointer to the next sixteenth note (tick 48, pointer 1) at
// once, Continue with its pulse, 43 ticks in.
TEST(LiveScheduleTest, ClockStartsAtTheStartOrPointsToTheNextSixteenth) {
  const Bytes file = File({{0x00, 0x90, 60, 1, 0x60, 0x80, 60, 0}});  // 96 ticks at 120 bpm
  const double tick = 0.5 / 192;
  struct Case {
    std::string name;
    std::uint32_t fileStartTick;
    std::vector<Sent> clock;  // the first messages on the clock's port
    std::size_t pulses;
  };
  const std::vector<Case> cases{
      {"from the start", 0, {{0, 0, {kClockStart}}, {0, 0, {kClockPulse}}}, 12},
      {"from tick 5",
       5,
       {{0, 0, {kSongPosition, 1, 0}}, {43 * tick, 0, {kClockContinue}}, {43 * tick, 0, {0xF8}}},
       // Pulses at piece ticks 48 to 96: 43 to 91 in the part.
       7},
      {"from tick 48", 48, {{0, 0, {kSongPosition, 1, 0}}, {0, 0, {kClockContinue}}}, 12},
      // The pointer's 14 bits hold 16383 sixteenth notes: later ones point there.
      {"past the pointer's reach",
       48 * 20000,
       {{0, 0, {kSongPosition, 0x7F, 0x7F}}, {0, 0, {kClockContinue}}},
       12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LiveSchedule schedule;
    ASSERT_TRUE(
        BuildLiveSchedule(file, {.clock = true, .fileStartTick = c.fileStartTick}, schedule).ok());
    std::vector<Sent> clock;
    std::vector<double> pulses;
    for (const Sent& sent : SentOf(schedule)) {
      if (sent.bytes[0] >= 0xF0 && clock.size() < c.clock.size())
        clock.push_back(sent);
      if (sent.bytes[0] == kClockPulse)
        pulses.push_back(sent.seconds);
    }
    for (Sent& sent : clock)
      sent.seconds = std::round(sent.seconds / tick) * tick;  // to the tick, for comparing
    ASSERT_EQ(clock.size(), c.clock.size());
    for (std::size_t i = 0; i < clock.size(); ++i) {
      EXPECT_NEAR(clock[i].seconds, c.clock[i].seconds, 1e-12) << i;
      EXPECT_EQ(clock[i].bytes, c.clock[i].bytes) << i;
    }
    ASSERT_EQ(pulses.size(), c.pulses);
    for (std::size_t k = 1; k < pulses.size(); ++k)
      EXPECT_NEAR(pulses[k] - pulses[k - 1], 8 * tick, 1e-12);
    EXPECT_LT(pulses.back(), schedule.endSeconds);
  }
}

// The silence: a note-off for each note still sounding (twice for a key struck twice), none for
// one that ended, then All Notes Off on each channel the port's tracks use, then clock Stop.
TEST(LiveSilencerTest, EndsEverySoundingNoteThenEveryChannel) {
  const Bytes file = File({Join({Name("A"), {0x00, 0x90, 60, 1, 0x00, 0x93, 61, 1}}),
                           Join({Name("B"), {0x00, 0x95, 62, 1}})});
  LiveSchedule schedule;
  ASSERT_TRUE(
      BuildLiveSchedule(file, {.layout = PortLayout::kPortPerTrack, .clock = true}, schedule).ok());
  LiveSilencer silencer(schedule);
  const std::vector<std::pair<std::uint32_t, Bytes>> sent{
      {0, {0x90, 60, 100}}, {0, {0x90, 60, 100}}, {0, {0x93, 61, 100}},
      {0, {0x93, 61, 0}},   {1, {0x95, 62, 100}}, {1, {0xC5, 3}}};
  for (const auto& [port, message] : sent)
    silencer.Sent(port, message);
  std::vector<std::pair<std::uint32_t, Bytes>> silence;
  const auto record = [&](std::uint32_t port, std::span<const std::uint8_t> message) {
    silence.emplace_back(port, Bytes(message.begin(), message.end()));
  };
  silencer.Silence(record);
  EXPECT_EQ(silence, (std::vector<std::pair<std::uint32_t, Bytes>>{{0, {0x80, 60, 0}},
                                                                   {0, {0x80, 60, 0}},
                                                                   {0, {0xB0, 123, 0}},
                                                                   {0, {0xB3, 123, 0}},
                                                                   {1, {0x85, 62, 0}},
                                                                   {1, {0xB5, 123, 0}},
                                                                   {2, {0xFC}}}));
  // What sounded is forgotten: a second silence ends only the channels.
  silence.clear();
  silencer.Silence(record);
  EXPECT_EQ(silence.size(), 4u);
}

}  // namespace
}  // namespace tonwrit::live
