// One event of a track: note on, note off, a text meta event (types 1-5) or end of track.
// An event knows its byte length before it is written.
//   MidiEvent on = MidiEvent::ChannelEvent(kNoteOn, 9, 60, 96);  // 0x99 0x3C 0x60
// Lyrics and markers are written as bytes (MetaTextBytes), cut on a character boundary.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tonwrit {

inline constexpr std::uint32_t kNoteOff = 128;
inline constexpr std::uint32_t kNoteOn = 144;
inline constexpr std::uint32_t kEndOfTrackKind = 47;
inline constexpr std::uint32_t kTrackNameType = 3;
inline constexpr std::uint32_t kInstrumentNameType = 4;
inline constexpr std::uint8_t kLyricType = 5;
inline constexpr std::uint8_t kMarkerType = 6;
// A text event holds at most this many bytes; longer texts are refused by SetText.
inline constexpr std::size_t kMaxEventText = 99;

class MidiEvent {
 public:
  // The empty event: kind 0, length 0, writes nothing.
  MidiEvent() = default;

  // kind 128 or 144, channel 0-15; any other kind gives the empty event.
  [[nodiscard]] static MidiEvent ChannelEvent(std::uint32_t kind, std::uint8_t channel,
                                              std::uint8_t data1, std::uint8_t data2) noexcept;
  // type 1-5; a text longer than kMaxEventText is cut to that length. Other types: empty event.
  [[nodiscard]] static MidiEvent TextEvent(std::uint32_t type, std::string_view text);
  [[nodiscard]] static MidiEvent EndOfTrack() noexcept;

  // Replaces the text of a text event; a text of 100 bytes or more, a null view (no text) or
  // a non-text event changes nothing.
  void SetText(std::string_view text);

  // Writes the event's bytes (length() of them) into out; returns that count.
  [[nodiscard]] int Serialize(std::uint8_t* out) const noexcept;

  [[nodiscard]] std::uint8_t GetStatus() const noexcept { return status; }
  [[nodiscard]] std::uint8_t GetData1() const noexcept { return data1; }
  [[nodiscard]] std::uint8_t GetData2() const noexcept { return data2; }
  [[nodiscard]] std::uint8_t GetChannel() const noexcept { return channel; }
  [[nodiscard]] std::uint32_t GetKind() const noexcept { return kind; }
  [[nodiscard]] std::int32_t GetLength() const noexcept { return length; }
  [[nodiscard]] std::string_view GetText() const noexcept { return payload; }
  [[nodiscard]] bool IsTextEvent() const noexcept { return kind >= 1 && kind <= 5; }

 private:
  std::uint8_t status = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
  std::uint8_t channel = 0;
  std::string payload;  // only text events hold text
  std::int32_t length = 0;
  std::uint32_t kind = 0;
};

// The longest start of text of at most maxBytes bytes that does not end inside a UTF-8
// character; a byte that is not part of a well-formed UTF-8 sequence counts as one character.
[[nodiscard]] std::string_view CutOnCharBoundary(std::string_view text,
                                                 std::size_t maxBytes) noexcept;

// A meta text event as track bytes: 0xFF, type, the length, the text cut to kMaxEventText
// bytes on a character boundary.
struct MetaTextBytes {
  MetaTextBytes(std::uint8_t type, std::string_view text) noexcept;
  [[nodiscard]] const std::uint8_t* data() const noexcept { return bytes.data(); }
  [[nodiscard]] std::size_t size() const noexcept { return length; }

 private:
  std::array<std::uint8_t, 3 + kMaxEventText> bytes{};
  std::size_t length = 0;
};

}  // namespace tonwrit
