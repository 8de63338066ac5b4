// What an instrument would play for a sentence, found without writing a track: for a preview
// while its settings are edited.
//   Sentence first;
//   if (ReadFirstSentence(path, kPreviewTokens, &first) == kOk)
//     std::int64_t notes = NotesForSentence(settings, first);
#pragma once

#include <cstdint>
#include <string>

#include "instruments/instrument_settings.h"
#include "text/sentence.h"

namespace tonwrit {

// Enough of a first sentence for a preview; a longer one is cut after this many tokens.
inline constexpr std::uint32_t kPreviewTokens = 4096;

// Reads the text's first sentence into sentence, at most maxTokens of it, so that a book costs
// no more than a line: kOk; kEndOfText when the text ends before any sentence end (those
// tokens never play, and sentence is left empty); kNotOpen, kReadError as TextReader gives them.
[[nodiscard]] int ReadFirstSentence(const std::string& path, std::uint32_t maxTokens,
                                    Sentence* sentence);

// The notes a new instrument with these settings plays for the sentence as a run's first:
// each note of a chord counts. Syntax errors in the filter are not reported.
[[nodiscard]] std::int64_t NotesForSentence(const InstrumentSettings& settings,
                                            const Sentence& sentence);

}  // namespace tonwrit
