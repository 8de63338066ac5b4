// The items of one section of a filter text: positions, words, characters and an amount.
// Each list holds at most kFilterListCapacity entries; an addition to a full list is refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tonwrit {

inline constexpr std::size_t kFilterListCapacity = 101;

class FilterSet {
 public:
  FilterSet() = default;

  // Empties all three lists and sets the amount to 0.
  void Clear();
  // Each returns kOk, or kFailed when the list is full (or, for AddWord, the word is null).
  [[nodiscard]] int AddPosition(std::int32_t n);
  [[nodiscard]] int AddChar(std::uint8_t b);
  [[nodiscard]] int AddWord(const char* s);
  [[nodiscard]] int AddWord(std::string_view s);
  // Keeps the low 16 bits of n as the amount, read as signed.
  void SetAmount(std::int64_t n) noexcept;
  [[nodiscard]] std::int16_t GetAmount() const noexcept { return amount; }

  [[nodiscard]] bool HasPosition(std::int64_t n) const noexcept;
  [[nodiscard]] bool HasChar(std::uint8_t b) const noexcept;
  // Byte-for-byte, case-sensitive; no string is copied.
  [[nodiscard]] bool HasWord(std::string_view s) const noexcept;
  [[nodiscard]] bool HasWord(const char* s) const noexcept;
  // No positions, words or characters (the amount is not looked at).
  [[nodiscard]] bool IsEmpty() const noexcept {
    return positions.empty() && words.empty() && chars.empty();
  }

  [[nodiscard]] std::size_t GetPositionCount() const noexcept { return positions.size(); }
  [[nodiscard]] std::size_t GetWordCount() const noexcept { return words.size(); }
  [[nodiscard]] std::size_t GetCharCount() const noexcept { return chars.size(); }
  [[nodiscard]] const std::vector<std::int32_t>& GetPositions() const noexcept { return positions; }
  [[nodiscard]] const std::vector<std::string>& GetWords() const noexcept { return words; }
  [[nodiscard]] const std::vector<std::uint8_t>& GetChars() const noexcept { return chars; }

 private:
  std::vector<std::int32_t> positions;
  std::vector<std::string> words;
  std::vector<std::uint8_t> chars;
  std::int16_t amount = 0;

  // Lookup aids kept in step with the lists, so that the evaluation, which runs for every
  // character of a whole book, never scans a list. Indices rather than views keep copies valid.
  static constexpr std::int32_t kSmallPositionLimit = 256;
  std::uint64_t charBits[4] = {0, 0, 0, 0};
  std::uint64_t smallPositionBits[4] = {0, 0, 0, 0};  // positions 0 to 255
  std::vector<std::int32_t> otherPositions;           // the rest, sorted
  std::uint64_t wordFirstBytes[4] = {0, 0, 0, 0};
  std::uint64_t wordLengths = 0;        // bit n: a word of n bytes; bit 63: 63 bytes or more
  std::vector<std::uint8_t> wordOrder;  // indices into words, sorted by length, then bytes
};

// True when every byte of s is a digit 0-9 (the empty text counts); false for null.
[[nodiscard]] bool IsNumber(const char* s) noexcept;
[[nodiscard]] bool IsNumber(std::string_view s) noexcept;

}  // namespace tonwrit
