// The percussion part's way of writing, as drummers read it: each key at its place and notehead
// (drum_notation.h), hands and feet in two voices where a measure has both, and every hit a
// short value followed by rests. A hit lasts the shorter of its sound and the time to the next
// beat (and to the next hit of its voice): a single plain or dotted value, never tied, the
// rest of its time rests, split at the beats.
#include <algorithm>
#include <string>

#include "score/drum_notation.h"
#include "score/score_part.h"
#include "score/xml_text.h"

namespace tonwrit {

namespace {

// The beat of the meter: a dotted beat in a compound meter (6/8, 9/8, 12/8), else one
// 1/denominator.
ScoreTicks BeatTicks(const Meter& meter, ScoreTicks measure) {
  const auto numerator = static_cast<ScoreTicks>(std::max(1, meter.numerator));
  const bool compound = meter.numerator > 3 && meter.numerator % 3 == 0 && meter.denominator >= 8;
  return compound ? measure / numerator * 3 : measure / numerator;
}

bool IsFoot(std::uint8_t key) {
  return DrumNotationOf(key).limb == Limb::kFoot;
}

}  // namespace

void ScorePart::WriteDrumSpan(const Span& span) {
  const ScoreTicks measure = time.MeasureTicks();
  ScoreTicks from = span.from;
  while (from < span.to) {
    const std::uint64_t index = from / measure;
    const ScoreTicks barLine = (index + 1) * measure;
    const ScoreTicks to = std::min(span.to, barLine);
    if (InWindow(index)) {
      const bool first = from == span.from;
      if (first && !span.markers.empty())
        drums.markers.emplace_back(from, span.markers);
      bool struck = false;
      for (const Sounding& note : span.notes) {
        if (first && note.start == from) {
          drums.hits.push_back(DrumHit{from, to, note.key});
          struck = true;
          continue;
        }
        // Sounding on: the hit lasts longer, if it was struck in this measure.
        auto hit =
            std::lower_bound(drums.hits.begin(), drums.hits.end(), note.start,
                             [](const DrumHit& h, ScoreTicks time) { return h.start < time; });
        for (; hit != drums.hits.end() && hit->start == note.start; ++hit) {
          if (hit->key == note.key)
            hit->end = to;
        }
      }
      if (struck && span.lyric)
        drums.lyrics.emplace_back(from, *span.lyric);
    }
    if (to == barLine) {
      if (InWindow(index)) {
        OpenMeasure(index);
        WriteDrumMeasure(index);
        CloseMeasure();
      }
      drums = DrumMeasure{};
    }
    from = to;
    spool.Commit();
  }
}

void ScorePart::WriteDrumMeasure(std::uint64_t index) {
  const ScoreTicks length = time.MeasureTicks();
  const ScoreTicks measureStart = index * length;
  const ScoreTicks measureEnd = measureStart + length;
  const ScoreTicks beat = BeatTicks(time.GetMeter(), length);
  const bool feet = std::any_of(drums.hits.begin(), drums.hits.end(),
                                [](const DrumHit& h) { return IsFoot(h.key); });
  const bool hands = std::any_of(drums.hits.begin(), drums.hits.end(),
                                 [](const DrumHit& h) { return !IsFoot(h.key); });
  const bool twoVoices = feet && hands;
  std::string& out = spool.Text();

  if (drums.hits.empty() && std::all_of(drums.markers.begin(), drums.markers.end(),
                                        [&](const auto& m) { return m.first == measureStart; })) {
    for (const auto& marker : drums.markers)
      WriteMarkers(marker.second);
    out += "      <note>\n        <rest measure=\"yes\"/>\n        <duration>";
    out += std::to_string(time.InDivisions(length));
    out += "</duration>\n        <voice>1</voice>\n      </note>\n";
    return;
  }

  // Voice 1 holds the hands (everything when one voice does), voice 2 the feet; the markers
  // stand in voice 1, and a word under the first note struck at its time, voice 1's if it has one.
  const auto inVoice = [&](int voice, const DrumHit& hit) {
    return !twoVoices || (voice == 2) == IsFoot(hit.key);
  };
  for (int voice = 1; voice <= (twoVoices ? 2 : 1); ++voice) {
    if (voice == 2) {
      out += "      <backup>\n        <duration>";
      out += std::to_string(time.InDivisions(length));
      out += "</duration>\n      </backup>\n";
    }
    const std::string voiceText = std::to_string(voice);
    auto marker = drums.markers.begin();
    const auto markersUpTo = [&](ScoreTicks at) {
      for (; voice == 1 && marker != drums.markers.end() && marker->first <= at; ++marker)
        WriteMarkers(marker->second);
    };
    // The first time after at that a value may not cross: a beat, a marker, the bar line.
    const auto nextStop = [&](ScoreTicks at) {
      ScoreTicks stop =
          std::min(measureEnd, measureStart + ((at - measureStart) / beat + 1) * beat);
      if (voice == 1 && marker != drums.markers.end() && marker->first > at)
        stop = std::min(stop, marker->first);
      return stop;
    };
    const auto rest = [&](ScoreTicks from, ScoreTicks to) {
      while (from < to) {
        markersUpTo(from);
        const ScoreTicks stop = std::min(to, nextStop(from));
        for (const NoteValue& value : SplitIntoValues(stop - from)) {
          out += "      <note>\n        <rest/>\n        <duration>";
          out += std::to_string(time.InDivisions(value.ticks));
          out += "</duration>\n        <voice>" + voiceText + "</voice>\n        <type>";
          out += value.Type();
          out += value.dotted ? "</type>\n        <dot/>\n" : "</type>\n";
          out += "      </note>\n";
        }
        from = stop;
      }
    };

    const auto struckAt = [&](ScoreTicks start) {
      return std::lower_bound(drums.hits.begin(), drums.hits.end(), start,
                              [](const DrumHit& h, ScoreTicks time) { return h.start < time; });
    };
    ScoreTicks at = measureStart;
    for (auto hit = drums.hits.begin(); hit != drums.hits.end();) {
      if (!inVoice(voice, *hit)) {
        ++hit;
        continue;
      }
      // The chord struck at this time in this voice, and the next one's time.
      const ScoreTicks start = hit->start;
      ScoreTicks sounds = start;
      std::vector<std::uint8_t> keys;
      auto after = hit;
      for (; after != drums.hits.end() && after->start == start; ++after) {
        if (inVoice(voice, *after)) {
          keys.push_back(after->key);
          sounds = std::max(sounds, after->end);
        }
      }
      const auto following = std::find_if(after, drums.hits.end(),
                                          [&](const DrumHit& h) { return inVoice(voice, h); });
      const ScoreTicks next = following == drums.hits.end() ? measureEnd : following->start;
      hit = following;

      rest(at, start);
      markersUpTo(start);
      const ScoreTicks room = std::min({sounds, next, nextStop(start)}) - start;
      const NoteValue value = SplitIntoValues(room).front();
      const auto word =
          std::lower_bound(drums.lyrics.begin(), drums.lyrics.end(), start,
                           [](const auto& lyric, ScoreTicks time) { return lyric.first < time; });
      bool lyricDue = word != drums.lyrics.end() && word->first == start &&
                      (voice == 1 || std::none_of(struckAt(start), after,
                                                  [&](const DrumHit& h) { return inVoice(1, h); }));
      bool chord = false;
      for (const std::uint8_t key : keys) {
        const DrumNotation& drum = DrumNotationOf(key);
        out += chord ? "      <note>\n        <chord/>\n" : "      <note>\n";
        chord = true;
        out += "        <unpitched>\n          <display-step>";
        out += drum.step;
        out += "</display-step>\n          <display-octave>";
        out += std::to_string(drum.octave);
        out += "</display-octave>\n        </unpitched>\n        <duration>";
        out += std::to_string(time.InDivisions(value.ticks));
        out += "</duration>\n        <instrument id=\"" + setup.id + "-I";
        out += std::to_string(key + 1);
        out += "\"/>\n        <voice>" + voiceText + "</voice>\n        <type>";
        out += value.Type();
        out += value.dotted ? "</type>\n        <dot/>\n" : "</type>\n";
        out +=
            drum.limb == Limb::kFoot ? "        <stem>down</stem>\n" : "        <stem>up</stem>\n";
        if (drum.notehead != "normal") {
          out += "        <notehead>";
          out += drum.notehead;
          out += "</notehead>\n";
        }
        if (lyricDue) {
          out +=
              "        <lyric number=\"1\">\n          <syllabic>single</syllabic>\n"
              "          <text>";
          AppendXmlText(out, word->second);
          out += "</text>\n        </lyric>\n";
          lyricDue = false;
        }
        out += "      </note>\n";
        spool.Commit();
      }
      at = start + value.ticks;
    }
    rest(at, measureEnd);
    markersUpTo(measureEnd);
  }
}

}  // namespace tonwrit
