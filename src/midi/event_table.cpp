#include "midi/event_table.h"

#include <array>
#include <cstring>
#include <limits>
#include <optional>

#include "common/result.h"
#include "midi/byte_buffer.h"
#include "midi/slot_list.h"
#include "midi/smf_chunks.h"
#include "midi/track_bytes.h"
#include "midi/vlq.h"

// The table keeps its slots as the very bytes of the track (each slot's delta time, then its
// events separated by 0x00), so a track is written by handing the image a view of them. Beside
// them a compact list holds each slot's byte length (a slot cannot always be found by reading
// the bytes alone: an empty event writes nothing), and, for slots with an event whose bytes do
// not show where it ends, the slot's event count.

namespace tonwrit {

using detail::ByteBuffer;
using namespace detail;

struct EventTable::Impl {
  // The slots' track bytes; shared with the image's views, so copied before a change while
  // a view is held.
  std::shared_ptr<ByteBuffer> body;
  ByteBuffer slotList;
  std::size_t slotCount = 0;
  std::int32_t eventCount = 0;
  std::int64_t noteOnCount = 0;

  // The last slot, where almost every event goes.
  AbsoluteTicks lastTime = 0;
  std::size_t lastEntry = 0;
  std::uint64_t lastBytes = 0;
  std::uint32_t lastEvents = 0;
  bool lastIrregular = false;

  // Taken when the open end opened, to tell what it added.
  std::uint32_t openedEventsLeft = 0;
  std::size_t openedBodySize = 0;

  bool cursorActive = false;
  std::size_t cursorIndex = 0;
  std::size_t cursorBody = 0;
  std::size_t cursorEntry = 0;

  std::unique_ptr<MidiEvent> instrumentNameEvent;
  std::unique_ptr<MidiEvent> trackNameEvent;
  std::vector<std::uint8_t> leadEvents;
  // An add failed for want of memory; cleared by Clear.
  bool outOfMemory = false;

