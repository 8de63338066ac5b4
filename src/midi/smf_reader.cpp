#include "midi/smf_reader.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>

namespace tonwrit {

namespace {

constexpr std::size_t kChunkHeaderBytes = 8;
constexpr std::uint32_t kMinHeaderLength = 6;
constexpr int kMaxVlqBytes = 4;
constexpr std::uint8_t kMetaEvent = 0xFF;
constexpr std::uint8_t kSysexEvent = 0xF0;
constexpr std::uint8_t kSysexContinuation = 0xF7;
constexpr std::uint8_t kMetaTrackName = 0x03;
constexpr std::uint8_t kMetaLyric = 0x05;
constexpr std::uint8_t kMetaMarker = 0x06;
constexpr std::uint8_t kMetaEndOfTrack = 0x2F;
constexpr std::uint8_t kMetaTempo = 0x51;
constexpr std::size_t kTempoBytes = 3;
constexpr std::size_t kKeys = 16 * 128;  // channel and pitch

std::uint32_t Big32(const std::uint8_t* p) noexcept {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

std::uint16_t Big16(const std::uint8_t* p) noexcept {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::string Hex(std::uint8_t byte) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "0x%02X", byte);
  return text.data();
}

// Reads one track chunk's events; the error names the first fault.
class TrackReader {
 public:
  TrackReader(std::span<const std::uint8_t> file, std::string chunk, SmfTrack& track,
              std::vector<SmfTempo>& tempos)
      : file(file), chunk(std::move(chunk)), track(track), tempos(tempos) {}

  SmfError Read(std::size_t begin, std::size_t end) {
    pos = begin;
    this->end = end;
    track.notes.reserve((end - begin) / 8);
    while (pos < end) {
      if (ended)
        return Fail(pos, "bytes after the end of track");
      if (!ReadDelta() || !ReadEvent())
        return error;
    }
    if (!ended)
      return Fail(end, "missing end of track");
    return {};
  }

 private:
  bool ReadDelta() {
    const std::size_t start = pos;
    std::uint32_t delta = 0;
    for (int n = 0;; ++n) {
      if (n == kMaxVlqBytes)
        return Failed(start, "delta time longer than 4 bytes");
      if (pos >= end)
        return Failed(start, "delta time cut short by the end of the chunk");
      const std::uint8_t byte = file[pos++];
      delta = (delta << 7) | (byte & 0x7Fu);
      if ((byte & 0x80) == 0)
        break;
    }
    tick += delta;
    if (tick > std::numeric_limits<std::uint32_t>::max())
      return Failed(start, "time beyond 32 bits");
    return true;
  }

  // A length as a variable-length quantity, and that many bytes left in the chunk.
  bool ReadLength(std::size_t& length) {
    const std::size_t start = pos;
    std::uint32_t value = 0;
    for (int n = 0;; ++n) {
      if (n == kMaxVlqBytes)
        return Failed(start, "event length longer than 4 bytes");
      if (pos >= end)
        return Failed(start, "event length cut short by the end of the chunk");
      const std::uint8_t byte = file[pos++];
      value = (value << 7) | (byte & 0x7Fu);
      if ((byte & 0x80) == 0)
        break;
    }
    if (value > end - pos)
      return Failed(start,
                    "event length " + std::to_string(value) + " runs past the end of the chunk");
    length = value;
    return true;
  }

