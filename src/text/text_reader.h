// Reads bytes from a file or a string and cuts them into tokens and sentences.
//   TextReader r; r.Open("poem.txt");
//   Sentence s; while (r.ReadSentence(&s, true) == kOk) { use(s); s.Clear(); }  r.Close();
// Results (common/result.h): kOk, kFailed (a missing argument), kNotOpen (no file open, or it
// cannot be opened), kEndOfText, kReadError (the file could not be read before its end).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/io/unique_fd.h"
#include "common/result.h"
#include "text/sentence.h"
#include "text/token.h"

namespace tonwrit {

class TextReader {
 public:
  TextReader() = default;
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // Opens an existing file for reading, without translation: kOk, or kNotOpen when it cannot be
  // opened.
  [[nodiscard]] int Open(const std::string& path);
  // Reads from a private copy of the text from now on: kOk; a null text: kFailed.
  [[nodiscard]] int SetSource(const char* text);
  [[nodiscard]] int SetSource(std::string_view text);
  [[nodiscard]] bool IsOpen() const noexcept;
  // Closes the file if one is open; always kOk.
  [[nodiscard]] int Close();

  // Delivers one byte into current(): kOk, kEndOfText at the end (again at every later call),
  // kReadError on a read error (again at every later call), kNotOpen when there is neither a
  // file nor a string source.
  [[nodiscard]] int ReadChar();
  // Fills the token with the next token: kOk, kEndOfText at the end (kind KIND_END_OF_TEXT),
  // kFailed for null, kReadError on a read error, kNotOpen without any source.
  [[nodiscard]] int ReadToken(Token* token);
  // Appends tokens up to and including a sentence end (when asked to stop there): kOk;
  // kEndOfText at the end; kNotOpen when not open; kFailed for a null sentence; kReadError on a
  // read error.
  [[nodiscard]] int ReadSentence(Sentence* sentence, bool stopAtSentenceEnd);
  // As ReadSentence stopping at sentence ends, but after at most maxTokens tokens (a part of a
  // long sentence; the caller sees from the last token's kind whether the sentence ended).
  // kFailed also for maxTokens 0.
  [[nodiscard]] int ReadSentencePart(Sentence* sentence, std::uint32_t maxTokens);
  // Appends every token of the source: kEndOfText at its end; kFailed for a null sentence;
  // kReadError on a read error; kNotOpen without any source.
  [[nodiscard]] int ReadAll(Sentence* sentence);

  [[nodiscard]] unsigned char GetCurrent() const noexcept { return current; }
  // Whether reading failed for want of memory since the last Open; Close clears it.
  [[nodiscard]] bool OutOfMemory() const noexcept { return outOfMemory; }
  // Bytes taken from the file since the last Open (for progress reports).
  [[nodiscard]] std::uint64_t BytesRead() const noexcept { return bytesRead; }

  // Size of one read from the file.
  static constexpr std::size_t kBufferSize = 64 * 1024;

 private:
  [[nodiscard]] int FillBuffer();
  // Appends tokens until the end of the source, or a sentence end when asked to stop there.
  [[nodiscard]] int AppendTokens(Sentence* sentence, bool stopAtSentenceEnd,
                                 std::uint32_t maxTokens = UINT32_MAX);
  // The unread bytes at hand, refilling the file buffer when it is used up: kOk, or the result
  // that ReadChar gives when there is no byte.
  [[nodiscard]] int Peek(std::span<const unsigned char>& bytes);
  // Marks n bytes of those Peek gave as read.
  void Take(std::size_t n) noexcept;

  UniqueFd file;
  std::string source;
  std::size_t sourcePos = 0;
  bool fromString = false;
  bool pushedBack = false;
  unsigned char current = 0;

  std::vector<unsigned char> buffer;
  std::size_t bufferPos = 0;
  std::size_t bufferEnd = 0;
  bool atEnd = false;
  bool readFailed = false;
  bool outOfMemory = false;
  std::uint64_t bytesRead = 0;
};

// What a reading of a text will meet, found by a quick look at its bytes without tokenizing.
struct TextOutline {
  // Its "!", "." and "?" bytes: each is a token that ends a sentence.
  std::uint64_t sentenceEnds = 0;
  // The bytes of its longest word.
  std::uint64_t longestWord = 0;
};
// kOk; kNotOpen, kReadError; kFailed for a null outline. Throws std::bad_alloc when its buffer
// cannot be had; the file is closed however it ends.
[[nodiscard]] int OutlineText(const std::string& path, TextOutline* outline);

// The tokens after a text's last sentence end are read but never played; these two tell it.
// A reading of whole sentences (ReadSentence stopping at sentence ends) gets them with
// kEndOfText, and a sentence read with kOk plays:
[[nodiscard]] constexpr bool SentencePlays(int readResult) noexcept {
  return readResult == kOk;
}
// A reading in parts (ReadSentencePart) cannot tell from a part whether a sentence end is still
// to come: it counts the text's sentence ends first (TextOutline::sentenceEnds), and the tokens
// read after sentenceEndsRead of them play while more are to come.
[[nodiscard]] constexpr bool PartPlays(std::uint64_t sentenceEndsRead,
                                       std::uint64_t sentenceEnds) noexcept {
  return sentenceEndsRead < sentenceEnds;
}

}  // namespace tonwrit
