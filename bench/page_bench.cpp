// The read-along page of a text against its audio alone: converts the text with an ensemble
// (recording the link to the text), then, alternating and RUNS times each, renders the page's
// audio into a scratch file as the page does, and writes the whole page from the run's outputs
// (indexing the MIDI file, timing the words, the audio, the HTML). Prints the medians and their
// ratio against the limit.
//   tonwrit-pagebench TEXT_FILE ENSEMBLE_FILE SOUNDFONT RUNS
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "conversion/ensemble_file.h"
#include "conversion/playground.h"
#include "page/read_along_page.h"
#include "quiet_surface.h"

namespace {

using namespace tonwrit;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <typename Work>
double Seconds(Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: tonwrit-pagebench TEXT_FILE ENSEMBLE_FILE SOUNDFONT RUNS\n");
    return 2;
  }
  namespace fs = std::filesystem;
  const std::string textPath = argv[1];
  const int runs = std::max(1, std::atoi(argv[4]));
  Playground playground;
  const Ensemble ensemble = ReadEnsembleFile(argv[2]);
  if (!ensemble.ok()) {
    std::fprintf(stderr, "%s\n", ensemble.error.c_str());
    return 1;
  }
  LoadEnsemble(ensemble, playground, nullptr);
  playground.SetTextPath(textPath);
  playground.SetRecordTokenStarts(true);
  bench::QuietSurface surface;
  playground.OnGenerate(surface);
  if (playground.GetLastOutcome() != RunOutcome::kWritten)
    return 1;
  const std::vector<TokenStarts> starts = playground.TakeTokenStarts();
  const auto readAll = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::string midiBytes = readAll(playground.GetMidiPath());
  const std::string text = readAll(textPath);
  const std::span<const std::uint8_t> midi(reinterpret_cast<const std::uint8_t*>(midiBytes.data()),
                                           midiBytes.size());

  page::PageOptions options;
  options.title = fs::path(textPath).filename().string();
  options.audio.soundFont = argv[3];
  const fs::path pagePath = fs::path(playground.GetMidiPath()).replace_extension(".html");
  const page::PageAudioMaker maker = page::SynthesizedAudio();
  std::vector<double> audioTimes;
  std::vector<double> pageTimes;
  for (int run = 0; run < runs; ++run) {
    audioTimes.push_back(Seconds([&] {
      const int fd = ::open(pagePath.parent_path().c_str(), O_TMPFILE | O_RDWR, 0600);
      std::string mime;
      if (fd < 0 || !maker(midi, fd, options.audio, &mime).ok())
        std::fprintf(stderr, "the audio failed\n");
      ::close(fd);
    }));
    pageTimes.push_back(Seconds([&] {
      const page::PageOutcome done = page::WritePage({midi, text, std::vector<TokenStarts>(starts)},
                                                     pagePath.string(), options);
      if (!done.ok())
        std::fprintf(stderr, "%s\n", done.message.c_str());
    }));
  }
  const double audio = Median(audioTimes);
  const double pageTime = Median(pageTimes);
  std::printf(
      "page: %s's page (%.0f KB) in %.2f s, its audio alone in %.2f s: %.2f x (limit 1.1): "
      "%s\n",
      options.title.c_str(), static_cast<double>(fs::file_size(pagePath)) / 1024, pageTime, audio,
      pageTime / audio, pageTime / audio <= 1.1 ? "yes" : "NO");
  return 0;
}
