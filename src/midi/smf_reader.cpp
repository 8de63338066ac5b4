/*
 * Turns the bytes of a Standard MIDI File into notes, texts and tempos. ReadSmfFile loads a file
 * and passes its bytes to ReadSmf, which has ReadSmfLayout check the header and find the byte
 * range of each track chunk, then runs ScanSmfTrack over each range with a new TrackBuilder. The
 * builder writes straight into its own entry of content.tracks and into the one tempo list the
 * tracks share, which is sorted after the last track. The first error ends the work and goes back
 * to the caller unchanged.
 */
#include "midi/smf_reader.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>

#include "midi/smf_scan.h"

namespace tonwrit {

namespace {

constexpr std::size_t kChunkHeaderBytes = 8;
constexpr std::uint32_t kMinHeaderLength = 6;
constexpr std::uint8_t kMetaTrackName = 0x03;
constexpr std::uint8_t kMetaLyric = 0x05;
constexpr std::uint8_t kMetaMarker = 0x06;
constexpr std::uint8_t kMetaTempo = 0x51;
// A key's place is channel * 128 + pitch, so channel 9, pitch 60 is 1212; channels must stay below
// 16 and pitches below 128.
constexpr std::size_t kKeys = 16 * 128;  // channel and pitch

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
  TrackBuilder(SmfTrack& track, std::vector<SmfTempo>& tempos, std::size_t chunkBytes)
      : track(track), tempos(tempos) {
    // Only a first guess at the note count, one per 8 bytes of the chunk; the list still grows
    // when there are more.
    track.notes.reserve(chunkBytes / 8);
  }

  bool Next(const SmfScanPoint& /*at*/) const noexcept { return true; }

  void NoteOn(std::uint32_t tick, std::uint8_t channel, std::uint8_t pitch, std::uint8_t velocity) {
    // Holds the note's index, not its address, because track.notes may move as it grows.
    open[channel * 128u + pitch].push_back(static_cast<std::uint32_t>(track.notes.size()));
    // The length stays 0 until a note-off or the end of track fills it in.
    track.notes.push_back({tick, 0, pitch, velocity, channel});
  }

  // Ends the earliest sounding note of that key; a note-off with none sounding ends nothing.
  void NoteOff(std::uint32_t tick, std::uint8_t channel, std::uint8_t pitch) {
    std::vector<std::uint32_t>& sounding = open[channel * 128u + pitch];
    if (sounding.empty())
      return;
    // First in, first out: with note-ons of one key at 0 and 96 and note-offs at 192 and 240, the
    // lengths are 192 and 144.
    SmfNote& note = track.notes[sounding.front()];
    note.length = tick - note.start;
    sounding.erase(sounding.begin());
  }

  void Meta(std::uint32_t tick, std::uint8_t type, std::span<const std::uint8_t> data) {
    const std::string text(reinterpret_cast<const char*>(data.data()), data.size());
    switch (type) {
      case kSmfMetaEndOfTrack:
        // Notes still sounding at the end of track last until it.
        for (std::vector<std::uint32_t>& sounding : open) {
          for (const std::uint32_t index : sounding)
            track.notes[index].length = tick - track.notes[index].start;
          sounding.clear();
        }
        track.endTick = tick;
        break;
      case kMetaTempo:
        // Needs three data bytes, most significant first: 07 A1 20 gives 500000.
        tempos.push_back(
            {tick, (std::uint32_t{data[0]} << 16) | (std::uint32_t{data[1]} << 8) | data[2]});
        break;
      case kMetaTrackName:
        // A flag rather than a test for an empty name, so that an empty first name event also
        // keeps later ones out.
        if (!hasName) {
          track.name = text;
          hasName = true;
        }
        break;
      case kMetaLyric:
        track.lyrics.push_back({tick, text});
        break;
      case kMetaMarker:
        track.markers.push_back({tick, text});
        break;
      default:
        break;
    }
  }

 private:
  // Both references point into the SmfContent being filled, so its track list must not be resized
  // while a builder is in use.
  SmfTrack& track;
  std::vector<SmfTempo>& tempos;
  bool hasName = false;
  std::array<std::vector<std::uint32_t>, kKeys> open;
};

}  // namespace

std::uint32_t SmfContent::EndTick() const noexcept {
  std::uint32_t last = 0;
  for (const SmfTrack& track : tracks)
    last = std::max(last, track.endTick);
  return last;
}

std::string SmfError::Text() const {
  return chunk + ", byte " + std::to_string(offset) + ": " + what;
}