  int AddBytes(const std::uint8_t* event, std::size_t length, bool irregular, AbsoluteTicks time);
  int InsertBeforeLast(const std::uint8_t* event, std::size_t length, bool irregular,
                       AbsoluteTicks time);
  int InsertAtSlotFronts(std::span<const TimedMetaEvent> events);
  bool MakeBodyWritable();
  void ReadLastSlotAndCursor(std::optional<std::size_t> insertedIndex);
  [[nodiscard]] std::int64_t HeaderLength() const;
  // Writes the header events (HeaderLength bytes) at p.
  void PutHeaderEvents(std::uint8_t* p) const;
};

bool EventTable::Impl::MakeBodyWritable() {
  if (!body) {
    body = std::make_shared<ByteBuffer>();
    return true;
  }
  if (body.use_count() == 1)
    return true;
  auto copy = std::make_shared<ByteBuffer>();
  if (!copy->Reserve(body->Size())) {
    outOfMemory = true;
    return false;
  }
  copy->Put(body->Data(), body->Size());
  body = std::move(copy);
  return true;
}

int EventTable::Impl::AddBytes(const std::uint8_t* event, std::size_t length, bool irregular,
                               AbsoluteTicks time) {
  if (eventCount == std::numeric_limits<std::int32_t>::max())
    return kFailed;
  if (slotCount > 0 && time < lastTime)
    return InsertBeforeLast(event, length, irregular, time);
  // Checked here first: almost every add finds the bytes its own already.
  if ((!body || body.use_count() != 1) && !MakeBodyWritable())
    return kFailed;

  const bool newSlot = slotCount == 0 || time > lastTime;
  if (newSlot) {
    const DeltaTicks delta = slotCount == 0 ? time : time - lastTime;
    const auto need = static_cast<std::size_t>(DeltaPartLength(delta)) + length;
    if (!body->Reserve(need) || !slotList.Reserve(kMaxEntryLength)) {
      outOfMemory = true;
      return kFailed;
    }
    std::uint8_t* p = body->Extend(need);
    p += WriteDeltaPart(p, delta);
    CopyEvent(p, event, length);
    lastEntry = slotList.Size();
    lastTime = time;
    lastBytes = need;
    lastEvents = 1;
    lastIrregular = irregular;
    ++slotCount;
  } else {
    if (!body->Reserve(1 + length) || !slotList.Reserve(kMaxEntryLength)) {
      outOfMemory = true;
      return kFailed;
    }
    std::uint8_t* p = body->Extend(1 + length);
    *p++ = 0x00;
    CopyEvent(p, event, length);
    lastBytes += 1 + length;
    ++lastEvents;
    lastIrregular = lastIrregular || irregular;
  }
  slotList.Truncate(lastEntry);
  slotList.Extend(WriteEntry(slotList.Data() + lastEntry, lastBytes, lastIrregular, lastEvents));
  ++eventCount;
  return kOk;
}

// Rare (the instruments add in time order): rebuilds the bytes with the event in its place.
int EventTable::Impl::InsertBeforeLast(const std::uint8_t* event, std::size_t length,
                                       bool irregular, AbsoluteTicks time) {
  SlotWalker walker(body.get(), slotList);
  SlotInfo slot;
  while (walker.Next(slot) && slot.time < time) {
  }
  const std::uint8_t* oldBody = body->Data();
  const std::uint8_t* oldList = slotList.Data();
  std::array<std::uint8_t, kMaxEntryLength * 2> entries{};
  std::size_t entriesLength = 0;

  auto newBody = std::make_shared<ByteBuffer>();
  ByteBuffer newList;
  std::optional<std::size_t> insertedIndex;
  // The new bytes keep the old ones' room, so that the adds after them need not grow them again
  // (a chord that comes early inserts note after note).
  auto reserve = [](ByteBuffer& fresh, const ByteBuffer& old, std::size_t needed) {
    return fresh.Reserve(std::max(needed, old.Capacity()));
  };

  if (slot.time == time) {
    // Joins the slot of its time, behind its events.
    const std::uint32_t count = EventCountOf(*body, slot) + 1;
    const std::uint64_t bytes = slot.end - slot.start + 1 + length;
    entriesLength = WriteEntry(entries.data(), bytes, slot.irregular || irregular, count);
    if (!reserve(*newBody, *body, body->Size() + 1 + length)) {
      outOfMemory = true;
      return kFailed;
    }
    newBody->Put(oldBody, slot.end);
    const std::uint8_t zero = 0x00;
    newBody->Put(&zero, 1);
    newBody->Put(event, length);
    newBody->Put(oldBody + slot.end, body->Size() - slot.end);
  } else {
    // A new slot before this one, whose delta time then shrinks.
    const AbsoluteTicks previousTime = slot.time - slot.delta;
    const DeltaTicks before = time - previousTime;
    const DeltaTicks after = slot.time - time;
    const auto newSlotBytes = static_cast<std::size_t>(DeltaPartLength(before)) + length;
    const std::size_t eventsBytes = slot.end - slot.deltaEnd;
    const auto nextBytes = static_cast<std::size_t>(DeltaPartLength(after)) + eventsBytes;
    entriesLength = WriteEntry(entries.data(), newSlotBytes, irregular, 1);
    entriesLength +=
        WriteEntry(entries.data() + entriesLength, nextBytes, slot.irregular, slot.storedCount);
    if (!reserve(*newBody, *body,
                 body->Size() - (slot.end - slot.start) + newSlotBytes + nextBytes)) {
      outOfMemory = true;
      return kFailed;
    }
    newBody->Put(oldBody, slot.start);
    newBody->Extend(WriteDeltaPart(newBody->Data() + newBody->Size(), before));
    newBody->Put(event, length);
    newBody->Extend(WriteDeltaPart(newBody->Data() + newBody->Size(), after));
    newBody->Put(oldBody + slot.deltaEnd, body->Size() - slot.deltaEnd);
    insertedIndex = slot.index;
  }

  const std::size_t listSize = slotList.Size() - (slot.entryEnd - slot.entryStart) + entriesLength;
  if (!reserve(newList, slotList, listSize + kMaxEntryLength)) {
    outOfMemory = true;
    return kFailed;
  }
  newList.Put(oldList, slot.entryStart);
  newList.Put(entries.data(), entriesLength);
  newList.Put(oldList + slot.entryEnd, slotList.Size() - slot.entryEnd);

  body = std::move(newBody);
  slotList = std::move(newList);
  if (insertedIndex)
    ++slotCount;
  ++eventCount;
  ReadLastSlotAndCursor(insertedIndex);
  return kOk;
}

// The whole table is written again once, old slots and new events in time order; each delta
// time is written afresh, so gaps that change get their fillers right.
int EventTable::Impl::InsertAtSlotFronts(std::span<const TimedMetaEvent> events) {
  std::size_t eventBytes = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const auto bytes = events[i].bytes;
    if (!IsMetaEvent(bytes) || (i > 0 && events[i].time < events[i - 1].time))
      return kFailed;
    eventBytes += bytes.size() + 1;
  }
  if (events.size() >
      static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - eventCount))
    return kFailed;
  // A new slot splits a gap: the two parts take at most one filler and two VLQ bytes more
  // than the gap did, plus its own VLQ; a gap after the last slot may take any filler count.
  const std::size_t oldBody = body ? body->Size() : 0;
  const std::size_t bodyBound = oldBody + eventBytes + events.size() * (kFillerLength + 8) +
                                static_cast<std::size_t>(DeltaPartLength(0xFFFFFFFFu));
  const std::size_t listBound = slotList.Size() + (events.size() + 1) * 2 * kMaxEntryLength;
  auto newBody = std::make_shared<ByteBuffer>();
  ByteBuffer newList;
  if (!newBody->Reserve(bodyBound) || !newList.Reserve(listBound)) {
    outOfMemory = true;
    return kFailed;
  }

  AbsoluteTicks previous = 0;
  std::size_t next = 0;
  std::size_t newSlots = 0;
  auto putDelta = [&](AbsoluteTicks time) {
    newBody->Extend(WriteDeltaPart(newBody->Data() + newBody->Size(), time - previous));
    previous = time;
  };
  // The batch's events of this time, joined by 0x00: how many.
  auto putEventsAt = [&](AbsoluteTicks time) {
    std::uint32_t count = 0;
    for (; next < events.size() && events[next].time == time; ++next, ++count) {
      if (count > 0) {
        const std::uint8_t zero = 0x00;
        newBody->Put(&zero, 1);
      }
      newBody->Put(events[next].bytes.data(), events[next].bytes.size());
    }
    return count;
  };
  auto putEntry = [&](std::size_t start, bool irregular, std::uint32_t count) {
    newList.Extend(
        WriteEntry(newList.Data() + newList.Size(), newBody->Size() - start, irregular, count));
  };
  auto putNewSlotsBefore = [&](std::optional<AbsoluteTicks> limit) {
    while (next < events.size() && (!limit || events[next].time < *limit)) {
      const std::size_t start = newBody->Size();
      putDelta(events[next].time);
      putEventsAt(events[next].time);
      putEntry(start, false, 0);
      ++newSlots;
    }
  };

  if (body) {
    SlotWalker walker(body.get(), slotList);
    SlotInfo slot;
    while (walker.Next(slot)) {
      putNewSlotsBefore(slot.time);
      const std::size_t start = newBody->Size();
      putDelta(slot.time);
      const std::uint32_t added = putEventsAt(slot.time);
      if (added > 0) {
        // Every slot holds an event, even one that writes no bytes: its 0x00 stays.
        const std::uint8_t zero = 0x00;
        newBody->Put(&zero, 1);
      }
      newBody->Put(body->Data() + slot.deltaEnd, slot.end - slot.deltaEnd);
      putEntry(start, slot.irregular, slot.storedCount + added);
    }
  }
  putNewSlotsBefore(std::nullopt);

  body = std::move(newBody);
  slotList = std::move(newList);
  slotCount += newSlots;
  eventCount += static_cast<std::int32_t>(events.size());
  ReadLastSlotAndCursor(std::nullopt);
  return kOk;
}

