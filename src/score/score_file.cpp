/*
 * Collects a run's notes into parts and writes them as one MusicXML document, plain or compressed.
 * The constructor derives the time rule, the excerpt's window of measures and one part with its
 * spool for each instrument; the parts then take in the notes while the run goes on. SetOrder puts
 * parts and instruments into the file's order, and Write closes the parts, flushes the spools and
 * strings header, part openings, spools and filling rests into one stream for the output.
 * EstimateBytes needs only the header, the time rule and the window, so it works before any part
 * is finished.
 */
#include "score/score_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>

#include "common/result.h"
#include "filter/filter_program.h"
#include "instruments/gm_programs.h"
#include "instruments/instrument_settings.h"
#include "score/beat_values.h"
#include "score/mxl_container.h"
#include "score/pitch_spelling.h"
#include "score/score_stream.h"
#include "score/xml_text.h"

namespace tonwrit {

namespace {

// Used for a missing tempo in the time rule, the excerpt's bounds and the written tempo alike; the
// three must agree, or measures and seconds drift apart.
constexpr std::int32_t kDefaultBpm = 120;
constexpr std::size_t kCopyBytes = 256 * 1024;

// A decimal with at most `decimals` places, trailing zeros dropped, whatever the locale.
std::string Decimal(double value, int decimals) {
  std::array<char, 64> digits{};
  const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value,
                                          std::chars_format::fixed, decimals);
  std::string text(digits.data(), error == std::errc{} ? end : digits.data());
  // Zeros are dropped only after a point: 96.50 becomes 96.5 and 96.00 becomes 96, but a 120
  // without places must keep its zero.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0')
      text.pop_back();
    if (text.back() == '.')
      text.pop_back();
  }
  return text.empty() ? "0" : text;
}

