// Standard MIDI Files made to break a note index, each well formed: track ends near the last
// tick 32 bits hold, notes as long as the file, thousands of events on one tick, thousands of
// notes of one key sounding at once. At scale 1 each is small enough for the fuzz corpus
// (fuzz/corpus/smf_reader holds them) and for the tests; the bench makes them larger.
//   for (const test::CraftedSmf& file : test::CraftedFiles(1)) use(file.name, file.bytes);
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "midi/vlq.h"

namespace tonwrit::test {

struct CraftedSmf {
  std::string name;  // a file name without extension, telling what the file holds
  std::vector<std::uint8_t> bytes;
};

// Appends events to one track's body; note-offs as note-ons of velocity 0 in running status
// where the status allows it, so that a note takes few bytes.
class CraftedTrack {
 public:
  static constexpr std::uint32_t kMaxDelta = kVlqMax;

  void Delta(std::uint32_t ticks) {
    std::uint8_t bytes[4];
    body.insert(body.end(), bytes, bytes + VlqPut(bytes, ticks));
  }
  // A note-on (velocity 0: a note-off) after delta ticks.
  void On(std::uint32_t delta, std::uint8_t channel, std::uint8_t pitch, std::uint8_t velocity) {
    Delta(delta);
    const auto status = static_cast<std::uint8_t>(0x90 | channel);
    if (status != running)
      body.push_back(status);
    running = status;
    body.push_back(pitch);
    body.push_back(velocity);
  }
  void Off(std::uint32_t delta, std::uint8_t channel, std::uint8_t pitch) {
    On(delta, channel, pitch, 0);
  }
  // Waits ticks, however many, with empty text events between the longest delta times.
  void Wait(std::uint64_t ticks) {
    while (ticks > kMaxDelta) {
      Delta(kMaxDelta);
      body.insert(body.end(), {0xFF, 0x01, 0x00});
      running = 0;
      ticks -= kMaxDelta;
    }
    pending = static_cast<std::uint32_t>(ticks);
  }
  // The delta a Wait left for the next event.
  [[nodiscard]] std::uint32_t Pending() {
    const std::uint32_t ticks = pending;
    pending = 0;
    return ticks;
  }
  void End(std::uint32_t delta) {
    Delta(delta);
    body.insert(body.end(), {0xFF, 0x2F, 0x00});
  }

  std::vector<std::uint8_t> body;

 private:
  std::uint8_t running = 0;
  std::uint32_t pending = 0;
};

inline std::vector<std::uint8_t> CraftedFile(const std::vector<CraftedTrack>& tracks) {
  const auto count = static_cast<std::uint16_t>(tracks.size());
  std::vector<std::uint8_t> file = {'M',
                                    'T',
                                    'h',
                                    'd',
                                    0,
                                    0,
                                    0,
                                    6,
                                    0,
                                    1,
                                    static_cast<std::uint8_t>(count >> 8),
                                    static_cast<std::uint8_t>(count),
                                    0,
                                    192};
  for (const CraftedTrack& track : tracks) {
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    const auto size = static_cast<std::uint32_t>(track.body.size());
    for (const int shift : {24, 16, 8, 0})
      file.push_back(static_cast<std::uint8_t>(size >> shift));
    file.insert(file.end(), track.body.begin(), track.body.end());
  }
  return file;
}

// 64 tracks that end at or near tick 2^32 - 1, each with a note from the start to its end and
// sixteen notes of 2^28 - 1 ticks between; the last track ends with a note of no length on the last
// tick. About 10 KB: the summary of a note index sized by ticks would take gigabytes.
inline CraftedSmf FarEnds() {
  std::vector<CraftedTrack> tracks(64);
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    CraftedTrack& track = tracks[t];
    const auto channel = static_cast<std::uint8_t>(t % 16);
    const auto held = static_cast<std::uint8_t>(40 + t % 48);
    track.On(0, channel, held, 100);
    for (std::uint8_t i = 0; i <= 16; ++i) {
      track.On(i == 0 ? 0 : CraftedTrack::kMaxDelta, channel, static_cast<std::uint8_t>(20 + i),
               90);
      if (i > 0)
        track.Off(0, channel, static_cast<std::uint8_t>(19 + i));
    }
    // 16 * (2^28 - 1) = 2^32 - 16 so far; the tracks end over the last fifteen ticks.
    const auto rest = static_cast<std::uint32_t>(15 - t % 16);
    if (t + 1 == tracks.size()) {
      track.On(15, channel, 127, 64);
      track.Off(0, channel, 127);
      track.End(0);
    } else {
      track.End(rest);
    }
  }
  return {"far-ends-64-tracks", CraftedFile(tracks)};
}

