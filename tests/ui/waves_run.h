// The small run the Notes window's tests look at: two instruments over one line of text,
// converted with the link to the text recorded. "filtered" plays only the e and the word
// "sea"; "all" plays every character.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "conversion/playground.h"
#include "conversion/run_surface.h"
#include "instruments/filter_instrument.h"

namespace tonwrit::test {

// The line break after the last sentence end is a token the run never plays.
inline constexpr char kWavesText[] = "Waves see the sea. Green sea!\n";

// The run's reports go nowhere: the tests look at its outcome.
class QuietSurface final : public RunSurface {
 public:
  void SetStatusText(std::string_view) override {}
  void ShowMessage(std::string_view text) override { ADD_FAILURE() << text; }
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
};

// Writes the text to textPath and converts it; "all" plays its notes for allPlayLength.
inline void RunWaves(Playground& playground, RunSurface& surface, const std::string& textPath,
                     std::int32_t allPlayLength) {
  std::ofstream(textPath, std::ios::binary) << kWavesText;
  playground.SetTextPath(textPath);
  auto filtered = std::make_unique<tnw_I_Filter>(0);
  filtered->SetFilterText("PLAY 'e' 'sea'", 0);
  filtered->SetTrackName("filtered");
  ASSERT_EQ(playground.AddInstrument(std::move(filtered)), 1);
  auto all = std::make_unique<tnw_I_Filter>(1);
  all->SetTrackName("all");
  all->SetNotePlayLength(allPlayLength);
  ASSERT_EQ(playground.AddInstrument(std::move(all)), 1);
  playground.SetRecordTokenStarts(true);
  playground.OnGenerate(surface);
  ASSERT_EQ(playground.GetLastOutcome(), RunOutcome::kWritten);
}

}  // namespace tonwrit::test
