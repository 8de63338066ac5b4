// A score that follows a conversion run: one of the observers a front end hands the playground,
// made into a ScoreFile once the run names its instruments, and written after a written run.
//   RunScore score({.path = "poem.musicxml"}, {.title = "poem.txt", .bpm = 96});
//   playground.SetObservers({&score});  playground.OnGenerate(surface);
//   playground.SetObservers({});
//   if (playground.GetLastOutcome() == RunOutcome::kWritten && score.Write() != kOk)
//     report(kMsgCantWriteScore);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/playground.h"
#include "conversion/run_observer.h"
#include "instruments/musical_terms.h"
#include "score/score_file.h"

namespace tonwrit {

inline constexpr std::string_view kMsgCantWriteScore = "Error: Can't write score file";

// What the score takes from the run's settings besides its instruments.
struct RunScoreFacts {
  std::string title;  // the text file's name without its extension
  std::optional<Meter> meter;
  std::optional<Key> key;
  std::optional<double> bpm;
  // Said after the estimate when a score is too large ("; write a part with --to SECONDS").
  std::string refusalAdvice;
  // The largest score written without being forced (tests try others).
  std::uint64_t maxBytes = kMaxScoreBytes;
};

// The facts of the playground's next run: its meter, key and tempo, under the title (a file's
// name, whose extension is dropped).
[[nodiscard]] RunScoreFacts ScoreFactsOf(const Playground& playground, std::string title);

class RunScore final : public RunObserver {
 public:
  RunScore(ScoreRequest request, RunScoreFacts facts);
  ~RunScore() override;

  void Begin(std::span<const std::unique_ptr<tnw_I_Filter>> instruments) override;
  [[nodiscard]] std::string_view Plan(std::span<const std::uint32_t> fileOrder,
                                      std::span<const std::int64_t> events) override;
  [[nodiscard]] NoteObserver& Part(std::uint32_t part) override;
  void Marker(std::uint32_t part, std::string_view text, AbsoluteTicks time) override;
  void EndPart(std::uint32_t part, AbsoluteTicks end) override;

  // After a written run: the score in the file's order, kOk or kNotOpen.
  [[nodiscard]] int Write();
  // The estimate Plan made, in bytes (0 before).
  [[nodiscard]] std::uint64_t EstimatedBytes() const noexcept { return estimate; }
  [[nodiscard]] const std::string& Path() const noexcept { return request.path; }

 private:
  ScoreRequest request;
  RunScoreFacts facts;
  std::unique_ptr<ScoreFile> file;
  std::vector<const tnw_I_Filter*> players;  // by part
  std::vector<std::uint32_t> order;          // empty until Plan
  std::uint64_t estimate = 0;
  std::string refusal;
};

}  // namespace tonwrit
