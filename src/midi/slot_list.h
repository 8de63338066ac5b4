// The slot list beside a table's track bytes: per slot, a varint of (byte length * 2 +
// irregular), and for an irregular slot (one with an event whose bytes do not show its end) a
// varint of its event count. A walker reads slots back in time order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "midi/byte_buffer.h"
#include "midi/ticks.h"
#include "midi/varint.h"

namespace tonwrit::detail {

// An entry of the slot list: a varint of (byte length * 2 + irregular), then, for an
// irregular slot, a varint of its event count.
inline constexpr std::size_t kMaxEntryLength = 10 + 5;

std::size_t WriteEntry(std::uint8_t* out, std::uint64_t bytes, bool irregular,
                       std::uint32_t eventCount) noexcept;

struct SlotInfo {
  std::size_t index = 0;
  std::size_t start = 0;     // where its bytes begin in the body
  std::size_t deltaEnd = 0;  // where its first event begins
  std::size_t end = 0;
  std::size_t entryStart = 0;  // its entry in the slot list
  std::size_t entryEnd = 0;
  AbsoluteTicks time = 0;
  DeltaTicks delta = 0;
  bool irregular = false;
  std::uint32_t storedCount = 0;  // only for an irregular slot
};

// Steps through the slots in time order.
class SlotWalker {
 public:
  SlotWalker(const ByteBuffer* body, const ByteBuffer& sizes)
      : body(body != nullptr ? body->Data() : nullptr),
        entries(sizes.Data()),
        entriesEnd(sizes.Data() + sizes.Size()) {}

  // The next slot into slot: false after the last.
  [[nodiscard]] bool Next(SlotInfo& slot);

 private:
  const std::uint8_t* body;
  const std::uint8_t* entries;
  const std::uint8_t* entriesEnd;
  const std::uint8_t* entry = entries;
  std::size_t offset = 0;
  std::size_t index = 0;
  AbsoluteTicks time = 0;
};

// The slot's events: counted in its bytes, or as stored for an irregular slot.
[[nodiscard]] std::uint32_t EventCountOf(const ByteBuffer& body, const SlotInfo& slot) noexcept;

}  // namespace tonwrit::detail
