// The desktop's document: the text choice and the instruments with their settings (a
// Playground), the music fields as the user typed them, the ensemble file they were last loaded
// from or saved to, whether they changed since, and what the last run wrote from them. The
// main dialog shows and edits it, the Notes window and the exports read it, and a conversion
// run takes it whole for its length (moved in, moved back), so that nothing else reaches what
// is being converted meanwhile.
//   auto doc = std::make_unique<EnsembleDocument>();
//   doc->GetPlayground().SetTextPath("poem.txt");
//   doc->SetFields({.tempo = "92.5", .meter = "3/4"});
//   if (doc->ApplyFields() == FieldFault::kNone) { run doc->GetPlayground(); doc->NoteWritten(); }
//   if (doc->Save("band.json") == kOk) { doc->Changed() == false }
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conversion/ensemble_file.h"
#include "conversion/playground.h"
#include "midi/token_starts.h"

namespace tonwrit {

// The fields of the ensemble beside its instruments, as typed, blanks around left off: texts
// that may hold no valid value until ApplyFields says so.
struct EnsembleFields {
  std::string tempo{};  // bpm with up to two decimals after a point or comma; empty: none
  std::string meter{};  // "3/4"; empty: none
  std::string key{};    // "D minor"; empty: none
  bool markers = false;
  bool tidyNotes = false;
  bool operator==(const EnsembleFields&) const = default;
};

// The field ApplyFields found without a valid value.
enum class FieldFault {
  kNone,   // every field was valid and is in the playground's settings now
  kTempo,  // the tempo is no number from kMinTempoBpm to kMaxTempoBpm with two decimals at most
  kMeter,  // the meter is none ParseMeter takes
};

// A tempo as typed: one to three digits, then up to two decimals after a point or comma.
[[nodiscard]] std::optional<Tempo> ParseTempoField(std::string_view text);

class EnsembleDocument {
 public:
  // An empty document: no text, no instruments, empty fields, no file; unchanged.
  EnsembleDocument();
  EnsembleDocument(const EnsembleDocument&) = delete;
  EnsembleDocument& operator=(const EnsembleDocument&) = delete;

  // The text choice, the instruments and the settings a run takes.
  [[nodiscard]] Playground& GetPlayground() noexcept { return playground; }
  [[nodiscard]] const Playground& GetPlayground() const noexcept { return playground; }

  void SetFields(EnsembleFields typed) { fields = std::move(typed); }
  [[nodiscard]] const EnsembleFields& GetFields() const noexcept { return fields; }
  // The fields into the playground's settings; on a fault nothing is changed.
  [[nodiscard]] FieldFault ApplyFields();

  // The ensemble file last loaded or saved; empty when neither happened.
  [[nodiscard]] const std::string& GetPath() const noexcept { return path; }
  // Whether the instruments or the fields differ from what the file at GetPath() holds (from
  // the document as it was made, or as MarkUnchanged found it, when there is none). Without
  // instruments there is nothing a file could keep: never changed then.
  [[nodiscard]] bool Changed() const;
  // The document as it stands counts as unchanged.
  void MarkUnchanged();

  // Replaces the instruments and the fields with the ensemble's, read from the file at
  // filePath (see LoadEnsemble for sinkFor); unchanged then.
  void Load(const Ensemble& ensemble, std::string filePath, const InstrumentSinkFor& sinkFor);
  // Writes the instruments and the settings last applied (ApplyFields) to filePath: kOk, the
  // document then unchanged and its file filePath; kNotOpen when it cannot be written.
  [[nodiscard]] int Save(std::string filePath);

  // After a run wrote the file: what it was made from, and where each of its tracks started
  // each token (taken from the playground).
  void NoteWritten();
  // Whether a run wrote the file since the document was made.
  [[nodiscard]] bool Written() const noexcept { return writtenFrom.has_value(); }
  // Whether the written file was made from the text and the ensemble as they stand now (the
  // text's time stamp and size included).
  [[nodiscard]] bool WrittenIsCurrent() const;
  // The written file's token starts, shared with every reader (the Notes window, a page);
  // null before a run wrote the file.
  [[nodiscard]] std::shared_ptr<const std::vector<TokenStarts>> WrittenStarts() const noexcept {
    return writtenStarts;
  }

 private:
  // The instruments and the fields as text, for the change mark.
  [[nodiscard]] std::string State() const;
  // State() with the text's path, time stamp and size.
  [[nodiscard]] std::string Snapshot() const;

  Playground playground;
  EnsembleFields fields;
  std::string path;
  std::string savedState;                  // State() when it last counted as unchanged
  std::optional<std::string> writtenFrom;  // Snapshot() of the written file
  std::shared_ptr<const std::vector<TokenStarts>> writtenStarts;
};

}  // namespace tonwrit
