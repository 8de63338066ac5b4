/*
 * Builds MIDI events and turns them into track bytes without delta times. The factories on
 * MidiEvent fill in status, data bytes, kind and total length, and Serialize later writes those
 * fields out. MetaTextBytes instead lays out a complete text meta event directly in its own
 * buffer, first shortening the text so that no well-formed UTF-8 character is split.
 */
#include "midi/midi_event.h"

#include <cstring>

#include "midi/vlq.h"

namespace tonwrit {

namespace {

constexpr std::uint8_t kMetaStatus = 0xFF;

bool IsTextType(std::uint32_t type) noexcept {
  return type >= 1 && type <= 5;
}

// Status and type take 2 bytes, then come the VLQ length and the text: 5 text bytes give 5 + 1 + 2
// = 8, and 200 give 200 + 2 + 2 = 204.
std::int32_t TextEventLength(std::size_t textLength) noexcept {
  const auto n = static_cast<std::uint32_t>(textLength);
  return static_cast<std::int32_t>(n) + VlqLength(n) + 2;
}

// Bytes of the well-formed UTF-8 sequence that starts at p, or 1 when none starts there.
std::size_t SequenceLength(const unsigned char* p, const unsigned char* end) noexcept {
  const unsigned char lead = p[0];
  if (lead < 0x80)
    return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range of the byte after the lead
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
    high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // After 0xF0 this bars overlong forms; after 0xF4 the lower ceiling bars code points above
    // U+10FFFF.
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 1;
  }
  // The size test must come first: it keeps p[1] and the later reads inside the text when a
  // sequence is cut off at its end.
  if (end - p < static_cast<std::ptrdiff_t>(length) || p[1] < low || p[1] > high)
    return 1;
  for (std::size_t i = 2; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80)
      return 1;
  }
  return length;
}

}  // namespace

std::string_view CutOnCharBoundary(std::string_view text, std::size_t maxBytes) noexcept {
  if (text.size() <= maxBytes)
    return text;
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = begin + text.size();
  std::size_t kept = 0;
  // Malformed bytes count as 1, so each pass advances. For "a" plus a two-byte character and
  // maxBytes 2, kept reaches 1, next would be 3, and only "a" remains.
  while (kept < maxBytes) {
    const std::size_t next = kept + SequenceLength(begin + kept, end);
    if (next > maxBytes)
      break;
    kept = next;
  }
  return text.substr(0, kept);
}

MetaTextBytes::MetaTextBytes(std::uint8_t type, std::string_view text) noexcept {
  const std::string_view kept = CutOnCharBoundary(text, kMaxEventText);
  bytes[0] = kMetaStatus;
  bytes[1] = type;
  // At most kMaxEventText bytes: the length takes one byte.
  bytes[2] = static_cast<std::uint8_t>(kept.size());
  if (!kept.empty())
    std::memcpy(bytes.data() + 3, kept.data(), kept.size());
  length = 3 + kept.size();
}

MidiEvent MidiEvent::ChannelEvent(std::uint32_t kind, std::uint8_t channel, std::uint8_t data1,
                                  std::uint8_t data2) noexcept {
  MidiEvent event;
  if (kind != kNoteOff && kind != kNoteOn)
    return event;
  // The channel is added unmasked, so it must be 0 to 15 to leave the kind's high bits intact.
  event.status = static_cast<std::uint8_t>(kind + channel);
  event.data1 = data1;
  event.data2 = data2;
  event.channel = channel;
  event.kind = kind;
  event.length = 3;
  return event;
}

MidiEvent MidiEvent::TextEvent(std::uint32_t type, std::string_view text) {
  MidiEvent event;
  if (!IsTextType(type))
    return event;
  event.status = kMetaStatus;
  event.data1 = static_cast<std::uint8_t>(type);
  event.kind = type;
  event.payload.assign(text.substr(0, kMaxEventText));
  event.length = TextEventLength(event.payload.size());
  return event;
}

MidiEvent MidiEvent::EndOfTrack() noexcept {
  MidiEvent event;
  event.status = kMetaStatus;
  event.data1 = static_cast<std::uint8_t>(kEndOfTrackKind);
  // Serves as the zero length byte of the meta event, which Serialize writes as its third byte.
  event.data2 = 0;
  event.kind = kEndOfTrackKind;
  event.length = 3;
  return event;
}

// Text over kMaxEventText leaves the event unchanged, whereas TextEvent shortens it.
void MidiEvent::SetText(std::string_view text) {
  // A null view is the missing text, which changes nothing; "" is a real empty text.
  if (!IsTextEvent() || text.data() == nullptr || text.size() > kMaxEventText)
    return;
  payload.assign(text);
  length = TextEventLength(payload.size());
}

// Returns the number of bytes written; out must have room for them all, as nothing here checks its
// capacity.
int MidiEvent::Serialize(std::uint8_t* out) const noexcept {
  if (out == nullptr || length == 0)
    return 0;
  std::uint8_t* p = out;
  *p++ = status;
  *p++ = data1;
  if (IsTextEvent()) {
    p += VlqWrite(p, static_cast<std::uint32_t>(payload.size()));
    if (!payload.empty())
      std::memcpy(p, payload.data(), payload.size());
    p += payload.size();
  } else {
    *p++ = data2;
  }
  return static_cast<int>(p - out);
}

}  // namespace tonwrit
