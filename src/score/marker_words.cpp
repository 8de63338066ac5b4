#include "score/marker_words.h"

#include <algorithm>
#include <vector>

namespace tonwrit {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026
constexpr double kEllipsisEms = 1.0;

bool Continues(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// A code point's width in ems, from its first byte.
double Ems(std::string_view point) {
  const char c = point.front();
  if (point.size() > 1 || static_cast<unsigned char>(c) >= 0x80)
    return 1.0;
  if (c == ' ')
    return 0.25;
  if (std::string_view("ijlt.,;:'!|").find(c) != std::string_view::npos)
    return 0.28;
  if (std::string_view("frI()[]-\"").find(c) != std::string_view::npos)
    return 0.34;
  if (c == 'm' || c == 'w' || c == 'M' || c == 'W' || c == '@' || c == '%')
    return 0.95;
  if (c >= 'A' && c <= 'Z')
    return 0.7;
  if (std::string_view("acesz").find(c) != std::string_view::npos)
    return 0.45;
  return 0.5;
}

// The code points of text, each as its bytes.
std::vector<std::string_view> CodePoints(std::string_view text) {
  std::vector<std::string_view> points;
  std::size_t start = 0;
  for (std::size_t i = 1; i <= text.size(); ++i) {
    if (i == text.size() || !Continues(text[i])) {
      points.push_back(text.substr(start, i - start));
      start = i;
    }
  }
  return points;
}

}  // namespace

std::string RehearsalLetter(std::uint64_t index) {
  std::string letters;
  for (std::uint64_t n = index + 1; n > 0; n = (n - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  return letters;
}

std::string MarkerWords(std::string_view text) {
  const std::vector<std::string_view> points = CodePoints(text);
  std::vector<std::string> lines;
  std::size_t at = 0;
  auto skipSpaces = [&] {
    while (at < points.size() && points[at] == " ")
      ++at;
  };
  skipSpaces();
  while (at < points.size() && lines.size() < kMarkerLines) {
    // The most that fits, ending before a space or at the text's end; a word wider than a
    // line is broken where the line is full.
    std::size_t end = at;
    double width = 0;
    while (end < points.size() && width + Ems(points[end]) <= kMarkerLineEms)
      width += Ems(points[end++]);
    if (end == at)
      ++end;  // one character, however wide
    if (end < points.size() && points[end] != " ") {
      std::size_t space = end;
      while (space > at && points[space - 1] != " ")
        --space;
      if (space > at)
        end = space;
    }
    std::string line;
    for (std::size_t i = at; i < end; ++i)
      line += points[i];
    while (!line.empty() && line.back() == ' ')
      line.pop_back();
    lines.push_back(std::move(line));
    at = end;
    skipSpaces();
  }
  if (at < points.size() && !lines.empty()) {
    // Cut: the last line makes room for the ellipsis.
    std::vector<std::string_view> last = CodePoints(lines.back());
    double width = kEllipsisEms;
    for (const std::string_view p : last)
      width += Ems(p);
    const std::size_t whole = last.size();
    while (!last.empty() && width > kMarkerLineEms) {
      width -= Ems(last.back());
      last.pop_back();
    }
    // A word cut short goes whole, where the line has another.
    if (last.size() < whole && std::find(last.begin(), last.end(), " ") != last.end()) {
      while (last.back() != " ")
        last.pop_back();
    }
    while (!last.empty() && last.back() == " ")
      last.pop_back();
    std::string line;
    for (const std::string_view p : last)
      line += p;
    lines.back() = line + std::string(kEllipsis);
  }
  std::string out;
  for (const std::string& line : lines) {
    if (!out.empty())
      out += '\n';
    out += line;
  }
  return out;
}

}  // namespace tonwrit
