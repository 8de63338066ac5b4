#include "audio/midi_timing.h"

#include <algorithm>
#include <optional>
#include <string>

namespace tonwrit::audio {

namespace {

// Reads bytes front to back; every read fails once past the end.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes(bytes) {}

  [[nodiscard]] bool AtEnd() const noexcept { return pos >= bytes.size(); }
  [[nodiscard]] std::size_t Left() const noexcept { return bytes.size() - pos; }

  std::optional<std::uint32_t> Byte() {
    if (AtEnd())
      return std::nullopt;
    return bytes[pos++];
  }
  std::optional<std::uint32_t> BigEndian(int count) {
    if (Left() < static_cast<std::size_t>(count))
      return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
      value = (value << 8) | bytes[pos++];
    return value;
  }
  // A variable-length quantity of at most four bytes.
  std::optional<std::uint32_t> Vlq() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const auto byte = Byte();
      if (!byte)
        return std::nullopt;
      value = (value << 7) | (*byte & 0x7F);
      if ((*byte & 0x80) == 0)
        return value;
    }
    return std::nullopt;
  }
  bool Skip(std::size_t count) {
    if (Left() < count)
      return false;
    pos += count;
    return true;
  }
  std::span<const std::uint8_t> Take(std::size_t count) {
    const auto part = bytes.subspan(pos, count);
    pos += count;
    return part;
  }

 private:
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
};

AudioOutcome Bad(const std::string& why) {
  return AudioOutcome::Fail(AudioResult::kBadMidi, "Can't read the MIDI data: " + why);
}

struct Tempo {
  std::uint64_t tick;
  std::uint32_t micros;
};

// Walks one track's events; adds its tempo events and returns its last tick.
std::optional<std::uint64_t> ReadTrack(std::span<const std::uint8_t> track,
                                       std::vector<Tempo>& tempos) {
  Reader in(track);
  std::uint64_t tick = 0;
  std::uint32_t running = 0;
  while (!in.AtEnd()) {
    const auto delta = in.Vlq();
    auto status = in.Byte();
    if (!delta || !status)
      return std::nullopt;
    tick += *delta;
    if (*status == 0xFF) {
      const auto type = in.Byte();
      const auto length = in.Vlq();
      if (!type || !length || in.Left() < *length)
        return std::nullopt;
      const auto data = in.Take(*length);
      if (*type == 0x51 && data.size() == 3)
        tempos.push_back({tick, (std::uint32_t{data[0]} << 16) | (data[1] << 8) | data[2]});
      if (*type == 0x2F)
        return tick;
      continue;
    }
    if (*status == 0xF0 || *status == 0xF7) {
      const auto length = in.Vlq();
      if (!length || !in.Skip(*length))
        return std::nullopt;
      continue;
    }
    std::size_t dataBytes = 0;
    if (*status & 0x80) {
      running = *status;
      const std::uint32_t kind = running & 0xF0;
      dataBytes = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
    } else {
      // Running status: this byte is the first data byte.
      if (running == 0)
        return std::nullopt;
      const std::uint32_t kind = running & 0xF0;
      dataBytes = (kind == 0xC0 || kind == 0xD0) ? 0 : 1;
    }
    if (!in.Skip(dataBytes))
      return std::nullopt;
  }
  return tick;
}

}  // namespace

AudioOutcome MidiTiming::Read(std::span<const std::uint8_t> bytes, MidiTiming* timing) {
  Reader in(bytes);
  const auto id = in.BigEndian(4);
  const auto headerLength = in.BigEndian(4);
  if (!id || *id != 0x4D546864 || !headerLength || *headerLength < 6)
    return Bad("no MIDI file header");
  const auto format = in.BigEndian(2);
  const auto tracks = in.BigEndian(2);
  const auto division = in.BigEndian(2);
  if (!format || !tracks || !division || !in.Skip(*headerLength - 6))
    return Bad("a short header");
  if ((*division & 0x8000) != 0 || *division == 0)
    return Bad("time code divisions are not supported");

  MidiTiming result;
  result.ticksPerQuarter = static_cast<int>(*division);
  std::vector<Tempo> tempos;
  std::uint32_t tracksRead = 0;
  while (!in.AtEnd() && tracksRead < *tracks) {
    const auto chunk = in.BigEndian(4);
    const auto length = in.BigEndian(4);
    if (!chunk || !length || in.Left() < *length)
      return Bad("a chunk longer than the file");
    const auto body = in.Take(*length);
    if (*chunk != 0x4D54726B)  // not "MTrk": skipped, as readers must
      continue;
    const auto last = ReadTrack(body, tempos);
    if (!last)
      return Bad("a broken event in track " + std::to_string(tracksRead + 1));
    result.lastTick = std::max(result.lastTick, *last);
    ++tracksRead;
  }
  if (tracksRead < *tracks)
    return Bad("fewer tracks than the header names");

  // Tempo changes in tick order (stable: of two at one tick the later one wins).
  std::stable_sort(tempos.begin(), tempos.end(),
                   [](const Tempo& a, const Tempo& b) { return a.tick < b.tick; });
  for (const Tempo& tempo : tempos) {
    TempoChange& last = result.tempos.back();
    const double seconds = last.seconds + static_cast<double>(tempo.tick - last.tick) *
                                              last.microsPerQuarter / 1e6 / result.ticksPerQuarter;
    if (tempo.tick == last.tick)
      last.microsPerQuarter = tempo.micros;
    else
      result.tempos.push_back({tempo.tick, tempo.micros, seconds});
  }
  *timing = std::move(result);
  return AudioOutcome::Ok();
}

double MidiTiming::SecondsAt(std::uint64_t tick) const {
  // The last change at or before tick.
  auto after = std::upper_bound(tempos.begin(), tempos.end(), tick,
                                [](std::uint64_t t, const TempoChange& c) { return t < c.tick; });
  const TempoChange& change = *std::prev(after);
  return change.seconds +
         static_cast<double>(tick - change.tick) * change.microsPerQuarter / 1e6 / ticksPerQuarter;
}

}  // namespace tonwrit::audio