  bool ReadEvent() {
    const std::size_t start = pos;
    if (pos >= end)
      return Failed(start, "event missing after its delta time");
    std::uint8_t status = file[pos];
    if (status < 0x80) {
      if (runningStatus == 0)
        return Failed(start, "data byte " + Hex(status) + " without a status byte");
      status = runningStatus;
    } else {
      ++pos;
      if (status < 0xF0) {
        runningStatus = status;
      } else {
        // System events cancel running status.
        runningStatus = 0;
        if (status == kMetaEvent)
          return ReadMeta(start);
        if (status == kSysexEvent || status == kSysexContinuation) {
          std::size_t length = 0;
          if (!ReadLength(length))
            return false;
          pos += length;
          return true;
        }
        return Failed(start, "status byte " + Hex(status) + " is not allowed in a file");
      }
    }
    const int high = status & 0xF0;
    const std::size_t dataBytes = high == 0xC0 || high == 0xD0 ? 1 : 2;
    if (end - pos < dataBytes)
      return Failed(start, "event cut short by the end of the chunk");
    const std::uint8_t data1 = file[pos];
    const std::uint8_t data2 = dataBytes == 2 ? file[pos + 1] : 0;
    if (data1 > 0x7F || data2 > 0x7F)
      return Failed(start, "data byte above 127 in a channel event");
    pos += dataBytes;
    const auto channel = static_cast<std::uint8_t>(status & 0x0F);
    if (high == 0x90 && data2 > 0)
      NoteOn(channel, data1, data2);
    else if (high == 0x80 || high == 0x90)
      NoteOff(channel, data1);
    return true;
  }

  bool ReadMeta(std::size_t start) {
    if (pos >= end)
      return Failed(start, "meta event cut short by the end of the chunk");
    const std::uint8_t type = file[pos++];
    std::size_t length = 0;
    if (!ReadLength(length))
      return false;
    const auto* data = reinterpret_cast<const char*>(file.data() + pos);
    const auto when = static_cast<std::uint32_t>(tick);
    switch (type) {
      case kMetaEndOfTrack:
        if (length != 0)
          return Failed(start, "end of track with data");
        ended = true;
        EndOpenNotes();
        track.endTick = when;
        break;
      case kMetaTempo:
        if (length != kTempoBytes)
          return Failed(start, "tempo event of " + std::to_string(length) + " bytes, not 3");
        tempos.push_back({when, (std::uint32_t{file[pos]} << 16) |
                                    (std::uint32_t{file[pos + 1]} << 8) | file[pos + 2]});
        break;
      case kMetaTrackName:
        if (!hasName) {
          track.name.assign(data, length);
          hasName = true;
        }
        break;
      case kMetaLyric:
        track.lyrics.push_back({when, std::string(data, length)});
        break;
      case kMetaMarker:
        track.markers.push_back({when, std::string(data, length)});
        break;
      default:
        break;
    }
    pos += length;
    return true;
  }

  void NoteOn(std::uint8_t channel, std::uint8_t pitch, std::uint8_t velocity) {
    open[channel * 128u + pitch].push_back(static_cast<std::uint32_t>(track.notes.size()));
    track.notes.push_back({static_cast<std::uint32_t>(tick), 0, pitch, velocity, channel});
  }

  // Ends the earliest sounding note of that key; a note-off with none sounding ends nothing.
  void NoteOff(std::uint8_t channel, std::uint8_t pitch) {
    std::vector<std::uint32_t>& sounding = open[channel * 128u + pitch];
    if (sounding.empty())
      return;
    SmfNote& note = track.notes[sounding.front()];
    note.length = static_cast<std::uint32_t>(tick) - note.start;
    sounding.erase(sounding.begin());
  }

  // Notes still sounding at the end of track last until it.
  void EndOpenNotes() {
    for (std::vector<std::uint32_t>& sounding : open) {
      for (const std::uint32_t index : sounding) {
        SmfNote& note = track.notes[index];
        note.length = static_cast<std::uint32_t>(tick) - note.start;
      }
      sounding.clear();
    }
  }

  SmfError Fail(std::size_t offset, std::string what) { return {chunk, offset, std::move(what)}; }
  bool Failed(std::size_t offset, std::string what) {
    error = Fail(offset, std::move(what));
    return false;
  }

