/*
 * Builds a self-contained HTML page from text, indexed MIDI and the link between the two. Each
 * track's notes are first folded into spans of time per token, and the tokens that sound become
 * numbered elements; that number ties together the text, the contents list and the JSON for the
 * script. The limits are checked before audio is rendered into a scratch file, and the page is
 * begun after that. The page then streams through one buffer that the writing helpers share, and
 * each of them reports a failed write by returning false, which ends the page.
 */
#include "page/read_along_page.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "audio/browser_audio.h"
#include "audio/midi_timing.h"
#include "audio/played_part.h"
#include "common/io/safe_file.h"
#include "common/io/scratch_file.h"
#include "common/io/unique_fd.h"
#include "instruments/gm_programs.h"
#include "page/html_text.h"
#include "page/page_resources.h"
#include "roll/roll_model.h"
#include "roll/roll_render.h"
#include "roll/text_link.h"
#include "text/token.h"
#include "text/token_spans.h"

namespace tonwrit::page {

namespace {

namespace fs = std::filesystem;

// Stands for "none" in three places: a token without an element, an element without an anchor, and
// no previous contents entry. Real numbers can't reach it, because WritePage refuses a page of
// more than kMaxPageWords elements.
constexpr std::uint32_t kNoElement = std::numeric_limits<std::uint32_t>::max();

// When a track sounds a token: from its first note's start to its last note's end, in
// milliseconds from the audio's start.
struct Sounding {
  std::uint32_t token = 0;
  std::int64_t on = 0;
  std::int64_t off = 0;
};

// What the page shows and when each part of it sounds.
struct Timing {
  std::vector<std::vector<Sounding>> tracks;  // by the file's track
  std::vector<std::uint32_t> elements;        // the tokens that get an element, in text order
  std::vector<std::int64_t> starts;           // each element's earliest start
  std::uint64_t from = 0;                     // the bytes of the text shown
  std::uint64_t to = 0;
  bool tooMany = false;  // more elements than a page holds (the rest is then incomplete)
};

// A token the page can light: a word or a mark that shows (not a line break or a control).
bool Shows(std::string_view text, const TokenSpan& span) {
  // The byte is read only for a span of length 1, so an empty span never touches the text.
  if (span.length != 1)
    return span.length > 0;
  const auto byte = static_cast<unsigned char>(text[span.offset]);
  return !IsMarkByte(byte) || byte >= 0x20;
}

bool IsMark(std::string_view text, const TokenSpan& span) {
  return span.length == 1 && IsMarkByte(static_cast<unsigned char>(text[span.offset]));
}

// Gives the offset just after the previous line break, or 0. In "ab\ncd" offset 4 leads back to 3,
// and LineEnd leads from there to 5; the break itself belongs to neither.
std::uint64_t LineStart(std::string_view text, std::uint64_t at) {
  while (at > 0 && text[at - 1] != '\n' && text[at - 1] != '\r')
    --at;
  return at;
}

std::uint64_t LineEnd(std::string_view text, std::uint64_t at) {
  while (at < text.size() && text[at] != '\n' && text[at] != '\r')
    ++at;
  return at;
}

// Walks each track in order of time and merges neighbouring notes of one token into one Sounding.
// A token that returns after another one gets a second Sounding in that track, but still one
// element. When tooMany is set, the function returns before elements is filled.
Timing BuildTiming(const RollModel& model, const TextLink& link, std::string_view text,
                   const audio::RenderOptions& options) {
  Timing timing;
  const std::vector<TokenSpan>& spans = link.Spans();
  const double from = options.fromSeconds;
  const double to = options.toSeconds.value_or(std::numeric_limits<double>::infinity());
  // A note's end is its start plus its length in 64 bits and can pass the 32-bit tick range, so it
  // is clamped before the model converts it.
  const auto secondsAt = [&](std::uint64_t tick) {
    return model.SecondsAt(static_cast<std::uint32_t>(std::min<std::uint64_t>(tick, UINT32_MAX)));
  };
  // Milliseconds from the excerpt's start.
  const auto millis = [&](double seconds) {
    return static_cast<std::int64_t>(std::llround((seconds - from) * 1000.0));
  };
  // Without an end, to is infinite, and infinity has no rounded integer value; the largest integer
  // takes its place and makes the min in close() do nothing.
  const std::int64_t lastMillis =
      options.toSeconds ? millis(to) : std::numeric_limits<std::int64_t>::max();
  // Shared by all tracks, so a token that several instruments play is marked once and gets one
  // element.
  std::vector<bool> sounds(spans.size());
  std::vector<SmfNote> notes;
  timing.tracks.resize(model.TrackCount());
  // The notes of the excerpt alone, a stretch at a time: a book's notes never all at once.
  constexpr std::uint64_t kStretchTicks = std::uint64_t{1} << 16;
  const std::uint64_t firstTick = model.TickAt(from);
  // One past the last tick, because the loop's end is exclusive: a note that starts on the final
  // tick still counts.
  const std::uint64_t endTick =
      std::min<std::uint64_t>(std::uint64_t{model.EndTick()} + 1,
                              options.toSeconds ? std::uint64_t{model.TickAt(to)} + 1 : UINT64_MAX);
  for (std::size_t track = 0; track < model.TrackCount(); ++track) {
    std::vector<Sounding>& out = timing.tracks[track];
    // The token whose notes are being gathered; on and off mean something only while it is set.
    std::optional<std::size_t> current;
    std::uint64_t on = 0;
    std::uint64_t off = 0;
    // Ends the current token's Sounding. Tokens that don't show or lie outside the excerpt are
    // dropped, and the rest are cut to it: with an excerpt from 10 s to 20 s, notes from 9.5 s to
    // 10.25 s give on 0 and off 250, and an end at 21 s gives off 10000.
    const auto close = [&] {
      if (!current || !Shows(text, spans[*current]))
        return;
      const double start = secondsAt(on);
      const double end = secondsAt(off);
      if (end <= from || start >= to)
        return;
      // The excerpt's audio ends at its end, and with it every sound.
      out.push_back({static_cast<std::uint32_t>(*current), std::max<std::int64_t>(0, millis(start)),
                     std::min(millis(end), lastMillis)});
      sounds[*current] = true;
    };
    for (std::uint64_t stretch = firstTick; stretch < endTick && !timing.tooMany;
         stretch += kStretchTicks) {
      model.NotesIn(track, static_cast<std::uint32_t>(stretch),
                    static_cast<std::uint32_t>(std::min(stretch + kStretchTicks, endTick)), notes);
      for (const SmfNote& note : notes) {
        // In the first stretch a note that began earlier is kept, since no stretch before it could
        // have taken it; close() then moves its start to 0.
        if (stretch > firstTick && note.start < stretch)
          continue;  // the stretch before had it
        const std::optional<std::size_t> token = link.TokenOfNote(track, note.start);
        if (!token)
          continue;
        const std::uint64_t end = std::uint64_t{note.start} + note.length;
        if (token == current) {
          // The latest end wins, not the last note's: notes at ticks 0 to 480 and 240 to 360 of
          // one token leave off at 480.
          off = std::max(off, end);
          continue;
        }
        close();
        current = token;
        on = note.start;
        off = end;
      }
      // One track past the limit is enough to refuse: the rest need not be gathered.
      timing.tooMany = out.size() > kMaxPageWords;
    }
    // The loop closes a token when the next one begins, so the track's last token has to be closed
    // here.
    close();
    notes.clear();
    if (timing.tooMany)
      return timing;
  }
  // Going by token index keeps elements in ascending order, which the binary searches in Contents
  // and WriteText depend on.
  for (std::size_t token = 0; token < spans.size(); ++token) {
    if (sounds[token])
      timing.elements.push_back(static_cast<std::uint32_t>(token));
  }
  // An excerpt shows the lines it sounds; the whole piece, the whole text.
  timing.from = 0;
  timing.to = text.size();
  // Each side is cut only if the excerpt has that side: with a start and no end, the text runs
  // from the first sounding line to its end. An excerpt in which nothing sounds shows no text at
  // all, as from and to are both 0.
  if (!timing.elements.empty()) {
    if (from > 0)
      timing.from = LineStart(text, spans[timing.elements.front()].offset);
    if (options.toSeconds) {
      const TokenSpan& last = spans[timing.elements.back()];
      timing.to = LineEnd(text, std::uint64_t{last.offset} + last.length);
    }
  } else if (from > 0 || options.toSeconds) {
    timing.to = 0;
  }
  return timing;
}

// Each element's number by token, and the earliest start of each element.
std::vector<std::uint32_t> NumberElements(Timing& timing, std::size_t tokenCount) {
  std::vector<std::uint32_t> numbers(tokenCount, kNoElement);
  for (std::size_t i = 0; i < timing.elements.size(); ++i)
    numbers[timing.elements[i]] = static_cast<std::uint32_t>(i);
  timing.starts.assign(timing.elements.size(), std::numeric_limits<std::int64_t>::max());
  for (const std::vector<Sounding>& track : timing.tracks) {
    for (const Sounding& s : track) {
      std::int64_t& start = timing.starts[numbers[s.token]];
      start = std::min(start, s.on);
    }
  }
  return numbers;
}

// Expects a value of 0 or more, which the clamp in BuildTiming ensures. 83456 becomes "83.456" and
// 5 becomes "0.005"; with integers alone there is no rounding and no decimal comma from the
// locale.
std::string Seconds3(std::int64_t millis) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(millis / 1000),
                static_cast<long long>(millis % 1000));
  return text;
}

