/*
 * Parses a MIDI file held in memory in one forward pass and keeps a summary of each track instead
 * of its events. ReadSmfFile loads the bytes and hands them to ReadSmf, which has ReadFile check
 * the header and walk the chunks, and ReadTrack decode each track body. Both layers read through a
 * ByteCursor, and the first failed check ends the parse with a text that travels up as the
 * result's error. An empty text means success at every level.
 */
#include "cli/smf_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace tonwrit::cli {

namespace {

// Reads forwards through a span; every read checks the bytes that are left.
class ByteCursor {
 public:
  // The base is where the span starts in the file, so a cursor over a track body still reports
  // file offsets: base 22 and position 3 give byte 25.
  ByteCursor(std::span<const std::uint8_t> bytes, std::size_t base) : bytes(bytes), base(base) {}

  [[nodiscard]] bool AtEnd() const noexcept { return pos == bytes.size(); }
  [[nodiscard]] std::size_t Offset() const noexcept { return base + pos; }
  [[nodiscard]] std::size_t Left() const noexcept { return bytes.size() - pos; }

  bool Byte(std::uint8_t& out) {
    if (AtEnd())
      return false;
    out = bytes[pos++];
    return true;
  }

  // The length is compared with what is left instead of being added to the position, so a huge
  // length from the file can't wrap around. A refused take leaves the position and the output as
  // they were.
  bool Take(std::size_t n, std::span<const std::uint8_t>& out) {
    if (n > Left())
      return false;
    out = bytes.subspan(pos, n);
    pos += n;
    return true;
  }

  // At most four bytes fit the result. The bytes 01 E0 give 1 * 256 + 224 = 480.
  bool BigEndian(std::size_t n, std::uint32_t& out) {
    std::span<const std::uint8_t> raw;
    if (!Take(n, raw))
      return false;
    out = 0;
    for (std::uint8_t b : raw)
      out = (out << 8) | b;
    return true;
  }

  // A variable-length quantity of at most four bytes.
  bool Vlq(std::uint32_t& out) {
    // Each byte adds seven low bits, and a clear top bit marks the last one: 83 60 gives 3 * 128 +
    // 96 = 480. A fourth byte that still has its top bit set makes the read fail.
    out = 0;
    for (int i = 0; i < 4; ++i) {
      std::uint8_t b = 0;
      if (!Byte(b))
        return false;
      out = (out << 7) | (b & 0x7F);
      if ((b & 0x80) == 0)
        return true;
    }
    return false;
  }

