#include "cli/shared_options.h"

#include <cmath>
#include <cstdint>

#include "audio/synth.h"
#include "cli/number_option.h"
#include "common/number_text.h"

namespace tonwrit::cli {

namespace {

// Later than the end of any music a text makes (2^32 ticks at 20 bpm last 777 days), and
// short enough to be read at a glance in a message.
constexpr double kMaxSeconds = 1e9;

// The synthesizer makes sound in blocks of this many frames (its default period).
constexpr int kBlockFrames = 64;

// The frame at seconds, as the render counts it.
std::int64_t FrameAt(double seconds, int sampleRate) {
  return std::llround(seconds * sampleRate);
}

// "The audio and the score" at the start of a sentence.
std::string Capitalised(std::string_view servedBy) {
  std::string text(servedBy);
  if (!text.empty() && text.front() >= 'a' && text.front() <= 'z')
    text.front() = static_cast<char>(text.front() - 'a' + 'A');
  return text;
}

}  // namespace

std::string_view OptionName(SharedOption option) noexcept {
  switch (option) {
    case SharedOption::kSampleRate:
      return "--sample-rate";
    case SharedOption::kFrom:
      return "--from";
    case SharedOption::kTo:
      return "--to";
    case SharedOption::kSoundFont:
      return "--soundfont";
    case SharedOption::kForce:
      return "--force";
  }
  return {};
}

std::string CheckExcerpt(const SharedArguments& args, bool rendered) {
  if (!args.toSeconds)
    return {};
  if (*args.toSeconds <= args.fromSeconds)
    return "--to must be later than --from";
  // Shorter than a block, the render would write nothing, or one block mostly past --to.
  if (rendered &&
      FrameAt(*args.toSeconds, args.sampleRate) - FrameAt(args.fromSeconds, args.sampleRate) <
          kBlockFrames)
    return "--to must be at least one block of " + std::to_string(kBlockFrames) + " samples (" +
           Fixed(1000.0 * kBlockFrames / args.sampleRate, 2) + " ms at " +
           std::to_string(args.sampleRate) + " Hz) later than --from";
  return {};
}

void DefineSharedOption(CLI::App& app, SharedArguments& args, SharedOption option,
                        std::string_view servedBy) {
  const std::string name(OptionName(option));
  switch (option) {
    case SharedOption::kSampleRate:
      app.add_option(name, args.sampleRate,
                     "Samples per second of " + std::string(servedBy) + " (default 44100)")
          ->type_name("HZ")
          ->transform(WholeNumberIn(audio::kMinSampleRate, audio::kMaxSampleRate));
      return;
    case SharedOption::kFrom:
      app.add_option(name, args.fromSeconds,
                     Capitalised(servedBy) + " start this many seconds into the music")
          ->type_name("SECONDS")
          ->transform(NumberIn(0, kMaxSeconds));
      return;
    case SharedOption::kTo:
      app.add_option_function<double>(
             name, [&args](const double& seconds) { args.toSeconds = seconds; },
             Capitalised(servedBy) + " end this many seconds into the music")
          ->type_name("SECONDS")
          ->transform(NumberIn(0, kMaxSeconds));
      return;
    case SharedOption::kSoundFont:
      app.add_option(name, args.soundFont,
                     "The SoundFont to play with (default: $TONWRIT_SOUNDFONT, then the system's "
                     "General MIDI SoundFont)")
          ->type_name("FILE");
      return;
    case SharedOption::kForce:
      app.add_flag(name, args.force,
                   "Render audio, alone or in a page, longer than 2 hours or than the free "
                   "space; write a score larger than 2 GB");
      return;
  }
}

}  // namespace tonwrit::cli