// Drops the alpha byte: 0xFF1A2B3C becomes "#1a2b3c", which with its terminating zero fills the
// array exactly.
std::string ColourText(std::uint32_t argb) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(argb & 0xFFFFFF));
  return text;
}

// The base64 SHA-256 of text, as a Content-Security-Policy names an inline style or script.
std::string Sha256Source(std::string_view text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
    throw std::bad_alloc();
  // Base64 takes four characters for each started group of three bytes, and EVP_EncodeBlock adds a
  // terminating zero. The 32 bytes of a SHA-256 give 44 characters.
  std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> base64{};
  const int written = EVP_EncodeBlock(base64.data(), digest.data(), static_cast<int>(length));
  return "'sha256-" + std::string(reinterpret_cast<const char*>(base64.data()), written) + "'";
}

std::string NumberText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string s = text;
  // The two decimals guarantee a point, where the loop stops at the latest: "120.50" becomes
  // "120.5", and "100.00" becomes "100", its own zeros untouched.
  while (s.back() == '0')
    s.pop_back();
  if (s.back() == '.')
    s.pop_back();
  return s;
}

// "Played by Melody (Piano, Acoustic Grand Piano), Percussion (Drums, drum kit), ... at 96 bpm
// in 3/4."
std::string EnsembleLine(const RollModel& model) {
  std::string line = "Played by ";
  bool first = true;
  for (std::size_t track = 0; track < model.TrackCount(); ++track) {
    const RollTrack& info = model.Track(track);
    if (info.noteCount == 0)
      continue;
    if (!first)
      line += ", ";
    first = false;
    line += "<span class=\"player k" + std::to_string(track) + "\">";
    std::string name = !info.name.empty()         ? info.name
                       : !info.instrument.empty() ? info.instrument
                                                  : "Track " + std::to_string(track + 1);
    AppendHtmlText(line, name);
    // A detail that would repeat the text before it is left out: a track without a name is called
    // by its instrument, which then does not appear again in the brackets.
    std::vector<std::string> details;
    if (!info.instrument.empty() && info.instrument != name)
      details.push_back(info.instrument);
    // Channel 9, counted from 0, is General MIDI's percussion channel, where the program doesn't
    // select a melodic instrument.
    if (info.channel == 9)
      details.emplace_back("drum kit");
    else if (info.program >= 0 && GmProgramName(info.program) != info.instrument)
      details.emplace_back(GmProgramName(info.program));
    if (!details.empty()) {
      line += " (";
      for (std::size_t i = 0; i < details.size(); ++i) {
        if (i > 0)
          line += ", ";
        AppendHtmlText(line, details[i]);
      }
      line += ')';
    }
    line += "</span>";
  }
  if (first)
    line += "nobody";
  // The length of the first quarter note gives the opening tempo: 0.625 s is 60 / 0.625 = 96 bpm.
  // Later tempo changes don't show here.
  const double quarter = model.SecondsAt(model.TicksPerQuarter()) - model.SecondsAt(0);
  if (quarter > 0)
    line += " at " + NumberText(60.0 / quarter) + " bpm";
  const SmfMeter meter = model.Meter().MeterAt(0);
  // The denominator is stored as a power of two, so 2 stands for 4, as in 3/4. The bound keeps the
  // shift below within range, and a numerator of 0 is shown as 1.
  if (meter.denominatorPower < 16)
    line += " in " + std::to_string(std::max<int>(1, meter.numerator)) + "/" +
            std::to_string(1u << meter.denominatorPower);
  return line + ".";
}