 private:
  std::span<const std::uint8_t> bytes;
  std::size_t base;
  std::size_t pos = 0;
};

std::string At(std::string_view what, std::size_t offset) {
  return std::string(what) + " at byte " + std::to_string(offset);
}

std::string AsText(std::span<const std::uint8_t> data) {
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

// Number of data bytes after a channel status.
int DataBytesOf(std::uint8_t status) {
  // Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other channel
  // messages two. The low four bits are the channel and play no part here.
  const std::uint8_t kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// Reads the body of one "MTrk" chunk; base is its offset in the file. An error text or empty.
std::string ReadTrack(std::span<const std::uint8_t> body, std::size_t base, SmfTrack& track) {
  ByteCursor in(body, base);
  // Delta times add up to the absolute tick. One delta can take 28 bits, so the sum of many needs
  // more than 32.
  std::uint64_t now = 0;
  std::uint8_t running = 0;
  bool ended = false;
  while (!in.AtEnd()) {
    // Tested at the top of the loop, so an end of track passes only when it is the last thing in
    // the chunk.
    if (ended)
      return At("bytes after the end of track", in.Offset());
    std::uint32_t delta = 0;
    const std::size_t deltaAt = in.Offset();
    if (!in.Vlq(delta))
      return At("bad delta time", deltaAt);
    now += delta;

    const std::size_t eventAt = in.Offset();
    std::uint8_t first = 0;
    if (!in.Byte(first))
      return At("missing event after a delta time", eventAt);
    std::uint8_t status = first;
    bool firstIsData = false;
    // A clear top bit means the status byte was left out and the last channel status holds again.
    // After 90 3C 40, the event 3E 40 is read as another 0x90, with 0x3E already taken as its
    // first data byte.
    if ((first & 0x80) == 0) {
      if (running == 0)
        return At("data byte without a running status", eventAt);
      status = running;
      firstIsData = true;
    }

    // The status is at least 0x80 here: it either has its own top bit set or comes from running,
    // which holds only channel statuses once it is not 0.
    if (status < 0xF0) {
      running = status;
      std::uint8_t data[2] = {first, 0};
      const int count = DataBytesOf(status);
      // Starts at 1 when the first data byte is already in hand; otherwise data[0] still holds the
      // status byte and is overwritten.
      for (int i = firstIsData ? 1 : 0; i < count; ++i) {
        if (!in.Byte(data[i]))
          return At("truncated channel event", eventAt);
      }
      for (int i = 0; i < count; ++i) {
        if ((data[i] & 0x80) != 0)
          return At("data byte above 127", eventAt);
      }
      if ((status & 0xF0) == 0x90)
        ++track.noteOns;
      if (track.channel < 0)
        track.channel = status & 0x0F;
    } else if (status == 0xFF) {
      // Meta and system exclusive events cancel running status, so the next event must bring its
      // own status byte.
      running = 0;
      std::uint8_t type = 0;
      std::uint32_t length = 0;
      std::span<const std::uint8_t> data;
      // The order matters: type, length and data follow each other in the file, and a failed read
      // stops the ones after it.
      if (!in.Byte(type) || !in.Vlq(length) || !in.Take(length, data))
        return At("truncated meta event", eventAt);
      if ((type & 0x80) != 0)
        return At("meta type above 127", eventAt);
      // The test is for a name event seen before, not for a non-empty text, so an empty first name
      // is kept and later ones are ignored.
      if (type == 0x03 && !track.trackName)
        track.trackName = AsText(data);
      if (type == 0x04 && !track.instrumentName)
        track.instrumentName = AsText(data);
      if (type == 0x2F) {
        if (length != 0)
          return At("end of track with data", eventAt);
        // The loop goes on, so this event is counted too and any bytes behind it are noticed.
        ended = true;
        track.endTick = now;
      }
    } else if (status == 0xF0 || status == 0xF7) {
      running = 0;
      std::uint32_t length = 0;
      std::span<const std::uint8_t> data;
      if (!in.Vlq(length) || !in.Take(length, data))
        return At("truncated system exclusive event", eventAt);
    } else {
      return At("status byte not allowed in a file", eventAt);
    }
    ++track.events;
  }
  // An empty chunk body ends here as well, since the loop never runs for it.
  if (!ended)
    return At("missing end of track", in.Offset());
  return {};
}

std::string ReadFile(std::span<const std::uint8_t> bytes, SmfFile& file) {
  ByteCursor in(bytes, 0);
  std::span<const std::uint8_t> id;
  std::uint32_t length = 0;
  std::uint32_t format = 0;
  std::uint32_t trackCount = 0;
  std::uint32_t division = 0;
  if (!in.Take(4, id) || AsText(id) != "MThd")
    return At("no \"MThd\" header", 0);
  // The offsets in these messages are the header's fields: length at 4, format at 8, track count
  // at 10, division at 12.
  if (!in.BigEndian(4, length) || length != 6)
    return At("header length is not 6", 4);
  if (!in.BigEndian(2, format) || !in.BigEndian(2, trackCount) || !in.BigEndian(2, division))
    return At("truncated header", in.Offset());
  if (format > 2)
    return At("unknown format " + std::to_string(format), 8);
  if (format == 0 && trackCount != 1)
    return At("format 0 with " + std::to_string(trackCount) + " tracks", 10);
  // The top bit marks a division in time-code frames, which doesn't give ticks per quarter note.
  if ((division & 0x8000) != 0)
    return At("time-code division is not supported", 12);
  if (division == 0)
    return At("division 0", 12);
  file.format = static_cast<std::uint16_t>(format);
  file.division = static_cast<std::uint16_t>(division);

  while (!in.AtEnd()) {
    const std::size_t chunkAt = in.Offset();
    std::span<const std::uint8_t> body;
    if (!in.Take(4, id) || !in.BigEndian(4, length))
      return At("truncated chunk header", chunkAt);
    if (!in.Take(length, body))
      return At("chunk longer than the file", chunkAt);
    // Chunks of other types are skipped, as the format asks of readers.
    if (AsText(id) != "MTrk")
      continue;
    // Refused before the body is parsed, so no more tracks are stored than the header announces.
    if (file.tracks.size() == trackCount)
      return At("more tracks than the header's " + std::to_string(trackCount), chunkAt);
    SmfTrack track;
    // The body starts after the chunk's four-byte type and four-byte length.
    std::string failure = ReadTrack(body, chunkAt + 8, track);
    if (!failure.empty())
      return "track " + std::to_string(file.tracks.size() + 1) + ": " + failure;
    file.tracks.push_back(std::move(track));
  }
  if (file.tracks.size() != trackCount)
    return "the header announces " + std::to_string(trackCount) + " tracks, the file has " +
           std::to_string(file.tracks.size());
  return {};
}

}  // namespace

std::uint64_t SmfFile::LengthTicks() const noexcept {
  std::uint64_t length = 0;
  for (const SmfTrack& track : tracks)
    length = std::max(length, track.endTick);
  return length;
}

double SmfFile::LengthSeconds() const noexcept {
  // A default-constructed file, such as the one returned with an error, has division 0.
  if (division == 0)
    return 0.0;
  // With division 480, 960 ticks are two quarter notes: 960 * 500000 / 1e6 / 480 = 1 second.
  return static_cast<double>(LengthTicks()) * kDefaultMicrosecondsPerQuarter / 1e6 / division;
}

SmfReadResult ReadSmf(std::span<const std::uint8_t> bytes) {
  SmfReadResult result;
  result.error = ReadFile(bytes, result.file);
  // Tracks read before the error are dropped, so a failed result holds no half-read file.
  if (!result.ok())
    result.file = SmfFile{};
  return result;
}

SmfReadResult ReadSmfFile(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file)
    return {{}, std::string("cannot open: ") + std::strerror(errno)};
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  // A count of 0 from fread means either the end or an error; only ferror tells them apart.
  if (std::ferror(file.get()))
    return {{}, std::string("cannot read: ") + std::strerror(errno)};
  return ReadSmf(bytes);
}

}  // namespace tonwrit::cli