// notes notes, each lasting 2^31 ticks, begun 512 ticks apart on pitches going round: all of
// them sound together in the middle. 60 KB at 7,500 notes: an index that marks each stretch a
// note covers takes time as the notes' length.
inline CraftedSmf LongNotes(std::size_t notes) {
  CraftedTrack track;
  constexpr std::uint32_t kLength = 0x80000000u;
  constexpr std::uint32_t kApart = 512;
  for (std::size_t i = 0; i < notes; ++i)
    track.On(i == 0 ? 0 : kApart, 3, static_cast<std::uint8_t>(i % 128), 80);
  const auto span = static_cast<std::uint32_t>((notes - 1) * kApart);
  track.Wait(kLength - span);
  for (std::size_t i = 0; i < notes; ++i)
    track.Off(i == 0 ? track.Pending() : kApart, 3, static_cast<std::uint8_t>(i % 128));
  track.End(0);
  return {"long-notes-" + std::to_string(notes), CraftedFile({track})};
}

// Chords far larger than the events between two checkpoints: notes notes begin on one tick
// over all channels and pitches (each key several times), end on one later tick in another
// order, then as many notes of no length share a third tick; one note sounds across all of it.
// A second track holds only notes of no length, all on one tick.
inline CraftedSmf CrowdedTicks(std::size_t notes) {
  CraftedTrack track;
  track.On(0, 0, 64, 100);
  const auto key = [](std::size_t i, std::size_t salt) {
    const std::size_t k = (i * 7919 + salt) % 700;  // 700 keys: each sounds several times
    return std::pair<std::uint8_t, std::uint8_t>{static_cast<std::uint8_t>(k % 16),
                                                 static_cast<std::uint8_t>(k / 16 + 20)};
  };
  for (std::size_t i = 0; i < notes; ++i) {
    const auto [channel, pitch] = key(i, 0);
    track.On(i == 0 ? 1000 : 0, channel, pitch, static_cast<std::uint8_t>(1 + i % 127));
  }
  for (std::size_t i = notes; i-- > 0;) {
    const auto [channel, pitch] = key(i, 0);
    track.Off(i + 1 == notes ? 1000 : 0, channel, pitch);
  }
  for (std::size_t i = 0; i < notes; ++i) {
    const auto [channel, pitch] = key(i, 3);
    track.On(i == 0 ? 1000 : 0, channel, pitch, 90);
    track.Off(0, channel, pitch);
  }
  track.Off(500, 0, 64);
  track.End(100);
  CraftedTrack instant;
  for (std::size_t i = 0; i < notes / 2; ++i) {
    instant.On(i == 0 ? 2000 : 0, 4, static_cast<std::uint8_t>(i % 128), 50);
    instant.Off(0, 4, static_cast<std::uint8_t>(i % 128));
  }
  instant.End(10);
  return {"crowded-ticks-" + std::to_string(notes), CraftedFile({track, instant})};
}

// notes note-ons of one key, one tick apart, then as many note-offs: each note-off ends the
// earliest that sounds. A pairing that searches or shifts the sounding notes takes the square
// of their number.
inline CraftedSmf OneKeyPile(std::size_t notes) {
  CraftedTrack track;
  for (std::size_t i = 0; i < notes; ++i)
    track.On(i == 0 ? 0 : 1, 5, 60, 70);
  for (std::size_t i = 0; i < notes; ++i)
    track.Off(1, 5, 60);
  track.End(0);
  return {"one-key-pile-" + std::to_string(notes), CraftedFile({track})};
}

// Lengths at the limits: a note from tick 0 to 2^32 - 2, notes ended only by the end of track
// at 2^32 - 1, notes of no length on the last tick, delta times of four bytes.
inline CraftedSmf HugeLengths() {
  CraftedTrack track;
  track.On(0, 0, 10, 1);
  track.On(0, 1, 11, 127);  // never ended: lasts until the end of track
  track.Wait(0xFFFFFFFEull);
  track.Off(track.Pending(), 0, 10);
  track.On(0, 2, 12, 64);  // one tick long, ended by the end of track
  for (std::uint8_t pitch = 0; pitch < 4; ++pitch) {
    track.On(pitch == 0 ? 1 : 0, 9, pitch, 100);
    track.Off(0, 9, pitch);
  }
  track.On(0, 9, 127, 1);  // begins on the last tick: nothing after it
  track.End(0);
  return {"huge-lengths", CraftedFile({track})};
}

