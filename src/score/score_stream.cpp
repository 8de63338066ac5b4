/*
 * Strings the pieces of a score together and hands them out as one run of bytes. Each Add appends
 * a piece with its size fixed at that moment, and Read walks the pieces in order, moving on when
 * the offset reaches that size. Text is copied from memory, spools are read from their files, and
 * rest measures are built one by one, so a long run costs little memory. Rewind resets the
 * position but keeps the pieces.
 */
#include "score/score_stream.h"

#include <algorithm>
#include <cstring>

namespace tonwrit {

std::string ScoreStream::RestMeasure(std::uint64_t number, std::int64_t duration) {
  return "    <measure number=\"" + std::to_string(number) +
         "\">\n      <note>\n        <rest measure=\"yes\"/>\n        <duration>" +
         std::to_string(duration) +
         "</duration>\n        <voice>1</voice>\n      </note>\n    </measure>\n";
}

void ScoreStream::Add(std::string text) {
  Piece p;
  p.size = text.size();
  p.text = std::move(text);
  size += p.size;
  pieces.push_back(std::move(p));
}

void ScoreStream::Add(const Spool& spool) {
  Piece p;
  p.spool = &spool;
  // Size also counts buffered bytes, which ReadAt cannot reach, hence the flush beforehand.
  p.size = spool.Size();
  size += p.size;
  pieces.push_back(std::move(p));
}

void ScoreStream::Add(const RestMeasures& measures) {
  Piece p;
  p.rests = measures;
  // Each measure's text differs only in its number's digits.
  for (std::uint64_t i = 0; i < measures.count; ++i)
    p.size += RestMeasure(measures.first + i + 1, measures.duration).size();
  size += p.size;
  pieces.push_back(std::move(p));
}

void ScoreStream::Rewind() noexcept {
  piece = 0;
  offset = 0;
  made.clear();
  madeFrom = 0;
  restsMade = 0;
}

long ScoreStream::Read(std::span<std::uint8_t> block) {
  // A loop, since several empty pieces may follow each other and returning 0 for one would look
  // like the end.
  while (piece < pieces.size() && offset >= pieces[piece].size) {
    ++piece;
    offset = 0;
    made.clear();
    madeFrom = 0;
    restsMade = 0;
  }
  if (piece == pieces.size() || block.empty())
    return 0;
  const Piece& p = pieces[piece];
  long got = 0;
  if (p.spool != nullptr) {
    got = p.spool->ReadAt(offset, block);
    // Even 0 is a failure here: the offset is still below the piece's size.
    if (got <= 0)
      return -1;
  } else {
    const std::string* text = &p.text;
    std::uint64_t from = offset;
    if (p.rests.count > 0) {
      // Rest measures are made one at a time as reading reaches them.
      if (made.empty() || offset >= madeFrom + made.size()) {
        // With first = 4, the first text is measure 5 at madeFrom 0; once its bytes are given,
        // madeFrom grows by its length and measure 6 is made.
        madeFrom = made.empty() ? 0 : madeFrom + made.size();
        made = RestMeasure(p.rests.first + 1 + restsMade++, p.rests.duration);
      }
      text = &made;
      from = offset - madeFrom;
    }
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), text->size() - from));
    std::memcpy(block.data(), text->data() + from, n);
    got = static_cast<long>(n);
  }
  offset += static_cast<std::uint64_t>(got);
  return got;
}

}  // namespace tonwrit
