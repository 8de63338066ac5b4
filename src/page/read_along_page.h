// A read-along page: one self-contained HTML file that holds the text as written, its music as
// embedded audio, and a small script that lights up each word while its notes sound, in the
// colour of the instrument playing it. The times come from the run's own link from tokens to
// notes, not from an estimate. The page needs nothing from the network: a Content-Security-
// Policy forbids any request, and the text reads and the audio plays without the script.
//   PageOptions options{.title = "poem.txt"};
//   options.audio.soundFont = FindSoundFont("").path;
//   PageOutcome done =
//       WritePage({midiBytes, textBytes, playground.TakeTokenStarts()}, "poem.html", options);
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_render.h"
#include "audio/export_plan.h"
#include "midi/token_starts.h"

namespace tonwrit {
class RollModel;
class TextLink;
}  // namespace tonwrit

namespace tonwrit::page {

// A page holds at most this many played words (one element each); a longer piece is refused
// with a message that suggests an excerpt.
inline constexpr std::size_t kMaxPageWords = 300000;
// A page plays at most this many notes: the synthesizer holds every event it is handed in
// memory (about a hundred bytes a note), the music to the excerpt's end (see
// audio/played_part.h), so a page of more is refused before it is indexed or any sound is made.
inline constexpr std::size_t kMaxPageNotes = 4000000;

inline constexpr std::string_view kMsgCantWritePage = "Error: Can't write page file";

enum class PageResult {
  kOk,            // written
  kTooManyWords,  // more than kMaxPageWords played words; nothing written
  kTooManyNotes,  // more than kMaxPageNotes notes to the excerpt's end; nothing written
  kAudioFailed,   // the audio could not be rendered (the message says why); nothing written
  kCantWrite,     // the page could not be written; no part of it is left
  kCancelled,     // the caller cancelled; no part of it is left
};

struct [[nodiscard]] PageOutcome {
  PageResult result = PageResult::kOk;
  std::string message;  // one line for the user; empty when ok
  // kAudioFailed: what the audio said (kBadSoundFont, say), for a caller that words it itself.
  audio::AudioResult audio = audio::AudioResult::kOk;

  [[nodiscard]] bool ok() const noexcept { return result == PageResult::kOk; }
};

struct PageOptions {
  std::string title;  // the page's title: the text file's name
  // The SoundFont, the sample rate and the excerpt (the page shows the text that sounds in
  // it, timed from the excerpt's start), progress and cancel, as for an audio file.
  audio::RenderOptions audio;
  // Said after the refusal of a page with too many words or notes ("; write a part with --to
  // SECONDS"); a page of too many notes without it says "; make the page of a shorter text".
  std::string refusalAdvice;
  // The notes a page plays at most (a test sets fewer).
  std::size_t maxNotes = kMaxPageNotes;
};

// What a run made: its MIDI file's bytes, the text it read, and each track's token starts in
// the file's track order (Playground::TakeTokenStarts, moved in).
struct PageSource {
  std::span<const std::uint8_t> midi;
  std::string_view text;
  std::vector<TokenStarts> tokenStarts;
};

// What writing the page of midi to path with options takes, before the audio is rendered: its
// length and the page's size (about a third of the uncompressed audio's, counted with the scratch
// file the audio takes meanwhile), and whether that fits (2 hours, the free space). kOk with
// the plan (its format left empty), or kBadMidi.
audio::AudioOutcome PlanPage(std::span<const std::uint8_t> midi, const std::string& path,
                             const audio::RenderOptions& options, audio::ExportPlan* plan);

// Writes the page to path, replacing an existing file only when complete. Memory that runs out
// while the MIDI data is indexed throws std::bad_alloc, as it does elsewhere.
PageOutcome WritePage(PageSource source, const std::string& path, const PageOptions& options);
// As above, from a MIDI file already indexed with its link to the text (the Notes window's).
PageOutcome WritePage(const RollModel& model, const TextLink& link, std::string_view text,
                      const std::string& path, const PageOptions& options);

// Makes the page's audio from the MIDI bytes into fd (an empty scratch file open for reading
// and writing) and names its MIME type ("audio/mpeg").
using PageAudioMaker =
    std::function<audio::AudioOutcome(std::span<const std::uint8_t> midi, int fd,
                                      const audio::RenderOptions& options, std::string* mimeType)>;
// The program's own: the synthesizer's sound in a format every current browser plays.
[[nodiscard]] PageAudioMaker SynthesizedAudio();
// As WritePage above, with the audio from maker (a test's stand-in, say).
PageOutcome WritePage(const RollModel& model, const TextLink& link, std::string_view text,
                      const std::string& path, const PageOptions& options,
                      const PageAudioMaker& maker);

}  // namespace tonwrit::page
