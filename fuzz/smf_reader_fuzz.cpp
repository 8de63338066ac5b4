// The MIDI file reader over any bytes: either one message naming a place inside the input, or
// tracks whose notes are in order of their start and end by their track's end. The note view's
// index agrees with it: the same message, or the same notes decoded from its checkpoints, for
// the whole file and for stretches around the notes' starts and ends (however many events share
// a tick, however long the notes), with every sounding pitch in its summary.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_check.h"
#include "midi/read/smf_reader.h"
#include "roll/roll_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tonwrit;
  SmfContent content;
  const std::span<const std::uint8_t> bytes(data, size);
  const SmfError error = ReadSmf(bytes, content);
  RollModel model;
  const SmfError indexed = model.Index(nullptr, bytes);
  FUZZ_CHECK(indexed.Text() == error.Text());
  if (!error.ok()) {
    FUZZ_CHECK(!error.chunk.empty());
    FUZZ_CHECK(error.offset <= size);
    return 0;
  }
  std::vector<SmfNote> notes;
  for (std::size_t t = 0; t < content.tracks.size(); ++t) {
    model.NotesIn(t, 0, 0xFFFFFFFFu, notes);
    std::vector<SmfNote> expected = content.tracks[t].notes;
    std::erase_if(expected, [](const SmfNote& note) { return note.start == 0xFFFFFFFFu; });
    FUZZ_CHECK(notes == expected);
  }
  // Stretches that begin and end where notes begin and end, and just after.
  std::vector<SmfNote> inStretch;
  for (std::size_t t = 0; t < content.tracks.size(); ++t) {
    const std::vector<SmfNote>& all = content.tracks[t].notes;
    const std::size_t step = all.size() / 16 + 1;
    for (std::size_t i = 0; i < all.size(); i += step) {
      const std::uint32_t last = all[i].start + std::max<std::uint32_t>(all[i].length, 1) - 1;
      for (const std::uint32_t from : {all[i].start, last, last + 1}) {
        const std::uint32_t to = from + std::min<std::uint32_t>(0xFFFFFFFFu - from, 1 + i % 300);
        if (to <= from)
          continue;
        model.NotesIn(t, from, to, inStretch);
        std::vector<SmfNote> expected;
        PitchMask sounding;
        for (const SmfNote& note : all) {
          if (note.start < to && note.start + std::max<std::uint64_t>(note.length, 1) > from) {
            expected.push_back(note);
            sounding.Set(note.pitch);
          }
        }
        FUZZ_CHECK(inStretch == expected);
        const PitchMask summary = model.PitchesIn(t, from, to);
        for (int pitch = 0; pitch < 128; ++pitch) {
          const auto p = static_cast<std::uint8_t>(pitch);
          FUZZ_CHECK(!sounding.Has(p) || summary.Has(p));
        }
      }
    }
  }
  FUZZ_CHECK(!content.tracks.empty());
  FUZZ_CHECK(content.ticksPerQuarter > 0);
  for (const SmfTrack& track : content.tracks) {
    std::uint32_t previous = 0;
    for (const SmfNote& note : track.notes) {
      FUZZ_CHECK(note.start >= previous);
      FUZZ_CHECK(std::uint64_t{note.start} + note.length <= track.endTick);
      FUZZ_CHECK(note.pitch < 128 && note.velocity > 0 && note.velocity < 128);
      FUZZ_CHECK(note.channel < 16);
      previous = note.start;
    }
    for (const SmfText& lyric : track.lyrics)
      FUZZ_CHECK(lyric.tick <= track.endTick);
  }
  for (std::size_t i = 1; i < content.tempos.size(); ++i)
    FUZZ_CHECK(content.tempos[i - 1].tick <= content.tempos[i].tick);
  return 0;
}