// A sentence marker the contents list and the element it leads to.
struct Entry {
  std::string text;
  std::uint32_t element = 0;
};

// Merges the markers of all tracks into one list by time and maps each to an element of the page.
// An entry's position in the result becomes the number in its link and in the id of its target.
std::vector<Entry> Contents(const RollModel& model, const TextLink& link, const Timing& timing) {
  struct Found {
    std::uint32_t tick;
    std::string text;
    std::size_t track;
  };
  std::vector<Found> found;
  for (std::size_t track = 0; track < model.TrackCount(); ++track) {
    for (const SmfText& marker : model.Track(track).markers)
      found.push_back({marker.tick, marker.text, track});
  }
  // A stable sort keeps markers on the same tick in track order, so the lower track's text is used
  // when both lead to the same element.
  std::stable_sort(found.begin(), found.end(),
                   [](const Found& a, const Found& b) { return a.tick < b.tick; });
  std::vector<Entry> entries;
  std::uint32_t last = kNoElement;
  for (const Found& marker : found) {
    const std::optional<std::size_t> token = link.TokenOfNote(marker.track, marker.tick);
    if (!token)
      continue;
    // The sentence's first token that the page shows.
    const auto at = std::lower_bound(timing.elements.begin(), timing.elements.end(), *token);
    if (at == timing.elements.end())
      continue;
    const auto element = static_cast<std::uint32_t>(at - timing.elements.begin());
    const TokenSpan& span = link.Spans()[*at];
    // Skips a marker that leads to the same element as the entry before it, and one whose target
    // is not in the text shown, as its link would lead nowhere.
    if (element == last || span.offset < timing.from || span.offset >= timing.to)
      continue;
    last = element;
    entries.push_back({marker.text, element});
  }
  return entries;
}

