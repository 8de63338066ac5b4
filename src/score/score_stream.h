// The bytes of a whole score read front to back without holding them: pieces of text, the
// parts' spools and runs of empty measures, one after the other. The file is written from it,
// and the .mxl container reads its score from it.
//   ScoreStream stream;  stream.Add(header);  stream.Add(part.GetSpool());  ...
//   for (long n; (n = stream.Read(block)) > 0;) write(block.first(n));
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "score/spool.h"

namespace tonwrit {

// Measures of nothing but a whole-measure rest, numbered from first + 1.
struct RestMeasures {
  std::uint64_t first = 0;
  std::uint64_t count = 0;
  std::int64_t duration = 0;  // in divisions
};

class ScoreStream {
 public:
  void Add(std::string text);
  void Add(const Spool& spool);  // flushed; it must outlive the stream
  void Add(const RestMeasures& measures);

  // Every byte the stream gives.
  [[nodiscard]] std::uint64_t Size() const noexcept { return size; }
  // The next bytes into block: how many, 0 at the end, -1 when a spool cannot be read.
  [[nodiscard]] long Read(std::span<std::uint8_t> block);
  // From the start again.
  void Rewind() noexcept;

  // One rest measure as the stream writes it.
  [[nodiscard]] static std::string RestMeasure(std::uint64_t number, std::int64_t duration);

 private:
  struct Piece {
    std::string text;
    const Spool* spool = nullptr;
    RestMeasures rests;
    std::uint64_t size = 0;
  };
  std::vector<Piece> pieces;
  std::uint64_t size = 0;
  // Where reading stands: the piece, the offset in it, and a rest measure made but not given.
  std::size_t piece = 0;
  std::uint64_t offset = 0;
  std::string made;
  std::uint64_t madeFrom = 0;
  std::uint64_t restsMade = 0;
};

}  // namespace tonwrit
