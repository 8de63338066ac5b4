// One track's bytes made as the events come and handed on in blocks, instead of kept whole:
// memory that does not grow with the track.
//   TrackStream s(sink);   // sink: a TrackSink that takes the blocks in order
//   { TrackStream::Appender notes(s); notes.Add(kNoteOn, 0, 60, 96, 0); ... }
//   s.Finish();
// For adds that never go back in time, the bytes are the ones an EventTable holds after the
// same adds (its slots, fillers and all); an add earlier than the one before fails instead.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "common/result.h"
#include "midi/byte_buffer.h"
#include "midi/midi_event.h"
#include "midi/note_encoder.h"
#include "midi/ticks.h"
#include "midi/track_bytes.h"
#include "midi/vlq.h"

namespace tonwrit {

// Takes a track's bytes in order.
class TrackSink {
 public:
  virtual ~TrackSink() = default;
  // The next bytes of the track: false when they could not be taken (the stream fails).
  [[nodiscard]] virtual bool Put(std::span<const std::uint8_t> bytes) = 0;
};

class TrackStream {
 public:
  // Bytes gathered before they go to the sink.
  static constexpr std::size_t kBlockBytes = 256 * 1024;

  // frontInserts: the track also takes InsertAtFront, and holds its last slot back for it
  // until a later one starts (that slot's bytes are then in memory at once).
  explicit TrackStream(TrackSink& sink, bool frontInserts = false);
  TrackStream(const TrackStream&) = delete;
  TrackStream& operator=(const TrackStream&) = delete;

  // Places a meta event given as its track bytes (0xFF, type, VLQ length, data) behind what
  // its time holds: kOk; kFailed for bytes that are no meta event, a time before the last
  // event's, too many events, no memory, or a sink that refused.
  [[nodiscard]] int AddMeta(std::span<const std::uint8_t> bytes, AbsoluteTicks time);
  // As EventTable::InsertAtSlotFronts for one event at a time, in time order: in front of the
  // events of its time (behind the ones inserted there before), or as a new slot when nothing
  // is at its time yet. Only for a stream made with frontInserts; results as AddMeta.
  [[nodiscard]] int InsertAtFront(std::span<const std::uint8_t> bytes, AbsoluteTicks time);

  // Hands every byte still held to the sink: false when it failed now or before. Every add
  // after it fails.
  [[nodiscard]] bool Finish();

  // Bytes handed to the sink so far.
  [[nodiscard]] std::uint64_t GetBytesHanded() const noexcept { return handed; }
  // Events added (inserts included), and note-on events among them.
  [[nodiscard]] std::int32_t GetEventCount() const noexcept;
  [[nodiscard]] std::int64_t GetNoteOnCount() const noexcept { return noteOns; }
  // Whether an add failed for want of memory, or the sink refused bytes.
  [[nodiscard]] bool OutOfMemory() const noexcept { return outOfMemory; }
  [[nodiscard]] bool SinkFailed() const noexcept { return sinkFailed; }

  // Adds notes with the stream's open end in registers for as long as it lives, as
  // EventTable::NoteAppender does for a table; the instruments drive either.
  class Appender;
  // Another track that takes every add of a stream with its own channel and velocity.
  struct Echo {
    TrackStream* stream = nullptr;
    std::uint8_t channel = 0;
    std::uint8_t velocity = 0;
    // Each note keeps the velocity the lead gives it (an echo with dynamics, whose own velocity
    // is the lead's).
    bool leadVelocity = false;
  };
  // Adds to a stream and its echoes at once, so that an instrument works out what it plays
  // once for all tracks that play alike.
  class Fanout;

 private:
  // Room an add may take past the block's end: a delta time with every filler, and an event.
  static constexpr std::size_t kSlack = detail::kMaxDeltaPartLength + detail::kMaxEventLength;

  // Where adds write: the block, or with front inserts the held slot's events (each after a
  // 0x00: the slot's delta time and inserts go in front when it is closed).
  struct End {
    std::uint8_t* pos = nullptr;
    std::uint8_t* limit = nullptr;  // past it, the next add first calls MakeRoom
    AbsoluteTicks lastTime = 0;
    bool hasSlot = false;
    std::uint32_t eventsLeft = 0;
  };