// Bytes on their way to the page's file, written out in blocks.
class PageOut {
 public:
  // Half a block of spare room lets the buffer pass the block size between two commits without
  // growing, unless a single piece is large.
  PageOut(int fd, FileOps& ops) : fd(fd), ops(ops) { buffer.reserve(kBlock + kBlock / 2); }
  // The reference stays good across commits, since Flush() clears the string and doesn't replace
  // it; the helpers keep it for their whole run.
  std::string& Text() noexcept { return buffer; }
  bool Commit() { return buffer.size() < kBlock || Flush(); }
  bool Flush() {
    const bool ok =
        WriteAll(ops, fd, reinterpret_cast<const std::uint8_t*>(buffer.data()), buffer.size());
    buffer.clear();
    return ok;
  }

 private:
  static constexpr std::size_t kBlock = 256 * 1024;
  int fd;
  FileOps& ops;
  std::string buffer;
};

// The audio as a data URL, read back from its scratch file.
bool WriteAudioUrl(PageOut& out, int audioFd, const std::string& mimeType) {
  out.Text() += "data:" + mimeType + ";base64,";
  // A full block of 196608 bytes encodes to 262144 characters without padding; the extra byte in
  // encoded is for the terminating zero.
  std::vector<unsigned char> block(3 * 64 * 1024);
  std::vector<unsigned char> encoded(4 * 64 * 1024 + 1);
  std::uint64_t offset = 0;
  for (;;) {
    // Whole groups of three bytes, so that only the last block pads.
    std::size_t filled = 0;
    // A read may return less than was asked for, so the block is filled in a loop. A short block
    // encoded too early would put padding in the middle of the data and break the URL. pread takes
    // its own offset, so the position the renderer left the file at doesn't matter.
    while (filled < block.size()) {
      const ssize_t n = ::pread(audioFd, block.data() + filled, block.size() - filled,
                                static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0)
        return false;
      if (n == 0)
        break;
      filled += static_cast<std::size_t>(n);
      offset += static_cast<std::uint64_t>(n);
    }
    // Reached when the file's length is an exact multiple of the block, or zero; a shorter last
    // block returns at the end of the loop instead.
    if (filled == 0)
      return true;
    const int n = EVP_EncodeBlock(encoded.data(), block.data(), static_cast<int>(filled));
    out.Text().append(reinterpret_cast<const char*>(encoded.data()), static_cast<std::size_t>(n));
    if (!out.Commit())
      return false;
    if (filled < block.size())
      return true;
  }
}

