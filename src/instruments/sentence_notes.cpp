#include "instruments/sentence_notes.h"

#include <filesystem>
#include <fstream>
#include <string_view>

#include "common/allocation_seam.h"
#include "midi/track_count.h"
#include "text/text_reader.h"

namespace tonwrit {

int ReadFirstSentence(const std::string& path, std::uint32_t maxTokens, Sentence* sentence,
                      std::size_t maxBytes) {
  if (sentence == nullptr || maxTokens == 0)
    return kFailed;
  sentence->Clear();
  // A pipe would block, and what it gave here would be missing from the run.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error))
    return kNotOpen;
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open())
    return kNotOpen;
  // One byte more than the window tells whether the text goes on after it.
  AllocationSeam::Allocating();
  std::string window(maxBytes + 1, '\0');
  file.read(window.data(), static_cast<std::streamsize>(window.size()));
  if (file.bad())
    return kReadError;
  window.resize(static_cast<std::size_t>(file.gcount()));
  const bool cut = window.size() > maxBytes;
  if (cut)
    window.resize(maxBytes);

  TextReader reader;
  static_cast<void>(reader.SetSource(std::string_view(window)));
  for (std::uint32_t taken = 0; taken < maxTokens; ++taken) {
    Token& token = sentence->AppendEmpty();
    if (const int read = reader.ReadToken(&token); read != kOk) {
      sentence->RemoveLast();
      if (read == kEndOfText && !cut) {
        sentence->Clear();
        return kEndOfText;
      }
      return read == kEndOfText ? kOk : read;
    }
    if (IsSentenceEnd(token.GetKind()))
      return kOk;
  }
  return kOk;
}

std::int64_t NotesForSentence(const InstrumentSettings& settings, const Sentence& sentence,
                              FilterStart start) {
  if (sentence.GetTokenCount() == 0)
    return 0;
  const auto instrument = NewInstrument(0);
  ApplySettings(*instrument, settings, nullptr);
  instrument->SetFilterSounding(start == FilterStart::kOn);
  TrackCount count;
  TrackCount::Appender notes(count);
  instrument->StartSentence();
  // A failed add stops the count where a run would stop too.
  static_cast<void>(instrument->TranslatePart(notes, sentence, 1, sentence.GetTokenCount(), true));
  return count.GetNoteOnCount();
}

}  // namespace tonwrit