// After a rebuild: finds the last slot again, and the cursor's slot (which moves one on when
// a slot was inserted before it).
void EventTable::Impl::ReadLastSlotAndCursor(std::optional<std::size_t> insertedIndex) {
  if (cursorActive && insertedIndex && *insertedIndex <= cursorIndex)
    ++cursorIndex;
  SlotWalker walker(body.get(), slotList);
  SlotInfo slot;
  while (walker.Next(slot)) {
    if (cursorActive && slot.index == cursorIndex) {
      cursorBody = slot.start;
      cursorEntry = slot.entryStart;
    }
    if (slot.index + 1 == slotCount) {
      lastTime = slot.time;
      lastEntry = slot.entryStart;
      lastBytes = slot.end - slot.start;
      lastEvents = EventCountOf(*body, slot);
      lastIrregular = slot.irregular;
    }
  }
}

void EventTable::Impl::PutHeaderEvents(std::uint8_t* p) const {
  for (const auto* event : {instrumentNameEvent.get(), trackNameEvent.get()}) {
    if (event == nullptr)
      continue;
    *p++ = 0x00;
    p += event->Serialize(p);
  }
  std::copy(leadEvents.begin(), leadEvents.end(), p);
}

std::int64_t EventTable::Impl::HeaderLength() const {
  std::int64_t total = 0;
  for (const auto* event : {instrumentNameEvent.get(), trackNameEvent.get()}) {
    if (event != nullptr)
      total += event->GetLength() + 1;
  }
  return total + static_cast<std::int64_t>(leadEvents.size());
}