// The text from timing.from to timing.to: paragraphs at blank lines, line breaks kept, and an
// element for every token the music lights.
bool WriteText(PageOut& out, std::string_view text, const std::vector<TokenSpan>& spans,
               const Timing& timing, const std::vector<Entry>& contents) {
  // For each element, the contents entry that leads to it. It becomes the id "m" plus the entry's
  // number, the target of the "#m" links that WritePage writes.
  std::vector<std::uint32_t> anchors(timing.elements.size(), kNoElement);
  for (std::size_t j = 0; j < contents.size(); ++j)
    anchors[contents[j].element] = static_cast<std::uint32_t>(j);
  std::string& html = out.Text();
  html += "<main id=\"text\">\n<p>";
  // True until the open paragraph has some content. It is shared between plain and the element
  // loop, so that breaks right after <p> add neither an empty paragraph nor a <br>.
  bool paragraphEmpty = true;
  // Plain text: runs of line breaks (with blanks between) end a line or, two or more, a
  // paragraph; the blanks of an empty line go with it.
  const auto plain = [&](std::uint64_t from, std::uint64_t to) {
    std::uint64_t i = from;
    while (i < to) {
      std::uint64_t run = i;
      while (run < to && text[run] != '\n' && text[run] != '\r')
        ++run;
      if (run > i) {
        AppendHtmlText(html, text.substr(i, run - i));
        paragraphEmpty = false;
      }
      if (run == to)
        return;
      // Counts the breaks of a run, with "\r\n" as one. "a\n \nb" has two and starts a new
      // paragraph, its lone blank dropped. "a\n  b" has one, and because afterBreak stays behind
      // the break, the two blanks are kept as the indent of b.
      int breaks = 0;
      std::uint64_t j = run;
      std::uint64_t afterBreak = run;
      while (j < to) {
        if (text[j] == '\r' && j + 1 < to && text[j + 1] == '\n')
          ++j;
        if (text[j] == '\n' || text[j] == '\r') {
          ++breaks;
          afterBreak = ++j;
        } else if (text[j] == ' ' || text[j] == '\t') {
          ++j;
        } else {
          break;
        }
      }
      // Nothing after <br>: a paragraph keeps its white space, so a line end would break again.
      if (!paragraphEmpty)
        html += breaks >= 2 ? "</p>\n<p>" : "<br>";
      if (breaks >= 2)
        paragraphEmpty = true;
      i = afterBreak;
    }
  };
  std::uint64_t at = timing.from;
  const auto first = std::lower_bound(
      timing.elements.begin(), timing.elements.end(), timing.from,
      [&](std::uint32_t token, std::uint64_t offset) { return spans[token].offset < offset; });
  for (auto it = first; it != timing.elements.end(); ++it) {
    const TokenSpan& span = spans[*it];
    if (span.offset + std::uint64_t{span.length} > timing.to)
      break;
    plain(at, span.offset);
    // Counted from the start of elements and not from first, so that it agrees with starts,
    // anchors and the numbers in the timing data.
    const auto element = static_cast<std::size_t>(it - timing.elements.begin());
    html += "<span class=\"w";
    // Both branches close the class attribute. A word can be reached with the Tab key; a mark
    // can't.
    html += IsMark(text, span) ? " m\"" : "\" tabindex=\"0\"";
    if (anchors[element] != kNoElement)
      html += " id=\"m" + std::to_string(anchors[element]) + "\"";
    html += " data-t=\"" + Seconds3(timing.starts[element]) + "\">";
    AppendHtmlText(html, text.substr(span.offset, span.length));
    html += "</span>";
    paragraphEmpty = false;
    // The next plain stretch starts right behind this token, so the text between two elements,
    // silent tokens included, is written once and in order.
    at = span.offset + std::uint64_t{span.length};
    if (!out.Commit())
      return false;
  }
  plain(at, timing.to);
  html += "</p>\n</main>\n";
  return out.Commit();
}

