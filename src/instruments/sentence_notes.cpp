#include "instruments/sentence_notes.h"

#include "midi/track_count.h"
#include "text/text_reader.h"

namespace tonwrit {

int ReadFirstSentence(const std::string& path, std::uint32_t maxTokens, Sentence* sentence) {
  if (sentence == nullptr || maxTokens == 0)
    return kFailed;
  sentence->Clear();
  TextReader reader;
  if (const int opened = reader.Open(path); opened != kOk)
    return opened;
  const int read = reader.ReadSentencePart(sentence, maxTokens);
  static_cast<void>(reader.Close());
  if (read == kEndOfText)
    sentence->Clear();
  return read;
}

std::int64_t NotesForSentence(const InstrumentSettings& settings, const Sentence& sentence) {
  if (sentence.GetTokenCount() == 0)
    return 0;
  const auto instrument = NewInstrument(0);
  ApplySettings(*instrument, settings, nullptr);
  TrackCount count;
  TrackCount::Appender notes(count);
  instrument->StartSentence();
  // A failed add stops the count where a run would stop too.
  static_cast<void>(instrument->TranslatePart(notes, sentence, 1, sentence.GetTokenCount(), true));
  return count.GetNoteOnCount();
}

}  // namespace tonwrit