bool EndsWith(std::string_view path, std::string_view extension) noexcept {
  if (path.size() < extension.size())
    return false;
  const std::string_view end = path.substr(path.size() - extension.size());
  // Only the path's letters are lowered, so extension must be given in lower case; POEM.MXL then
  // matches .mxl.
  return std::equal(end.begin(), end.end(), extension.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::vector<StepSettings> StepsOf(const ScoreHeader& header) {
  std::vector<StepSettings> steps;
  steps.reserve(header.instruments.size());
  for (const ScoreInstrument& instrument : header.instruments)
    steps.push_back(instrument.steps);
  return steps;
}

// MIDI's pan (0 left, 64 centre, 127 right) as MusicXML's degrees (-90 to 90).
double PanDegrees(std::int32_t pan) {
  // The two sides have 64 and 63 steps, so each is scaled by its own length: 0 gives -90, 32 gives
  // -45 and 127 gives exactly 90.
  const double offset = pan - kPanCentre;
  return offset < 0 ? offset * 90.0 / kPanCentre : offset * 90.0 / (kMaxPan - kPanCentre);
}

// The value goes in unescaped, so it must hold no markup characters; names and titles go through
// AppendXmlText instead.
void AppendLine(std::string& out, std::string_view indent, std::string_view element,
                std::string_view value) {
  out += indent;
  out += '<';
  out += element;
  out += '>';
  out += value;
  out += "</";
  out += element;
  out += ">\n";
}

// MusicXML counts channels, programs and unpitched keys from 1 where MIDI counts from 0, hence the
// additions: channel 9 is written as 10, key 36 as 37. A setting the instrument doesn't have is
// left out. The id must be that of a score-instrument in the same part.
void AppendMidiInstrument(std::string& out, const std::string& id, const ScoreInstrument& s,
                          std::optional<int> unpitched) {
  out += "      <midi-instrument id=\"" + id + "\">\n";
  AppendLine(out, "        ", "midi-channel", std::to_string(s.channel + 1));
  if (s.program)
    AppendLine(out, "        ", "midi-program", std::to_string(*s.program + 1));
  if (unpitched)
    AppendLine(out, "        ", "midi-unpitched", std::to_string(*unpitched + 1));
  if (s.pan)
    AppendLine(out, "        ", "pan", Decimal(PanDegrees(*s.pan), 2));
  out += "      </midi-instrument>\n";
}

// The part's entry in the part list: its name, and its instrument, or for a percussion part
// one instrument for each key it struck, so that every note names its key.
std::string ScorePartEntry(const ScoreInstrument& s, const ScorePart& part) {
  const std::string& id = part.Setup().id;
  std::string out = "    <score-part id=\"" + id + "\">\n      <part-name>";
  AppendXmlText(out, s.partName);
  out += "</part-name>\n";
  std::vector<int> keys;
  if (part.Setup().percussion) {
    for (int key = 0; key < 128; ++key) {
      if (part.KeysUsed().test(static_cast<std::size_t>(key)))
        keys.push_back(key);
    }
  }
  // This takes in a percussion part that struck nothing: it still gets one instrument.
  if (keys.empty()) {
    out += "      <score-instrument id=\"" + id + "-I1\">\n        <instrument-name>";
    AppendXmlText(out, s.instrumentName);
    out += "</instrument-name>\n      </score-instrument>\n";
    AppendMidiInstrument(out, id + "-I1", s, std::nullopt);
  } else {
    for (const int key : keys) {
      std::string drum(GmDrumName(key));
      if (drum.empty())
        drum.append("key ").append(std::to_string(key));
      out += "      <score-instrument id=\"" + id + "-I" + std::to_string(key + 1) +
             "\">\n        <instrument-name>";
      AppendXmlText(out, s.instrumentName + " " + drum);
      out += "</instrument-name>\n      </score-instrument>\n";
    }
    // A second loop, because the format wants a part's score-instrument elements before its first
    // midi-instrument.
    for (const int key : keys)
      AppendMidiInstrument(out, id + "-I" + std::to_string(key + 1), s, key);
  }
  out += "    </score-part>\n";
  return out;
}

// Places enough that the tempo's rounding moves the score's end by a tenth of a grid step at
// most (two at least, trailing zeros dropped; six at most).
int TempoDecimals(double bpm, ScoreTicks end, ScoreTicks grid) {
  constexpr int kFewest = 2;
  constexpr int kMost = 6;
  int decimals = kFewest;
  // Half a unit of the second place. A tempo off by error moves the end by error * end / bpm
  // ticks, which the loop holds against grid / 10: at 100 bpm with an end of 76800 and a grid of
  // 12, 384 exceeds 120 but 38.4 doesn't, so three places are used.
  double error = 0.005;
  while (decimals < kMost &&
         error * static_cast<double>(end) > bpm * static_cast<double>(grid) / 10) {
    ++decimals;
    error /= 10;
  }
  return decimals;
}

// The metronome mark and the sound tempo above the first part: the beat's value (a dotted one
// in compound meters) at its own pace; the sound tempo counts quarters.
std::string MetronomeMark(double bpm, int decimals, const Beats& beats) {
  std::string unit = "            <beat-unit>quarter</beat-unit>\n";
  double perMinute = bpm;
  if (beats.compound) {
    // A compound beat must be a single dotted value, as only the first value is named and the dot
    // is written regardless. A beat of 288 ticks is a dotted quarter, and 96 quarters a minute
    // become 96 * 192 / 288 = 64 beats.
    const NoteValue beat = SplitIntoValues(beats.ticks).front();
    unit = "            <beat-unit>" + std::string(beat.Type()) +
           "</beat-unit>\n            <beat-unit-dot/>\n";
    perMinute = bpm * static_cast<double>(kScoreTicksPerQuarter) / static_cast<double>(beats.ticks);
  }
  return "      <direction placement=\"above\">\n        <direction-type>\n"
         "          <metronome>\n" +
         unit + "            <per-minute>" + Decimal(perMinute, decimals) +
         "</per-minute>\n          </metronome>\n        </direction-type>\n"
         "        <sound tempo=\"" +
         Decimal(bpm, decimals) + "\"/>\n      </direction>\n";
}

}  // namespace

bool IsScoreFileName(std::string_view path) noexcept {
  return EndsWith(path, ".musicxml") || EndsWith(path, ".xml") || IsCompressedScoreName(path);
}

bool IsCompressedScoreName(std::string_view path) noexcept {
  return EndsWith(path, ".mxl");
}

ScoreInstrument ScoreInstrumentOf(const tnw_I_Filter& instrument) {
  ScoreInstrument s;
  s.partName = instrument.GetTrackName();
  s.instrumentName = instrument.GetInstrumentName();
  s.channel = instrument.GetChannel();
  if (instrument.GetProgram())
    s.program = *instrument.GetProgram();
  if (instrument.GetPan())
    s.pan = *instrument.GetPan();
  s.steps.noteLength = instrument.GetNoteLength();
  s.wordChords = instrument.GetNotePlayLength() == kToWordEnd;
  s.steps.spoken = instrument.GetRhythm() == Rhythm::kSpeech;
  s.scale = instrument.GetScale();
  s.tonic = instrument.GetTonic();
  s.velocity = instrument.GetVelocity() & 0x7F;
  const FilterProgram& filter = instrument.GetFilter();
  if (filter.CanChangeStep()) {
    if (!filter.GetSet(kPosSpeed).IsEmpty())
      s.steps.posSpeed = filter.GetSet(kPosSpeed).GetAmount();
    if (!filter.GetSet(kNegSpeed).IsEmpty())
      s.steps.negSpeed = filter.GetSet(kNegSpeed).GetAmount();
  }
  return s;
}

namespace {
FileOps& SystemOps() {
  static FileOps ops;
  return ops;
}
}  // namespace

ScoreFile::ScoreFile(ScoreRequest request, ScoreHeader header)
    : ScoreFile(std::move(request), std::move(header), SystemOps()) {}

// The parameters have been moved from once the members are set, so this-> is needed to reach the
// members of the same names. The header must be initialised before the time rule, which is built
// from it.
ScoreFile::ScoreFile(ScoreRequest request, ScoreHeader header, FileOps& ops)
    : request(std::move(request)),
      header(std::move(header)),
      ops(ops),
      time(StepsOf(this->header), this->header.meter.value_or(Meter{}),
           this->header.bpm.value_or(kDefaultBpm)) {
  if (this->request.excerpt) {
    const double bpm = this->header.bpm.value_or(kDefaultBpm);
    // Seconds become quarters, then MIDI ticks, then score ticks, then a measure counted from 0;
    // at 96 bpm 10 seconds are 16 quarters. Times before 0 count as 0, and the cap at 32 bits
    // keeps llround within its range however large the input.
    auto measureAt = [&](double seconds) {
      const double ticks = std::max(0.0, seconds) * bpm / 60.0 * kTicksPerQuarter;
      const auto midi = static_cast<std::uint64_t>(std::llround(std::min(ticks, 4294967295.0)));
      return time.ToScore(midi) / time.MeasureTicks();
    };
    const ScoreExcerpt& excerpt = *this->request.excerpt;
    window.first = measureAt(excerpt.fromSeconds);
    if (excerpt.toSeconds) {
      const double ticks = std::max(0.0, *excerpt.toSeconds) * bpm / 60.0 * kTicksPerQuarter;
      const auto midi = static_cast<std::uint64_t>(std::llround(std::min(ticks, 4294967295.0)));
      const ScoreTicks end = time.ToScore(midi);
      // Rounding up and taking one off makes last inclusive and leaves out a measure the excerpt
      // merely touches: with 768 ticks to a measure an end of 1536 gives 1, an end of 1537 gives
      // 2.
      const std::uint64_t last = (end + time.MeasureTicks() - 1) / time.MeasureTicks();
      // An end of 0 must not wrap below zero, and an end before the start still leaves one
      // measure.
      window.last = std::max(window.first, last == 0 ? 0 : last - 1);
    }
  }
  const bool flats = this->header.key && this->header.key->fifths < 0;
  // Spools go beside the score, on its disk; an output that is a descriptor (the standard
  // output) has no folder of its own.
  const std::string folder =
      DescriptorNamedBy(this->request.path) >= 0 ? std::string() : FolderOf(this->request.path);
  for (std::size_t i = 0; i < this->header.instruments.size(); ++i) {
    PartSetup setup;
    // Ids follow the header's order and stay with their parts when SetOrder rearranges them, so P2
    // may be written first.
    setup.id = std::string("P").append(std::to_string(i + 1));
    setup.percussion = this->header.instruments[i].channel == kPercussionChannel;
    setup.flats = flats;
    if (const auto& scale = this->header.instruments[i].scale)
      setup.scaleSpelling = ScaleSpelling(this->header.key.value_or(Key{}), *scale,
                                          this->header.instruments[i].tonic);
    setup.window = window;
    setup.spoolFolder = folder;
    setup.velocity = this->header.instruments[i].velocity;
    parts.push_back(std::make_unique<ScorePart>(time, std::move(setup), ops));
    parts.back()->GetSpool().ShareFailure(&spoolFailed);
  }
}

ScoreFile::~ScoreFile() = default;

// notesPerTrack is matched to the header's instruments by index, so it must come in their current
// order; RunScore::Plan asks before SetOrder has moved them. Each part adds a fixed cost, its
// measures, its notes and its silent beats.
std::uint64_t ScoreFile::EstimateBytes(std::span<const std::uint64_t> notesPerTrack,
                                       AbsoluteTicks lengthTicks) const {
  // Fitted to scores of prose, on the high side: a note with its share of rests, lyrics and
  // ties is written again for each cut in it; a note to its word's end (a few steps) is cut at
  // each note struck under it and at each beat; speed changes make notes of every length, and
  // beats nothing sounds in take rests.
  constexpr double kNoteBytes = 310;
  constexpr double kDrumBytes = 600;
  constexpr double kWordChordCuts = 0.75;
  constexpr double kStepsOfAWord = 4;
  constexpr double kSpeedChanges = 2;
  constexpr double kSilentBeatBytes = 150;
  constexpr double kMeasureBytes = 130;
  constexpr double kPartBytes = 1200;
  constexpr double kHeaderBytes = 600;
  const Beats beats = BeatsOf(time.GetMeter());
  const std::uint64_t measures = time.ToScore(lengthTicks) / time.MeasureTicks() + 1;
  // An excerpt writes its measures, with the notes of its share of the time (twice that, as
  // notes are not spread evenly).
  std::uint64_t shown = measures;
  if (window.first > 0 || window.last) {
    const std::uint64_t last = std::min(window.last.value_or(measures - 1), measures - 1);
    shown = last >= window.first ? last - window.first + 1 : 1;
  }
  const double share = static_cast<double>(shown) / static_cast<double>(measures);
  const double shownBeats = static_cast<double>(shown * beats.perMeasure);
  double bytes = kHeaderBytes;
  for (std::size_t i = 0; i < notesPerTrack.size(); ++i) {
    double notes = static_cast<double>(notesPerTrack[i]);
    // The 16 spare notes give short excerpts some room, and the track's total is the ceiling: 1000
    // notes over 10 of 100 measures count as 2 * 1000 * 0.1 + 16 = 216.
    if (shown < measures)
      notes = std::min(notes, 2 * notes * share + 16);
    double perNote = kNoteBytes;
    double beatsPerNote = 0;
    if (i < header.instruments.size()) {
      const ScoreInstrument& s = header.instruments[i];
      const double step = static_cast<double>(
          time.ToScore(static_cast<std::uint64_t>(std::max(0, s.steps.noteLength))));
      // How many beats a note sounds through. A step of 96 ticks against a beat of 192 is 0.5;
      // held to the word's end it is 2, and a pitched note then costs 310 * (1 + 0.75 * 2) = 775
      // bytes.
      beatsPerNote = step * (s.wordChords ? kStepsOfAWord : 1.0) / static_cast<double>(beats.ticks);
      perNote = s.channel == kPercussionChannel ? kDrumBytes : kNoteBytes;
      if (s.wordChords)
        perNote *= 1 + kWordChordCuts * beatsPerNote;
      if (s.steps.posSpeed || s.steps.negSpeed)
        perNote *= kSpeedChanges;
    }
    const double silentBeats = std::max(0.0, shownBeats - notes * beatsPerNote);
    bytes += kPartBytes + static_cast<double>(shown) * kMeasureBytes + notes * perNote +
             silentBeats * kSilentBeatBytes;
  }
  return static_cast<std::uint64_t>(bytes);
}

// order[k] is the present index of the part that goes to place k: {2, 0, 1} brings the third part
// to the front. After a false, Write must not follow, since the parts taken so far have left the
// object; RunScore::Write stops there.
bool ScoreFile::SetOrder(std::span<const std::uint32_t> order) {
  if (order.size() != parts.size())
    return false;
  std::vector<std::unique_ptr<ScorePart>> ordered;
  std::vector<ScoreInstrument> instruments;
  for (const std::uint32_t i : order) {
    // A part already moved leaves a null pointer behind, so an index given twice is caught here
    // along with one out of range.
    if (i >= parts.size() || !parts[i])
      return false;
    ordered.push_back(std::move(parts[i]));
    instruments.push_back(std::move(header.instruments[i]));
  }
  parts = std::move(ordered);
  header.instruments = std::move(instruments);
  // The count starts at 1 because the first part keeps its markers; the others, given them while
  // the order was unknown, have theirs blanked once they are finished.
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (!parts[i]->Finished())
      parts[i]->Finish(parts[i]->LastTime());
    if (!parts[i]->BlankMarkers())
      return false;
  }
  return true;
}

