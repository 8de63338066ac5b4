/*
 * Checks how MIDI events turn into bytes: status byte, length and the handling of overlong text.
 * BytesOf serializes an event and compares the returned count with GetLength, and TextBytes builds
 * the expected form of a text event. Creating an event from an overlong text cuts it, whereas
 * SetText refuses such a text and keeps the old one. The UTF-8 cutting rule is tested alone first
 * and then through MetaTextBytes.
 */
#include "midi/midi_event.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tonwrit {
namespace {

using ::testing::ElementsAreArray;

// The longest event here takes 102 bytes, so 128 leave room. The 0xEE filler exposes a byte that
// was counted but not written.
std::vector<std::uint8_t> BytesOf(const MidiEvent& event) {
  std::vector<std::uint8_t> bytes(128, 0xEE);
  const int written = event.Serialize(bytes.data());
  EXPECT_EQ(written, event.GetLength()) << "Serialize must write exactly length bytes";
  bytes.resize(static_cast<std::size_t>(written));
  return bytes;
}

// The length takes a single byte, which a MIDI length allows up to 127; the callers stay at 99 or
// below.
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
    // Kind 0 goes with an empty byte list: the arguments were refused, or the event was
    // default-constructed.
    std::uint32_t kind;
    std::vector<std::uint8_t> bytes;
  };
  // Note on for channel 9 gives 0x90 + 9 = 0x99, then 60 as 0x3C and 96 as 0x60. Text types 0 and
  // 6 lie just outside the accepted 1 and 5.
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

// 0x90 + 0x70 is 0x100, which leaves 0x00 in eight bits; a bitwise or would give 0xF0 instead. The
// length must still be 3, so it cannot depend on the wrapped status.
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

  // A default string_view has a null data pointer. That sets it apart from the empty literal
  // further down, which does clear the text.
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

TEST(MidiEvent, CutsTextOnACharacterBoundary) {
  const std::string a98(98, 'a');
  // A limit of 4 falls between C3 and A9 in the second case, so both go and 3 bytes stay.
  // Malformed sequences are cut bytewise, exactly at the limit. A hex escape swallows any hex
  // digits after it, so take care with the letters a to f when adding cases.
  const struct {
    const char* name;
    std::string text;
    std::size_t maxBytes;
    std::size_t kept;
  } cases[] = {
      {"short enough", "caf\xC3\xA9", 5, 5},
      {"two-byte character across the limit", "caf\xC3\xA9", 4, 3},
      {"three-byte character across the limit", "ab\xE2\x82\xAC", 4, 2},
      {"four-byte character across the limit", "a\xF0\x9F\x8E\xB5x", 4, 1},
      {"four-byte character just fits", "a\xF0\x9F\x8E\xB5x", 5, 5},
      {"99 bytes ending inside a character", a98 + "\xC3\xA9", 99, 98},
      {"stray continuation bytes are bytes", std::string(10, '\x80'), 4, 4},
      {"a lead byte without its continuation", "abc\xE2xyz", 4, 4},
      {"an overlong form is bytes", "ab\xC0\xAFz", 3, 3},
      {"a surrogate is bytes", "a\xED\xA0\x80z", 3, 3},
      {"a cut sequence at the end", "abc\xE2\x82", 4, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CutOnCharBoundary(c.text, c.maxBytes), c.text.substr(0, c.kept));
  }
}

TEST(MidiEvent, MetaTextBytesHoldTypeLengthAndTheCutText) {
  const MetaTextBytes marker(kMarkerType, "Hi");
  EXPECT_THAT(std::vector<std::uint8_t>(marker.data(), marker.data() + marker.size()),
              ElementsAreArray(std::vector<std::uint8_t>{0xFF, 0x06, 0x02, 'H', 'i'}));
  const MetaTextBytes empty(kLyricType, "");
  EXPECT_THAT(std::vector<std::uint8_t>(empty.data(), empty.data() + empty.size()),
              ElementsAreArray(std::vector<std::uint8_t>{0xFF, 0x05, 0x00}));
  // A limit of 99 bytes would keep two of the last character's three bytes, so the whole character
  // goes and the length byte must say 97.
  const std::string word = std::string(97, 'a') + "\xE2\x82\xAC";  // 100 bytes
  const MetaTextBytes lyric(kLyricType, word);
  ASSERT_EQ(lyric.size(), 3u + 97u);
  EXPECT_EQ(lyric.data()[2], 97);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(lyric.data()) + 3, 97), word.substr(0, 97));
}

}  // namespace
}  // namespace tonwrit
