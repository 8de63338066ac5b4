#include "cli/shared_options.h"

#include "audio/synth.h"
#include "cli/number_option.h"

namespace tonwrit::cli {

namespace {

// Later than the end of any music a text makes (2^32 ticks at 20 bpm last 777 days), and
// short enough to be read at a glance in a message.
constexpr double kMaxSeconds = 1e9;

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
