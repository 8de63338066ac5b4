#include "midi/midi_event.h"

#include <cstring>

#include "midi/vlq.h"

namespace tonwrit {

namespace {

constexpr std::uint8_t kMetaStatus = 0xFF;

bool IsTextType(std::uint32_t type) noexcept {
  return type >= 1 && type <= 5;
}

std::int32_t TextEventLength(std::size_t textLength) noexcept {
  const auto n = static_cast<std::uint32_t>(textLength);
  return static_cast<std::int32_t>(n) + VlqLength(n) + 2;
}

}  // namespace

MidiEvent MidiEvent::ChannelEvent(std::uint32_t kind, std::uint8_t channel, std::uint8_t data1,
                                  std::uint8_t data2) noexcept {
  MidiEvent event;
  if (kind != kNoteOff && kind != kNoteOn) {
    return event;
  }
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
  if (!IsTextType(type)) {
    return event;
  }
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
  event.data2 = 0;
  event.kind = kEndOfTrackKind;
  event.length = 3;
  return event;
}

void MidiEvent::SetText(std::string_view text) {
  // A null view is the missing text, which changes nothing; "" is a real empty text.
  if (!IsTextEvent() || text.data() == nullptr || text.size() > kMaxEventText) {
    return;
  }
  payload.assign(text);
  length = TextEventLength(payload.size());
}

int MidiEvent::Serialize(std::uint8_t* out) const noexcept {
  if (out == nullptr || length == 0) {
    return 0;
  }
  std::uint8_t* p = out;
  *p++ = status;
  *p++ = data1;
  if (IsTextEvent()) {
    p += VlqWrite(p, static_cast<std::uint32_t>(payload.size()));
    if (!payload.empty()) {
      std::memcpy(p, payload.data(), payload.size());
    }
    p += payload.size();
  } else {
    *p++ = data2;
  }
  return static_cast<int>(p - out);
}

}  // namespace tonwrit
