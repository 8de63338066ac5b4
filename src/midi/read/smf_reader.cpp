/*
 * Turns the bytes of a Standard MIDI File into its notes, texts and tempo changes, or into just
 * its end and tempo map. Both readings first find the chunks with ReadSmfLayout, then walk the
 * tracks in file order with ScanSmfTrack, which calls a builder back for each event. The full
 * reading makes a builder per track; the timing reading shares one among all the tracks. Faults
 * come back as SmfError values, and the first one in a track ends the reading.
 */
#include "midi/read/smf_reader.h"

#include <algorithm>
#include <memory>

#include "common/io/file_bytes.h"
#include "midi/read/smf_scan.h"

namespace tonwrit {

namespace {

constexpr std::size_t kChunkHeaderBytes = 8;
// Three 16-bit fields: format, number of tracks and division. A longer header is accepted and the
// extra bytes are stepped over.
constexpr std::uint32_t kMinHeaderLength = 6;
// Big-endian; the caller must have checked that four bytes are there. Each byte is widened before
// its shift, as a first byte of 0x80 or more would not fit a signed int. 00 00 01 E0 gives 480.
std::uint32_t Big32(const std::uint8_t* p) noexcept {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

std::uint16_t Big16(const std::uint8_t* p) noexcept {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// Builds a track's notes and texts as the walk hands them over.
class TrackBuilder {
 public:
  // texts keeps references into the track and the shared tempo list, so neither may move while the
  // builder lives.
  TrackBuilder(SmfTrack& track, std::vector<SmfTempo>& tempos, std::size_t chunkBytes)
      : track(track), texts{track.name, track.lyrics, track.markers, tempos} {
    // A note with one-byte delta times and no running status takes 4 bytes for its note-on and 4
    // for its note-off. This is only a starting size; denser tracks make the vector grow.
    track.notes.reserve(chunkBytes / 8);
  }

  bool Next(const SmfScanPoint& /*at*/) const noexcept { return true; }

  void NoteOn(std::uint32_t tick, std::uint8_t channel, std::uint8_t pitch, std::uint8_t velocity) {
    // The open list holds an index, not a pointer, because notes may reallocate as it grows. Taken
    // before the push_back, the size is the index the new note will get.
    open.Push(channel, pitch, track.notes.size());
    track.notes.push_back({tick, 0, pitch, velocity, channel});
  }

  void NoteOff(std::uint32_t tick, std::uint8_t channel, std::uint8_t pitch) {
    std::size_t index = 0;
    // The earliest open note of the key ends first: note-ons at 0 and 240 with note-offs at 480
    // and 720 give two lengths of 480. A note-off with no open note changes nothing.
    if (open.Pop(channel, pitch, index))
      track.notes[index].length = tick - track.notes[index].start;
  }

  void Meta(std::uint32_t tick, std::uint8_t type, std::span<const std::uint8_t> data) {
    if (type != kSmfMetaEndOfTrack)
      return texts.Take(tick, type, data);
    // Notes that never got a note-off last until the end of track.
    open.EndAll([&](std::size_t index, std::size_t /*key*/) {
      track.notes[index].length = tick - track.notes[index].start;
    });
    track.endTick = tick;
  }

 private:
  SmfTrack& track;
  SmfTrackTexts texts;
  SmfOpenNotes<std::size_t> open;
};

// Keeps what timing takes of the tracks' walks: their tempo events and the last end.
class TimingBuilder {
 public:
  bool Next(const SmfScanPoint& /*at*/) const noexcept { return true; }
  // Notes don't matter to timing, but the walk needs both note methods in a handler of this form.
  // Ticks are 64 bits wide because a lenient walk may pass 32.
  void NoteOn(std::uint64_t /*tick*/, std::uint8_t /*channel*/, std::uint8_t /*pitch*/,
              std::uint8_t /*velocity*/) const noexcept {}
  void NoteOff(std::uint64_t /*tick*/, std::uint8_t /*channel*/,
               std::uint8_t /*pitch*/) const noexcept {}
  void Meta(std::uint64_t tick, std::uint8_t type, std::span<const std::uint8_t> data) {
    // The walk hands over only tempo events of exactly 3 bytes, which SmfMicrosPerQuarter relies
    // on: 07 A1 20 gives 500000.
    if (type == kSmfMetaTempo)
      tempos.push_back({tick, SmfMicrosPerQuarter(data)});
    else if (type == kSmfMetaEndOfTrack)
      endTick = std::max(endTick, tick);
  }

  std::vector<SmfTempo> tempos;
  std::uint64_t endTick = 0;
};

}  // namespace

std::uint32_t SmfContent::EndTick() const noexcept {
  std::uint32_t last = 0;
  for (const SmfTrack& track : tracks)
    last = std::max(last, track.endTick);
  return last;
}

void SmfTrackTexts::Take(std::uint32_t tick, std::uint8_t type,
                         std::span<const std::uint8_t> data) {
  const auto text = [data] {
    return std::string(reinterpret_cast<const char*>(data.data()), data.size());
  };
  switch (type) {
    case kSmfMetaTempo:
      tempos.push_back({tick, SmfMicrosPerQuarter(data)});
      break;
    case kSmfMetaTrackName:
      // A flag rather than a test for an empty name, so that a first name event without text still
      // counts and a later one does not replace it.
      if (!named) {
        name = text();
        named = true;
      }
      break;
    case kSmfMetaLyric:
      lyrics.push_back({tick, text()});
      break;
    case kSmfMetaMarker:
      markers.push_back({tick, text()});
      break;
    default:
      break;
  }
}

std::string SmfError::Text() const {
  return chunk + ", byte " + std::to_string(offset) + ": " + what;
}

SmfError ReadSmfLayout(std::span<const std::uint8_t> bytes, SmfLayout& layout, SmfRules rules) {
  layout = SmfLayout{};
  const bool strict = rules == SmfRules::kStrict;
  const std::string header = "header";
  if (bytes.size() < kChunkHeaderBytes ||
      std::string_view(reinterpret_cast<const char*>(bytes.data()), 4) != "MThd")
    return {header, 0, "not a Standard MIDI File (it does not begin with \"MThd\")",
            SmfFault::kNotSmf};
  const std::uint32_t headerLength = Big32(bytes.data() + 4);
  if (headerLength < kMinHeaderLength)
    return {header, 4, "header length " + std::to_string(headerLength) + " is below 6",
            SmfFault::kNotSmf};
  // Subtracting from the size, known to be at least 8 here, avoids a sum that could overflow.
  if (headerLength > bytes.size() - kChunkHeaderBytes)
    return {header, 4,
            "header length " + std::to_string(headerLength) + " runs past the end of the file",
            SmfFault::kHeaderCut};
  const std::uint8_t* fields = bytes.data() + kChunkHeaderBytes;
  layout.format = Big16(fields);
  const std::uint16_t trackCount = Big16(fields + 2);
  const std::uint16_t division = Big16(fields + 4);
  // Offsets in these messages count from the start of the file: format at 8, track count at 10,
  // division at 12.
  if (strict && layout.format > 2)
    return {header, 8, "format " + std::to_string(layout.format) + " is not 0, 1 or 2",
            SmfFault::kHeaderValue};
  if (strict && trackCount == 0)
    return {header, 10, "no tracks", SmfFault::kHeaderValue};
  if (strict && layout.format == 0 && trackCount != 1)
    return {header, 10, "format 0 with " + std::to_string(trackCount) + " tracks",
            SmfFault::kHeaderValue};
  // The top bit marks time code, so an accepted division lies between 1 and 32767. Both rules
  // refuse the rest.
  if ((division & 0x8000) != 0)
    return {header, 12, "time code division is not supported", SmfFault::kDivision};
  if (division == 0)
    return {header, 12, "zero ticks per quarter note", SmfFault::kDivision};
  layout.ticksPerQuarter = division;

  layout.tracks.reserve(trackCount);
  std::size_t pos = kChunkHeaderBytes + headerLength;
  // A player looks no further than the tracks it was promised.
  for (int chunkNumber = 2; pos < bytes.size() && (strict || layout.tracks.size() < trackCount);
       ++chunkNumber) {
    // Decided before the full chunk header is checked, so that a track cut short within its length
    // is still reported as a track.
    const bool isTrack =
        bytes.size() - pos >= 4 &&
        std::string_view(reinterpret_cast<const char*>(bytes.data() + pos), 4) == "MTrk";
    const std::string chunk = isTrack ? "track " + std::to_string(layout.tracks.size() + 1)
                                      : "chunk " + std::to_string(chunkNumber);
    if (bytes.size() - pos < kChunkHeaderBytes)
      return {chunk, pos, "chunk header cut short by the end of the file", SmfFault::kChunk};
    const std::uint32_t length = Big32(bytes.data() + pos + 4);
    const std::size_t begin = pos + kChunkHeaderBytes;
    if (const std::size_t left = bytes.size() - begin; length > left)
      return {chunk, pos + 4,
              "chunk length " + std::to_string(length) + " runs past the end of the file (" +
                  std::to_string(left) + (left == 1 ? " byte left)" : " bytes left)"),
              SmfFault::kChunk};
    if (isTrack) {
      // Reached only under kStrict, as the lenient loop stops once it has the header's number of
      // tracks.
      if (layout.tracks.size() == trackCount)
        return {chunk, pos,
                "more track chunks than the " + std::to_string(trackCount) + " of the header",
                SmfFault::kChunk};
      layout.tracks.push_back({chunk, begin, begin + length});
    }
    // Moves on by at least the 8 header bytes, so even chunks of length zero cannot stall the
    // loop.
    pos = begin + length;
  }
  if (layout.tracks.size() < trackCount)
    return {"track " + std::to_string(layout.tracks.size() + 1), bytes.size(),
            "the file ends after " + std::to_string(layout.tracks.size()) + " of " +
                std::to_string(trackCount) + " tracks",
            SmfFault::kTracksMissing};
  return {};
}

SmfError ReadSmf(std::span<const std::uint8_t> bytes, SmfContent& content) {
  content = SmfContent{};
  SmfLayout layout;
  if (SmfError error = ReadSmfLayout(bytes, layout); !error.ok())
    return error;
  content.format = layout.format;
  content.ticksPerQuarter = layout.ticksPerQuarter;
  // Sized once, before any builder takes a reference to a track.
  content.tracks.resize(layout.tracks.size());
  for (std::size_t t = 0; t < layout.tracks.size(); ++t) {
    const SmfChunk& chunk = layout.tracks[t];
    // The open-note lists are large: keep the builder off the stack.
    auto builder =
        std::make_unique<TrackBuilder>(content.tracks[t], content.tempos, chunk.end - chunk.begin);
    // On a fault, content keeps what was read up to it, with the tempos not yet sorted.
    if (SmfError error = ScanSmfTrack(bytes, chunk, *builder); !error.ok())
      return error;
  }
  // Tempos were gathered track by track: 0 and 960 from one, then 480 from the next, become 0,
  // 480, 960. A stable sort keeps those at the same tick in track order, then file order.
  std::stable_sort(content.tempos.begin(), content.tempos.end(),
                   [](const SmfTempo& a, const SmfTempo& b) { return a.tick < b.tick; });
  return {};
}

SmfError ReadSmfTiming(std::span<const std::uint8_t> bytes, SmfTiming& timing, SmfRules rules) {
  timing = SmfTiming{};
  SmfLayout layout;
  const SmfError layoutError = ReadSmfLayout(bytes, layout, rules);
  // A player reads each track before it looks for the next chunk: under kLenient the faults of
  // the tracks found come before one in the chunks after them.
  if (!layoutError.ok() && rules == SmfRules::kStrict)
    return layoutError;
  TimingBuilder builder;
  for (const SmfChunk& chunk : layout.tracks) {
    // The rules are a template parameter of the walk, so the run-time choice picks between two
    // instances.
    SmfError error = rules == SmfRules::kStrict
                         ? ScanSmfTrack(bytes, chunk, builder)
                         : ScanSmfTrack<SmfRules::kLenient>(bytes, chunk, builder);
    if (!error.ok())
      return error;
  }
  if (!layoutError.ok())
    return layoutError;
  // Filled only once every track has been read; after a fault timing stays at its defaults.
  timing.endTick = builder.endTick;
  timing.tempo = TempoMap(layout.ticksPerQuarter, builder.tempos);
  return {};
}

SmfError ReadSmfFile(std::string_view path, SmfContent& content) {
  content = SmfContent{};
  FileBytes file;
  std::string reason;
  if (ReadFileBytes(path, file, reason) != FileRead::kRead)
    return {"file", 0, "cannot read " + std::string(path)};
  // The texts in content are copies, so the file's bytes may go when this returns.
  return ReadSmf(file.Bytes(), content);
}

}  // namespace tonwrit
