/*
 * Looks marks up in a table built at compile time, and keeps a token's text and byte length
 * together: each method here that changes the text sets the length again from its size.
 */
#include "text/token.h"

#include <array>
#include <cstddef>

namespace tonwrit {

namespace {

constexpr std::array<bool, 256> MakeMarkTable() {
  std::array<bool, 256> table{};
  for (unsigned char byte : {7, 8, 9, 10, 11, 12, 13})
    table[byte] = true;
  // With the seven control bytes these fourteen characters make the 21 marks. A view ends before
  // the literal's closing zero, so byte 0 stays no mark.
  for (unsigned char byte : std::string_view("!\"'(),-.:;?[\\]"))
    table[byte] = true;
  return table;
}

constexpr std::array<bool, 256> kMarkTable = MakeMarkTable();

}  // namespace

bool IsMarkByte(unsigned char byte) noexcept {
  return kMarkTable[byte];
}

int Token::GetText(std::string& out) const {
  out = text;
  return kOk;
}

int Token::GetReversedText(std::string& out) const {
  out.assign(text.rbegin(), text.rend());
  return kOk;
}

void Token::SetWord(std::string_view s) {
  SetText(s);
  kind = KIND_WORD;
}

void Token::SetText(std::string_view s) {
  text.assign(s);
  length = static_cast<std::int32_t>(text.size());
}

void Token::AppendByte(char byte) {
  text.push_back(byte);
  length = static_cast<std::int32_t>(text.size());
}

void Token::AppendBytes(std::string_view bytes) {
  text.append(bytes);
  length = static_cast<std::int32_t>(text.size());
}

void Token::Reset() noexcept {
  text.clear();
  kind = 0;
  length = 0;
}

}  // namespace tonwrit
