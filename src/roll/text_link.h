// Links the notes of the file a run just wrote to the text that made them, both ways: a note's
// track and start give the token that played it; a stretch of text gives, per track, the time
// in which its tokens played. Built from the run's recorded token starts and the text's token
// spans, in bytes of the text as TokenSpans gives them (a view that shows the text addresses
// it in bytes too); holds a byte or two per token and track.
//   TextLink link(TokenSpans(text), std::move(startsPerTrack));
//   std::optional<TokenSpan> span = link.SpanOfNote(track, note.start);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "midi/token_starts.h"
#include "roll/roll_render.h"
#include "text/token_spans.h"

namespace tonwrit {

class TextLink {
 public:
  TextLink() = default;
  // A track links the tokens it has starts for, from the first on (a run plays nothing after
  // the text's last sentence end); a track with more starts than the text has tokens, nothing.
  TextLink(std::vector<TokenSpan> spans, std::vector<TokenStarts> startsPerTrack);

  [[nodiscard]] bool Empty() const noexcept { return spans.empty(); }
  [[nodiscard]] const std::vector<TokenSpan>& Spans() const noexcept { return spans; }

  // The token that played a note of the track starting at tick.
  [[nodiscard]] std::optional<std::size_t> TokenOfNote(std::size_t track, std::uint32_t tick) const;
  [[nodiscard]] std::optional<TokenSpan> SpanOfNote(std::size_t track, std::uint32_t tick) const;
  // The tokens that overlap the bytes [from, to) of the text, first and last; none when the
  // stretch holds only spaces. An empty stretch (a caret) takes the token it stands in, else the
  // one it stands just after.
  [[nodiscard]] std::optional<std::pair<std::size_t, std::size_t>> TokensIn(std::uint64_t from,
                                                                            std::uint64_t to) const;
  // The time in which the track played tokens first to last: notes starting in it are theirs.
  [[nodiscard]] std::optional<TickRange> TicksOf(std::size_t track, std::size_t first,
                                                 std::size_t last) const;

  [[nodiscard]] std::size_t MemoryBytes() const noexcept;

 private:
  [[nodiscard]] const TokenStarts* Starts(std::size_t track) const noexcept;

  std::vector<TokenSpan> spans;
  std::vector<TokenStarts> starts;
};

}  // namespace tonwrit
