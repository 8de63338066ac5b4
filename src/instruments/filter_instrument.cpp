#include "instruments/filter_instrument.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include "instruments/token_play.h"
#include "midi/note_observer.h"
#include "midi/track_count.h"
#include "midi/track_stream.h"

namespace tonwrit {

namespace {

constexpr std::int64_t kLatestTime = std::numeric_limits<AbsoluteTicks>::max();
// Scratch space kept from word to word; a larger word's is given back after it.
constexpr std::size_t kKeptScratchBytes = 1 << 20;
// Longer words take the careful walk, where a word's length times the step cannot overflow.
constexpr std::size_t kLongestQuickWord = std::numeric_limits<std::int32_t>::max();

// Times are worked out wide so that a step past the last tick is seen instead of wrapping.
bool FitsTicks(std::int64_t time) {
  return time >= 0 && time <= kLatestTime;
}

}  // namespace

tnw_I_Filter::tnw_I_Filter(std::int32_t place) {
  channel = place;
  runningTime = 0;
  eventTable = std::make_unique<EventTable>();
  velocity = 96;
  const std::string number = std::to_string(GetChannel());
  instrumentName = "Instr_" + number;
  trackName = "Track_" + number;

  eventTable->SetTrackNameEvent(
      std::make_unique<MidiEvent>(MidiEvent::TextEvent(kTrackNameType, trackName)));
  trackNameEvent = eventTable->GetTrackNameEvent();
  eventTable->SetInstrumentNameEvent(
      std::make_unique<MidiEvent>(MidiEvent::TextEvent(kInstrumentNameType, instrumentName)));
  instrumentNameEvent = eventTable->GetInstrumentNameEvent();
}

void tnw_I_Filter::SetTrackName(const char* text) {
  if (text == nullptr)
    return;
  trackName = text;
  if (trackNameEvent != nullptr)
    trackNameEvent->SetText(trackName);
}

void tnw_I_Filter::SetInstrumentName(const char* text) {
  if (text == nullptr)
    return;
  instrumentName = text;
  if (instrumentNameEvent != nullptr)
    instrumentNameEvent->SetText(instrumentName);
}

std::int32_t tnw_I_Filter::TranslateSentence(const Sentence* sentence) {
  if (sentence == nullptr)
    return kFailed;
  const std::uint32_t tokenCount = sentence->GetTokenCount();
  if (tokenCount == 0)
    return kOk;
  StartSentence();
  return TranslatePart(sentence, 1, tokenCount);
}

void tnw_I_Filter::StartSentence() noexcept {
  sentenceState = SentenceState{{noteLength, GetVelocity()}, 48, GetVelocity(), false};
}

std::int32_t tnw_I_Filter::TranslatePart(const Sentence* sentence, std::uint32_t first,
                                         std::uint32_t last) {
  if (sentence == nullptr)
    return kFailed;
  // Keeps the table's end in registers for the whole part.
  EventTable::NoteAppender notes(*eventTable);
  return TranslatePart(notes, *sentence, first, last, last == sentence->GetTokenCount());
}

template <NoteEncoder Notes>
std::int32_t tnw_I_Filter::TranslatePart(Notes& notes, const Sentence& sentence,
                                         std::uint32_t first, std::uint32_t last,
                                         bool endsSentence) {
  // Decided once a part, so that notes as they come take the path they always took.
  if (tidyNotes) {
    TidyNotes<Notes> tidy(notes, soundingPitches);
    return TranslateNotes(tidy, sentence, first, last, endsSentence);
  }
  return TranslateNotes(notes, sentence, first, last, endsSentence);
}

template <NoteEncoder Notes>
std::int32_t tnw_I_Filter::TranslateNotes(Notes& table, const Sentence& sentence,
                                          std::uint32_t first, std::uint32_t last,
                                          bool endsSentence) {
  if (first == 0 || first > last || last > sentence.GetTokenCount())
    return first > last ? kOk : kFailed;
  StepAndVelocity now = sentenceState.now;
  std::int32_t lastNote = sentenceState.lastNote;
  std::int32_t lastVelocity = sentenceState.lastVelocity;
  bool anyNote = sentenceState.anyNote;
  const auto channelByte = static_cast<std::uint8_t>(GetChannel());
  const auto velocityByte = static_cast<std::uint8_t>(velocity);
  const StepAndVelocity own{noteLength, velocityByte};
  // Each character one note at one velocity: the quick path for a word that plays whole.
  const bool speech = rhythm == Rhythm::kSpeech;
  // With dynamics, speech accents its stressed syllables (AccentedVelocity in the walk).
  const bool velocityCanChange = filter.CanChangeVelocity() || (speech && filter.GetDynamics());
  const bool harmonic = chords.Active();
  const bool plain = !filter.CanChangeStep() && !velocityCanChange && !harmonic;
  const bool withLyrics = lyrics;
  if (speech && !lexicon)
    return kFailed;

  // A note, or with harmony its chord, on or off.
  auto add = [&](std::uint32_t kind, std::int32_t note, std::int32_t noteVelocity,
                 std::int64_t time) {
    const auto velocityOf = static_cast<std::uint8_t>(noteVelocity);
    if (!harmonic)
      return table.Add(kind, channelByte, static_cast<std::uint8_t>(note), velocityOf,
                       static_cast<AbsoluteTicks>(time)) == kOk;
    for (const std::uint8_t n : chords.Of(static_cast<std::uint8_t>(note))) {
      if (table.Add(kind, channelByte, n, velocityOf, static_cast<AbsoluteTicks>(time)) != kOk)
        return false;
    }
    return true;
  };
  // A score hears where the velocity changes, at the note that takes it.
  auto announce = [&](std::int32_t noteVelocity, std::int64_t time) {
    if constexpr (requires { table.Velocity(std::uint8_t{}, AbsoluteTicks{}); })
      table.Velocity(static_cast<std::uint8_t>(noteVelocity), static_cast<AbsoluteTicks>(time));
  };

  const auto tokens = sentence.Tokens();
  auto token = tokens.begin() + static_cast<std::ptrdiff_t>(first - 1);
  for (std::uint32_t i = first; i <= last; ++i, ++token) {
    std::int64_t t = runningTime;
    const std::int64_t wordStart = t;
    if (tokenStarts)
      tokenStarts->Append(static_cast<AbsoluteTicks>(wordStart));
    std::string_view text = token->Text();
    // The word as written, at the tick the word starts, before its first note; a silenced
    // word gets one too, so that the lyrics hold the whole text.
    if (withLyrics && token->GetKind() == KIND_WORD && !text.empty()) {
      const MetaTextBytes lyric(kLyricType, text);
      if (table.AddMeta({lyric.data(), lyric.size()}, static_cast<AbsoluteTicks>(wordStart)) != kOk)
        return kFailed;
      ++lyricCount;
    }
    // A score under the track puts every word, silent or not, under its first note.
    if constexpr (requires { table.Word(text, AbsoluteTicks{}); }) {
      if (token->GetKind() == KIND_WORD && !text.empty())
        table.Word(text, static_cast<AbsoluteTicks>(wordStart));
    }
    // In speech rhythm a word's bytes take their syllables' stress, found from the word as
    // written.
    const std::uint8_t* spoken = nullptr;
    if (speech && token->GetKind() == KIND_WORD && !text.empty()) {
      static_cast<void>(SpeakWord(*lexicon, text, spokenBytes));
      spoken = spokenBytes.data();
    }
    text = PlayOrder(text, wordPlay, reversed);
    const bool wholeWord = WholeTokenPlays(filter, text);
    const std::size_t size = text.size();
    // The notes started at the word's start ("to word end"), in the order they sound; made
    // room for only where a chord is gathered note by note. The buffer is not cleared token by
    // token.
    auto startedFor = [this](std::size_t count) {
      if (startedNotes.size() < count)
        startedNotes.resize(count);
      return startedNotes.data();
    };
    std::uint8_t* started = nullptr;
    std::size_t startedCount = 0;
    std::uint8_t chordVelocity = velocityByte;
    bool chordWritten = false;
    std::int64_t chordStart = wordStart;
    std::uint8_t chordSyllable = spoken != nullptr ? SyllableOf(spoken[0]) : 0;

    if (wholeWord && plain && spoken != nullptr && size <= kLongestQuickWord) {
      // Speech at one step: each byte's time follows from its syllable's stress alone, and
      // each syllable's chord is written in one go.
      auto noteAt = [&](std::size_t j) {
        return noteTable.NoteByte(static_cast<std::uint8_t>(text[j]));
      };
      auto spokenAt = [&](std::size_t j) {
        return spoken[wordPlay == kWordPlayDescending ? size - 1 - j : j];
      };
      anyNote = true;
      for (std::size_t j = 0; j < size;) {
        const std::uint8_t syllable = SyllableOf(spokenAt(j));
        const std::int64_t ticks = SpokenStep(now.step, StressOf(spokenAt(j)));
        std::size_t end = j + 1;
        while (end < size && SyllableOf(spokenAt(end)) == syllable)
          ++end;
        const std::int64_t syllableEnd = t + static_cast<std::int64_t>(end - j) * ticks;
        if (!FitsTicks(syllableEnd))
          return kFailed;
        if (notePlayLength == kToWordEnd) {
          auto chordNote = [&](std::size_t k) { return noteAt(j + k); };
          if (!table.TryAddChord(channelByte, end - j, chordNote, velocityByte,
                                 static_cast<AbsoluteTicks>(t),
                                 static_cast<AbsoluteTicks>(syllableEnd))) {
            std::uint8_t* notes = startedFor(end - j);
            for (std::size_t k = j; k < end; ++k)
              notes[k - j] = noteAt(k);
            if (table.AddChord(channelByte, notes, end - j, velocityByte,
                               static_cast<AbsoluteTicks>(t),
                               static_cast<AbsoluteTicks>(syllableEnd)) != kOk)
              return kFailed;
          }
          chordWritten = true;
          t = syllableEnd;
        } else if (notePlayLength == kToNextChar) {
          for (std::size_t k = j; k < end; ++k) {
            const std::int32_t note = noteAt(k);
            if (k > 0 && !add(kNoteOff, lastNote, velocityByte, t))
              return kFailed;
            if (!add(kNoteOn, note, velocityByte, t))
              return kFailed;
            lastNote = note;
            t += ticks;
          }
        } else {
          t = syllableEnd;
        }
        j = end;
      }
      lastNote = noteTable.NoteForChar(static_cast<std::uint8_t>(text[size - 1]));
    } else if (wholeWord && plain && spoken == nullptr && size <= kLongestQuickWord) {
      // Every character plays and each takes one step, so the time only needs checking at the
      // word's end, and a chord is written in one go.
      const std::int64_t end = t + static_cast<std::int64_t>(size) * now.step;
      if (!FitsTicks(end))
        return kFailed;
      anyNote = true;
      if (notePlayLength == kToWordEnd) {
        auto noteAt = [&](std::size_t j) {
          return noteTable.NoteByte(static_cast<std::uint8_t>(text[j]));
        };
        chordWritten = table.TryAddChord(channelByte, size, noteAt, velocityByte,
                                         static_cast<AbsoluteTicks>(wordStart),
                                         static_cast<AbsoluteTicks>(end));
        if (!chordWritten) {
          started = startedFor(size);
          for (std::size_t j = 0; j < size; ++j)
            started[j] = noteAt(j);
          startedCount = size;
        }
      } else if (notePlayLength == kToNextChar) {
        for (std::size_t j = 0; j < size; ++j) {
          const std::int32_t note = noteTable.NoteForChar(static_cast<std::uint8_t>(text[j]));
          if (j > 0 && !add(kNoteOff, lastNote, velocityByte, t))
            return kFailed;
          if (!add(kNoteOn, note, velocityByte, t))
            return kFailed;
          lastNote = note;
          t += now.step;
        }
      }
      lastNote = noteTable.NoteForChar(static_cast<std::uint8_t>(text[size - 1]));
      t = end;
    } else {
      const std::size_t perCharacter = harmonic ? ChordTable::kMaxChordNotes : 1;
      if (notePlayLength == kToWordEnd) {
        started = startedFor(size * perCharacter);
        if (startedVelocities.size() < size * perCharacter)
          startedVelocities.resize(size * perCharacter);
      }
      bool firstInWord = true;
      bool oneVelocity = true;
      // The notes gathered since chordStart, held to end: as one chord at one velocity, or one
      // by one (all on, then all off, as a chord's bytes) at several.
      auto writeStarted = [&](std::int64_t end) {
        if (oneVelocity) {
          if (table.AddChord(channelByte, started, startedCount, chordVelocity,
                             static_cast<AbsoluteTicks>(chordStart),
                             static_cast<AbsoluteTicks>(end)) != kOk)
            return false;
        } else {
          for (const std::uint32_t kind : {kNoteOn, kNoteOff}) {
            const std::int64_t at = kind == kNoteOn ? chordStart : end;
            for (std::size_t j = 0; j < startedCount; ++j) {
              if (table.Add(kind, channelByte, started[j], startedVelocities[j],
                            static_cast<AbsoluteTicks>(at)) != kOk)
                return false;
            }
          }
        }
        startedCount = 0;
        oneVelocity = true;
        chordWritten = true;
        return true;
      };
      // Stops at the first event that cannot be added, or a time past the last tick.
      auto play = [&](const CharacterPlay& c) {
        // In speech rhythm "to word end" holds each syllable's notes to the syllable's end.
        if (spoken != nullptr && notePlayLength == kToWordEnd &&
            SyllableOf(c.spoken) != chordSyllable) {
          chordSyllable = SyllableOf(c.spoken);
          if (startedCount > 0 && !writeStarted(c.time))
            return false;
          chordStart = c.time;
        }
        if (c.plays) {
          if (velocityCanChange)
            announce(c.velocity, notePlayLength == kToWordEnd ? chordStart : c.time);
          anyNote = true;
          if (notePlayLength == kToNextChar) {
            if (firstInWord)
              firstInWord = false;
            else if (!add(kNoteOff, lastNote, lastVelocity, c.time))
              return false;
            if (!add(kNoteOn, c.note, c.velocity, c.time))
              return false;
          } else if (notePlayLength == kToWordEnd) {
            if (startedCount == 0)
              chordVelocity = static_cast<std::uint8_t>(c.velocity);
            oneVelocity = oneVelocity && c.velocity == chordVelocity;
            for (const std::uint8_t n : chords.Of(static_cast<std::uint8_t>(c.note))) {
              startedVelocities[startedCount] = static_cast<std::uint8_t>(c.velocity);
              started[startedCount++] = n;
            }
          }
          lastNote = c.note;
          lastVelocity = c.velocity;
        }
        return FitsTicks(c.time + c.ticks);
      };
      if (!WalkCharacters(filter, noteTable, text, wholeWord, wordPlay == kWordPlayDescending, now,
                          own, t, spoken, play))
        return kFailed;
      // Notes of several velocities go one by one.
      if (startedCount > 0 && !oneVelocity && !writeStarted(t))
        return kFailed;
    }

    // All of a chord starts at the word's start (in speech rhythm its last syllable's) and
    // stops at its end: nothing else joins the table in between, so writing it after the walk
    // gives the same bytes.
    if (startedCount > 0) {
      if (table.AddChord(channelByte, started, startedCount, chordVelocity,
                         static_cast<AbsoluteTicks>(chordStart),
                         static_cast<AbsoluteTicks>(t)) != kOk)
        return kFailed;
    } else if (anyNote && !chordWritten &&
               (notePlayLength == kToNextChar || notePlayLength == kToWordEnd)) {
      // The last note sounded stops here, even when it sounded in an earlier word.
      if (!add(kNoteOff, lastNote, lastVelocity, t))
        return kFailed;
    }

    // A huge word's scratch copies are not kept for the words after it.
    if (startedNotes.size() > kKeptScratchBytes) {
      startedNotes.clear();
      startedNotes.shrink_to_fit();
      startedVelocities.clear();
      startedVelocities.shrink_to_fit();
    }
    if (spokenBytes.capacity() > kKeptScratchBytes) {
      spokenBytes.clear();
      spokenBytes.shrink_to_fit();
    }
    if (reversed.capacity() > kKeptScratchBytes) {
      reversed.clear();
      reversed.shrink_to_fit();
    }

    const std::int64_t next = NextTokenTime(t, noteLength, i == last && endsSentence);
    if (!FitsTicks(next))
      return kFailed;
    runningTime = static_cast<AbsoluteTicks>(next);
  }
  sentenceState = SentenceState{now, lastNote, lastVelocity, anyNote};
  return kOk;
}

template <NoteEncoder Notes>
bool tnw_I_Filter::EndTrack(Notes& notes) const {
  static constexpr std::array<std::uint8_t, 3> kEndOfTrack{0xFF, 0x2F, 0x00};
  return notes.AddMeta(kEndOfTrack, runningTime) == kOk;
}

// Every place a run hands the notes to.
template std::int32_t tnw_I_Filter::TranslatePart(EventTable::NoteAppender&, const Sentence&,
                                                  std::uint32_t, std::uint32_t, bool);
template std::int32_t tnw_I_Filter::TranslatePart(TrackCount::Appender&, const Sentence&,
                                                  std::uint32_t, std::uint32_t, bool);
template std::int32_t tnw_I_Filter::TranslatePart(TrackStream::Appender&, const Sentence&,
                                                  std::uint32_t, std::uint32_t, bool);
template std::int32_t tnw_I_Filter::TranslatePart(TrackStream::Fanout&, const Sentence&,
                                                  std::uint32_t, std::uint32_t, bool);
template std::int32_t tnw_I_Filter::TranslatePart(Observed<EventTable::NoteAppender>&,
                                                  const Sentence&, std::uint32_t, std::uint32_t,
                                                  bool);
template std::int32_t tnw_I_Filter::TranslatePart(Observed<TrackStream::Appender>&, const Sentence&,
                                                  std::uint32_t, std::uint32_t, bool);
template std::int32_t tnw_I_Filter::TranslatePart(Observed<TrackStream::Fanout>&, const Sentence&,
                                                  std::uint32_t, std::uint32_t, bool);
template bool tnw_I_Filter::EndTrack(EventTable::NoteAppender&) const;
template bool tnw_I_Filter::EndTrack(TrackCount::Appender&) const;
template bool tnw_I_Filter::EndTrack(TrackStream::Appender&) const;
template bool tnw_I_Filter::EndTrack(TrackStream::Fanout&) const;
template bool tnw_I_Filter::EndTrack(Observed<EventTable::NoteAppender>&) const;
template bool tnw_I_Filter::EndTrack(Observed<TrackStream::Appender>&) const;
template bool tnw_I_Filter::EndTrack(Observed<TrackStream::Fanout>&) const;

EventTable* tnw_I_Filter::FinishTrack() {
  // A track without its end would be cut short; the run reports it instead of writing it.
  EventTable::NoteAppender notes(*eventTable);
  if (!EndTrack(notes))
    return nullptr;
  return eventTable.get();
}

int tnw_I_Filter::ResetAfterWrite() {
  eventTable->Clear();
  runningTime = 0;
  lyricCount = 0;
  soundingPitches.Clear();
  if (tokenStarts)
    tokenStarts->Clear();
  return kOk;
}

bool tnw_I_Filter::PlaysAlike(const tnw_I_Filter& other) const {
  return noteLength == other.noteLength && notePlayLength == other.notePlayLength &&
         wordPlay == other.wordPlay && lyrics == other.lyrics &&
         filter.IsSounding() == other.filter.IsSounding() &&
         GetFilterText() == other.GetFilterText() && scale == other.scale && tonic == other.tonic &&
         drumKit == other.drumKit && tidyNotes == other.tidyNotes && rhythm == other.rhythm &&
         lexicon == other.lexicon && GetDynamics() == other.GetDynamics() &&
         harmony == other.harmony &&
         // With dynamics the velocity changes note by note from the instrument's own: an echo
         // takes each note's as it comes, so the two must start from the same.
         (!GetDynamics() || velocity == other.velocity);
}

void tnw_I_Filter::Follow(const tnw_I_Filter& leader) {
  runningTime = leader.runningTime;
  lyricCount = leader.lyricCount;
  filter.SetSounding(leader.filter.IsSounding());
  soundingPitches = leader.soundingPitches;
  if (tokenStarts && leader.tokenStarts)
    *tokenStarts = *leader.tokenStarts;
}

void tnw_I_Filter::RecordTokenStarts(bool on) {
  if (on)
    tokenStarts = std::make_unique<TokenStarts>();
  else
    tokenStarts.reset();
}

TokenStarts tnw_I_Filter::TakeTokenStarts() {
  if (!tokenStarts)
    return {};
  TokenStarts taken = std::move(*tokenStarts);
  tokenStarts->Clear();
  return taken;
}

}  // namespace tonwrit
