// What an instrument would play for a sentence, found without writing a track: for a preview
// while its settings are edited.
//   Sentence first;
//   if (ReadFirstSentence(path, kPreviewTokens, &first) == kOk)
//     std::int64_t notes = NotesForSentence(settings, first);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "instruments/instrument_settings.h"
#include "text/sentence.h"

namespace tonwrit {

// Enough of a first sentence for a preview; a longer one is cut after this many tokens, or
// where this many bytes of the text end.
inline constexpr std::uint32_t kPreviewTokens = 4096;
inline constexpr std::size_t kPreviewBytes = 64 * 1024;

// Reads the text's first sentence into sentence, at most maxTokens of it from the first
// maxBytes, so that a book (even one without a blank) costs no more than a page: kOk (also for
// a cut sentence, which plays if an end follows); kEndOfText when the whole text ends before any
// sentence end (those tokens never play, and sentence is left empty); kNotOpen when the file
// cannot be opened or is no regular file (a pipe is left for the run), kReadError when it
// cannot be read. Memory that runs out throws std::bad_alloc, with the file closed.
[[nodiscard]] int ReadFirstSentence(const std::string& path, std::uint32_t maxTokens,
                                    Sentence* sentence, std::size_t maxBytes = kPreviewBytes);

// The filter's ON/OFF state a run starts an instrument with: on for one newly made or loaded,
// else as the last run left it (tnw_I_Filter::IsFilterSounding), which the next run keeps.
enum class FilterStart { kOn, kOff };

// The notes an instrument with these settings plays for the sentence as a run's first, its
// filter starting as start says: each note of a chord counts. Syntax errors in the filter are
// not reported.
[[nodiscard]] std::int64_t NotesForSentence(const InstrumentSettings& settings,
                                            const Sentence& sentence,
                                            FilterStart start = FilterStart::kOn);

}  // namespace tonwrit
