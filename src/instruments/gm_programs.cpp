/*
 * Looks up General MIDI names in fixed tables, and goes from a program name back to its number.
 * The name lookups check the caller's number against the table's range before casting it to an
 * index, and answer an out-of-range number with an empty view. The reverse lookup walks the same
 * program table, so the two directions cannot disagree. The tables are compile-time constants of
 * string literals, so a returned view stays valid for the whole run and no call depends on an
 * earlier one.
 */
#include "instruments/gm_programs.h"

#include <array>

#include "instruments/musical_terms.h"

namespace tonwrit {

namespace {

// The position in the table is the program number, so order matters: Violin opens the sixth group
// of eight, at index 5 * 8 = 40. A surplus name fails to compile, but a dropped one does not:
// later names would shift down and the last entry would become an empty view.
constexpr std::array<std::string_view, kGmProgramCount> kPrograms = {
    // Piano
    "Acoustic Grand Piano", "Bright Acoustic Piano", "Electric Grand Piano", "Honky-tonk Piano",
    "Electric Piano 1", "Electric Piano 2", "Harpsichord", "Clavi",
    // Chromatic Percussion
    "Celesta", "Glockenspiel", "Music Box", "Vibraphone", "Marimba", "Xylophone", "Tubular Bells",
    "Dulcimer",
    // Organ
    "Drawbar Organ", "Percussive Organ", "Rock Organ", "Church Organ", "Reed Organ", "Accordion",
    "Harmonica", "Tango Accordion",
    // Guitar
    "Acoustic Guitar (nylon)", "Acoustic Guitar (steel)", "Electric Guitar (jazz)",
    "Electric Guitar (clean)", "Electric Guitar (muted)", "Overdriven Guitar", "Distortion Guitar",
    "Guitar harmonics",
    // Bass
    "Acoustic Bass", "Electric Bass (finger)", "Electric Bass (pick)", "Fretless Bass",
    "Slap Bass 1", "Slap Bass 2", "Synth Bass 1", "Synth Bass 2",
    // Strings
    "Violin", "Viola", "Cello", "Contrabass", "Tremolo Strings", "Pizzicato Strings",
    "Orchestral Harp", "Timpani",
    // Ensemble
    "String Ensemble 1", "String Ensemble 2", "SynthStrings 1", "SynthStrings 2", "Choir Aahs",
    "Voice Oohs", "Synth Voice", "Orchestra Hit",
    // Brass
    "Trumpet", "Trombone", "Tuba", "Muted Trumpet", "French Horn", "Brass Section", "SynthBrass 1",
    "SynthBrass 2",
    // Reed
    "Soprano Sax", "Alto Sax", "Tenor Sax", "Baritone Sax", "Oboe", "English Horn", "Bassoon",
    "Clarinet",
    // Pipe
    "Piccolo", "Flute", "Recorder", "Pan Flute", "Blown Bottle", "Shakuhachi", "Whistle", "Ocarina",
    // Synth Lead
    "Lead 1 (square)", "Lead 2 (sawtooth)", "Lead 3 (calliope)", "Lead 4 (chiff)",
    "Lead 5 (charang)", "Lead 6 (voice)", "Lead 7 (fifths)", "Lead 8 (bass + lead)",
    // Synth Pad
    "Pad 1 (new age)", "Pad 2 (warm)", "Pad 3 (polysynth)", "Pad 4 (choir)", "Pad 5 (bowed)",
    "Pad 6 (metallic)", "Pad 7 (halo)", "Pad 8 (sweep)",
    // Synth Effects
    "FX 1 (rain)", "FX 2 (soundtrack)", "FX 3 (crystal)", "FX 4 (atmosphere)", "FX 5 (brightness)",
    "FX 6 (goblins)", "FX 7 (echoes)", "FX 8 (sci-fi)",
    // Ethnic
    "Sitar", "Banjo", "Shamisen", "Koto", "Kalimba", "Bag pipe", "Fiddle", "Shanai",
    // Percussive
    "Tinkle Bell", "Agogo", "Steel Drums", "Woodblock", "Taiko Drum", "Melodic Tom", "Synth Drum",
    "Reverse Cymbal",
    // Sound Effects
    "Guitar Fret Noise", "Breath Noise", "Seashore", "Bird Tweet", "Telephone Ring", "Helicopter",
    "Applause", "Gunshot"};

// Indexed by family number, in the same order as the groups of eight in kPrograms, so program 40
// belongs to entry 40 / 8 = 5, Strings.
constexpr std::array<std::string_view, kGmFamilyCount> kFamilies = {
    "Piano",         "Chromatic Percussion",
    "Organ",         "Guitar",
    "Bass",          "Strings",
    "Ensemble",      "Brass",
    "Reed",          "Pipe",
    "Synth Lead",    "Synth Pad",
    "Synth Effects", "Ethnic",
    "Percussive",    "Sound Effects"};

// Changes only the bytes A to Z, whatever the locale: 'G' (71) becomes 71 - 65 + 97 = 103, 'g'.
// Other bytes, including those of multi-byte UTF-8 characters, come back as they are and so must
// match exactly.
constexpr char Lower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) noexcept {
  // Different lengths can never match, and ruling them out here lets the loop index b with a's
  // positions.
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i]))
      return false;
  }
  return true;
}