  std::span<const std::uint8_t> file;
  std::string chunk;
  SmfTrack& track;
  std::vector<SmfTempo>& tempos;
  std::size_t pos = 0;
  std::size_t end = 0;
  std::uint64_t tick = 0;
  std::uint8_t runningStatus = 0;
  bool ended = false;
  bool hasName = false;
  std::array<std::vector<std::uint32_t>, kKeys> open;
  SmfError error;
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

SmfError ReadSmf(std::span<const std::uint8_t> bytes, SmfContent& content) {
  content = SmfContent{};
  const std::string header = "header";
  if (bytes.size() < kChunkHeaderBytes ||
      std::string_view(reinterpret_cast<const char*>(bytes.data()), 4) != "MThd")
    return {header, 0, "not a Standard MIDI File (it does not begin with \"MThd\")"};
  const std::uint32_t headerLength = Big32(bytes.data() + 4);
  if (headerLength < kMinHeaderLength)
    return {header, 4, "header length " + std::to_string(headerLength) + " is below 6"};
  if (headerLength > bytes.size() - kChunkHeaderBytes)
    return {header, 4,
            "header length " + std::to_string(headerLength) + " runs past the end of the file"};
  const std::uint8_t* fields = bytes.data() + kChunkHeaderBytes;
  content.format = Big16(fields);
  const std::uint16_t trackCount = Big16(fields + 2);
  const std::uint16_t division = Big16(fields + 4);
  if (content.format > 2)
    return {header, 8, "format " + std::to_string(content.format) + " is not 0, 1 or 2"};
  if (trackCount == 0)
    return {header, 10, "no tracks"};
  if (content.format == 0 && trackCount != 1)
    return {header, 10, "format 0 with " + std::to_string(trackCount) + " tracks"};
  if ((division & 0x8000) != 0)
    return {header, 12, "time code division is not supported"};
  if (division == 0)
    return {header, 12, "zero ticks per quarter note"};
  content.ticksPerQuarter = division;

  content.tracks.reserve(trackCount);
  std::size_t pos = kChunkHeaderBytes + headerLength;
  for (int chunkNumber = 2; pos < bytes.size(); ++chunkNumber) {
    const bool isTrack =
        bytes.size() - pos >= 4 &&
        std::string_view(reinterpret_cast<const char*>(bytes.data() + pos), 4) == "MTrk";
    const std::string chunk = isTrack ? "track " + std::to_string(content.tracks.size() + 1)
                                      : "chunk " + std::to_string(chunkNumber);
    if (bytes.size() - pos < kChunkHeaderBytes)
      return {chunk, pos, "chunk header cut short by the end of the file"};
    const std::uint32_t length = Big32(bytes.data() + pos + 4);
    const std::size_t begin = pos + kChunkHeaderBytes;
    if (const std::size_t left = bytes.size() - begin; length > left)
      return {chunk, pos + 4,
              "chunk length " + std::to_string(length) + " runs past the end of the file (" +
                  std::to_string(left) + (left == 1 ? " byte left)" : " bytes left)")};
    if (isTrack) {
      if (content.tracks.size() == trackCount)
        return {chunk, pos,
                "more track chunks than the " + std::to_string(trackCount) + " of the header"};
      SmfTrack& track = content.tracks.emplace_back();
      // The open-note lists are large: keep the reader off the stack.
      auto reader = std::make_unique<TrackReader>(bytes, chunk, track, content.tempos);
      if (SmfError error = reader->Read(begin, begin + length); !error.ok())
        return error;
    }
    pos = begin + length;
  }
  if (content.tracks.size() < trackCount)
    return {"track " + std::to_string(content.tracks.size() + 1), bytes.size(),
            "the file ends after " + std::to_string(content.tracks.size()) + " of " +
                std::to_string(trackCount) + " tracks"};
  std::stable_sort(content.tempos.begin(), content.tempos.end(),
                   [](const SmfTempo& a, const SmfTempo& b) { return a.tick < b.tick; });
  return {};
}

SmfError ReadSmfFile(std::string_view path, SmfContent& content) {
  content = SmfContent{};
  std::ifstream in{std::string(path), std::ios::binary | std::ios::ate};
  std::vector<std::uint8_t> bytes;
  if (in) {
    const std::streamoff size = in.tellg();
    if (size >= 0) {
      bytes.resize(static_cast<std::size_t>(size));
      in.seekg(0);
      in.read(reinterpret_cast<char*>(bytes.data()), size);
    }
  }
  if (!in)
    return {"file", 0, "cannot read " + std::string(path)};
  return ReadSmf(bytes, content);
}

}  // namespace tonwrit