// Writes three parallel lists per track: w holds element numbers, on and off milliseconds, and the
// same position in each belongs to one Sounding, as in {"w":[0,1],"on":[0,500],"off":[480,900]}. A
// track without soundings still gets its empty lists, so that positions match the file's tracks.
// Browsers don't run a script of this type, so the policy needs no hash for it.
bool WriteTimingData(PageOut& out, const Timing& timing, const std::vector<std::uint32_t>& numbers,
                     const std::vector<std::uint32_t>& colours) {
  std::string& json = out.Text();
  json += "<script type=\"application/json\" id=\"timing\">{\"colours\":[";
  for (std::size_t k = 0; k < colours.size(); ++k)
    json += (k > 0 ? ",\"" : "\"") + ColourText(colours[k]) + "\"";
  json += "],\"tracks\":[";
  for (std::size_t k = 0; k < timing.tracks.size(); ++k) {
    const std::vector<Sounding>& track = timing.tracks[k];
    json += k > 0 ? ",{" : "{";
    const auto list = [&](const char* name, auto value) {
      json += name;
      for (std::size_t i = 0; i < track.size(); ++i) {
        if (i > 0)
          json += ',';
        json += std::to_string(value(track[i]));
        // Commits after each number, so that a long track doesn't gather in memory.
        if (!out.Commit())
          return false;
      }
      json += ']';
      return true;
    };
    if (!list("\"w\":[", [&](const Sounding& s) { return numbers[s.token]; }) ||
        !list(",\"on\":[", [](const Sounding& s) { return s.on; }) ||
        !list(",\"off\":[", [](const Sounding& s) { return s.off; }))
      return false;
    json += '}';
  }
  json += "]}</script>\n";
  return out.Commit();
}

PageOutcome Failed(PageResult result, std::string message) {
  return {result, std::move(message)};
}

// The refusal of a page whose synthesizer would be handed more notes than a page plays: the
// notes to the excerpt's end, counted without an index (which would cost memory that grows with
// them). A malformed file is left for the index to describe.
std::optional<PageOutcome> RefuseTooManyNotes(std::span<const std::uint8_t> bytes,
                                              const PageOptions& options) {
  audio::MidiTiming timing;
  // The order matters: timing is filled by a successful read, and the count that follows needs it.
  // Exactly maxNotes notes are still accepted.
  if (!audio::MidiTiming::Read(bytes, &timing).ok() ||
      audio::PlanPlayedPart(bytes, timing, options.audio).notes <= options.maxNotes)
    return std::nullopt;
  return Failed(PageResult::kTooManyNotes,
                "The page's music holds more than " + std::to_string(options.maxNotes) + " notes" +
                    (options.refusalAdvice.empty() ? "; make the page of a shorter text"
                                                   : options.refusalAdvice));
}

}  // namespace

audio::AudioOutcome PlanPage(std::span<const std::uint8_t> midi, const std::string& path,
                             const audio::RenderOptions& options, audio::ExportPlan* plan) {
  audio::MidiTiming timing;
  if (audio::AudioOutcome read = audio::MidiTiming::Read(midi, &timing); !read.ok())
    return read;
  // The estimate is for uncompressed audio. At an eighth, 120 MB becomes 15 MB in the scratch file
  // and 20 MB as base64, 35 MB in all, within the 40 MB that a third allows. The budget check
  // below must see the reduced size.
  plan->estimate = audio::EstimateAudio(timing, options);
  // Compressed audio is an eighth or less of the uncompressed, held twice: in the scratch file
  // and, as base64, in the page.
  plan->estimate.bytes /= 3;
  plan->freeBytes = audio::FreeBytesFor(path);
  plan->budget = audio::CheckAudioBudget(plan->estimate, plan->freeBytes);
  return audio::AudioOutcome::Ok();
}

