#include "score/run_score.h"

#include <algorithm>
#include <utility>

#include "common/number_text.h"
#include "common/result.h"

namespace tonwrit {

RunScoreFacts ScoreFactsOf(const Playground& playground, std::string title) {
  RunScoreFacts facts;
  // The file's name without its extension ("poem" for poem.txt); a name that is all
  // extension (".notes") stays whole.
  const auto dot = title.rfind('.');
  if (dot != std::string::npos && dot > 0)
    title.erase(dot);
  facts.title = std::move(title);
  facts.meter = playground.GetMeter();
  facts.key = playground.GetKey();
  if (playground.GetTempo())
    facts.bpm = playground.GetTempo()->Bpm();
  return facts;
}

RunScore::RunScore(ScoreRequest request, RunScoreFacts facts)
    : request(std::move(request)), facts(std::move(facts)) {}

RunScore::~RunScore() = default;

void RunScore::Begin(std::span<const std::unique_ptr<tnw_I_Filter>> instruments) {
  ScoreHeader header;
  header.title = facts.title;
  header.meter = facts.meter;
  header.key = facts.key;
  header.bpm = facts.bpm;
  players.clear();
  for (const auto& instrument : instruments) {
    header.instruments.push_back(ScoreInstrumentOf(*instrument));
    players.push_back(instrument.get());
  }
  order.clear();
  estimate = 0;
  file = std::make_unique<ScoreFile>(request, std::move(header));
}

std::string_view RunScore::Plan(std::span<const std::uint32_t> fileOrder,
                                std::span<const std::int64_t> events) {
  order.assign(fileOrder.begin(), fileOrder.end());
  // A note is a note-on and its note-off; the count holds the track's other events too, which
  // are few. Every instrument has read the whole text by now: its time is its track's length.
  std::vector<std::uint64_t> notes(players.size(), 0);
  AbsoluteTicks length = 0;
  for (std::size_t i = 0; i < order.size() && i < events.size(); ++i) {
    if (order[i] < notes.size())
      notes[order[i]] = static_cast<std::uint64_t>(std::max<std::int64_t>(events[i], 0)) / 2;
  }
  for (const tnw_I_Filter* player : players)
    length = std::max(length, player->GetRunningTime());
  estimate = file->EstimateBytes(notes, length);
  if (file->Allowed(estimate, facts.maxBytes))
    return {};
  refusal = "The score would take about " + FormatBytes(estimate) + ", more than " +
            FormatBytes(facts.maxBytes) + facts.refusalAdvice;
  return refusal;
}

NoteObserver& RunScore::Part(std::uint32_t part) {
  return file->Part(part);
}

void RunScore::Marker(std::uint32_t part, std::string_view text, AbsoluteTicks time) {
  // Before the order is known every part gets the markers, to be blanked in all but the part
  // that comes first; after it, only the first part is given them.
  if (order.empty()) {
    file->Part(part).KeepMarkerPlaces();
    file->Part(part).Marker(text, time);
  } else if (part == order.front()) {
    file->Part(part).Marker(text, time);
  }
}

void RunScore::EndPart(std::uint32_t part, AbsoluteTicks end) {
  file->Part(part).Finish(end);
}

int RunScore::Write() {
  if (!file || order.size() != file->PartCount() || !file->SetOrder(order))
    return kNotOpen;
  return file->Write();
}

}  // namespace tonwrit
