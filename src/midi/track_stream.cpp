#include "midi/track_stream.h"

#include <cstring>
#include <limits>
#include <new>

namespace tonwrit {

using detail::IsMetaEvent;
using detail::WriteDeltaPart;

namespace {

constexpr std::uint32_t kMaxEvents = std::numeric_limits<std::int32_t>::max();

}  // namespace

TrackStream::TrackStream(TrackSink& sink, bool frontInserts)
    : sink(sink), frontInserts(frontInserts) {
  // No room yet: the first add asks for it.
  end.eventsLeft = kMaxEvents;
}

std::int32_t TrackStream::GetEventCount() const noexcept {
  return static_cast<std::int32_t>(kMaxEvents - end.eventsLeft);
}

bool TrackStream::Fail(bool memory) noexcept {
  (memory ? outOfMemory : sinkFailed) = true;
  // Every later add meets no room and fails there.
  end.pos = nullptr;
  end.limit = nullptr;
  return false;
}

bool TrackStream::HandBlock(std::size_t size) {
  if (size == 0)
    return true;
  if (!sink.Put({block.Data(), size}))
    return Fail(false);
  handed += size;
  return true;
}

std::uint8_t* TrackStream::MakeRoom(std::uint8_t* pos) {
  if (outOfMemory || sinkFailed || finished)
    return nullptr;
  if (!frontInserts) {
    if (block.Capacity() == 0) {
      if (!block.Reserve(kBlockBytes + kSlack)) {
        Fail(true);
        return nullptr;
      }
    } else if (pos != nullptr && !HandBlock(static_cast<std::size_t>(pos - block.Data()))) {
      return nullptr;
    }
    end.limit = block.Data() + kBlockBytes;
    return end.pos = block.Data();
  }
  // The held slot grows: its bytes stay until a later slot starts.
  const std::size_t used =
      end.hasSlot && pos != nullptr ? static_cast<std::size_t>(pos - heldEvents.Data()) : 0;
  heldEvents.Adopt(used);
  if (!heldEvents.Reserve(kBlockBytes + kSlack)) {
    Fail(true);
    return nullptr;
  }
  end.limit = heldEvents.Data() + heldEvents.Capacity() - kSlack;
  return end.pos = heldEvents.Data() + used;
}

std::uint8_t* TrackStream::OpenSlot(std::uint8_t* pos, AbsoluteTicks time) {
  const DeltaTicks delta = time - end.lastTime;
  if (!frontInserts) {
    // MakeRoom left room for a delta time with every filler.
    pos += WriteDeltaPart(pos, delta);
    end.lastTime = time;
    end.hasSlot = true;
    return pos;
  }
  if (end.hasSlot) {
    heldEvents.Adopt(static_cast<std::size_t>(pos - heldEvents.Data()));
    if (!CloseHeldSlot())
      return nullptr;
  }
  heldDelta = delta;
  end.lastTime = time;
  end.hasSlot = true;
  std::uint8_t* p = MakeRoom(heldEvents.Data());
  if (p == nullptr)
    return nullptr;
  *p++ = 0x00;
  return p;
}

bool TrackStream::CloseHeldSlot() {
  // The slot: its delta time, the inserts, then the events, each after its 0x00 (which the
  // first event of a slot without inserts drops).
  const std::size_t eventBytes = heldEvents.Size();
  const std::size_t skip = heldInserts.empty() && eventBytes > 0 ? 1 : 0;
  std::uint8_t head[detail::kMaxDeltaPartLength];
  const std::size_t headBytes = WriteDeltaPart(head, heldDelta);
  const std::size_t need = headBytes + heldInserts.size() + eventBytes - skip;
  if (block.Capacity() == 0 && !block.Reserve(kBlockBytes + kSlack))
    return Fail(true);
  if (block.Size() + need > kBlockBytes) {
    if (!HandBlock(block.Size()))
      return false;
    block.Truncate(0);
  }
  if (need > kBlockBytes) {
    // A slot larger than a block goes to the sink as it is.
    if (!sink.Put({head, headBytes}) || !sink.Put(heldInserts) ||
        !sink.Put({heldEvents.Data() + skip, eventBytes - skip}))
      return Fail(false);
    handed += need;
  } else {
    block.Put(head, headBytes);
    block.Put(heldInserts.data(), heldInserts.size());
    block.Put(heldEvents.Data() + skip, eventBytes - skip);
  }
  heldEvents.Truncate(0);
  heldInserts.clear();
  return true;
}

int TrackStream::AddMeta(std::span<const std::uint8_t> bytes, AbsoluteTicks time) {
  if (!IsMetaEvent(bytes))
    return kFailed;
  Appender appender(*this);
  // After the delta time or the 0x00, where a note's bytes would go.
  std::uint8_t* p = appender.Begin(time);
  if (p == nullptr)
    return kFailed;
  std::memcpy(p, bytes.data(), bytes.size());
  appender.end.pos = p + bytes.size();
  --appender.end.eventsLeft;
  return kOk;
}

int TrackStream::InsertAtFront(std::span<const std::uint8_t> bytes, AbsoluteTicks time) {
  if (!frontInserts || finished || outOfMemory || sinkFailed || !IsMetaEvent(bytes) ||
      end.eventsLeft == 0 || (end.hasSlot && time < end.lastTime))
    return kFailed;
  if (!end.hasSlot || time > end.lastTime) {
    // A slot of its own: the events that follow at its time join it behind the insert.
    std::uint8_t* p = OpenSlot(end.pos, time);
    if (p == nullptr)
      return kFailed;
    end.pos = p - 1;  // the 0x00 waits for an event
  }
  try {
    if (!heldInserts.empty())
      heldInserts.push_back(0x00);
    heldInserts.insert(heldInserts.end(), bytes.begin(), bytes.end());
  } catch (const std::bad_alloc&) {
    {
      Fail(true);
      return kFailed;
    }
  }
  --end.eventsLeft;
  return kOk;
}

bool TrackStream::Finish() {
  if (outOfMemory || sinkFailed)
    return false;
  if (finished)
    return true;
  finished = true;
  if (frontInserts) {
    if (end.hasSlot) {
      heldEvents.Adopt(static_cast<std::size_t>(end.pos - heldEvents.Data()));
      if (!CloseHeldSlot())
        return false;
    }
    if (!HandBlock(block.Size()))
      return false;
  } else if (end.pos != nullptr && !HandBlock(static_cast<std::size_t>(end.pos - block.Data()))) {
    return false;
  }
  end.pos = nullptr;
  end.limit = nullptr;
  return true;
}

}  // namespace tonwrit