  // Makes room for the next add at pos (handing the block on, or growing the held slot): the
  // new pos; null when the sink refused or memory ran out.
  [[nodiscard]] std::uint8_t* MakeRoom(std::uint8_t* pos);
  // Starts the slot of time, after the one at end.lastTime: the delta time written (or, with
  // front inserts, the held slot closed and a 0x00 written for the first event); the new pos,
  // null on failure.
  [[nodiscard]] std::uint8_t* OpenSlot(std::uint8_t* pos, AbsoluteTicks time);
  // Writes the held slot into the block (or past it to the sink): false on failure.
  [[nodiscard]] bool CloseHeldSlot();
  [[nodiscard]] bool HandBlock(std::size_t size);
  // Marks the stream failed (memory or sink); every later add then fails. Returns false.
  bool Fail(bool memory) noexcept;

  TrackSink& sink;
  const bool frontInserts;
  detail::ByteBuffer block;
  detail::ByteBuffer heldEvents;
  std::vector<std::uint8_t> heldInserts;  // joined by 0x00
  DeltaTicks heldDelta = 0;
  End end;
  std::uint64_t handed = 0;
  std::int64_t noteOns = 0;
  bool outOfMemory = false;
  bool sinkFailed = false;
  bool finished = false;
};

class TrackStream::Appender {
 public:
  explicit Appender(TrackStream& stream) noexcept : stream(stream), end(stream.end) {}
  ~Appender() { stream.end = end; }
  Appender(const Appender&) = delete;
  Appender& operator=(const Appender&) = delete;

  // As EventTable::AddChannelEvent for a note-on or note-off on channels 0 to 15.
  [[nodiscard]] int Add(std::uint32_t kind, std::uint8_t channel, std::uint8_t data1,
                        std::uint8_t data2, AbsoluteTicks time) {
    if ((kind | 0x10u) != kNoteOn || channel > 0x0F)
      return kFailed;
    std::uint8_t* p = Begin(time);
    if (p == nullptr)
      return kFailed;
    p[0] = static_cast<std::uint8_t>(kind + channel);
    p[1] = data1;
    p[2] = data2;
    end.pos = p + 3;
    --end.eventsLeft;
    stream.noteOns += kind == kNoteOn ? 1 : 0;
    return kOk;
  }
  // The notes noteAt(0) .. noteAt(count - 1) on at on, then off at off: the bytes of the same
  // notes added one by one. False (and nothing added) when the events would pass their limit
  // or on is before the last add.
  template <typename NoteAt>
  [[nodiscard]] bool TryAddChord(std::uint8_t channel, std::size_t count, NoteAt noteAt,
                                 std::uint8_t velocity, AbsoluteTicks on, AbsoluteTicks off) {
    if (count == 0 || count > end.eventsLeft / 2 || channel > 0x0F || off < on ||
        (end.hasSlot && on < end.lastTime))
      return false;
    return AddGroup(kNoteOn, channel, count, noteAt, velocity, on) == kOk &&
           AddGroup(kNoteOff, channel, count, noteAt, velocity, off) == kOk;
  }
  [[nodiscard]] int AddChord(std::uint8_t channel, const std::uint8_t* notes, std::size_t count,
                             std::uint8_t velocity, AbsoluteTicks on, AbsoluteTicks off) {
    auto noteAt = [notes](std::size_t i) { return notes[i]; };
    if (count == 0 || TryAddChord(channel, count, noteAt, velocity, on, off))
      return kOk;
    return kFailed;
  }
  [[nodiscard]] int AddMeta(std::span<const std::uint8_t> bytes, AbsoluteTicks time) {
    stream.end = end;
    const int result = stream.AddMeta(bytes, time);
    end = stream.end;
    return result;
  }

 private:
  friend class TrackStream;

