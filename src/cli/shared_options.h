// The options that shape more than one output: the excerpt (--from, --to), the sound
// (--sample-rate, --soundfont) and --force. Which output takes which is the table's
// (cli/outputs.h); here is what each option holds and how it is read.
//   SharedArguments shared;  DefineSharedOption(app, shared, SharedOption::kFrom, help);
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

namespace tonwrit::cli {

// In the order the help lists them.
enum class SharedOption : std::uint8_t { kSampleRate, kFrom, kTo, kSoundFont, kForce };
inline constexpr std::array kSharedOptions{SharedOption::kSampleRate, SharedOption::kFrom,
                                           SharedOption::kTo, SharedOption::kSoundFont,
                                           SharedOption::kForce};

// A set of shared options: what one output takes.
class SharedOptionSet {
 public:
  constexpr SharedOptionSet() = default;
  constexpr SharedOptionSet(std::initializer_list<SharedOption> options) {
    for (const SharedOption option : options)
      bits |= Bit(option);
  }
  [[nodiscard]] constexpr bool Has(SharedOption option) const noexcept {
    return (bits & Bit(option)) != 0;
  }

 private:
  static constexpr unsigned Bit(SharedOption option) noexcept {
    return 1u << static_cast<unsigned>(option);
  }
  unsigned bits = 0;
};

struct SharedArguments {
  int sampleRate = 44100;
  double fromSeconds = 0;
  std::optional<double> toSeconds;
  std::string soundFont;  // empty: the lookup's
  bool force = false;
};

// "--from".
[[nodiscard]] std::string_view OptionName(SharedOption option) noexcept;

// Whether the excerpt is one to cut: --to later than --from, and for sound (rendered, by the
// outputs that take --sample-rate) at least one block of the synthesizer later, or the render
// would write nothing. Empty, or the message for a usage error.
[[nodiscard]] std::string CheckExcerpt(const SharedArguments& args, bool rendered);

// Adds the option to app with its help text; those that name what they shape take it from the
// caller ("the audio and the score" for "The audio and the score start this many seconds into
// the music"), the others have their own.
void DefineSharedOption(CLI::App& app, SharedArguments& args, SharedOption option,
                        std::string_view servedBy);

}  // namespace tonwrit::cli
