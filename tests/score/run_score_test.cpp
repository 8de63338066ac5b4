// A score that follows a real run among the run's other observers: the same file, byte for
// byte, as the score written alone, and one that the independent reader holds to the MIDI file.
#include "score/run_score.h"

#include <gtest/gtest.h>
#include <oneapi/tbb/task_arena.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "conversion/playground.h"
#include "score_harness.h"
#include "temp_dir.h"

namespace tonwrit {
namespace {

class QuietSurface final : public RunSurface {
 public:
  void SetStatusText(std::string_view) override {}
  void ShowMessage(std::string_view) override {}
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
};

// An observer besides the score that only counts what it hears.
class Listener final : public RunObserver, public NoteObserver {
 public:
  void Begin(std::span<const std::unique_ptr<tnw_I_Filter>>) override {}
  std::string_view Plan(std::span<const std::uint32_t>, std::span<const std::int64_t>) override {
    return {};
  }
  NoteObserver& Part(std::uint32_t) override { return *this; }
  void Marker(std::uint32_t, std::string_view, AbsoluteTicks) override {}
  void EndPart(std::uint32_t, AbsoluteTicks) override {}
  void Note(bool on, std::uint8_t, AbsoluteTicks) override { noteOns += on ? 1 : 0; }
  void Word(std::string_view, AbsoluteTicks) override {}

  // Parts are heard side by side.
  std::atomic<std::int64_t> noteOns{0};
};

struct Written {
  std::string midi;
  std::vector<std::string> scores;
};

// Converts the text with four tracks alike and one of its own with lyrics, markers on the first
// (on two cores, the other three alike make a leader with an echo), followed by the observers
// and then the scores, which are written after the run.
Written Convert(const test::TempDir& dir, const std::string& name, bool whole,
                const std::vector<RunObserver*>& others, std::size_t scores) {
  Playground p;
  p.SetTextPath((dir.Path() / "text.txt").string());
  p.SetMidiPath((dir.Path() / (name + ".mid")).string());
  p.SetWholeInMemory(whole);
  p.SetMarkers(true);
  p.SetTempo(Tempo::FromBpm(96));
  for (int place = 0; place < 5; ++place) {
    auto instrument = std::make_unique<tnw_I_Filter>(place);
    instrument->SetLyrics(place == 4);
    if (place == 4)
      instrument->SetFilterText("PLAY 0 'e' 'a' 'o'", 0);
    EXPECT_EQ(p.AddInstrument(std::move(instrument)), kOk);
  }
  std::vector<std::unique_ptr<RunScore>> made;
  std::vector<RunObserver*> observers = others;
  for (std::size_t i = 0; i < scores; ++i) {
    const std::string path = (dir.Path() / (name + "-" + std::to_string(i) + ".musicxml")).string();
    made.push_back(std::make_unique<RunScore>(ScoreRequest{path, std::nullopt, false},
                                              ScoreFactsOf(p, "text.txt")));
    observers.push_back(made.back().get());
  }
  p.SetObservers(observers);
  QuietSurface surface;
  tbb::task_arena twoCores(2);
  twoCores.execute([&] { p.OnGenerate(surface); });
  Written written;
  EXPECT_EQ(p.GetLastOutcome(), RunOutcome::kWritten);
  written.midi = test::ReadText(p.GetMidiPath());
  for (const auto& score : made) {
    EXPECT_EQ(score->Write(), kOk);
    written.scores.push_back(test::ReadText(score->Path()));
  }
  return written;
}

TEST(RunScoreTest, WritesTheSameScoreWhateverElseFollowsTheRun) {
  test::TempDir dir;
  test::WriteText(dir.Path() / "text.txt",
                  "The sea was calm tonight. Light fell on the water, and the night was quiet! "
                  "Did the drum wake the dawn? She sells sea shells; the shore hears them.");
  for (const bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "whole" : "streamed");
    const std::string way = whole ? "whole" : "streamed";
    const Written none = Convert(dir, way + "-none", whole, {}, 0);
    const Written alone = Convert(dir, way + "-alone", whole, {}, 1);
    Listener listener;
    const Written afterListener = Convert(dir, way + "-after", whole, {&listener}, 1);
    const Written two = Convert(dir, way + "-two", whole, {}, 2);
    ASSERT_EQ(alone.scores.size(), 1u);
    ASSERT_FALSE(alone.scores[0].empty());
    for (const Written* other : {&alone, &afterListener, &two})
      EXPECT_EQ(other->midi, none.midi);
    EXPECT_EQ(afterListener.scores, alone.scores);
    EXPECT_EQ(two.scores, (std::vector<std::string>{alone.scores[0], alone.scores[0]}));
    EXPECT_GT(listener.noteOns.load(), 0);

    const nlohmann::json check = test::CheckScore(dir.Path() / (way + "-alone-0.musicxml"),
                                                  dir.Path() / (way + "-alone.mid"));
    ASSERT_TRUE(check.contains("parts")) << check.dump();
    EXPECT_EQ(check.at("errors"), nlohmann::json::array()) << check.dump();
    EXPECT_EQ(check.at("parts").size(), 5u);
    for (const auto& part : check.at("parts"))
      EXPECT_EQ(part.at("onsets"), part.at("midi_onsets")) << part.dump();
  }
}

}  // namespace
}  // namespace tonwrit
