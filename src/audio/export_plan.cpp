/*
 * Works out an export's format, longest length, size and free space without rendering: the timing
 * gives the estimate, and the estimate with the free space gives the budget.
 */
#include "audio/export_plan.h"

#include <filesystem>
#include <system_error>

#include "audio/audio_text.h"
#include "audio/midi_timing.h"

namespace tonwrit::audio {

std::string ExportPlan::Exceeded() const {
  switch (budget) {
    case AudioBudget::kTooLong:
      // Fixed wording for kMaxAudioSeconds (7200 s); the two must change together.
      return "2 hours";
    case AudioBudget::kTooBig:
      return "the " + FormatBytes(freeBytes) + " free";
    case AudioBudget::kFits:
      break;
  }
  return {};
}

// Passing a limit is still kOk, so the caller must look at plan->budget. When the MIDI data can't
// be read, plan->format is already set.
AudioOutcome PlanExport(std::span<const std::uint8_t> midi, const std::string& outPath,
                        const RenderOptions& options, ExportPlan* plan) {
  if (AudioOutcome found = FindAudioFormat(outPath, &plan->format); !found.ok())
    return found;
  MidiTiming timing;
  if (AudioOutcome read = MidiTiming::Read(midi, &timing); !read.ok())
    return read;
  plan->estimate = EstimateAudio(timing, options);
  plan->freeBytes = FreeBytesFor(outPath);
  plan->budget = CheckAudioBudget(plan->estimate, plan->freeBytes);
  return AudioOutcome::Ok();
}

std::uint64_t FreeBytesFor(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path where(path);
  std::error_code error;
  // A bare name such as poem.wav has an empty parent path, which names no folder to ask about.
  const fs::space_info space =
      fs::space(where.has_parent_path() ? where.parent_path() : fs::path("."), error);
  return error ? UINT64_MAX : static_cast<std::uint64_t>(space.available);
}

}  // namespace tonwrit::audio
