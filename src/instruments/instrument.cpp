/*
 * Stores the settings of one instrument and keeps the tables derived from them up to date. Scale,
 * tonic and drum kit shape both the note table and the chords, while harmony shapes the chords
 * alone, so each of those setters refills what depends on it before it returns. Program and pan
 * stay plain numbers until SetupEventBytes turns them into track bytes.
 */
#include "instruments/instrument.h"

#include "midi/setup_events.h"

namespace tonwrit {

tnwInstrument::tnwInstrument() = default;

tnwInstrument::~tnwInstrument() = default;

std::int16_t tnwInstrument::SetChannel(std::int16_t value) {
  channel = (value >= 1 && value <= 15) ? value : 0;
  return value;
}

std::int16_t tnwInstrument::GetChannel() const {
  return (channel >= 0 && channel <= 15) ? static_cast<std::int16_t>(channel) : 0;
}

// Kept as a signed byte without a range check. The casts undo each other: 200 is stored as -56 and
// GetVelocity gives 200 again.
std::uint8_t tnwInstrument::SetVelocity(std::uint8_t value) {
  velocity = static_cast<std::int8_t>(value);
  return value;
}

std::uint8_t tnwInstrument::GetVelocity() const {
  return static_cast<std::uint8_t>(velocity);
}

void tnwInstrument::SetTrackName(const char* text) {
  if (text != nullptr)
    trackName = text;
}

void tnwInstrument::SetInstrumentName(const char* text) {
  if (text != nullptr)
    instrumentName = text;
}

std::int32_t tnwInstrument::SetWordPlay(std::int32_t value) {
  wordPlay = value;
  return value;
}

std::int32_t tnwInstrument::SetNotePlayLength(std::int32_t value) {
  notePlayLength = value;
  return value;
}

std::int32_t tnwInstrument::GetWordPlay() const {
  return wordPlay;
}

void tnwInstrument::SetFilterText(const char* text, std::int16_t mode, MessageSink* sink) {
  // A text that cannot be compiled leaves the filter uncompiled, which plays every character;
  // its syntax errors went to sink.
  if (text != nullptr)
    static_cast<void>(filter.Compile(text, mode, sink));
}

std::string tnwInstrument::GetFilterText() const {
  return filter.GetText();
}

void tnwInstrument::SetNoteLength(std::int32_t value) {
  noteLength = value;
}

std::int32_t tnwInstrument::GetNoteLength() const {
  return noteLength;
}

std::string tnwInstrument::GetInstrumentName() const {
  return instrumentName;
}

std::string tnwInstrument::GetTrackName() const {
  return trackName;
}

EventTable* tnwInstrument::GetEventTable() {
  return eventTable.get();
}

std::int32_t tnwInstrument::GetNotePlayLength() const {
  return notePlayLength;
}

bool tnwInstrument::SetProgram(std::optional<std::uint8_t> value) noexcept {
  // None skips the range test and so clears a program set earlier.
  if (value && *value > 127)
    return false;
  program = value;
  return true;
}

bool tnwInstrument::SetPan(std::optional<std::uint8_t> value) noexcept {
  if (value && *value > 127)
    return false;
  pan = value;
  return true;
}

void tnwInstrument::SetScale(std::optional<Scale> value) noexcept {
  scale = value;
  noteTable.FillMoved(scale, tonic, drumKit);
  FillChords();
}

void tnwInstrument::SetTonic(std::int32_t pitchClass) noexcept {
  // The remainder of a negative number is negative in C++, so 12 is added before the second
  // remainder: -1 gives 11, and 14 gives 2.
  tonic = (pitchClass % 12 + 12) % 12;
  noteTable.FillMoved(scale, tonic, drumKit);
  FillChords();
}

void tnwInstrument::SetDrumKit(bool value) noexcept {
  drumKit = value;
  noteTable.FillMoved(scale, tonic, drumKit);
  FillChords();
}

void tnwInstrument::SetHarmony(std::optional<Harmony> value) noexcept {
  harmony = value;
  FillChords();
}

// Only the table loses the chords under a drum kit. The harmony member stays set, so
// SetDrumKit(false) brings them back.
void tnwInstrument::FillChords() noexcept {
  // A drum has no scale degree: the kit keeps its notes single.
  chords.Fill(drumKit ? std::nullopt : harmony, scale, tonic);
}

std::vector<std::uint8_t> tnwInstrument::SetupEventBytes() const {
  std::vector<std::uint8_t> bytes;
  // Read at the time of the call, so a channel changed after program or pan still counts.
  // GetChannel's 0 to 15 fits the cast.
  const auto channelByte = static_cast<std::uint8_t>(GetChannel());
  if (program)
    AppendBytes(bytes, ProgramChangeBytes(channelByte, *program));
  if (pan)
    AppendBytes(bytes, ControlChangeBytes(channelByte, kPanController, *pan));
  return bytes;
}

}  // namespace tonwrit
