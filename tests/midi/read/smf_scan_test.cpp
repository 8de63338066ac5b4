// The one walk over a track's events, in the raw form a copy or a player takes: every event with
// its bytes as the file holds them, at its tick, the bytes of the walk's steps filling the chunk.
#include "midi/read/smf_scan.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tonwrit {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;

// "tick status: bytes" for each event, and where each step of the walk began.
struct Recorder {
  bool Next(const SmfScanPoint& point) {
    points.push_back(point);
    return points.size() <= stopAfter;
  }
  void Event(std::uint64_t tick, const SmfEvent& event) {
    std::string shown = std::to_string(tick) + ' ' + Hex(event.status);
    if (event.IsMeta())
      shown += " meta " + Hex(event.metaType);
    shown += ':';
    for (const std::uint8_t byte : event.bytes)
      shown += ' ' + Hex(byte);
    if (event.IsNoteOn())
      shown += " (on)";
    if (event.IsNoteOff())
      shown += " (off)";
    events.push_back(shown);
    ends.push_back(event.bytes.empty() ? 0 : event.bytes.data() + event.bytes.size() - base);
  }
  static std::string Hex(std::uint8_t byte) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[byte >> 4], kDigits[byte & 15]};
  }

  const std::uint8_t* base = nullptr;
  std::size_t stopAfter = SIZE_MAX;
  std::vector<SmfScanPoint> points;
  std::vector<std::string> events;
  std::vector<std::ptrdiff_t> ends;  // where each event's bytes end in the file
};

// A file of one track holding body, with a few bytes before the chunk so that offsets show.
Bytes FileOf(const Bytes& body) {
  Bytes file(2 + body.size(), 'x');
  std::copy(body.begin(), body.end(), file.begin() + 2);
  return file;
}

const Bytes kBody = {
    0x00, 0xC1, 0x05,                         // program 5 on channel 1
    0x10, 0x91, 0x3C, 0x40,                   // 16: note-on
    0x08, 0x3E, 0x41,                         // 24: running status
    0x81, 0x00, 0xFF, 0x05, 0x02, 'l',  'a',  // 152: a lyric
    0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7,       // a system exclusive event
    0x00, 0x81, 0x3C, 0x00,                   // note-off
    0x20, 0x91, 0x3E, 0x00,                   // 184: note-on of velocity 0
    0x00, 0xFF, 0x2F, 0x00,                   // end of track
};

TEST(SmfScan, TheRawFormHandsOverEveryEventAsTheFileHoldsIt) {
  const Bytes file = FileOf(kBody);
  const SmfChunk chunk{"track 1", 2, file.size()};
  Recorder raw;
  raw.base = file.data();
  ASSERT_TRUE(ScanSmfTrack(file, chunk, raw).ok());
  EXPECT_THAT(raw.events, ElementsAre("0 C1: C1 05", "16 91: 91 3C 40 (on)", "24 91: 3E 41 (on)",
                                      "152 FF meta 05: FF 05 02 6C 61", "152 F0: F0 03 7E 7F F7",
                                      "152 81: 81 3C 00 (off)", "184 91: 91 3E 00 (off)",
                                      "184 FF meta 2F: FF 2F 00"));
  // Each step is a delta time and the event's bytes, up to where the next step begins.
  ASSERT_EQ(raw.points.size(), raw.events.size());
  for (std::size_t i = 0; i < raw.points.size(); ++i) {
    const std::size_t next = i + 1 < raw.points.size() ? raw.points[i + 1].pos : chunk.end;
    EXPECT_EQ(static_cast<std::size_t>(raw.ends[i]), next) << "event " << i;
  }

  // A walk resumed where an earlier one stopped hands over the same events from there on.
  Recorder first;
  first.base = file.data();
  first.stopAfter = 3;
  ASSERT_TRUE(ScanSmfTrack(file, chunk, first).ok());
  Recorder resumed;
  resumed.base = file.data();
  ASSERT_TRUE(ScanSmfTrack(file, chunk, resumed, first.points.back()).ok());
  std::vector<std::string> rest(raw.events.begin() + 3, raw.events.end());
  EXPECT_EQ(resumed.events, rest);
}

TEST(SmfScan, ThePlayersWalkEndsATrackWithoutItsEndAtItsLastEvent) {
  const Bytes body = {0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x00};
  const Bytes file = FileOf(body);
  Recorder raw;
  raw.base = file.data();
  ASSERT_FALSE(ScanSmfTrack(file, {"track 1", 2, file.size()}, raw).ok());
  Recorder lenient;
  lenient.base = file.data();
  ASSERT_TRUE(ScanSmfTrack<SmfRules::kLenient>(file, {"track 1", 2, file.size()}, lenient).ok());
  EXPECT_THAT(lenient.events,
              ElementsAre("0 90: 90 3C 40 (on)", "96 80: 80 3C 00 (off)", "96 FF meta 2F:"));
}

}  // namespace
}  // namespace tonwrit