EventTable::EventTable() : impl(std::make_unique<Impl>()) {}

EventTable::~EventTable() = default;

int EventTable::Add(const MidiEvent* event, AbsoluteTicks time) {
  if (event == nullptr)
    return kFailed;
  return Add(*event, time);
}

int EventTable::Add(const MidiEvent& event, AbsoluteTicks time) {
  // A note event is its status and two data bytes: the open end takes it.
  const std::uint32_t kind = event.GetKind();
  if ((kind == kNoteOn || kind == kNoteOff) && event.GetLength() == 3 &&
      event.GetStatus() == kind + event.GetChannel())
    return AddChannelEvent(kind, event.GetChannel(), event.GetData1(), event.GetData2(), time);
  std::array<std::uint8_t, kMaxEventLength> bytes{};
  if (event.GetLength() < 0 || static_cast<std::size_t>(event.GetLength()) > bytes.size())
    return kFailed;
  const auto length = static_cast<std::size_t>(event.Serialize(bytes.data()));
  const bool irregular = !IsSelfDelimiting(event.GetStatus(), event.GetKind(), length);
  Settle();
  const int result = impl->AddBytes(bytes.data(), length, irregular, time);
  if (result != kOk)
    return result;
  if (event.GetKind() == kNoteOn)
    ++impl->noteOnCount;
  Open();
  return kOk;
}

int EventTable::AddMetaBytes(std::span<const std::uint8_t> bytes, AbsoluteTicks time) {
  if (!IsMetaEvent(bytes))
    return kFailed;
  Settle();
  const int result = impl->AddBytes(bytes.data(), bytes.size(), false, time);
  Open();
  return result;
}

int EventTable::InsertAtSlotFronts(std::span<const TimedMetaEvent> events) {
  if (impl->cursorActive)
    return kFailed;
  if (events.empty())
    return kOk;
  Settle();
  const int result = impl->InsertAtSlotFronts(events);
  Open();
  return result;
}

int EventTable::AddChannelEventSlowly(std::uint32_t kind, std::uint8_t channel, std::uint8_t data1,
                                      std::uint8_t data2, AbsoluteTicks time) {
  Settle();
  int result = kFailed;
  if (kind != kNoteOn && kind != kNoteOff) {
    result = impl->AddBytes(nullptr, 0, true, time);
  } else {
    const auto status = static_cast<std::uint8_t>(kind + channel);
    const std::array<std::uint8_t, 3> bytes{status, data1, data2};
    result = impl->AddBytes(bytes.data(), bytes.size(), !IsSelfDelimiting(status, kind, 3), time);
  }
  if (result != kOk)
    return result;
  if (kind == kNoteOn)
    ++impl->noteOnCount;
  Open();
  return kOk;
}

