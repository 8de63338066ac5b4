/*
 * Turns one track's notes, words, velocities and markers into the MusicXML text of a part's
 * measures, collected in a spool. Notes, velocities and markers move the time on through Advance,
 * which maps MIDI time to score time and has Cut close the slice since the last change. A closed
 * slice waits in pending until the next cut, because its ties depend on what sounds after it; then
 * WriteSpan splits it at bar lines and writes chords or rests. Events should come in time order,
 * since an earlier time is raised to the last one, and Finish comes last to write the waiting
 * slice.
 */
#include "score/score_part.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <utility>

#include "score/beat_values.h"
#include "score/marker_words.h"
#include "score/xml_text.h"

namespace tonwrit {

namespace {

// MusicXML octaves run from 0 to 9; the keys below 12 are written an octave up (no track of
// this program reaches them).
constexpr int kLowestOctave = 0;
constexpr int kHighestOctave = 9;

void AppendNumber(std::string& out, std::uint64_t value) {
  std::array<char, 24> digits{};
  // The error is not checked because 24 characters always hold a 64-bit value, which has at most
  // 20 digits.
  const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  out.append(digits.data(), end);
}

// Middle C, key 60, gives 60 / 12 - 1 = 4; key 5 gives -1 and is clamped to 0.
int OctaveOf(int key) {
  return std::clamp(key / 12 - 1, kLowestOctave, kHighestOctave);
}

// The key's letter, alteration and octave: by the scale when the part has one and the octave
// is one MusicXML writes, else by the signature's side.
std::pair<Spelling, int> PitchOf(const PartSetup& setup, std::uint8_t key) {
  const auto pitch = static_cast<std::size_t>(key % 12);
  if (setup.scaleSpelling) {
    const Spelling spelling = (*setup.scaleSpelling)[pitch];
    const std::int32_t octave = SpeltOctave(key, spelling);
    if (octave >= kLowestOctave && octave <= kHighestOctave)
      return {spelling, octave};
  }
  return {SignatureSpelling(setup.flats)[pitch], OctaveOf(key)};
}

}  // namespace

// The parameter has been moved from by the time spool and velocityShown are set, so both read
// this->setup; setup must stay declared before them.
ScorePart::ScorePart(const ScoreTime& time, PartSetup setup, FileOps& ops)
    : time(time),
      setup(std::move(setup)),
      spool(ops, this->setup.spoolFolder),
      velocityShown(this->setup.velocity) {}

double ScorePart::MeanKey() const noexcept {
  return noteCount == 0 ? 60.0 : static_cast<double>(keySum) / static_cast<double>(noteCount);
}

void ScorePart::Note(bool on, std::uint8_t note, AbsoluteTicks when) {
  if (finished)
    return;
  // A late event counts as happening at the last time, so the part's time never runs backwards.
  when = std::max(when, lastMidi);
  // Masking keeps the key within 0 to 127, the range that keysUsed can index without throwing.
  const std::uint8_t key = note & 0x7F;
  if (on) {
    // The time moves on before the note is added, so the slice that ends here does not contain it.
    Advance(when);
    // The first note struck after a word takes it. A slice carries one lyric, so a second word
    // whose note falls on the same time does not replace the first.
    if (wordWaiting) {
      if (!lyricNow)
        lyricNow = word;
      wordWaiting = false;
    }
    // Keeps sounding ordered by key, then start. The search for the oldest note and the grouping
    // by key in WriteNotes both depend on this order.
    auto place = std::lower_bound(sounding.begin(), sounding.end(), std::pair{key, now},
                                  [](const Sounding& s, auto k) {
                                    return std::pair{s.key, s.start} < k;
                                  });
    if (place != sounding.end() && place->key == key && place->start == now)
      ++place->count;
    else
      sounding.insert(place, Sounding{key, now, 1});
    ++noteCount;
    keySum += key;
    keysUsed.set(key);
    return;
  }
  // The oldest notes of the key stop first; a key that does not sound changes nothing.
  auto oldest = [&] {
    return std::find_if(sounding.begin(), sounding.end(), [&](const Sounding& s) {
      if (s.key != key)
        return false;
      // An entry is passed over only when all its notes are already due to stop. With a count of 2
      // and one stop waiting, it can still take another note-off.
      const auto stopping =
          std::find_if(stopsAtNext.begin(), stopsAtNext.end(),
                       [&](const Sounding& d) { return d.start == s.start && d.key == key; });
      return stopping == stopsAtNext.end() || stopping->count < s.count;
    });
  };
  if (oldest() == sounding.end())
    return;
  // Advancing only after the check keeps a stray note-off from cutting a slice. The search is then
  // repeated, because Cut may have erased entries and invalidated iterators; it still finds a
  // note, since Cut removes only those already due to stop.
  Advance(when);
  const auto stopped = oldest();
  // Comparing keys is enough below: stopsAtNext holds only notes struck at now, as Cut empties it
  // whenever now moves.
  if (stopped->start == now) {
    // Struck and stopped at one time: it sounds until the next time instead of vanishing.
    const auto same = std::find_if(stopsAtNext.begin(), stopsAtNext.end(),
                                   [&](const Sounding& d) { return d.key == key; });
    if (same != stopsAtNext.end())
      ++same->count;
    else
      stopsAtNext.push_back(Sounding{key, now, 1});
    return;
  }
  // Only one of the notes struck together ends; the entry stays while others of its count still
  // sound.
  if (--stopped->count == 0)
    sounding.erase(stopped);
  EndNote(now);
}

// The time is not used: the word waits for the next note-on, and a further word before that note
// replaces it.
void ScorePart::Word(std::string_view text, AbsoluteTicks) {
  if (finished)
    return;
  word.assign(text);
  wordWaiting = true;
}

void ScorePart::Velocity(std::uint8_t velocity, AbsoluteTicks when) {
  if (finished)
    return;
  // Advancing first closes the earlier slice, so the new velocity belongs to the slice that starts
  // at this time.
  Advance(std::max(when, lastMidi));
  // The last velocity told for a time is the one that goes on from it.
  velocityNow = velocity;
}

void ScorePart::Marker(std::string_view text, AbsoluteTicks when) {
  if (finished)
    return;
  Advance(std::max(when, lastMidi));
  markersNow.emplace_back(text);
}

void ScorePart::Finish(AbsoluteTicks end) {
  if (finished)
    return;
  Advance(std::max(end, lastMidi));
  // A note struck at the very end gets one grid step rather than vanish.
  if (std::any_of(sounding.begin(), sounding.end(),
                  [&](const Sounding& s) { return s.start == now; }))
    Cut(now + time.Grid());
  // Nothing goes on past the end; notes never stopped end here.
  if (pending)
    EmitPending({});
  if (!sounding.empty())
    EndNote(now);
  sounding.clear();
  const ScoreTicks measure = time.MeasureTicks();
  // Rounds now up to a bar line, with one measure as the least. With measures of 100 ticks, 250
  // becomes 300, 200 stays 200 and an empty part at 0 becomes 100.
  const ScoreTicks filled = std::max(measure, (now + measure - 1) / measure * measure);
  if (filled > now) {
    // Markers given at the final time have no slice of their own yet, so the filling rest carries
    // them.
    Span rest{now, filled, {}, std::nullopt, std::move(markersNow), std::nullopt};
    WriteSpan(rest, {});
  }
  measureCount = filled / measure;
  finished = true;
  static_cast<void>(spool.Flush());
}

void ScorePart::Advance(AbsoluteTicks when) {
  // Events at the same MIDI time share one slice. Until started is set, the first event is let
  // through and may stay at score time 0 instead of being pushed on by a grid step.
  if (started && when <= lastMidi)
    return;
  ScoreTicks at = time.ToScore(when);
  // Distinct times stay distinct: a time the grid would put onto the last takes the next point.
  if (started && at <= now)
    at = now + time.Grid();
  started = true;
  lastMidi = when;
  if (at > now)
    Cut(at);
}

// At this point sounding holds what is heard from now on, so it serves both as the continuation of
// the pending slice and as the content of the new one, from now to at.
void ScorePart::Cut(ScoreTicks at) {
  if (pending)
    EmitPending(sounding);
  pending = Span{now, at, sounding, std::move(lyricNow), std::move(markersNow), std::nullopt};
  // A moved-from optional still counts as holding a value, so without the reset the next slice
  // would get a lyric too.
  lyricNow.reset();
  markersNow.clear();
  // A velocity equal to the one last shown adds no mark: after 96, another 96 is silent and 80 is
  // marked.
  if (velocityNow && *velocityNow != velocityShown) {
    pending->velocity = velocityNow;
    velocityShown = *velocityNow;
  }
  velocityNow.reset();
  // These stops are applied after the copy into pending, so a note struck and stopped at one time
  // sounds in exactly this slice. If two notes of a key were struck and one stopped, the other
  // goes on.
  for (const Sounding& stop : stopsAtNext) {
    const auto entry = std::find_if(sounding.begin(), sounding.end(), [&](const Sounding& s) {
      return s.key == stop.key && s.start == stop.start;
    });
    if (entry == sounding.end())
      continue;
    entry->count -= std::min(entry->count, stop.count);
    if (entry->count == 0)
      sounding.erase(entry);
    EndNote(at);
  }
  stopsAtNext.clear();
  now = at;
}

void ScorePart::EndNote(ScoreTicks at) {
  // On equal score times the later call wins, so the MIDI time kept is that of the latest event
  // ending a note there. Callers must have set lastMidi first, as Advance does before cutting.
  if (at >= lastNoteEndScore) {
    lastNoteEndScore = at;
    lastNoteEnd = lastMidi;
  }
}

void ScorePart::EmitPending(const std::vector<Sounding>& next) {
  WriteSpan(*pending, next);
  pending.reset();
}

bool ScorePart::InWindow(std::uint64_t measure) const noexcept {
  return measure >= setup.window.first && (!setup.window.last || measure <= *setup.window.last);
}

void ScorePart::OpenMeasure(std::uint64_t measure) {
  if (measureOpen)
    return;
  // The file writes the first measure's opening, with the attributes.
  if (measure != setup.window.first) {
    // Measures count from 0 inside and from 1 in the text. An excerpt keeps the numbers of the
    // whole piece: index 4 is written as 5.
    std::string& out = spool.Text();
    out += "    <measure number=\"";
    AppendNumber(out, measure + 1);
    out += "\">\n";
  }
  measureOpen = true;
}

void ScorePart::CloseMeasure() {
  // WriteSpan calls this at each bar line, also outside the window, where no measure was opened
  // and nothing must be written or counted.
  if (!measureOpen)
    return;
  spool.Text() += "    </measure>\n";
  measureOpen = false;
  ++writtenMeasures;
}

void ScorePart::WriteSpan(const Span& span, const std::vector<Sounding>& next) {
  if (setup.percussion) {
    WriteDrumSpan(span);
    return;
  }
  const ScoreTicks measure = time.MeasureTicks();
  const Beats beats = BeatsOf(time.GetMeter());
  ScoreTicks from = span.from;
  bool first = true;
  // Each pass handles the piece of the span inside one measure. With measures of 100 ticks, a span
  // from 150 to 320 becomes 150 to 200, 200 to 300 and 300 to 320.
  while (from < span.to) {
    const std::uint64_t index = from / measure;
    const ScoreTicks barLine = (index + 1) * measure;
    const ScoreTicks to = std::min(span.to, barLine);
    if (InWindow(index)) {
      OpenMeasure(index);
      if (first)
        WriteMarkers(span.markers);
      if (first && span.velocity)
        WriteDynamics(*span.velocity);
      // A measure that is silent throughout gets a single whole-measure rest, which has no note
      // value, instead of rests fitted to the beats.
      if (span.notes.empty() && from == index * measure && to == barLine) {
        WriteRest(nullptr, measure);
      } else {
        ScoreTicks at = from;
        // Note values are chosen by position in the measure, so the offset from the bar line is
        // passed, not the absolute time.
        const ScoreTicks offset = from - index * measure;
        const std::vector<NoteValue> values = span.notes.empty()
                                                  ? RestValuesOnBeats(offset, to - from, beats)
                                                  : NoteValuesOnBeats(offset, to - from, beats);
        for (const NoteValue& value : values) {
          if (span.notes.empty())
            WriteRest(&value, value.ticks);
          else
            WriteNotes(span, next, at, value);
          at += value.ticks;
        }
      }
    }
    // A piece that stops short of the bar line leaves the measure open for the next span; the rest
    // added by Finish makes sure the last one closes.
    if (to == barLine)
      CloseMeasure();
    from = to;
    first = false;
    spool.Commit();
  }
}

void ScorePart::WriteMarkers(const std::vector<std::string>& markers) {
  std::string& out = spool.Text();
  for (const std::string& marker : markers) {
    // The place noted runs from here to the end of both directions, letter and words, so blanking
    // it removes whole elements and leaves the XML well formed.
    const std::uint64_t at = spool.Size();
    out += "      <direction placement=\"above\">\n        <direction-type>\n          <rehearsal>";
    out += RehearsalLetter(markerCount++);
    out +=
        "</rehearsal>\n        </direction-type>\n      </direction>\n"
        "      <direction placement=\"above\">\n        <direction-type>\n          <words "
        "font-size=\"";
    AppendNumber(out, kMarkerFontPoints);
    out += "\">";
    AppendXmlText(out, MarkerWords(marker));
    out += "</words>\n        </direction-type>\n      </direction>\n";
    if (keepMarkerPlaces)
      markerPlaces.emplace_back(at, spool.Size() - at);
  }
}

void ScorePart::WriteDynamics(std::int32_t velocity) {
  // The velocities a player commonly gives each mark.
  struct Mark {
    std::string_view name;
    std::int32_t velocity;
  };
  static constexpr std::array<Mark, 8> kMarks = {{{"ppp", 16},
                                                  {"pp", 33},
                                                  {"p", 49},
                                                  {"mp", 64},
                                                  {"mf", 80},
                                                  {"f", 96},
                                                  {"ff", 112},
                                                  {"fff", 127}}};
  const Mark* nearest = &kMarks[0];
  for (const Mark& mark : kMarks) {
    // The strict comparison gives a tie to the softer mark: 88 lies 8 from both mf and f and is
    // written as mf.
    if (std::abs(mark.velocity - velocity) < std::abs(nearest->velocity - velocity))
      nearest = &mark;
  }
  std::string& out = spool.Text();
  out +=
      "      <direction placement=\"below\">\n        <direction-type>\n          <dynamics>\n"
      "            <";
  out += nearest->name;
  out += "/>\n          </dynamics>\n        </direction-type>\n        <sound dynamics=\"";
  // MusicXML counts in percent of a forte, which is velocity 90; two decimals.
  const std::uint64_t hundredths = (static_cast<std::uint64_t>(velocity) * 10000 + 45) / 90;
  AppendNumber(out, hundredths / 100);
  if (hundredths % 100 != 0) {
    out += '.';
    out += static_cast<char>('0' + hundredths % 100 / 10);
    if (hundredths % 10 != 0)
      out += static_cast<char>('0' + hundredths % 10);
  }
  out += "\"/>\n      </direction>\n";
}

bool ScorePart::BlankMarkers() {
  // The places are forgotten only once all are blanked, so after a failure the list is still
  // complete.
  for (const auto& [offset, length] : markerPlaces) {
    if (!spool.Blank(offset, length))
      return false;
  }
  markerPlaces.clear();
  return true;
}

// A null value means a whole-measure rest, written without a type or dot.
void ScorePart::WriteRest(const NoteValue* value, ScoreTicks ticks) {
  std::string& out = spool.Text();
  out += value == nullptr ? "      <note>\n        <rest measure=\"yes\"/>\n        <duration>"
                          : "      <note>\n        <rest/>\n        <duration>";
  AppendNumber(out, static_cast<std::uint64_t>(time.InDivisions(ticks)));
  out += "</duration>\n        <voice>1</voice>\n";
  if (value != nullptr) {
    out += "        <type>";
    out += value->Type();
    out += value->dotted ? "</type>\n        <dot/>\n" : "</type>\n";
  }
  out += "      </note>\n";
}

void ScorePart::WriteNotes(const Span& span, const std::vector<Sounding>& next, ScoreTicks at,
                           const NoteValue& value) {
  const ScoreTicks measure = time.MeasureTicks();
  // The first tick after the window: with measures of 100 ticks and a last index of 3, it is 400.
  // No tie may start there, as the note that would end it is not written.
  const ScoreTicks windowEnd = setup.window.last ? (*setup.window.last + 1) * measure
                                                 : std::numeric_limits<ScoreTicks>::max();
  const ScoreTicks end = at + value.ticks;
  // A span may be written as several tied values; only the first of them can carry the lyric.
  bool lyricDue = span.lyric && at == span.from;
  bool firstOfChord = true;
  std::string& out = spool.Text();
  // One note per key: a key struck twice at once is one notehead (a voice has no unison, and
  // readers tie such doubled notes unreliably), struck here if any of its notes is.
  for (auto group = span.notes.begin(); group != span.notes.end();) {
    const Sounding& entry = *group;
    const auto groupEnd = std::find_if(group, span.notes.end(),
                                       [&](const Sounding& s) { return s.key != entry.key; });
    bool struckHere = false;
    bool continues = false;
    for (auto s = group; s != groupEnd; ++s) {
      struckHere = struckHere || s->start == span.from;
      // Key and start must both match, so a key struck again at the cut is a new note and not a
      // tied continuation.
      continues = continues || std::any_of(next.begin(), next.end(), [&](const Sounding& n) {
                    return n.key == s->key && n.start == s->start;
                  });
    }
    group = groupEnd;
    // A note held into an excerpt is shown as the tied continuation it is.
    const bool tieStop = at > span.from || !struckHere;
    // A tie starts when more values of this span follow or when the note sounds on in the next
    // one. A note written as two values thus has a start on the first and a stop on the second.
    const bool tieStart = (end < span.to || continues) && end != windowEnd;
    out += firstOfChord ? "      <note>\n" : "      <note>\n        <chord/>\n";
    firstOfChord = false;
    const auto [spelling, octave] = PitchOf(setup, entry.key);
    out += "        <pitch>\n          <step>";
    out += spelling.step;
    out += "</step>\n";
    if (spelling.alter != 0) {
      out += "          <alter>";
      out += std::to_string(spelling.alter);
      out += "</alter>\n";
    }
    out += "          <octave>";
    AppendNumber(out, static_cast<std::uint64_t>(octave));
    out += "</octave>\n        </pitch>\n";
    out += "        <duration>";
    AppendNumber(out, static_cast<std::uint64_t>(time.InDivisions(value.ticks)));
    out += "</duration>\n";
    if (tieStop)
      out += "        <tie type=\"stop\"/>\n";
    if (tieStart)
      out += "        <tie type=\"start\"/>\n";
    out += "        <voice>1</voice>\n        <type>";
    out += value.Type();
    out += value.dotted ? "</type>\n        <dot/>\n" : "</type>\n";
    // The tie elements above concern playback, while tied draws the curve, so both are written
    // under the same conditions.
    if (tieStop || tieStart) {
      out += "        <notations>\n";
      if (tieStop)
        out += "          <tied type=\"stop\"/>\n";
      if (tieStart)
        out += "          <tied type=\"start\"/>\n";
      out += "        </notations>\n";
    }
    // The lyric goes to the lowest key struck here, not to one held over: with 60 held and 64
    // struck, it sits under 64. Clearing lyricDue keeps it from repeating on the rest of the
    // chord.
    if (lyricDue && struckHere) {
      out +=
          "        <lyric number=\"1\">\n          <syllabic>single</syllabic>\n          <text>";
      AppendXmlText(out, *span.lyric);
      out += "</text>\n        </lyric>\n";
      lyricDue = false;
    }
    out += "      </note>\n";
    spool.Commit();
  }
}

}  // namespace tonwrit
