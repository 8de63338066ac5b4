// The tokens of one sentence (or of a whole filter text), addressed by 1-based position.
//   Sentence s; s.Append(std::make_unique<Token>(...)); s.GetAt(1);
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "common/result.h"
#include "text/token.h"

namespace tonwrit {

class Sentence {
 public:
  Sentence() = default;

  // Takes ownership of the token and appends it: kOk. A null token: kFailed, nothing taken.
  [[nodiscard]] int Append(std::unique_ptr<Token> token);
  // Appends a copy (moved) of the token: kOk; kFailed without memory.
  [[nodiscard]] int Append(Token&& token);

  // The token at a 1-based position in constant time; null for 0 or beyond tokenCount.
  [[nodiscard]] const Token* GetAt(std::uint32_t position) const noexcept {
    return position == 0 || position > tokenCount ? nullptr : &tokens[position - 1];
  }
  // The tokens in order, for walks over all of them (cheaper than GetAt one by one).
  struct TokenRange {
    std::deque<Token>::const_iterator first;
    std::deque<Token>::const_iterator last;
    [[nodiscard]] auto begin() const noexcept { return first; }
    [[nodiscard]] auto end() const noexcept { return last; }
  };
  [[nodiscard]] TokenRange Tokens() const noexcept {
    return {tokens.cbegin(), tokens.cbegin() + static_cast<std::ptrdiff_t>(tokenCount)};
  }
  [[nodiscard]] std::uint32_t GetTokenCount() const noexcept { return tokenCount; }

  // Forgets every token; tokenCount becomes 0. Storage is kept for the next sentence.
  void Clear() noexcept;

  // For the reader: a fresh empty token appended at the end (reusing storage), and its removal.
  Token& AppendEmpty();
  void RemoveLast() noexcept;

 private:
  // tokens[0 .. tokenCount-1] are the sentence; entries beyond are kept for reuse.
  std::deque<Token> tokens;  // grows without moving the tokens it holds
  std::uint32_t tokenCount = 0;
};

}  // namespace tonwrit
