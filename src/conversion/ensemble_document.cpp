/*
 * Ties together what the user typed, the settings a run takes and the ensemble file, and tells
 * change by comparing texts. Typed fields reach the playground through ApplyFields, so it has to
 * run before Save, which writes the playground's settings and not the typed ones. State() is
 * compared with savedState to find unsaved changes; Snapshot() adds the text file's stamp and size
 * and is compared with writtenFrom to find an outdated result.
 */
#include "conversion/ensemble_document.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "common/result.h"
#include "instruments/musical_terms.h"

namespace tonwrit {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The digits at the start of text, at most max of them; they are taken off text.
std::string_view TakeDigits(std::string_view& text, std::size_t max) {
  std::size_t count = 0;
  while (count < text.size() && count < max && IsDigit(text[count]))
    ++count;
  const std::string_view digits = text.substr(0, count);
  text.remove_prefix(count);
  return digits;
}

// An empty view gives 0. The callers pass at most three digits, so the sum cannot overflow.
std::int64_t Number(std::string_view digits) {
  std::int64_t value = 0;
  for (const char c : digits)
    value = value * 10 + (c - '0');
  return value;
}

}  // namespace

// "92.5" gives 9200 from the whole part plus 50 from the decimals, 9250 in all. "1234" fails,
// because the fourth digit is left where a point or comma has to stand.
std::optional<Tempo> ParseTempoField(std::string_view text) {
  const std::string_view whole = TakeDigits(text, 3);
  if (whole.empty())
    return std::nullopt;
  std::int64_t hundredths = Number(whole) * 100;
  if (!text.empty()) {
    if (text.front() != '.' && text.front() != ',')
      return std::nullopt;
    text.remove_prefix(1);
    const std::string_view decimals = TakeDigits(text, 2);
    if (decimals.empty())
      return std::nullopt;
    // A single decimal means tenths: "5" adds 50, while "05" adds 5.
    hundredths += Number(decimals) * (decimals.size() == 1 ? 10 : 1);
  }
  if (!text.empty())
    return std::nullopt;
  return Tempo::FromHundredths(hundredths);
}

EnsembleDocument::EnsembleDocument() {
  MarkUnchanged();
}

// Both texts are parsed before the first setter runs, so a faulty meter cannot leave a new tempo
// behind.
FieldFault EnsembleDocument::ApplyFields() {
  std::optional<Tempo> tempo;
  if (!fields.tempo.empty()) {
    tempo = ParseTempoField(fields.tempo);
    if (!tempo)
      return FieldFault::kTempo;
  }
  std::optional<Meter> meter;
  if (!fields.meter.empty()) {
    meter = ParseMeter(fields.meter);
    if (!meter)
      return FieldFault::kMeter;
  }
  playground.SetTempo(tempo);
  playground.SetMeter(meter);
  playground.SetKey(ParseKey(fields.key));
  playground.SetMarkers(fields.markers);
  playground.SetTidyNotes(fields.tidyNotes);
  return FieldFault::kNone;
}

std::string EnsembleDocument::State() const {
  // The fields as typed: the playground's settings have them only once a run or Save read them.
  Ensemble ensemble = EnsembleOf(playground);
  // FormatEnsemble leaves out unset values, so ApplyFields alone does not make the document look
  // changed.
  ensemble.tempo.reset();
  ensemble.meter.reset();
  ensemble.key.reset();
  ensemble.markers = false;
  ensemble.tidyNotes = false;
  return FormatEnsemble(ensemble) + '\n' + fields.tempo + '\n' + fields.meter + '\n' + fields.key +
         '\n' + (fields.markers ? "markers" : "") + '\n' + (fields.tidyNotes ? "tidy" : "");
}

bool EnsembleDocument::Changed() const {
  return playground.GetCount() > 0 && State() != savedState;
}

void EnsembleDocument::MarkUnchanged() {
  savedState = State();
}

void EnsembleDocument::Load(const Ensemble& ensemble, std::string filePath,
                            const InstrumentSinkFor& sinkFor) {
  LoadEnsemble(ensemble, playground, sinkFor);
  fields = {.tempo = ensemble.tempo ? ensemble.tempo->Text() : std::string(),
            .meter = ensemble.meter ? ensemble.meter->Text() : std::string(),
            .key = ensemble.key ? ensemble.key->Text() : std::string(),
            .markers = ensemble.markers,
            .tidyNotes = ensemble.tidyNotes};
  path = std::move(filePath);
  MarkUnchanged();
}

// The path and the mark move on only after a successful write; a failed one leaves the document as
// changed as it was.
int EnsembleDocument::Save(std::string filePath) {
  if (WriteEnsembleFile(filePath, EnsembleOf(playground)) != kOk)
    return kNotOpen;
  path = std::move(filePath);
  MarkUnchanged();
  return kOk;
}

std::string EnsembleDocument::Snapshot() const {
  // A text changed or replaced behind the program's back makes another snapshot.
  const std::filesystem::path text(playground.GetTextPath());
  std::error_code error;
  const auto stamp = std::filesystem::last_write_time(text, error);
  const long long since = error ? -1 : stamp.time_since_epoch().count();
  // This call sets or clears error anew, so stamp and size fail independently: a missing text
  // gives -1 and 0 instead of an exception.
  const std::uintmax_t size = std::filesystem::file_size(text, error);
  return playground.GetTextPath() + '\n' + std::to_string(since) + ' ' +
         std::to_string(error ? 0 : size) + '\n' + State();
}

void EnsembleDocument::NoteWritten() {
  writtenFrom = Snapshot();
  // A later run puts a new vector here; readers still holding the old one keep it alive.
  writtenStarts = std::make_shared<const std::vector<TokenStarts>>(playground.TakeTokenStarts());
}

// Before the first run writtenFrom is empty, which equals no string, so the answer is false.
bool EnsembleDocument::WrittenIsCurrent() const {
  return writtenFrom == Snapshot();
}

}  // namespace tonwrit
