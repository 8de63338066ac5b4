// The excerpt Play makes of any bytes, for choices drawn from the input: the strict reader's
// message for a malformed file; otherwise a file the strict reader takes back, holding the chosen
// notes of the sounding tracks whole, moved so that the first starts at once, every track ending
// with the last of them, and at each of its ticks the tempo the file has there.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "fuzz_check.h"
#include "midi/read/smf_excerpt.h"
#include "midi/read/smf_reader.h"

namespace {

using namespace tonwrit;

constexpr int kRounds = 8;

// The tempo that holds at tick: of several at one tick the one listed last (tempos are in
// order of tick, as ReadSmf gives them).
std::uint32_t MicrosAt(const std::vector<SmfTempo>& tempos, std::uint64_t tick) {
  const auto after =
      std::upper_bound(tempos.begin(), tempos.end(), tick,
                       [](std::uint64_t t, const SmfTempo& e) { return t < e.tick; });
  return after == tempos.begin() ? kDefaultMicrosPerQuarter : (after - 1)->microsPerQuarter;
}

bool Chosen(std::span<const SmfExcerptTrack> choice, std::size_t track, std::uint32_t tick) {
  if (track >= choice.size())
    return true;
  return choice[track].sounds && choice[track].notes && choice[track].notes->Holds(tick);
}

void CheckExcerpt(std::span<const std::uint8_t> bytes, const SmfContent& content,
                  std::span<const SmfExcerptTrack> choice) {
  SmfExcerpt excerpt;
  FUZZ_CHECK(BuildSmfExcerpt(bytes, choice, excerpt).ok());

  std::vector<std::vector<SmfNote>> chosen(content.tracks.size());
  std::size_t count = 0;
  std::uint32_t start = 0xFFFFFFFFu;
  std::uint32_t end = 0;
  for (std::size_t t = 0; t < content.tracks.size(); ++t) {
    for (const SmfNote& note : content.tracks[t].notes) {
      if (!Chosen(choice, t, note.start))
        continue;
      chosen[t].push_back(note);
      ++count;
      start = std::min(start, note.start);
      end = std::max(end, note.start + note.length);
    }
  }
  FUZZ_CHECK(excerpt.noteCount == count);
  if (count == 0) {
    FUZZ_CHECK(excerpt.midi.empty());
    return;
  }
  FUZZ_CHECK(excerpt.startTick == start);
  FUZZ_CHECK(excerpt.endTick == end);

  SmfContent back;
  FUZZ_CHECK(ReadSmf(excerpt.midi, back).ok());
  FUZZ_CHECK(back.format == 1);
  FUZZ_CHECK(back.ticksPerQuarter == content.ticksPerQuarter);
  FUZZ_CHECK(back.tracks.size() == content.tracks.size());
  for (std::size_t t = 0; t < back.tracks.size(); ++t) {
    for (SmfNote& note : chosen[t])
      note.start -= start;
    FUZZ_CHECK(back.tracks[t].notes == chosen[t]);
    FUZZ_CHECK(back.tracks[t].endTick == end - start);
  }
  // The excerpt's time is the file's from the start on: the same tempo wherever either changes.
  std::vector<std::uint64_t> changes = {0};
  for (const SmfTempo& tempo : content.tempos) {
    if (tempo.tick > start && tempo.tick <= end)
      changes.push_back(tempo.tick - start);
  }
  for (const SmfTempo& tempo : back.tempos)
    changes.push_back(tempo.tick);
  for (const std::uint64_t tick : changes)
    FUZZ_CHECK(MicrosAt(back.tempos, tick) == MicrosAt(content.tempos, tick + start));
}

// A choice for each track (or for the first ones only): sounding or muted, with no notes, or
// with a span that begins near one of its notes.
std::vector<SmfExcerptTrack> RandomChoice(const SmfContent& content, std::mt19937_64& random) {
  std::vector<SmfExcerptTrack> choice(random() % (content.tracks.size() + 1));
  for (std::size_t t = 0; t < choice.size(); ++t) {
    SmfExcerptTrack& track = choice[t];
    track.sounds = random() % 4 != 0;
    const std::vector<SmfNote>& notes = content.tracks[t].notes;
    if (random() % 6 == 0) {
      track.notes = std::nullopt;
    } else if (!notes.empty() && random() % 5 != 0) {
      const SmfNote& near = notes[random() % notes.size()];
      const std::uint32_t from = near.start - std::min<std::uint32_t>(near.start, random() % 3);
      const std::uint64_t length = random() % 3 == 0 ? std::uint64_t{1} << 32 : random() % 2000;
      track.notes = SmfTickSpan{from, from + length};
    }
  }
  return choice;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  SmfContent content;
  const SmfError error = ReadSmf(bytes, content);
  SmfExcerpt excerpt;
  const SmfError built = BuildSmfExcerpt(bytes, {}, excerpt);
  FUZZ_CHECK(built.Text() == error.Text());
  if (!error.ok()) {
    FUZZ_CHECK(excerpt.midi.empty());
    return 0;
  }
  CheckExcerpt(bytes, content, {});
  // The same choices for the same input, so that a finding replays.
  std::uint64_t seed = 1469598103934665603u;
  for (const std::uint8_t byte : bytes)
    seed = (seed ^ byte) * 1099511628211u;
  std::mt19937_64 random(seed);
  for (int round = 0; round < kRounds; ++round)
    CheckExcerpt(bytes, content, RandomChoice(content, random));
  return 0;
}
