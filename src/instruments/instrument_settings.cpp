/*
 * Moves settings between an InstrumentSettings and an instrument, both ways. NewInstrument makes
 * one with its defaults, ApplySettings puts given values over the current ones, and SettingsOf
 * reads them back in a form ApplySettings accepts. The speech rhythm also needs the shared
 * lexicon, and SpeechLexiconError tells beforehand why it cannot be had.
 */
#include "instruments/instrument_settings.h"

namespace tonwrit {

namespace {

// Absent and out of range both give none, so a program of 128 clears the program instead of
// keeping the old one. The setters therefore cannot refuse the result, and their answers are
// dropped.
std::optional<std::uint8_t> DataByte(const std::optional<std::int32_t>& value) {
  if (!value || *value < 0 || *value > 127)
    return std::nullopt;
  return static_cast<std::uint8_t>(*value);
}

}  // namespace

std::unique_ptr<tnw_I_Filter> NewInstrument(std::int32_t place) {
  auto instrument = std::make_unique<tnw_I_Filter>(place);
  // SetChannel keeps 1 to 15 and turns the rest into 0, so place 16 shares channel 0 with place 0.
  instrument->SetChannel(static_cast<std::int16_t>(place));
  instrument->SetInstrumentName(instrument->GetInstrumentName().c_str());
  instrument->SetTrackName(instrument->GetTrackName().c_str());
  return instrument;
}

void ApplySettings(tnw_I_Filter& instrument, const InstrumentSettings& settings,
                   MessageSink* sink) {
  // The order of the instrument dialog's OK; a missing key passes the current value back.
  instrument.SetInstrumentName(
      settings.instrumentName.value_or(instrument.GetInstrumentName()).c_str());
  instrument.SetTrackName(settings.trackName.value_or(instrument.GetTrackName()).c_str());
  instrument.SetNoteLength(settings.noteLength.value_or(instrument.GetNoteLength()));
  // The mask touches only the value passed back: a current 200 returns as 72. A given value is
  // merely cut to a byte.
  instrument.SetVelocity(
      static_cast<std::uint8_t>(settings.velocity.value_or(instrument.GetVelocity() & 0x7F)));
  if (settings.filter && !settings.filter->empty())
    instrument.SetFilterText(settings.filter->c_str(), kReportSyntaxErrors, sink);
  instrument.SetWordPlay(settings.wordPlay.value_or(instrument.GetWordPlay()));
  instrument.SetChannel(
      static_cast<std::int16_t>(settings.channel.value_or(instrument.GetChannel())));
  instrument.SetNotePlayLength(settings.notePlayLength.value_or(instrument.GetNotePlayLength()));
  static_cast<void>(instrument.SetProgram(DataByte(settings.program)));
  static_cast<void>(instrument.SetPan(DataByte(settings.pan)));
  instrument.SetLyrics(settings.lyrics.value_or(instrument.GetLyrics()));
  // This call and the drum kit and harmony calls each refill the chords, so the last one leaves
  // them matching all three. The tonic is no part of the settings and stays as it was.
  instrument.SetScale(settings.scale);
  instrument.SetDrumKit(settings.drumKit.value_or(instrument.GetDrumKit()));
  instrument.SetDynamics(settings.dynamics.value_or(instrument.GetDynamics()));
  instrument.SetHarmony(settings.harmony);
  if (settings.rhythm) {
    const Rhythm rhythm = *settings.rhythm;
    // A lexicon that failed to load arrives here as null. The rhythm is still set to speech, and
    // translating then fails.
    instrument.SetRhythm(rhythm, rhythm == Rhythm::kSpeech ? SharedLexicon().lexicon : nullptr);
  }
}

std::string SpeechLexiconError() {
  // Tests the same SharedLexicon result that ApplySettings hands to the instrument.
  const LexiconLoad& load = SharedLexicon();
  if (load.lexicon)
    return {};
  return "\"speech\" needs the pronouncing lexicon (install festlex-cmu, or name the file in " +
         std::string(kLexiconVariable) + "): " + load.error;
}

// Switches that are off and an even rhythm are left out, and ApplySettings keeps the current value
// for those. On an instrument already in use, lyrics or speech would thus stay on.
InstrumentSettings SettingsOf(const tnw_I_Filter& instrument) {
  InstrumentSettings settings;
  settings.instrumentName = instrument.GetInstrumentName();
  settings.trackName = instrument.GetTrackName();
  settings.channel = instrument.GetChannel();
  settings.velocity = instrument.GetVelocity() & 0x7F;
  settings.noteLength = instrument.GetNoteLength();
  settings.wordPlay = instrument.GetWordPlay();
  settings.notePlayLength = instrument.GetNotePlayLength();
  settings.filter = instrument.GetFilterText();
  if (const auto program = instrument.GetProgram())
    settings.program = *program;
  if (const auto pan = instrument.GetPan())
    settings.pan = *pan;
  // Off is the default of every new instrument, so only on is given.
  if (instrument.GetLyrics())
    settings.lyrics = true;
  settings.scale = instrument.GetScale();
  if (instrument.GetDrumKit())
    settings.drumKit = true;
  if (instrument.GetDynamics())
    settings.dynamics = true;
  settings.harmony = instrument.GetHarmony();
  if (instrument.GetRhythm() != Rhythm::kEven)
    settings.rhythm = instrument.GetRhythm();
  return settings;
}

}  // namespace tonwrit