PageAudioMaker SynthesizedAudio() {
  return [](std::span<const std::uint8_t> midi, int fd, const audio::RenderOptions& options,
            std::string* mimeType) {
    // If no format is found, mimeType stays as it was, and the outcome of the rendering below
    // tells the caller how it went.
    if (const std::optional<audio::BrowserAudioFormat> format =
            audio::FindBrowserAudioFormat(options.sampleRate))
      *mimeType = format->mimeType;
    return audio::RenderBrowserAudio(midi, fd, options);
  };
}

// Runs the cheap refusals first, then the audio, then the page. Nothing is written to path before
// WriteFileSafely, so an earlier return leaves an existing page as it was.
PageOutcome WritePage(const RollModel& model, const TextLink& link, std::string_view text,
                      const std::string& path, const PageOptions& options,
                      const PageAudioMaker& maker) {
  if (std::optional<PageOutcome> refused = RefuseTooManyNotes(model.Bytes(), options))
    return *refused;
  Timing timing = BuildTiming(model, link, text, options.audio);
  // Both tests are needed: tooMany means one track passed the limit and elements was never filled,
  // so its size would read 0; the size catches several tracks that pass the limit together.
  if (timing.tooMany || timing.elements.size() > kMaxPageWords)
    return Failed(PageResult::kTooManyWords, "The page would hold more than " +
                                                 std::to_string(kMaxPageWords) + " words" +
                                                 options.refusalAdvice);
  // Has to run before the page is written, because it also fills timing.starts.
  const std::vector<std::uint32_t> numbers = NumberElements(timing, link.Spans().size());
  const std::vector<Entry> contents = Contents(model, link, timing);
  const std::vector<std::uint32_t> colours = TrackColours(model);

  // The audio first, into a scratch file beside the page (else in $TMPDIR): it is the slow part,
  // and a page is only begun once its audio is there.
  FileOps ops;
  // A bare file name such as "poem.html" has no parent path, so the current folder is used.
  const fs::path folder = fs::path(path).parent_path();
  UniqueFd audioFd = OpenUnnamedFile(ops, folder.empty() ? std::string(".") : folder.string());
  if (!audioFd)
    audioFd = OpenScratchFile(ops, ScratchFolder(), "page");
  if (!audioFd)
    return Failed(PageResult::kCantWrite, std::string(kMsgCantWritePage));
  std::string mimeType;
  const audio::AudioOutcome sound = maker(model.Bytes(), audioFd.Get(), options.audio, &mimeType);
  if (!sound.ok()) {
    switch (sound.result) {
      case audio::AudioResult::kCancelled:
        return Failed(PageResult::kCancelled, sound.message);
      case audio::AudioResult::kCantWrite:
        return Failed(PageResult::kCantWrite, std::string(kMsgCantWritePage));
      default:
        // Passes on the audio's own result as well, which Failed() would leave at kOk.
        return {PageResult::kAudioFailed, sound.message, sound.result};
    }
  }
  // The size serves only the size hint below, so a failed fstat counts as 0 and doesn't stop the
  // page; WriteAudioUrl reads to the end of the file regardless.
  struct stat audioStat {};
  const std::uint64_t audioBytes =
      ::fstat(audioFd.Get(), &audioStat) == 0 ? static_cast<std::uint64_t>(audioStat.st_size) : 0;

  // The colour rules have to be in place before the style is hashed. Each sets --c for one track's
  // class, as in ".k0{--c:#1a2b3c}".
  std::string style(kPageStyle);
  for (std::size_t k = 0; k < colours.size(); ++k)
    style += ".k" + std::to_string(k) + "{--c:" + ColourText(colours[k]) + "}\n";
  const std::string_view script = kPageScript;

  const auto body = [&](int fd, FileOps& fileOps) {
    PageOut out(fd, fileOps);
    std::string& html = out.Text();
    html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    // A policy in a meta element governs what comes after it, so it stands before the style and
    // the script. Both hashes are taken from the same strings that are written below.
    html +=
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "media-src data:; style-src " +
        Sha256Source(style) + "; script-src " + Sha256Source(script) +
        "; base-uri 'none'; form-action 'none'\">\n";
    html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    html += "<meta name=\"generator\" content=\"Tonwrit\">\n<title>";
    AppendHtmlText(html, options.title);
    html += "</title>\n<style>";
    html += style;
    html += "</style>\n</head>\n<body>\n<header>\n<h1>";
    AppendHtmlText(html, options.title);
    html += "</h1>\n<p class=\"ensemble\">" + EnsembleLine(model) + "</p>\n";
    // The src attribute stays open while WriteAudioUrl streams the data through the same buffer;
    // the quote that closes it follows.
    html += "<audio id=\"music\" controls preload=\"auto\" src=\"";
    if (!WriteAudioUrl(out, audioFd.Get(), mimeType))
      return false;
    html += "\"></audio>\n</header>\n";
    if (!contents.empty()) {
      html += "<nav id=\"contents\" aria-label=\"Contents\">\n<h2>Contents</h2>\n<ol>\n";
      for (std::size_t j = 0; j < contents.size(); ++j) {
        // The number j matches the ids that WriteText gives its elements from the same contents
        // list.
        html += "<li><a href=\"#m" + std::to_string(j) + "\" data-t=\"" +
                Seconds3(timing.starts[contents[j].element]) + "\">";
        AppendHtmlText(html, contents[j].text);
        html += "</a></li>\n";
      }
      html += "</ol>\n</nav>\n";
    }
    if (!WriteText(out, text, link.Spans(), timing, contents) ||
        !WriteTimingData(out, timing, numbers, colours))
      return false;
    // Comes last, so that the text, the audio element and the timing data are already parsed when
    // the script runs.
    html += "<script>";
    html += script;
    html += "</script>\n</body>\n</html>\n";
    // Writes the rest that is still below one block; without it the end of the page would be lost.
    return out.Flush();
  };
  // Base64 makes four bytes of three, and the rest is a rough allowance for markup: 3000000 bytes
  // of audio and 10000 of text give 4000000 + 40000 + 65536.
  const std::uint64_t sizeHint = audioBytes / 3 * 4 + 4 * text.size() + 64 * 1024;
  if (WriteFileSafely(path, sizeHint, body) != kOk)
    return Failed(PageResult::kCantWrite, std::string(kMsgCantWritePage));
  return {};
}

