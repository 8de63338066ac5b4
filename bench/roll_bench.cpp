// The Notes window at book scale: converts a text with sixteen default instruments (as the
// desktop does, recording the link to the text), then builds the view from the written file
// and draws it at every zoom, and sets the times and the link's memory against their targets.
// With --file, the same view of any MIDI file (one line: its index's time and size, the slowest
// repaint); with --craft, writes the files made to break the index (tests/support/crafted_smf.h)
// at bench size into a folder, for --file.
//   tonwrit-rollbench TEXT_FILE [WIDTH HEIGHT]
//   tonwrit-rollbench --craft FOLDER
//   tonwrit-rollbench --file MIDI_FILE [WIDTH HEIGHT]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "conversion/playground.h"
#include "crafted_smf.h"
#include "quiet_surface.h"
#include "roll/roll_model.h"
#include "roll/roll_render.h"
#include "roll/text_link.h"
#include "text/token_spans.h"

namespace {

using namespace tonwrit;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

using bench::QuietSurface;

// One conversion: its wall time, and the token starts when recorded.
double Convert(Playground& playground, bool record) {
  QuietSurface surface;
  playground.SetRecordTokenStarts(record);
  const Clock::time_point start = Clock::now();
  playground.OnGenerate(surface);
  const double seconds = SecondsSince(start);
  if (playground.GetLastOutcome() != RunOutcome::kWritten) {
    std::fprintf(stderr, "the conversion failed\n");
    std::exit(1);
  }
  return seconds;
}

// The file indexed, best of three; exits on a malformed file.
std::unique_ptr<RollModel> IndexBest(const std::string& path, double& seconds) {
  seconds = 1e9;
  std::unique_ptr<RollModel> model;
  for (int run = 0; run < 3; ++run) {
    model.reset();
    model = std::make_unique<RollModel>();
    const Clock::time_point start = Clock::now();
    if (const SmfError error = model->IndexFile(path); !error.ok()) {
      std::fprintf(stderr, "%s\n", error.Text().c_str());
      std::exit(1);
    }
    seconds = std::min(seconds, SecondsSince(start));
  }
  return model;
}

// Every zoom from notes many pixels wide to the whole piece in the window, at the start, in
// the middle and at the end, the roll's pitches centred as the window centres them; the
// slowest view counts (milliseconds, and its zoom).
std::pair<double, double> SlowestRepaint(const RollModel& model, int width, int height) {
  RollStyle style;
  style.trackColours = TrackColours(model);
  RollPixels pixels;
  // The window's first paint sets its buffer up; the repaints after it count.
  RenderRoll(model, RollView{.width = width, .height = height}, style, pixels);
  double slowest = 0;
  double slowestZoom = 0;
  const double whole = std::max(1.0, static_cast<double>(model.EndTick()) / width);
  const auto [low, high] = model.PitchRange();
  const int middle = high >= low ? (low + high) / 2 : 60;
  for (double zoom = 1.0 / 8; zoom < whole * 2; zoom *= 4) {
    const double ticksPerPixel = std::min(zoom, whole);
    for (const double at : {0.0, 0.5, 0.97}) {
      RollView view;
      view.ticksPerPixel = ticksPerPixel;
      view.firstTick = std::max(0.0, at * model.EndTick() - width * ticksPerPixel / 2);
      view.width = width;
      view.height = height;
      view.scrollY = std::max(0, (kPitchCount - 1 - middle) * view.rowHeight - height / 2);
      // The best of three for each view, so that a moment the machine is busy elsewhere does
      // not count as the view's time.
      double best = 1e9;
      for (int repeat = 0; repeat < 3; ++repeat) {
        const Clock::time_point start = Clock::now();
        RenderRoll(model, view, style, pixels);
        best = std::min(best, SecondsSince(start) * 1000);
      }
      if (best > slowest) {
        slowest = best;
        slowestZoom = ticksPerPixel;
      }
    }
  }
  return {slowest, slowestZoom};
}

int Craft(const std::string& folder) {
  std::filesystem::create_directories(folder);
  for (const test::CraftedSmf& file : test::CraftedFiles(200)) {
    std::ofstream out(std::filesystem::path(folder) / (file.name + ".mid"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.bytes.data()),
              static_cast<std::streamsize>(file.bytes.size()));
    if (!out.flush()) {
      std::fprintf(stderr, "cannot write %s\n", file.name.c_str());
      return 1;
    }
  }
  return 0;
}

// One line for any MIDI file: its size and notes, the index's time and memory, the slowest
// repaint.
int ViewFile(const std::string& path, int width, int height) {
  double ready = 0;
  const std::unique_ptr<RollModel> model = IndexBest(path, ready);
  const auto [slowest, zoom] = SlowestRepaint(*model, width, height);
  std::size_t longNotes = 0;
  for (std::size_t t = 0; t < model->TrackCount(); ++t)
    longNotes += model->Track(t).longNoteCount;
  std::printf("%-32s %9.1f %3zu %9zu %9zu %8.3f %8.1f %9.1f %10.3g\n",
              std::filesystem::path(path).stem().string().c_str(),
              static_cast<double>(std::filesystem::file_size(path)) / 1e3, model->TrackCount(),
              model->NoteCount(), longNotes, ready, model->MemoryBytes() / 1e6, slowest, zoom);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: tonwrit-rollbench TEXT_FILE [WIDTH HEIGHT]\n"
                 "       tonwrit-rollbench --craft FOLDER\n"
                 "       tonwrit-rollbench --file MIDI_FILE [WIDTH HEIGHT]\n");
    return 2;
  }
  const std::string first = argv[1];
  if (first == "--craft" && argc == 3)
    return Craft(argv[2]);
  const int sizeAt = first == "--file" ? 3 : 2;
  const int width = argc > sizeAt + 1 ? std::atoi(argv[sizeAt]) : 1600;
  const int height = argc > sizeAt + 1 ? std::atoi(argv[sizeAt + 1]) : 900;
  if (first == "--file" && argc >= 3)
    return ViewFile(argv[2], width, height);
  const std::string textPath = first;

  Playground playground;
  playground.SetTextPath(textPath);
  for (int place = 0; place < 16; ++place)
    static_cast<void>(playground.AddInstrument(std::make_unique<tnw_I_Filter>(place)));

  // The best of three, each way, so that both meet a warm machine.
  double plain = 1e9, recorded = 1e9;
  for (int run = 0; run < 3; ++run) {
    plain = std::min(plain, Convert(playground, false));
    recorded = std::min(recorded, Convert(playground, true));
  }
  const std::uintmax_t midiBytes = std::filesystem::file_size(playground.GetMidiPath());

  std::ifstream in(textPath, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<TokenStarts> starts;
  for (const TrackSummary& track : playground.GetLastTracks())
    starts.push_back(track.tokenStarts);
  const TextLink link(TokenSpans(text), std::move(starts));

  // Ready: the file read and indexed, best of three.
  double ready = 0;
  const std::unique_ptr<RollModel> model = IndexBest(playground.GetMidiPath(), ready);
  const auto [slowest, slowestZoom] = SlowestRepaint(*model, width, height);

  const double linkShare = 100.0 * static_cast<double>(link.MemoryBytes()) / midiBytes;
  std::printf("notes view: %s, %zu tracks, %zu notes, %.1f MB of MIDI\n", textPath.c_str(),
              model->TrackCount(), model->NoteCount(), midiBytes / 1e6);
  std::printf("notes view: conversion %.3f s, recording the link %.3f s (%.2f x)\n", plain,
              recorded, recorded / plain);
  std::printf("notes view: ready %.3f s after the conversion, %.2f x its time (limit 1.0): %s\n",
              ready, ready / plain, ready <= plain ? "yes" : "NO");
  std::printf("notes view: link %.2f MB, %.1f %% of the MIDI file (limit 10 %%): %s\n",
              link.MemoryBytes() / 1e6, linkShare, linkShare <= 10 ? "yes" : "NO");
  std::printf("notes view: index %.1f MB besides the file's bytes\n", model->MemoryBytes() / 1e6);
  std::printf(
      "notes view: slowest repaint %.1f ms of %dx%d at %.3g ticks per pixel (limit 16): %s\n",
      slowest, width, height, slowestZoom, slowest <= 16 ? "yes" : "NO");
  return 0;
}
