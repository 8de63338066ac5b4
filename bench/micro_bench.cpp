// Where the time of a conversion goes: the tokenizer, the event table and one instrument.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "instruments/instrument.h"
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
    reader.SetSource(text);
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
    for (std::int64_t i = 0; i < state.range(0); i += 2) {
      table.Add(on, static_cast<AbsoluteTicks>(i * 50));
      table.Add(off, static_cast<AbsoluteTicks>(i * 50 + 100));
    }
    benchmark::DoNotOptimize(table.GetEventCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EventTableAdd)->Arg(1'000'000);

// As an instrument adds its notes: each note off shares its slot with the next note on.
void BM_EventTableAddChannelEvent(benchmark::State& state) {
  for (auto _ : state) {
    EventTable table;
    for (std::int64_t i = 0; i < state.range(0); i += 2) {
      const auto note = static_cast<std::uint8_t>(i % 128);
      table.AddChannelEvent(kNoteOn, 0, note, 96, static_cast<AbsoluteTicks>(i * 50));
      table.AddChannelEvent(kNoteOff, 0, note, 96, static_cast<AbsoluteTicks>(i * 50 + 100));
    }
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
  for (auto _ : state) {
    tnw_I_Filter instrument(0);
    if (filter != nullptr)
      instrument.SetFilterText(filter, 0);
    TextReader reader;
    if (reader.Open(path) != kOk)
      state.SkipWithError("cannot open the text");
    Sentence sentence;
    while (reader.ReadSentence(&sentence, true) == kOk) {
      instrument.TranslateSentence(&sentence);
      sentence.Clear();
    }
    benchmark::DoNotOptimize(instrument.GetEventTable()->GetEventCount());
  }
  std::remove(path.c_str());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_TranslateEmptyFilter(benchmark::State& state) {
  TranslateText(state, nullptr);
}
BENCHMARK(BM_TranslateEmptyFilter)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

// 101 words and 101 characters in each set that is consulted.
std::string BigFilter() {
  std::string filter;
  for (const char* section : {"PLAY", "ON", "OFF", "POSSPEED 1", "NEGSPEED 1"}) {
    filter += section;
    for (int i = 0; i < 101; ++i)
      filter += " 'w" + std::to_string(i * 7919) + "'";
    for (int i = 0; i < 101; ++i) {
      const char c = static_cast<char>(160 + (i % 90));
      filter += std::string(" '") + c + "'";
    }
    filter += " ";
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