void EventTable::Settle() const noexcept {
  if (openEnd.bodyPos == nullptr)
    return;
  Impl& t = *impl;
  ByteBuffer& body = *t.body;
  const auto bodySize = static_cast<std::size_t>(openEnd.bodyPos - body.Data());
  body.Adopt(bodySize);
  t.slotList.Adopt(static_cast<std::size_t>(openEnd.listPos - t.slotList.Data()));
  t.eventCount += static_cast<std::int32_t>(t.openedEventsLeft - openEnd.eventsLeft);
  t.noteOnCount += openEnd.noteOns;
  if (openEnd.newSlots > 0) {
    // Slots opened here hold only note events: a delta time, then 3 bytes, then 4 for each
    // further event.
    t.slotCount += openEnd.newSlots;
    t.lastTime = openEnd.lastTime;
    const std::uint8_t* events = openEnd.slotStart;
    static_cast<void>(VlqRead(events, openEnd.bodyPos));
    t.lastBytes = static_cast<std::uint64_t>(openEnd.bodyPos - openEnd.slotStart);
    t.lastEvents = 1 + static_cast<std::uint32_t>((openEnd.bodyPos - events - 3) / 4);
  } else {
    const std::size_t added = bodySize - t.openedBodySize;
    t.lastBytes += added;
    t.lastEvents += static_cast<std::uint32_t>(added / 4);
  }
  t.lastEntry = t.slotList.Size();
  t.slotList.Extend(
      WriteEntry(t.slotList.Data() + t.lastEntry, t.lastBytes, t.lastIrregular, t.lastEvents));
  openEnd = OpenEnd{};
  t.openedEventsLeft = 0;
}

void EventTable::Open() noexcept {
  Impl& t = *impl;
  // Only a regular last slot: its entry then holds no event count to keep up to date.
  if (t.slotCount == 0 || t.lastIrregular || !t.body || t.body.use_count() != 1 ||
      t.eventCount == std::numeric_limits<std::int32_t>::max())
    return;
  if (!t.body->Reserve(kOpenSlotBytes) || !t.slotList.Reserve(2 * kMaxEntryLength))
    return;
  // The last slot's entry is written again when the end settles.
  t.slotList.Truncate(t.lastEntry);
  ByteBuffer& body = *t.body;
  openEnd.bodyPos = body.Data() + body.Size();
  openEnd.bodyLimit = body.Data() + body.Capacity() - kOpenSlotBytes;
  openEnd.listPos = t.slotList.Data() + t.lastEntry;
  openEnd.listLimit = t.slotList.Data() + t.slotList.Capacity() - 2 * kMaxEntryLength;
  openEnd.slotStart = openEnd.bodyPos - t.lastBytes;
  openEnd.lastTime = t.lastTime;
  openEnd.eventsLeft =
      static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max() - t.eventCount);
  openEnd.noteOns = 0;
  openEnd.newSlots = 0;
  t.openedEventsLeft = openEnd.eventsLeft;
  t.openedBodySize = body.Size();
}

void EventTable::Clear() {
  // Whatever the open end added goes with the rest.
  openEnd = OpenEnd{};
  impl->openedEventsLeft = 0;
  // The image may still show the old bytes; it keeps them alive by itself.
  impl->body.reset();
  impl->slotList = ByteBuffer();
  impl->slotCount = 0;
  impl->eventCount = 0;
  impl->noteOnCount = 0;
  impl->outOfMemory = false;
  impl->lastTime = 0;
  impl->lastEntry = 0;
  impl->lastBytes = 0;
  impl->lastEvents = 0;
  impl->lastIrregular = false;
  impl->cursorActive = false;
}

void EventTable::SetInstrumentNameEvent(std::unique_ptr<MidiEvent> event) {
  impl->instrumentNameEvent = std::move(event);
}

void EventTable::SetTrackNameEvent(std::unique_ptr<MidiEvent> event) {
  impl->trackNameEvent = std::move(event);
}

void EventTable::SetLeadEvents(std::vector<std::uint8_t> trackBytes) {
  impl->leadEvents = std::move(trackBytes);
}

MidiEvent* EventTable::GetInstrumentNameEvent() noexcept {
  return impl->instrumentNameEvent.get();
}

MidiEvent* EventTable::GetTrackNameEvent() noexcept {
  return impl->trackNameEvent.get();
}

std::int32_t EventTable::GetEventCount() const noexcept {
  return impl->eventCount + static_cast<std::int32_t>(impl->openedEventsLeft - openEnd.eventsLeft);
}

bool EventTable::OutOfMemory() const noexcept {
  return impl->outOfMemory;
}

std::int64_t EventTable::GetNoteOnCount() const noexcept {
  return impl->noteOnCount + openEnd.noteOns;
}

