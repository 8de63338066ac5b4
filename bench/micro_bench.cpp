// Where the time of a conversion goes: the tokenizer, the event table and one instrument.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "instruments/filter_instrument.h"
#include "midi/event_table.h"
#include "text/text_reader.h"

namespace {

using namespace tonwrit;

// English-like text without the generator binary: a fixed paragraph repeated.
std::string Prose(std::size_t size) {
  static const std::string paragraph =
      "The river ran slowly across the garden, and the morning light was quiet. Why did the "
      "village remember nothing of the winter? Because everything, together with the distant "
      "voice of the forest, was gentle and ordinary!\n";
  std::string text;
  while (text.size() < size)
    text += paragraph;
  text.resize(size);
  return text;
}

void BM_Tokenize(benchmark::State& state) {
  const std::string text = Prose(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    TextReader reader;
    if (reader.SetSource(text) != kOk)
      state.SkipWithError("cannot read the text");
    Sentence sentence;
    Token token;
    std::size_t tokens = 0;
    while (reader.ReadToken(&token) == kOk)
      ++tokens;
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Tokenize)->Arg(1 << 20);

void BM_EventTableAdd(benchmark::State& state) {
  const MidiEvent on = MidiEvent::ChannelEvent(kNoteOn, 0, 60, 96);
  const MidiEvent off = MidiEvent::ChannelEvent(kNoteOff, 0, 60, 96);
  for (auto _ : state) {
    EventTable table;
    bool added = true;
    for (std::int64_t i = 0; i < state.range(0); i += 2) {
      added &= table.Add(on, static_cast<AbsoluteTicks>(i * 50)) == kOk;
      added &= table.Add(off, static_cast<AbsoluteTicks>(i * 50 + 100)) == kOk;
    }
    if (!added)
      state.SkipWithError("an add failed");
    benchmark::DoNotOptimize(table.GetEventCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EventTableAdd)->Arg(1'000'000);

// As an instrument adds its notes: each note off shares its slot with the next note on.
void BM_EventTableAddChannelEvent(benchmark::State& state) {
  for (auto _ : state) {
    EventTable table;
    bool added = true;
    for (std::int64_t i = 0; i < state.range(0); i += 2) {
      const auto note = static_cast<std::uint8_t>(i % 128);
      added &=
          table.AddChannelEvent(kNoteOn, 0, note, 96, static_cast<AbsoluteTicks>(i * 50)) == kOk;
      added &= table.AddChannelEvent(kNoteOff, 0, note, 96,
                                     static_cast<AbsoluteTicks>(i * 50 + 100)) == kOk;
    }
    if (!added)
      state.SkipWithError("an add failed");
    benchmark::DoNotOptimize(table.GetEventCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EventTableAddChannelEvent)->Arg(1'000'000);

// The text as a file, since sentences are read from files.
std::string ProseFile(std::size_t size) {
  const std::string path = "/tmp/tonwrit-microbench-" + std::to_string(size) + ".txt";
  const std::string text = Prose(size);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out != nullptr) {
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
  }
  return path;
}

void TranslateText(benchmark::State& state, const char* filter) {
  const std::string path = ProseFile(static_cast<std::size_t>(state.range(0)));
  double notes = 0;
  for (auto _ : state) {
    tnw_I_Filter instrument(0);
    if (filter != nullptr)
      instrument.SetFilterText(filter, 0);
    TextReader reader;
    if (reader.Open(path) != kOk)
      state.SkipWithError("cannot open the text");
    Sentence sentence;
    while (reader.ReadSentence(&sentence, true) == kOk) {
      if (instrument.TranslateSentence(&sentence) != kOk) {
        state.SkipWithError("a sentence could not be translated");
        break;
      }
      sentence.Clear();
    }
    notes = static_cast<double>(instrument.GetEventTable()->GetNoteOnCount());
  }
  std::remove(path.c_str());
  state.SetBytesProcessed(state.iterations() * state.range(0));
  // How much of the text sounds, so that filters are compared on like terms.
  state.counters["notes_per_byte"] = notes / static_cast<double>(state.range(0));
}

void BM_TranslateEmptyFilter(benchmark::State& state) {
  TranslateText(state, nullptr);
}
BENCHMARK(BM_TranslateEmptyFilter)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

// 101 words and 101 characters in every set, with the text's own characters in PLAY so that
// notes still sound: each character is asked of every set, and the step may change.
std::string BigFilter() {
  auto words = [](int seed) {
    std::string list;
    for (int i = 0; i < 101; ++i)
      list += " 'w" + std::to_string(seed + i * 7919) + "'";
    return list;
  };
  std::string filter = "PLAY" + words(1);
  int chars = 0;
  for (int c = 33; c < 127 && chars < 101; ++c) {
    if (c != '\'') {
      filter += std::string(" '") + static_cast<char>(c) + "'";
      ++chars;
    }
  }
  for (int c = 160; chars < 101; ++c, ++chars)
    filter += std::string(" '") + static_cast<char>(c) + "'";
  for (const char* section : {" ON", " OFF", " POSSPEED 1", " NEGSPEED 1"}) {
    filter += section + words(2);
    // Characters the text does not hold: the state and the step stay as they are.
    for (int i = 0; i < 101; ++i)
      filter += std::string(" '") + static_cast<char>(128 + i) + "'";
  }
  return filter;
}

void BM_TranslateBigFilter(benchmark::State& state) {
  static const std::string filter = BigFilter();
  TranslateText(state, filter.c_str());
}
BENCHMARK(BM_TranslateBigFilter)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