PageOutcome WritePage(const RollModel& model, const TextLink& link, std::string_view text,
                      const std::string& path, const PageOptions& options) {
  return WritePage(model, link, text, path, options, SynthesizedAudio());
}

PageOutcome WritePage(PageSource source, const std::string& path, const PageOptions& options) {
  // Counts on the raw bytes, before Index() spends memory on the notes. The overload called at the
  // end counts again, for callers that bring a model of their own.
  if (std::optional<PageOutcome> refused = RefuseTooManyNotes(source.midi, options))
    return *refused;
  // The owner made below has a deleter that does nothing: it meets Index()'s need for a shared
  // pointer without taking over the caller's bytes.
  RollModel model;
  // The model reads the bytes in place: the caller keeps them alive for the call.
  const std::shared_ptr<const void> owner(source.midi.data(), [](const void*) {});
  if (const SmfError error = model.Index(owner, source.midi); !error.ok()) {
    if (error.what == RollModel::kNoMemory)
      throw std::bad_alloc();
    return Failed(PageResult::kAudioFailed, "Can't read the MIDI data: " + error.Text());
  }
  // The spans must come from the same text that is passed on, since their offsets are used to cut
  // it. source was taken by value, so its token starts can be moved out.
  const TextLink link(TokenSpans(source.text), std::move(source.tokenStarts));
  return WritePage(model, link, source.text, path, options);
}

}  // namespace tonwrit::page
