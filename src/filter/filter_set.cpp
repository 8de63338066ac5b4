/*
 * Holds the items of one filter section and answers membership questions without scanning the
 * lists. Each addition appends to a list, then updates its lookup aids: bitmaps for characters and
 * positions 0 to 255, a sorted vector for other positions, and length bits, first-byte bits and a
 * sorted index for words. The Has methods answer from these aids, so code that changes a list must
 * change its aids too. Room is reserved before anything is appended, so a refused item leaves
 * every answer as it was.
 */
#include "filter/filter_set.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace tonwrit {

namespace {

// The top two bits of b pick the element and the low six the bit: 70 is bit 6 of bits[1].
void SetBit(std::uint64_t (&bits)[4], std::uint8_t b) noexcept {
  bits[b >> 6] |= std::uint64_t{1} << (b & 63);
}

bool TestBit(const std::uint64_t (&bits)[4], std::uint8_t b) noexcept {
  return (bits[b >> 6] >> (b & 63)) & 1;
}

// The cap keeps shifts by the result below 64. Lengths 63 and 500 share a bit, so that bit alone
// proves no match.
unsigned LengthBit(std::size_t length) noexcept {
  return length < 63 ? static_cast<unsigned>(length) : 63;
}

// Shorter words first, then bytewise: a cheap length test settles most comparisons.
bool WordLess(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size())
    return a.size() < b.size();
  // The size test keeps memcmp from getting the null data pointer an empty view may have.
  return a.size() != 0 && std::memcmp(a.data(), b.data(), a.size()) < 0;
}

}  // namespace

void FilterSet::Clear() {
  positions.clear();
  words.clear();
  chars.clear();
  amount = 0;
  std::fill(std::begin(charBits), std::end(charBits), 0);
  std::fill(std::begin(smallPositionBits), std::end(smallPositionBits), 0);
  otherPositions.clear();
  std::fill(std::begin(wordFirstBytes), std::end(wordFirstBytes), 0);
  wordLengths = 0;
  wordOrder.clear();
}

int FilterSet::AddPosition(std::int32_t n) {
  if (positions.size() >= kFilterListCapacity)
    return kFailed;
  // Full capacity up front: once this succeeds, no later insertion can fail halfway.
  try {
    positions.reserve(kFilterListCapacity);
    otherPositions.reserve(kFilterListCapacity);
  } catch (const std::bad_alloc&) {
    return kFailed;
  }
  // Duplicates are kept, and each takes up one of the places.
  positions.push_back(n);
  if (n >= 0 && n < kSmallPositionLimit)
    SetBit(smallPositionBits, static_cast<std::uint8_t>(n));
  else
    otherPositions.insert(std::upper_bound(otherPositions.begin(), otherPositions.end(), n), n);
  return kOk;
}

int FilterSet::AddChar(std::uint8_t b) {
  if (chars.size() >= kFilterListCapacity)
    return kFailed;
  try {
    chars.reserve(kFilterListCapacity);
  } catch (const std::bad_alloc&) {
    return kFailed;
  }
  chars.push_back(b);
  SetBit(charBits, b);
  return kOk;
}

int FilterSet::AddWord(const char* s) {
  if (s == nullptr)
    return kFailed;
  return AddWord(std::string_view(s));
}

int FilterSet::AddWord(std::string_view s) {
  if (words.size() >= kFilterListCapacity)
    return kFailed;
  try {
    words.reserve(kFilterListCapacity);
    wordOrder.reserve(kFilterListCapacity);
    words.emplace_back(s);
  } catch (const std::bad_alloc&) {
    return kFailed;
  }
  // Fits a byte because the capacity check keeps indices within 0 to 100.
  const auto index = static_cast<std::uint8_t>(words.size() - 1);
  // Adding "stop" and then "on" gives wordOrder {1, 0}, while words keeps the order of addition.
  const auto place = std::upper_bound(
      wordOrder.begin(), wordOrder.end(), s,
      [this](std::string_view word, std::uint8_t i) { return WordLess(word, words[i]); });
  wordOrder.insert(place, index);
  if (!s.empty())
    SetBit(wordFirstBytes, static_cast<std::uint8_t>(s.front()));
  wordLengths |= std::uint64_t{1} << LengthBit(s.size());
  return kOk;
}

void FilterSet::SetAmount(std::int64_t n) noexcept {
  // For example, 65535 becomes -1 and 40000 becomes -25536.
  amount = static_cast<std::int16_t>(static_cast<std::uint16_t>(n & 0xFFFF));
}

bool FilterSet::HasPosition(std::int64_t n) const noexcept {
  if (n >= 0 && n < kSmallPositionLimit)
    return TestBit(smallPositionBits, static_cast<std::uint8_t>(n));
  // The range test must precede the cast below, or 4294967596 would wrap to 300 and could match.
  if (otherPositions.empty() || n < std::numeric_limits<std::int32_t>::min() ||
      n > std::numeric_limits<std::int32_t>::max())
    return false;
  return std::binary_search(otherPositions.begin(), otherPositions.end(),
                            static_cast<std::int32_t>(n));
}

bool FilterSet::HasChar(std::uint8_t b) const noexcept {
  return TestBit(charBits, b);
}

bool FilterSet::HasWord(std::string_view s) const noexcept {
  // The length and first-byte bits can only rule a word out; a hit still needs the search.
  if (((wordLengths >> LengthBit(s.size())) & 1) == 0)
    return false;
  if (!s.empty() && !TestBit(wordFirstBytes, static_cast<std::uint8_t>(s.front())))
    return false;
  const auto place = std::lower_bound(
      wordOrder.begin(), wordOrder.end(), s,
      [this](std::uint8_t i, std::string_view word) { return WordLess(words[i], word); });
  // lower_bound stops at the first word not less than s, which may be a different one.
  return place != wordOrder.end() && std::string_view(words[*place]) == s;
}

bool FilterSet::HasWord(const char* s) const noexcept {
  return s != nullptr && HasWord(std::string_view(s));
}

bool IsNumber(const char* s) noexcept {
  return s != nullptr && IsNumber(std::string_view(s));
}

bool IsNumber(std::string_view s) noexcept {
  // A sign fails, so "-5" is no number. Length is not limited, so the value may exceed any integer
  // type.
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace tonwrit
