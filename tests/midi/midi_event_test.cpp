#include "midi/midi_event.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tonwrit {
namespace {

using ::testing::ElementsAreArray;

std::vector<std::uint8_t> BytesOf(const MidiEvent& event) {
  std::vector<std::uint8_t> bytes(128, 0xEE);
  const int written = event.Serialize(bytes.data());
  EXPECT_EQ(written, event.GetLength()) << "Serialize must write exactly length bytes";
  bytes.resize(static_cast<std::size_t>(written));
  return bytes;
}

std::vector<std::uint8_t> TextBytes(std::uint8_t type, const std::string& text) {
  std::vector<std::uint8_t> bytes{0xFF, type, static_cast<std::uint8_t>(text.size())};
  for (const char ch : text) {
    bytes.push_back(static_cast<std::uint8_t>(ch));
  }
  return bytes;
}

TEST(MidiEvent, WritesTheBytesOfEachKind) {
  const std::string longest(kMaxEventText, 'x');
  struct Case {
    const char* name;
    MidiEvent event;
    std::uint32_t kind;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"note on, channel 9",
       MidiEvent::ChannelEvent(kNoteOn, 9, 60, 96),
       kNoteOn,
       {0x99, 0x3C, 0x60}},
      {"note off, channel 0",
       MidiEvent::ChannelEvent(kNoteOff, 0, 60, 96),
       kNoteOff,
       {0x80, 0x3C, 0x60}},
      {"track name", MidiEvent::TextEvent(kTrackNameType, "Track_1"), kTrackNameType,
       TextBytes(0x03, "Track_1")},
      {"empty instrument name",
       MidiEvent::TextEvent(kInstrumentNameType, ""),
       kInstrumentNameType,
       {0xFF, 0x04, 0x00}},
      {"text of 99 characters", MidiEvent::TextEvent(1, longest), 1, TextBytes(0x01, longest)},
      {"text of 150 characters is cut to 99", MidiEvent::TextEvent(5, std::string(150, 'x')), 5,
       TextBytes(0x05, longest)},
      {"end of track", MidiEvent::EndOfTrack(), kEndOfTrackKind, {0xFF, 0x2F, 0x00}},
      {"channel kind outside the set", MidiEvent::ChannelEvent(0xA0, 0, 60, 96), 0, {}},
      {"meta kind as channel kind", MidiEvent::ChannelEvent(kEndOfTrackKind, 0, 60, 96), 0, {}},
      {"text type 0", MidiEvent::TextEvent(0, "a"), 0, {}},
      {"text type 6", MidiEvent::TextEvent(6, "a"), 0, {}},
      {"default event", MidiEvent(), 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.event.GetKind(), c.kind);
    EXPECT_EQ(c.event.GetLength(), static_cast<std::int32_t>(c.bytes.size()));
    EXPECT_THAT(BytesOf(c.event), ElementsAreArray(c.bytes));
  }
}

TEST(MidiEvent, TextOf99CharactersTakes102BytesWithLengthByte0x63) {
  const auto event = MidiEvent::TextEvent(1, std::string(99, 'a'));
  EXPECT_EQ(event.GetLength(), 102);
  EXPECT_EQ(BytesOf(event)[2], 0x63);
}

TEST(MidiEvent, ChannelIsAddedToTheKindAsAnEightBitSum) {
  const auto event = MidiEvent::ChannelEvent(kNoteOn, 0x70, 1, 2);
  EXPECT_EQ(event.GetStatus(), 0x00);
  EXPECT_EQ(event.GetLength(), 3);
}

TEST(MidiEvent, SetTextReplacesOnlyFittingTextsOfTextEvents) {
  auto name = MidiEvent::TextEvent(kTrackNameType, "Track_1");

  name.SetText(std::string(100, 'y'));
  EXPECT_EQ(name.GetText(), "Track_1") << "100 characters are refused";
  EXPECT_EQ(name.GetLength(), 10);

  name.SetText(std::string_view());
  EXPECT_EQ(name.GetText(), "Track_1") << "a missing text changes nothing";

  name.SetText(std::string(99, 'y'));
  EXPECT_EQ(name.GetText(), std::string(99, 'y'));
  EXPECT_EQ(name.GetLength(), 102);

  name.SetText("Bass");
  EXPECT_THAT(BytesOf(name), ElementsAreArray(TextBytes(0x03, "Bass")));

  name.SetText("");
  EXPECT_THAT(BytesOf(name), ElementsAreArray({0xFF, 0x03, 0x00}));

  auto note = MidiEvent::ChannelEvent(kNoteOn, 0, 60, 96);
  note.SetText("text");
  EXPECT_EQ(note.GetText(), "");
  EXPECT_THAT(BytesOf(note), ElementsAreArray({0x90, 0x3C, 0x60}));
}

}  // namespace
}  // namespace tonwrit
