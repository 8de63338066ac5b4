// What Tonwrit writes besides the text it reads, as the tool and the desktop both name it: the
// MIDI file every conversion makes and what may come with it. Each kind says how messages call
// it and what its files are; the tool's table of outputs (cli/outputs.h) and the desktop's file
// choosers build on these, so a new kind of file is added here once.
//   if (HasExtensionOf(kPageOutput, path)) ...;  kScoreOutput.extensions.front() == ".musicxml"
#pragma once

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

namespace tonwrit {

struct OutputKind {
  std::string_view name;      // "score": how messages call the output ("the score file")
  std::string_view fileKind;  // "MusicXML score": how a file chooser calls its files
  // The file name extensions it is written under, with the dot; the first is the default.
  std::span<const std::string_view> extensions;
};

namespace output_extensions {
inline constexpr std::array<std::string_view, 1> kMidi{".mid"};
// The formats the synthesizer's file writer is asked for; it may offer fewer.
inline constexpr std::array<std::string_view, 3> kAudio{".wav", ".flac", ".ogg"};
inline constexpr std::array<std::string_view, 3> kScore{".musicxml", ".xml", ".mxl"};
inline constexpr std::array<std::string_view, 2> kPage{".html", ".htm"};
}  // namespace output_extensions

inline constexpr OutputKind kMidiOutput{"MIDI", "Standard MIDI File", output_extensions::kMidi};
inline constexpr OutputKind kAudioOutput{"audio", "audio", output_extensions::kAudio};
inline constexpr OutputKind kScoreOutput{"score", "MusicXML score", output_extensions::kScore};
inline constexpr OutputKind kPageOutput{"page", "Read-along page", output_extensions::kPage};

// Whether the file name of path ends in one of kind's extensions, in any letter case, after a
// stem (".html" alone is a hidden file's name, not a page's).
[[nodiscard]] constexpr bool HasExtensionOf(const OutputKind& kind, std::string_view path) {
  const std::string_view name = path.substr(path.find_last_of('/') + 1);
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return std::ranges::any_of(kind.extensions, [&](std::string_view extension) {
    return name.size() > extension.size() &&
           std::ranges::equal(name.substr(name.size() - extension.size()), extension, {}, lower);
  });
}

}  // namespace tonwrit
