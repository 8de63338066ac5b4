#include "midi/slot_list.h"

#include "midi/track_bytes.h"
#include "midi/vlq.h"

namespace tonwrit::detail {

std::size_t WriteEntry(std::uint8_t* out, std::uint64_t bytes, bool irregular,
                       std::uint32_t eventCount) noexcept {
  std::size_t n = PutVarint(out, (bytes << 1) | (irregular ? 1u : 0u));
  if (irregular)
    n += PutVarint(out + n, eventCount);
  return n;
}

bool SlotWalker::Next(SlotInfo& slot) {
  if (entries == nullptr || entry >= entriesEnd)
    return false;
  slot.index = index++;
  slot.entryStart = static_cast<std::size_t>(entry - entries);
  const std::uint64_t head = GetVarint(entry);
  slot.irregular = (head & 1) != 0;
  slot.storedCount = slot.irregular ? static_cast<std::uint32_t>(GetVarint(entry)) : 0;
  slot.entryEnd = static_cast<std::size_t>(entry - entries);
  slot.start = offset;
  slot.end = offset + static_cast<std::size_t>(head >> 1);
  offset = slot.end;

  // The delta time, bridged by fillers when long. A filler is always followed by more delta
  // time (a byte other than 0), while a real empty text event is followed by 0x00 or ends
  // its slot.
  const std::uint8_t* p = body + slot.start;
  const std::uint8_t* end = body + slot.end;
  std::uint64_t delta = 0;
  for (;;) {
    const std::uint32_t part = VlqRead(p, end);
    delta += part;
    const bool filler = part == kVlqMax && end - p > 3 && p[0] == kFillerEvent[0] &&
                        p[1] == kFillerEvent[1] && p[2] == kFillerEvent[2] && p[3] != 0;
    if (!filler)
      break;
    p += kFillerEvent.size();
  }
  slot.deltaEnd = static_cast<std::size_t>(p - body);
  slot.delta = static_cast<DeltaTicks>(delta);
  time += slot.delta;
  slot.time = time;
  return true;
}

std::uint32_t EventCountOf(const ByteBuffer& body, const SlotInfo& slot) noexcept {
  if (slot.irregular)
    return slot.storedCount;
  const std::uint8_t* p = body.Data() + slot.deltaEnd;
  const std::uint8_t* end = body.Data() + slot.end;
  std::uint32_t count = 0;
  while (p < end) {
    p += SelfDelimitedLength(p, end);
    ++count;
    if (p < end)
      ++p;  // the 0x00 before the next event
  }
  return count;
}

}  // namespace tonwrit::detail