// The percussion keys from kLowestDrum on.
constexpr std::array<std::string_view, kHighestDrum - kLowestDrum + 1> kDrums = {
    "Acoustic Bass Drum",
    "Bass Drum 1",
    "Side Stick",
    "Acoustic Snare",
    "Hand Clap",
    "Electric Snare",
    "Low Floor Tom",
    "Closed Hi-Hat",
    "High Floor Tom",
    "Pedal Hi-Hat",
    "Low Tom",
    "Open Hi-Hat",
    "Low-Mid Tom",
    "Hi-Mid Tom",
    "Crash Cymbal 1",
    "High Tom",
    "Ride Cymbal 1",
    "Chinese Cymbal",
    "Ride Bell",
    "Tambourine",
    "Splash Cymbal",
    "Cowbell",
    "Crash Cymbal 2",
    "Vibraslap",
    "Ride Cymbal 2",
    "Hi Bongo",
    "Low Bongo",
    "Mute Hi Conga",
    "Open Hi Conga",
    "Low Conga",
    "High Timbale",
    "Low Timbale",
    "High Agogo",
    "Low Agogo",
    "Cabasa",
    "Maracas",
    "Short Whistle",
    "Long Whistle",
    "Short Guiro",
    "Long Guiro",
    "Claves",
    "Hi Wood Block",
    "Low Wood Block",
    "Mute Cuica",
    "Open Cuica",
    "Mute Triangle",
    "Open Triangle",
};

}  // namespace

// The range test must come before the cast, since a negative int would turn into a huge index.
std::string_view GmProgramName(int program) noexcept {
  return program >= 0 && program < kGmProgramCount ? kPrograms[static_cast<std::size_t>(program)]
                                                   : std::string_view();
}

std::string_view GmFamilyName(int family) noexcept {
  return family >= 0 && family < kGmFamilyCount ? kFamilies[static_cast<std::size_t>(family)]
                                                : std::string_view();
}

// Key 38 reads entry 38 - 35 = 3, Acoustic Snare; keys 34 and 82 fall just outside and give an
// empty view.
std::string_view GmDrumName(int key) noexcept {
  return key >= kLowestDrum && key <= kHighestDrum
             ? kDrums[static_cast<std::size_t>(key - kLowestDrum)]
             : std::string_view();
}

// A linear scan from program 0 that compares whole names: "violin" gives 40, while "violin " with
// a trailing space or the prefix "viol" gives none.
std::optional<int> FindGmProgram(std::string_view name) noexcept {
  for (int program = 0; program < kGmProgramCount; ++program) {
    if (EqualIgnoringCase(name, kPrograms[static_cast<std::size_t>(program)]))
      return program;
  }
  return std::nullopt;
}

}  // namespace tonwrit
