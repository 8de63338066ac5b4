// A whole conversion: settings, a filter text and the text all come from the input, and the
// file written must pass the strict validator and be the same whether the tracks were written
// as they were made or built whole in memory first. Input: 6 setting bytes (the last also turns on
// lyrics, markers, tidy notes, and meter, key, scales and the drum kit), the filter text, a NUL
// byte, then the text.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/playground.h"
#include "fuzz_check.h"
#include "smf_validator.h"

namespace {

class QuietSurface : public tonwrit::RunSurface {
 public:
  void SetStatusText(std::string_view) override {}
  void ShowMessage(std::string_view text) override { message = text; }
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
  std::string message;
};

// One folder per process for the text and the file written from it, removed at exit.
struct TempDir {
  TempDir() { std::filesystem::create_directories(path); }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("tonwrit-fuzz-" + std::to_string(::getpid()));
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tonwrit;
  if (size < 6)
    return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 6, size - 6);
  const std::size_t split = rest.find('\0');
  const std::string filterText(rest.substr(0, split));
  const std::string_view text = split == std::string_view::npos ? "" : rest.substr(split + 1);

  // Removed when the process ends normally, as the replay does.
  static const TempDir dir;
  const auto textPath = dir.path / "input.txt";
  std::ofstream(textPath, std::ios::binary | std::ios::trunc).write(text.data(), text.size());

  // The file as written track by track, and as built whole in memory first: the same bytes.
  std::vector<std::uint8_t> files[2];
  const int musical = data[5] / 24;
  for (const bool whole : {false, true}) {
    Playground playground;
    playground.SetTextPath(textPath.string());
    playground.SetMidiPath((dir.path / (whole ? "whole.mid" : "streamed.mid")).string());
    playground.SetWholeInMemory(whole);
    std::filesystem::remove(playground.GetMidiPath());
    const int instruments = 1 + data[5] % 3;
    for (int i = 0; i < instruments; ++i) {
      auto instrument =
          std::make_unique<tnw_I_Filter>(static_cast<std::int32_t>(playground.GetCount()));
      // The ranges the instrument dialog and the ensemble reader let through.
      instrument->SetNoteLength(12 + (data[0] | data[1] << 8) % 9989);
      instrument->SetVelocity(data[2] % 128);
      instrument->SetChannel(static_cast<std::int16_t>((data[3] + i) % 16));
      instrument->SetWordPlay(1 + (data[4] + i) % 2);
      instrument->SetNotePlayLength(2 + (data[4] / 2 + i) % 2);
      if (!filterText.empty() && i != 1)
        instrument->SetFilterText(filterText.c_str(), 0);
      // The higher bits of the instrument count byte turn on the texts in the file.
      instrument->SetLyrics(i == 0 && (data[5] / 3) % 2 == 1);
      // Beyond them, the musical settings: scales (the last of 15 is none), drums on the third.
      if (musical > 0) {
        const int scale = (musical + i) % (static_cast<int>(kScaleCount) + 1);
        if (scale < static_cast<int>(kScaleCount))
          instrument->SetScale(static_cast<Scale>(scale));
        instrument->SetDrumKit(i == 2);
      }
      FUZZ_CHECK(playground.AddInstrument(std::move(instrument)) == kOk);
    }
    playground.SetMarkers((data[5] / 6) % 2 == 1);
    playground.SetTidyNotes((data[5] / 12) % 2 == 1);
    if (musical > 0) {
      playground.SetMeter(Meter{musical, 4});
      playground.SetKey(ParseKey(std::string(1, static_cast<char>('A' + musical % 7)) +
                                 (musical % 2 == 0 ? " minor" : " major")));
    }
    QuietSurface surface;
    playground.OnGenerate(surface);
    FUZZ_CHECK(playground.GetLastOutcome() == RunOutcome::kWritten);
    FUZZ_CHECK(surface.message.empty());

    std::ifstream in(playground.GetMidiPath(), std::ios::binary);
    files[whole] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (std::uint32_t i = 0; i < playground.GetCount(); ++i) {
      FUZZ_CHECK(playground.GetInstrument(i)->GetEventTable()->GetEventCount() == 0);
    }
  }
  const std::string problem = test::ValidateSmf(files[0]);
  if (!problem.empty())
    std::fprintf(stderr, "invalid file: %s\n", problem.c_str());
  FUZZ_CHECK(problem.empty());
  FUZZ_CHECK(files[0] == files[1]);
  return 0;
}
