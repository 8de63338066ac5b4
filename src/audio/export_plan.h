// What an audio export checks before it renders, for the command line and the desktop alike:
// the format from the file's name, the music's timing, how long and large the audio can be,
// and whether that fits (2 hours, the free space where the file goes).
//   ExportPlan plan;
//   if (AudioOutcome planned = PlanExport(midi, "poem.wav", options, &plan); !planned.ok())
//     show planned.message;
//   else if (plan.budget != AudioBudget::kFits)
//     ask or refuse: "... more than " + plan.Exceeded();
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "audio/audio_render.h"
#include "audio/audio_result.h"

namespace tonwrit::audio {

struct ExportPlan {
  AudioFormat format;
  AudioEstimate estimate;
  std::uint64_t freeBytes = 0;  // where the file goes; UINT64_MAX when that can't be told
  AudioBudget budget = AudioBudget::kFits;

  // The limit the audio passes, as the messages name it: "2 hours" or "the 3.4 GB free"
  // (empty when it fits).
  [[nodiscard]] std::string Exceeded() const;
};

// The export of midi to outPath with options, before rendering: kOk with the plan, or
// kUnknownFormat or kBadMidi with FindAudioFormat's and MidiTiming::Read's messages.
AudioOutcome PlanExport(std::span<const std::uint8_t> midi, const std::string& outPath,
                        const RenderOptions& options, ExportPlan* plan);

// Free bytes in path's folder (the current one for a bare name); UINT64_MAX when that can't
// be told, as good as unlimited.
[[nodiscard]] std::uint64_t FreeBytesFor(const std::string& path);

}  // namespace tonwrit::audio
