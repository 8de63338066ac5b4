// One token of a text: a word, one of the 21 mark characters, or the end of the text.
//   Token t; t.SetWord("Hello");  // kind KIND_WORD, length 5
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tonwrit {

// Kind codes. A mark's kind is its own byte value; only these 21 bytes are marks.
inline constexpr std::int32_t KIND_WORD = 400;
inline constexpr std::int32_t KIND_END_OF_TEXT = 402;

// True for the 21 mark bytes: 7-13, ! " ' ( ) , - . : ; ? [ \ ].
[[nodiscard]] bool IsMarkByte(unsigned char byte) noexcept;
// True for the kinds that end a sentence: "!", "." and "?".
[[nodiscard]] constexpr bool IsSentenceEnd(std::int32_t kind) noexcept {
  return kind == '!' || kind == '.' || kind == '?';
}

class Token {
 public:
  Token() = default;

  [[nodiscard]] std::int32_t GetKind() const noexcept { return kind; }
  void SetKind(std::int32_t k) noexcept { kind = k; }
  [[nodiscard]] std::int32_t GetLength() const noexcept { return length; }

  // Copies the text into out; returns kOk.
  [[nodiscard]] int GetText(std::string& out) const;
  // The text's bytes in reverse order; returns kOk.
  [[nodiscard]] int GetReversedText(std::string& out) const;
  // The text without a copy, for readers that only look.
  [[nodiscard]] std::string_view Text() const noexcept { return text; }

  // Sets the text to s, the length to its bytes and the kind to KIND_WORD.
  void SetWord(std::string_view s);
  // Sets the text to s and the length to its bytes; the kind stays.
  void SetText(std::string_view s);

  // Appends one byte to the text (the tokenizer collects a word this way).
  void AppendByte(char byte);
  // Appends a run of bytes to the text at once.
  void AppendBytes(std::string_view bytes);
  // Empties the text and sets kind 0, keeping the storage for reuse.
  void Reset() noexcept;

 private:
  std::string text;
  std::int32_t kind = 0;
  std::int32_t length = 0;
};

}  // namespace tonwrit