int ScoreFile::Write() {
  // A part that was never ended is closed at its last time, so that the counts below come from
  // finished parts.
  for (const auto& part : parts) {
    if (!part->Finished())
      part->Finish(part->LastTime());
  }
  // At least one, so that measures - 1 can't wrap below zero.
  std::uint64_t measures = 1;
  std::uint64_t lastEnd = 0;
  ScoreTicks lastEndScore = 0;
  for (const auto& part : parts) {
    // What is still buffered must reach the spool before it is read back. A failure stops here,
    // before the output is opened.
    if (!part->GetSpool().Flush())
      return kNotOpen;
    measures = std::max(measures, part->MeasureCount());
    if (part->LastNoteEnd() > lastEnd) {
      lastEnd = part->LastNoteEnd();
      lastEndScore = part->LastNoteEndScore();
    }
  }
  const std::uint64_t last = window.last ? std::min(*window.last, measures - 1) : measures - 1;
  // An excerpt that starts after the last measure still shows one, which each part fills with a
  // rest.
  const std::uint64_t shown = last >= window.first ? last - window.first + 1 : 1;
  // The tempo of the time rule itself, not fitted to the last note: every onset then stays
  // within half a grid step in seconds, and so does the end.
  writtenBpm = time.WrittenBpm(header.bpm.value_or(kDefaultBpm), 0, 0);
  const std::int64_t measureDivisions = time.InDivisions(time.MeasureTicks());

  std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
      "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
      "\"http://www.musicxml.org/dtds/partwise.dtd\">\n"
      "<score-partwise version=\"4.0\">\n  <work>\n    <work-title>";
  AppendXmlText(head, header.title);
  head +=
      "</work-title>\n  </work>\n  <identification>\n    <encoding>\n"
      "      <software>Tonwrit</software>\n    </encoding>\n  </identification>\n"
      "  <part-list>\n";
  for (std::size_t i = 0; i < parts.size(); ++i)
    head += ScorePartEntry(header.instruments[i], *parts[i]);
  head += "  </part-list>\n";

  const Meter meter = time.GetMeter();
  const Key key = header.key.value_or(Key{});
  ScoreStream stream;
  stream.Add(std::move(head));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const ScorePart& part = *parts[i];
    // The first measure is opened here because the attributes and the metronome mark belong inside
    // it; what follows, a spool or a rest, must go on within the open measure and close it.
    std::string open = "  <part id=\"" + part.Setup().id + "\">\n    <measure number=\"" +
                       std::to_string(window.first + 1) + "\">\n      <attributes>\n";
    AppendLine(open, "        ", "divisions", std::to_string(time.Divisions()));
    if (!part.Setup().percussion) {
      open += "        <key>\n";
      AppendLine(open, "          ", "fifths", std::to_string(key.fifths));
      AppendLine(open, "          ", "mode", key.minor ? "minor" : "major");
      open += "        </key>\n";
    }
    open += "        <time>\n";
    AppendLine(open, "          ", "beats", std::to_string(meter.numerator));
    AppendLine(open, "          ", "beat-type", std::to_string(meter.denominator));
    open += "        </time>\n        <clef>\n";
    if (part.Setup().percussion) {
      AppendLine(open, "          ", "sign", "percussion");
    } else {
      // The clef the part's notes sit best in: bass below middle C on average.
      const bool bass = part.MeanKey() < 60.0;
      AppendLine(open, "          ", "sign", bass ? "F" : "G");
      AppendLine(open, "          ", "line", bass ? "4" : "2");
    }
    open += "        </clef>\n      </attributes>\n";
    if (i == 0)
      open += MetronomeMark(writtenBpm, TempoDecimals(writtenBpm, lastEndScore, time.Grid()),
                            BeatsOf(meter));
    std::uint64_t written = part.WrittenMeasures();
    if (written == 0) {
      // A part that ends before the excerpt starts: its first measure is a rest.
      const std::string rest = ScoreStream::RestMeasure(window.first + 1, measureDivisions);
      // RestMeasure's first line opens the measure, which is open already, so only the text after
      // it is added.
      open += rest.substr(rest.find('\n') + 1);
      written = 1;
    }
    stream.Add(std::move(open));
    stream.Add(parts[i]->GetSpool());
    // Parts that stop early are filled with rests to the same number of measures: 5 written of 8
    // shown get 3 more.
    if (written < shown)
      stream.Add(RestMeasures{window.first + written, shown - written, measureDivisions});
    stream.Add(std::string("  </part>\n"));
  }
  stream.Add(std::string("</score-partwise>\n"));

  if (IsCompressedScoreName(request.path))
    return WriteMxl(request.path, stream, ops);
  const FileBody body = [&stream](int fd, FileOps& o) {
    std::vector<std::uint8_t> block(kCopyBytes);
    // Starts from the beginning whatever was read before, so that body can run more than once.
    stream.Rewind();
    for (;;) {
      const long got = stream.Read(block);
      if (got < 0)
        return false;
      if (got == 0)
        return true;
      if (!WriteAll(o, fd, block.data(), static_cast<std::size_t>(got)))
        return false;
    }
  };
  // The stream's size is given ahead of the copying, and a failure of whatever kind comes back as
  // kNotOpen, the one error code Write has.
  return WriteFileSafely(request.path, stream.Size(), body, ops) == kOk ? kOk : kNotOpen;
}

}  // namespace tonwrit
