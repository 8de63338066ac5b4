// The MIDI file reader over any bytes: either one message naming a place inside the input, or
// tracks whose notes are in order of their start and end by their track's end.
#include <cstdint>
#include <span>

#include "fuzz_check.h"
#include "midi/smf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tonwrit;
  SmfContent content;
  const SmfError error = ReadSmf(std::span<const std::uint8_t>(data, size), content);
  if (!error.ok()) {
    FUZZ_CHECK(!error.chunk.empty());
    FUZZ_CHECK(error.offset <= size);
    return 0;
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
