/*
 * Appends tokens by overwriting slots left from earlier sentences before growing the deque;
 * tokenCount alone marks where the sentence ends, so Clear and RemoveLast destroy no token.
 */
#include "text/sentence.h"

#include <new>
#include <utility>

namespace tonwrit {

int Sentence::Append(std::unique_ptr<Token> token) {
  if (!token)
    return kFailed;
  return Append(std::move(*token));
}

int Sentence::Append(Token&& token) {
  if (tokenCount < tokens.size()) {
    tokens[tokenCount] = std::move(token);
  } else {
    try {
      tokens.push_back(std::move(token));
    } catch (const std::bad_alloc&) {
      return kFailed;
    }
  }
  // Counted only once stored: a failed push_back leaves the sentence as it was.
  ++tokenCount;
  return kOk;
}

void Sentence::Clear() noexcept {
  tokenCount = 0;
}

Token& Sentence::AppendEmpty() {
  if (tokenCount < tokens.size())
    tokens[tokenCount].Reset();
  else
    tokens.emplace_back();
  return tokens[tokenCount++];
}

void Sentence::RemoveLast() noexcept {
  if (tokenCount > 0)
    --tokenCount;
}

}  // namespace tonwrit