// short notes notes of a prose-like track (a step of 100 ticks, a rest between words) and one
// note held from the first to the last: a lookup that goes back as far as the longest note
// reads the whole track for every view.
inline CraftedSmf OneLongNote(std::size_t notes) {
  CraftedTrack track;
  track.On(0, 0, 100, 90);
  std::uint32_t rest = 0;
  for (std::size_t i = 0; i < notes; ++i) {
    const auto pitch = static_cast<std::uint8_t>(30 + (i * 13) % 60);
    track.On(rest, 1, pitch, 80);
    track.Off(100, 1, pitch);
    rest = i % 5 == 4 ? 100 : 0;
  }
  track.Off(100, 0, 100);
  track.End(0);
  return {"one-long-note-" + std::to_string(notes), CraftedFile({track})};
}

// notes notes of a few keys, each held until after the next of its key has begun: which
// note-off ends which note depends on the notes still sounding where a lookup starts.
inline CraftedSmf OverlappingRepeats(std::size_t notes) {
  CraftedTrack track;
  const auto key = [](std::size_t i) { return static_cast<std::uint8_t>(60 + i % 3); };
  // Note i begins at 10 i and ends at 10 i + 35: with three keys, each note of a key overlaps
  // the next of the same key by 5 ticks.
  std::uint32_t now = 0;
  std::size_t ended = 0;
  for (std::size_t i = 0; i < notes; ++i) {
    const auto start = static_cast<std::uint32_t>(10 * i);
    for (; ended < i && 10 * ended + 35 <= start; ++ended) {
      const auto end = static_cast<std::uint32_t>(10 * ended + 35);
      track.Off(end - now, 1, key(ended));
      now = end;
    }
    track.On(start - now, 1, key(i), 90);
    now = start;
  }
  for (; ended < notes; ++ended) {
    const auto end = static_cast<std::uint32_t>(10 * ended + 35);
    track.Off(end - now, 1, key(ended));
    now = end;
  }
  track.End(0);
  return {"overlapping-repeats-" + std::to_string(notes), CraftedFile({track})};
}

// Long notes of one pitch over all sixteen channels, each begun later than the one before and
// ending sooner (the earliest sounds longest), many times over, with short notes between: a view
// shows each of them from its left edge, the later over the earlier, as steps.
inline CraftedSmf NestedLongNotes(std::size_t rounds) {
  struct Event {
    std::uint32_t tick;
    std::uint8_t channel, pitch, velocity;
  };
  std::vector<Event> events;
  for (std::size_t r = 0; r < rounds; ++r) {
    const auto base = static_cast<std::uint32_t>(r * 200000);
    const auto pitch = static_cast<std::uint8_t>(50 + r % 20);
    for (std::uint8_t c = 0; c < 16; ++c) {
      events.push_back({base + c * 700u, c, pitch, 100});
      events.push_back({base + 150000u - c * 3000u - (c % 3) * 777u, c, pitch, 0});
    }
    for (std::uint32_t i = 0; i < 1500; ++i) {
      const auto filler = static_cast<std::uint8_t>(90 + i % 7);
      events.push_back({base + i * 100u, 0, filler, 60});
      events.push_back({base + i * 100u + 60, 0, filler, 0});
    }
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.tick < b.tick; });
  CraftedTrack track;
  std::uint32_t now = 0;
  for (const Event& e : events) {
    track.On(e.tick - now, e.channel, e.pitch, e.velocity);
    now = e.tick;
  }
  track.End(10);
  return {"nested-long-notes-" + std::to_string(rounds), CraftedFile({track})};
}

// All of them; scale 1 for the tests and the corpus (at most 64 KB each), more for the bench.
inline std::vector<CraftedSmf> CraftedFiles(std::size_t scale) {
  return {FarEnds(),
          LongNotes(7500),
          CrowdedTicks(2000 * scale),
          OneKeyPile(5000 * scale),
          HugeLengths(),
          OneLongNote(5000 * scale),
          OverlappingRepeats(4000 * scale),
          NestedLongNotes(4 * scale)};
}

}  // namespace tonwrit::test
