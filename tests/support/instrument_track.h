// A sentence from text and the notes an instrument's table holds, for tests that translate
// sentences by hand. Header only: it needs the instruments, which the support library does not.
//   const Sentence sentence = test::SentenceOf("Hi.");
//   instrument.TranslateSentence(&sentence);
//   EXPECT_EQ(test::NotesOf(instrument), (std::vector{test::On(0, 61), ...}));
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string_view>
#include <vector>

#include "instruments/filter_instrument.h"
#include "midi/midi_file_image.h"
#include "text/text_reader.h"
#include "track_decoder.h"

namespace tonwrit::test {

inline Sentence SentenceOf(std::string_view text) {
  TextReader reader;
  EXPECT_EQ(reader.SetSource(text), kOk);
  Sentence sentence;
  EXPECT_EQ(reader.ReadAll(&sentence), kEndOfText);
  return sentence;
}

// The whole track of the table (header events included), decoded.
inline std::vector<DecodedEvent> TrackOf(EventTable& table) {
  MidiFileImage image;
  EXPECT_EQ(table.BeginTrack(&image), kOk);
  EXPECT_TRUE(table.WriteRemainingSlots(&image).has_value());
  const std::vector<std::uint8_t> bytes = image.ToBytes();
  auto track = DecodeTrackBody(std::span(bytes).subspan(8));
  EXPECT_EQ(track.error, "");
  return track.events;
}

// Only the note events of the instrument's track.
inline std::vector<DecodedEvent> NotesOf(tnw_I_Filter& instrument) {
  std::vector<DecodedEvent> notes;
  for (auto& e : TrackOf(*instrument.GetEventTable())) {
    if (e.status != 0xFF)
      notes.push_back(e);
  }
  return notes;
}

}  // namespace tonwrit::test