SmfError ReadSmfLayout(std::span<const std::uint8_t> bytes, SmfLayout& layout) {
  layout = SmfLayout{};
  const std::string header = "header";
  if (bytes.size() < kChunkHeaderBytes ||
      std::string_view(reinterpret_cast<const char*>(bytes.data()), 4) != "MThd")
    return {header, 0, "not a Standard MIDI File (it does not begin with \"MThd\")"};
  const std::uint32_t headerLength = Big32(bytes.data() + 4);
  if (headerLength < kMinHeaderLength)
    return {header, 4, "header length " + std::to_string(headerLength) + " is below 6"};
  // The size check above guarantees at least 8 bytes, so the subtraction cannot wrap.
  if (headerLength > bytes.size() - kChunkHeaderBytes)
    return {header, 4,
            "header length " + std::to_string(headerLength) + " runs past the end of the file"};
  // The two length checks guarantee the six bytes read from here. The offsets in the errors below
  // count from the start of the file: format at 8, track count at 10, division at 12.
  const std::uint8_t* fields = bytes.data() + kChunkHeaderBytes;
  layout.format = Big16(fields);
  const std::uint16_t trackCount = Big16(fields + 2);
  const std::uint16_t division = Big16(fields + 4);
  if (layout.format > 2)
    return {header, 8, "format " + std::to_string(layout.format) + " is not 0, 1 or 2"};
  if (trackCount == 0)
    return {header, 10, "no tracks"};
  if (layout.format == 0 && trackCount != 1)
    return {header, 10, "format 0 with " + std::to_string(trackCount) + " tracks"};
  if ((division & 0x8000) != 0)
    return {header, 12, "time code division is not supported"};
  if (division == 0)
    return {header, 12, "zero ticks per quarter note"};
  layout.ticksPerQuarter = division;

  layout.tracks.reserve(trackCount);
  // Steps by the stated length, so a header longer than 6 bytes has its extra bytes skipped. With
  // length 6 the first chunk is at 14.
  std::size_t pos = kChunkHeaderBytes + headerLength;
  // The header counts as chunk 1, and track chunks take a number too: an unknown chunk after one
  // track is "chunk 3".
  for (int chunkNumber = 2; pos < bytes.size(); ++chunkNumber) {
    const bool isTrack =
        bytes.size() - pos >= 4 &&
        std::string_view(reinterpret_cast<const char*>(bytes.data() + pos), 4) == "MTrk";
    const std::string chunk = isTrack ? "track " + std::to_string(layout.tracks.size() + 1)
                                      : "chunk " + std::to_string(chunkNumber);
    if (bytes.size() - pos < kChunkHeaderBytes)
      return {chunk, pos, "chunk header cut short by the end of the file"};
    const std::uint32_t length = Big32(bytes.data() + pos + 4);
    const std::size_t begin = pos + kChunkHeaderBytes;
    // Compares with the bytes left instead of adding length to begin, so a huge length cannot
    // overflow the test.
    if (const std::size_t left = bytes.size() - begin; length > left)
      return {chunk, pos + 4,
              "chunk length " + std::to_string(length) + " runs past the end of the file (" +
                  std::to_string(left) + (left == 1 ? " byte left)" : " bytes left)")};
    if (isTrack) {
      if (layout.tracks.size() == trackCount)
        return {chunk, pos,
                "more track chunks than the " + std::to_string(trackCount) + " of the header"};
      layout.tracks.push_back({chunk, begin, begin + length});
    }
    pos = begin + length;
  }
  // Chunks of other kinds do not count towards the header's number, so a file can reach its end
  // with too few tracks.
  if (layout.tracks.size() < trackCount)
    return {"track " + std::to_string(layout.tracks.size() + 1), bytes.size(),
            "the file ends after " + std::to_string(layout.tracks.size()) + " of " +
                std::to_string(trackCount) + " tracks"};
  return {};
}

SmfError ReadSmf(std::span<const std::uint8_t> bytes, SmfContent& content) {
  content = SmfContent{};
  SmfLayout layout;
  if (SmfError error = ReadSmfLayout(bytes, layout); !error.ok())
    return error;
  content.format = layout.format;
  content.ticksPerQuarter = layout.ticksPerQuarter;
  // Sized once before the loop, which keeps the builders' references to its elements valid.
  content.tracks.resize(layout.tracks.size());
  for (std::size_t t = 0; t < layout.tracks.size(); ++t) {
    const SmfChunk& chunk = layout.tracks[t];
    // The open-note lists are large: keep the builder off the stack.
    auto builder =
        std::make_unique<TrackBuilder>(content.tracks[t], content.tempos, chunk.end - chunk.begin);
    // An error here leaves the tracks read so far in content and the tempos unsorted, so the
    // result must be checked before content is used.
    if (SmfError error = ScanSmfTrack(bytes, chunk, *builder); !error.ok())
      return error;
  }
  // Stable, so tempos at the same tick stay in track order, and within a track in file order.
  std::stable_sort(content.tempos.begin(), content.tempos.end(),
                   [](const SmfTempo& a, const SmfTempo& b) { return a.tick < b.tick; });
  return {};
}

SmfError ReadSmfFile(std::string_view path, SmfContent& content) {
  content = SmfContent{};
  std::ifstream in{std::string(path), std::ios::binary | std::ios::ate};
  std::vector<std::uint8_t> bytes;
  if (in) {
    // The file was opened at its end, so the position is its size.
    const std::streamoff size = in.tellg();
    if (size >= 0) {
      bytes.resize(static_cast<std::size_t>(size));
      in.seekg(0);
      in.read(reinterpret_cast<char*>(bytes.data()), size);
    }
  }
  // Catches a failed open and a short read alike. An empty file passes and is then rejected by
  // ReadSmfLayout.
  if (!in)
    return {"file", 0, "cannot read " + std::string(path)};
  return ReadSmf(bytes, content);
}

}  // namespace tonwrit
