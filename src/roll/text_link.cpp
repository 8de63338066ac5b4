/*
 * Maps a note of a track to the token that played it, and a stretch of text to the ticks its
 * tokens took. Token indices tie the two sides together: the same index picks a span in the text
 * and a start within a track. Track lookups pass through one check that turns down a track without
 * usable starts, while text lookups search the spans by bisection, which needs them in text order
 * and not overlapping.
 */
#include "roll/text_link.h"

#include <algorithm>
#include <utility>

namespace tonwrit {

TextLink::TextLink(std::vector<TokenSpan> spans, std::vector<TokenStarts> startsPerTrack)
    : spans(std::move(spans)), starts(std::move(startsPerTrack)) {}

const TokenStarts* TextLink::Starts(std::size_t track) const noexcept {
  // A run plays no token after the text's last sentence end: fewer starts than spans is
  // right; more would belong to another text.
  if (track >= starts.size() || starts[track].empty() || starts[track].size() > spans.size())
    return nullptr;
  return &starts[track];
}

std::optional<std::size_t> TextLink::TokenOfNote(std::size_t track, std::uint32_t tick) const {
  const TokenStarts* trackStarts = Starts(track);
  if (trackStarts == nullptr)
    return std::nullopt;
  return trackStarts->TokenAt(tick);
}

std::optional<TokenSpan> TextLink::SpanOfNote(std::size_t track, std::uint32_t tick) const {
  const std::optional<std::size_t> token = TokenOfNote(track, tick);
  if (!token)
    return std::nullopt;
  // Within range because Starts refuses a track with more starts than there are spans.
  return spans[*token];
}

std::optional<std::pair<std::size_t, std::size_t>> TextLink::TokensIn(std::uint64_t from,
                                                                      std::uint64_t to) const {
  // With tokens at [0,3) and [4,7), a caret at 3 is not inside the second, so it takes the first,
  // which ends there. Had the second begun at 3, the caret would take the second.
  if (to <= from) {
    // A caret: the token it stands in, else the one it stands just after.
    const auto next = std::partition_point(spans.begin(), spans.end(), [from](const TokenSpan& s) {
      return s.offset + s.length <= from;
    });
    if (next != spans.end() && next->offset <= from)
      return std::make_pair(static_cast<std::size_t>(next - spans.begin()),
                            static_cast<std::size_t>(next - spans.begin()));
    if (next != spans.begin() && (next - 1)->offset + (next - 1)->length == from)
      return std::make_pair(static_cast<std::size_t>(next - spans.begin()) - 1,
                            static_cast<std::size_t>(next - spans.begin()) - 1);
    return std::nullopt;
  }
  // The first token ending after from, and the last starting before to.
  const auto first = std::partition_point(spans.begin(), spans.end(), [from](const TokenSpan& s) {
    return s.offset + s.length <= from;
  });
  // For [3,4) between those same tokens, both searches stop at the second token, so the stretch
  // holds none.
  const auto after =
      std::partition_point(first, spans.end(), [to](const TokenSpan& s) { return s.offset < to; });
  if (first == after)
    return std::nullopt;
  return std::make_pair(static_cast<std::size_t>(first - spans.begin()),
                        static_cast<std::size_t>(after - spans.begin()) - 1);
}

std::optional<TickRange> TextLink::TicksOf(std::size_t track, std::size_t first,
                                           std::size_t last) const {
  const TokenStarts* trackStarts = Starts(track);
  if (trackStarts == nullptr || first > last || first >= trackStarts->size())
    return std::nullopt;
  // The range ends where the next token starts. With 5 starts, tokens 3 to 7 have no start at 8,
  // so the range stays open to the largest tick.
  const std::uint32_t to =
      last + 1 < trackStarts->size() ? trackStarts->StartOf(last + 1) : 0xFFFFFFFFu;
  return TickRange{trackStarts->StartOf(first), to};
}

std::size_t TextLink::MemoryBytes() const noexcept {
  std::size_t bytes = sizeof(*this) + spans.capacity() * sizeof(TokenSpan);
  for (const TokenStarts& trackStarts : starts)
    bytes += trackStarts.MemoryBytes();
  return bytes;
}

}  // namespace tonwrit