  // Room, and the delta time or the 0x00 before the event at time: where the event goes; null
  // when it cannot be added.
  [[nodiscard]] std::uint8_t* Begin(AbsoluteTicks time) {
    std::uint8_t* p = end.pos;
    if (end.eventsLeft == 0)
      return nullptr;
    if (p >= end.limit) {
      stream.end = end;
      p = stream.MakeRoom(p);
      end = stream.end;
      if (p == nullptr)
        return nullptr;
    }
    if (end.hasSlot && time == end.lastTime) {
      *p++ = 0x00;
      return p;
    }
    if (end.hasSlot && time < end.lastTime)
      return nullptr;
    if (!stream.frontInserts && time - end.lastTime <= kVlqMax) {
      p += VlqPut(p, time - end.lastTime);
      end.lastTime = time;
      end.hasSlot = true;
      return p;
    }
    stream.end = end;
    p = stream.OpenSlot(p, time);
    end = stream.end;
    return p;
  }
  template <typename NoteAt>
  [[nodiscard]] int AddGroup(std::uint32_t kind, std::uint8_t channel, std::size_t count,
                             NoteAt& noteAt, std::uint8_t velocity, AbsoluteTicks time) {
    if (Add(kind, channel, noteAt(0), velocity, time) != kOk)
      return kFailed;
    const auto status = static_cast<std::uint8_t>(kind + channel);
    std::uint8_t* p = end.pos;
    for (std::size_t i = 1; i < count;) {
      if (p >= end.limit) {
        stream.end = end;
        p = stream.MakeRoom(p);
        end = stream.end;
        if (p == nullptr)
          return kFailed;
      }
      // Up to the limit and at most three bytes past it, within the slack.
      const std::size_t n = std::min(count - i, static_cast<std::size_t>(end.limit - p) / 4 + 1);
      if constexpr (std::endian::native == std::endian::little) {
        // One store per event: 0x00, status, note, velocity.
        const std::uint32_t fixed = (std::uint32_t{status} << 8) | (std::uint32_t{velocity} << 24);
        for (std::size_t k = 0; k < n; ++k) {
          const std::uint32_t event = fixed | (std::uint32_t{noteAt(i + k)} << 16);
          std::memcpy(p + 4 * k, &event, 4);
        }
      } else {
        for (std::size_t k = 0; k < n; ++k) {
          p[4 * k] = 0x00;
          p[4 * k + 1] = status;
          p[4 * k + 2] = noteAt(i + k);
          p[4 * k + 3] = velocity;
        }
      }
      p += 4 * n;
      i += n;
    }
    end.pos = p;
    end.eventsLeft -= static_cast<std::uint32_t>(count - 1);
    stream.noteOns += kind == kNoteOn ? static_cast<std::int64_t>(count - 1) : 0;
    return kOk;
  }

  TrackStream& stream;
  End end;
};

class TrackStream::Fanout {
 public:
  static constexpr std::size_t kMaxEchoes = 16;

  // At most kMaxEchoes echoes.
  Fanout(TrackStream& stream, std::span<const Echo> echoes) : lead(stream), count(echoes.size()) {
    for (std::size_t i = 0; i < count; ++i) {
      others[i].emplace(*echoes[i].stream);
      channels[i] = echoes[i].channel;
      velocities[i] = echoes[i].velocity;
      leadVelocities[i] = echoes[i].leadVelocity;
    }
  }

  // As Appender's: the echoes take the same with their channel and velocity.
  [[nodiscard]] int Add(std::uint32_t kind, std::uint8_t channel, std::uint8_t data1,
                        std::uint8_t data2, AbsoluteTicks time) {
    int result = lead.Add(kind, channel, data1, data2, time);
    for (std::size_t i = 0; i < count && result == kOk; ++i)
      result =
          others[i]->Add(kind, channels[i], data1, leadVelocities[i] ? data2 : velocities[i], time);
    return result;
  }
  template <typename NoteAt>
  [[nodiscard]] bool TryAddChord(std::uint8_t channel, std::size_t notes, NoteAt noteAt,
                                 std::uint8_t velocity, AbsoluteTicks on, AbsoluteTicks off) {
    bool added = lead.TryAddChord(channel, notes, noteAt, velocity, on, off);
    for (std::size_t i = 0; i < count && added; ++i)
      added = others[i]->TryAddChord(channels[i], notes, noteAt,
                                     leadVelocities[i] ? velocity : velocities[i], on, off);
    return added;
  }
  [[nodiscard]] int AddChord(std::uint8_t channel, const std::uint8_t* notes, std::size_t size,
                             std::uint8_t velocity, AbsoluteTicks on, AbsoluteTicks off) {
    int result = lead.AddChord(channel, notes, size, velocity, on, off);
    for (std::size_t i = 0; i < count && result == kOk; ++i)
      result = others[i]->AddChord(channels[i], notes, size,
                                   leadVelocities[i] ? velocity : velocities[i], on, off);
    return result;
  }
  [[nodiscard]] int AddMeta(std::span<const std::uint8_t> bytes, AbsoluteTicks time) {
    int result = lead.AddMeta(bytes, time);
    for (std::size_t i = 0; i < count && result == kOk; ++i)
      result = others[i]->AddMeta(bytes, time);
    return result;
  }

 private:
  Appender lead;
  std::size_t count;
  std::array<std::optional<Appender>, kMaxEchoes> others;
  std::array<std::uint8_t, kMaxEchoes> channels{};
  std::array<std::uint8_t, kMaxEchoes> velocities{};
  std::array<bool, kMaxEchoes> leadVelocities{};
};

static_assert(NoteEncoder<TrackStream::Appender>);
static_assert(NoteEncoder<TrackStream::Fanout>);

}  // namespace tonwrit