int EventTable::BeginTrack(MidiFileImage* image) {
  if (image == nullptr)
    return kFailed;
  Settle();
  const std::int64_t headerLength = impl->HeaderLength();
  const std::uint64_t trackLength = GetTrackLength();
  if (trackLength > std::numeric_limits<std::uint32_t>::max())
    return kFailed;

  const auto chunkHeader = SmfTrackHeader(static_cast<std::uint32_t>(trackLength));
  if (image->AppendCopy(chunkHeader) != kOk)
    return kFailed;
  impl->cursorActive = impl->slotCount > 0;
  impl->cursorIndex = 0;
  impl->cursorBody = 0;
  impl->cursorEntry = 0;
  if (headerLength == 0)
    return kOk;

  std::vector<std::uint8_t> headerBytes(static_cast<std::size_t>(headerLength));
  impl->PutHeaderEvents(headerBytes.data());
  auto chunk = image->NewChunk();
  if (!chunk)
    return kFailed;
  chunk->SetData(std::move(headerBytes));
  return image->Append(std::move(chunk)) == kOk ? kOk : kFailed;
}

int EventTable::WriteNextSlot(MidiFileImage* image) {
  if (image == nullptr || !impl->cursorActive)
    return kFailed;
  // The image shares the bytes from here on.
  Settle();
  const std::uint8_t* list = impl->slotList.Data();
  const std::uint8_t* entry = list + impl->cursorEntry;
  const std::uint64_t head = GetVarint(entry);
  if ((head & 1) != 0)
    static_cast<void>(GetVarint(entry));  // an irregular slot's count
  const auto bytes = static_cast<std::size_t>(head >> 1);
  const std::uint8_t* data = impl->body->Data() + impl->cursorBody;
  if (image->AppendView(impl->body, data, bytes) != kOk)
    return kFailed;
  impl->cursorEntry = static_cast<std::size_t>(entry - list);
  impl->cursorBody += bytes;
  impl->cursorActive = ++impl->cursorIndex < impl->slotCount;
  return kOk;
}

std::optional<std::int64_t> EventTable::WriteRemainingSlots(MidiFileImage* image) {
  if (image == nullptr)
    return std::nullopt;
  if (!impl->cursorActive)
    return 0;
  Settle();
  const std::size_t size = impl->body->Size() - impl->cursorBody;
  if (image->AppendView(impl->body, impl->body->Data() + impl->cursorBody, size) != kOk)
    return std::nullopt;
  const auto written = static_cast<std::int64_t>(impl->slotCount - impl->cursorIndex);
  impl->cursorActive = false;
  return written;
}

std::int64_t EventTable::SlotByteLength(const TimeSlot* slot) noexcept {
  if (slot == nullptr)
    return 0;
  const std::int64_t separators = slot->eventCount > 0 ? slot->eventCount - 1 : 0;
  return DeltaPartLength(slot->delta) + slot->byteTotal + separators;
}

std::vector<TimeSlot> EventTable::GetSlots() const {
  Settle();
  std::vector<TimeSlot> slots;
  slots.reserve(impl->slotCount);
  SlotWalker walker(impl->body.get(), impl->slotList);
  SlotInfo slot;
  while (walker.Next(slot)) {
    const std::uint32_t count = EventCountOf(*impl->body, slot);
    const auto eventBytes = static_cast<std::int64_t>(slot.end - slot.deltaEnd);
    slots.push_back({slot.time, slot.delta, static_cast<std::int32_t>(count),
                     eventBytes - (count > 0 ? count - 1 : 0)});
  }
  return slots;
}

std::optional<std::vector<std::uint8_t>> EventTable::TrackStart(std::uint64_t slotBytes) const {
  const auto headerLength = static_cast<std::uint64_t>(impl->HeaderLength());
  const std::uint64_t trackLength = headerLength + slotBytes;
  if (slotBytes > std::numeric_limits<std::uint32_t>::max() ||
      trackLength > std::numeric_limits<std::uint32_t>::max())
    return std::nullopt;
  std::vector<std::uint8_t> bytes(kSmfTrackHeaderBytes + headerLength);
  const auto chunkHeader = SmfTrackHeader(static_cast<std::uint32_t>(trackLength));
  std::copy(chunkHeader.begin(), chunkHeader.end(), bytes.begin());
  impl->PutHeaderEvents(bytes.data() + kSmfTrackHeaderBytes);
  return bytes;
}

std::uint64_t EventTable::GetTrackLength() const {
  Settle();
  const std::size_t bodySize = impl->body ? impl->body->Size() : 0;
  return static_cast<std::uint64_t>(impl->HeaderLength()) + bodySize;
}

}  // namespace tonwrit
