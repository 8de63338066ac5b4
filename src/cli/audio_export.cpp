/*
 * Checks the audio option before a run and turns the written MIDI file into an audio file after
 * it. CheckAudioArguments looks at the arguments alone, so a bad extension is refused before
 * anything is converted. ExportAudio then finds the SoundFont, reads the MIDI bytes, plans and
 * renders, and stops at the first step that fails with a prefixed message on the error stream.
 * ProgressLine lends the renderer a callback that draws on that same stream, so its line has to be
 * erased before the next message is printed.
 */
#include "cli/audio_export.h"

#include <filesystem>
#include <vector>

#include "audio/audio_render.h"
#include "audio/export_plan.h"
#include "audio/soundfont.h"
#include "common/display_text.h"
#include "common/number_text.h"

namespace tonwrit::cli {

namespace {

namespace fs = std::filesystem;
using audio::AudioOutcome;

constexpr std::string_view kPrefix = "tonwrit-cli: ";

}  // namespace

void DefineAudioArguments(CLI::App& app, AudioArguments& args) {
  app.add_option("--audio", args.path,
                 "Also write the audio of the MIDI file; the extension chooses the format "
                 "(.wav, .flac, .ogg)")
      ->type_name("OUT.wav");
}

std::string CheckAudioArguments(const AudioArguments& args, const SharedArguments& shared) {
  if (args.path.empty())
    return CheckExcerpt(shared, false);
  // FindAudioFormat is called for its verdict alone; the format it fills in is not used here.
  audio::AudioFormat format;
  if (AudioOutcome found = audio::FindAudioFormat(args.path, &format); !found.ok())
    return found.message;
  return CheckExcerpt(shared, true);
}

std::optional<audio::SoundFontSearch> FindRenderSoundFont(const SharedArguments& args,
                                                          std::ostream& err,
                                                          AudioExportOptions options) {
  audio::SoundFontSearch soundFont = audio::FindSoundFont(args.soundFont);
  // The hint to install a SoundFont or name one is added only while chosen is empty; otherwise the
  // search's own message stands alone.
  if (!soundFont.ok()) {
    err << kPrefix
        << EscapeForDisplay(soundFont.chosen.empty()
                                ? soundFont.Message() +
                                      ". Install one (Debian: timgm6mb-soundfont) or name it "
                                      "with --soundfont FILE"
                                : soundFont.Message())
        << '\n';
    return std::nullopt;
  }
  if (!options.quiet) {
    for (const audio::SoundFontCandidate& skipped : soundFont.Skipped())
      err << kPrefix << "SoundFont " << EscapeForDisplay(skipped.label) << " not found; using "
          << EscapeForDisplay(soundFont.path) << '\n';
  }
  return soundFont;
}

std::function<void(double done)> ProgressLine::Progress() {
  if (!show)
    return {};
  return [this](double done) {
    // The cast cuts off, so 0.999 shows as 99%. Calls that leave the percentage unchanged write
    // nothing, and as shown starts at -1, a first 0% is still drawn.
    const int percent = static_cast<int>(done * 100);
    if (percent == shown)
      return;
    shown = percent;
    err << "\r  " << percent << "% rendered" << std::flush;
    open = true;
  };
}

void ProgressLine::End() {
  // Without a drawn line there is nothing to erase, so the call does no harm when progress is off,
  // and a second call writes nothing.
  if (open)
    err << "\r\x1b[K" << std::flush;  // carriage return, then erase to the end of the line
  open = false;
}

int ExportAudio(const AudioArguments& args, const SharedArguments& shared,
                const std::string& midiPath, std::ostream& out, std::ostream& err,
                AudioExportOptions options) {
  auto fail = [&err](const std::string& message) {
    err << kPrefix << EscapeForDisplay(message) << '\n';
    return kExitRunFailed;
  };

  const std::optional<audio::SoundFontSearch> soundFont = FindRenderSoundFont(shared, err, options);
  if (!soundFont)
    return kExitRunFailed;

  std::vector<std::uint8_t> midi;
  if (AudioOutcome read = audio::ReadMidiFile(midiPath, &midi); !read.ok())
    return fail(read.message);

  audio::RenderOptions render;
  render.soundFont = soundFont->path;
  render.sampleRate = shared.sampleRate;
  render.fromSeconds = shared.fromSeconds;
  render.toSeconds = shared.toSeconds;
  audio::ExportPlan plan;
  if (AudioOutcome planned = audio::PlanExport(midi, args.path, render, &plan); !planned.ok())
    return fail(planned.message);
  // --force lifts this limit only: a plan that failed has already ended the export above.
  if (!shared.force && plan.budget != audio::AudioBudget::kFits)
    return fail("The audio would last up to " + FormatDuration(plan.estimate.seconds) + " (" +
                FormatBytes(plan.estimate.bytes) + "), more than " + plan.Exceeded() +
                "; render a part with --to SECONDS, or use --force");

  if (!options.quiet)
    err << "Render audio file...\n" << std::flush;
  ProgressLine progress(err, options);
  // The callback points into progress, which therefore has to outlive the render.
  render.progress = progress.Progress();
  audio::RenderedAudio rendered;
  AudioOutcome done;
  // A stop by signal ends the process as it comes: the file being made has no name yet.
  done = audio::RenderAudio(midi, args.path, render, &rendered);
  // Comes before the result is looked at, so that an error message does not land behind the
  // percentage.
  progress.End();
  if (done.result == audio::AudioResult::kBadSoundFont && !soundFont->chosen.empty())
    return fail(audio::CantReadSoundFont(soundFont->chosen));
  if (!done.ok())
    return fail(done.result == audio::AudioResult::kCantWrite ? "Error: Can't write audio file"
                                                              : done.message);
  if (!options.quiet)
    err << "Ready writing audio file.\n";
  // Printed even when quiet, which silences only the notes on the error stream.
  out << "Audio: " << EscapeForDisplay(args.path) << ", " << Fixed(rendered.Seconds(), 2)
      << " seconds at " << rendered.sampleRate << " Hz\n"
      << std::flush;
  return kExitWritten;
}

}  // namespace tonwrit::cli
