/*
 * Keeps the dialogs' contents as constant tables and hands them out, along with the program's
 * icons and its settings store. Each table lists controls with their number, kind, text and place,
 * and a template ties a table to its dialog's number and size. The column "Music" has a table and
 * a panel of its own, though it belongs to the main dialog. Compile-time checks hold its buttons,
 * the file filters and the suffixes to the output kinds defined elsewhere, so a change there that
 * doesn't fit stops the build.
 */
#include "ui/resources.h"

#include <algorithm>
#include <array>

#include "ui/ui_services.h"

// The resource file is linked from a static library: nothing would pull it in otherwise.
static void InitIconResources() {
  // The initialiser of a local static runs at the first call only, so each icon function can call
  // this without a check. The function stands outside the namespace because Q_INIT_RESOURCE
  // declares a global function and can't be used inside one.
  static const bool initialised = [] {
    Q_INIT_RESOURCE(tonwrit);
    return true;
  }();
  static_cast<void>(initialised);
}

namespace tonwrit {

namespace {

using enum ControlKind;

// TONWRIT_VERSION has to be a quoted string: the compiler joins it to the literal before it.
constexpr std::array kAboutControls{
    ControlTemplate{kIdStatic, kIcon, "", 11, 17, 20, 20},
    ControlTemplate{kIdStatic, kLabel, "Tonwrit Version " TONWRIT_VERSION, 40, 10, 119, 8},
    ControlTemplate{kIdStatic, kLabel, "Turns plain text into MIDI music.", 40, 25, 119, 8},
    ControlTemplate{kIdOk, kDefPushButton, "OK", 178, 7, 50, 14, kGroupStart},
};

// In reading order, which is the tab order: the text, the left column, the instruments, the
// music's fields under them, the column "Music" (ListeningTemplate), and OK last.
constexpr std::array kPlaygroundControls{
    ControlTemplate{kIdcText, kPushButton, "&Text...", 6, 7, 41, 14},
    ControlTemplate{kIdcMidiPath, kLabelElided, kNoFileLoaded, 7, 26, 229, 9},
    ControlTemplate{kIdStatic, kGroupBox, "", 6, 39, 106, 60},
    ControlTemplate{kIdcGenerate, kPushButton, "&Generate MIDI file", 13, 50, 93, 14, kDisabled},
    ControlTemplate{kIdcStatus, kLabelSimple, "", 12, 70, 95, 8},
    ControlTemplate{kIdcLength, kLabelElided, "", 12, 80, 95, 16},
    ControlTemplate{kIdStatic, kGroupBox, "Playground", 7, 105, 106, 62},
    ControlTemplate{kIdcLoad, kPushButton, "Loa&d..", 13, 117, 41, 14},
    ControlTemplate{kIdcSave, kPushButton, "Sa&ve...", 64, 117, 41, 14, kDisabled},
    ControlTemplate{kIdcTempoLabel, kLabelSimple, "Tem&po", 13, 136, 30, 8},
    ControlTemplate{kIdcTempo, kEdit, "", 64, 134, 26, 12},
    ControlTemplate{kIdStatic, kLabelSimple, "bpm", 92, 136, 16, 8},
    ControlTemplate{kIdcMeterLabel, kLabelSimple, "&Meter", 13, 152, 30, 8},
    ControlTemplate{kIdcMeter, kEdit, "", 64, 150, 26, 12},
    ControlTemplate{kIdcInstrumentsGroup, kGroupBox, "  &Instruments  ", 123, 38, 113, 86},
    ControlTemplate{kIdcInstrumentList, kListBox, "", 128, 52, 53, 64},
    ControlTemplate{kIdcRemove, kPushButton, "&Remove", 187, 60, 40, 14, kDisabled},
    ControlTemplate{kIdcAdd, kPushButton, "&Add ...", 187, 79, 39, 14},
    ControlTemplate{kIdcEdit, kPushButton, "&Edit ...", 187, 100, 39, 14},
    ControlTemplate{kIdcMarkers, kCheckBox, "Se&ntence markers", 128, 130, 80, 10},
    ControlTemplate{kIdcTidyNotes, kCheckBox, "Tid&y notes", 128, 142, 80, 10},
    ControlTemplate{kIdcKeyLabel, kLabelSimple, "&Key", 128, 156, 16, 8},
    ControlTemplate{kIdcKey, kDropDownList, "", 146, 154, 62, 200},
    ControlTemplate{kIdStatic, kLabelCentred, "Tonwrit turns text into music", 47, 179, 133, 9},
    // Tabbed to after the column "Music" too (the dialog moves it there).
    ControlTemplate{kIdOk, kDefPushButton, "&OK", 187, 174, 50, 14},
};

// Hearing and seeing the written file, in a column of their own after the dialog's controls.
constexpr std::array kListeningControls{
    ControlTemplate{kIdStatic, kGroupBox, "  Music  ", 243, 38, 66, 140},
    ControlTemplate{kIdcPlay, kPushButton, "P&lay", 249, 50, 54, 14, kDisabled},
    ControlTemplate{kIdcStop, kPushButton, "&Stop", 249, 68, 54, 14, kDisabled},
    ControlTemplate{kIdcExportAudio, kPushButton, "Export a&udio...", 249, 86, 54, 14, kDisabled},
    // Every letter of its words is another control's key already: it is reached by Tab.
    ControlTemplate{kIdcExportPage, kPushButton, "Export page...", 249, 104, 54, 14, kDisabled},
    ControlTemplate{kIdcShowNotes, kPushButton, "S&how notes", 249, 122, 54, 14, kDisabled},
    ControlTemplate{kIdcExportScore, kPushButton, "E&xport score...", 249, 140, 54, 14, kDisabled},
    ControlTemplate{kIdcSoundFont, kPushButton, "Sound&Font...", 249, 158, 54, 14},
};

// Whether the column "Music" has the kind's "Export <name>..." button (its key letter aside).
constexpr bool HasExportButton(const OutputKind& kind) {
  // Evaluated by the compiler for the assertions below. Each control is compared on a view of its
  // own, so the table stays as it is and a failed match leaves nothing behind for the next
  // control.
  return std::ranges::any_of(kListeningControls, [&kind](const ControlTemplate& control) {
    std::string_view text = control.text;
    const auto take = [&text](std::string_view part) {
      for (const char c : part) {
        // Drops the "&" that marks a key letter wherever it stands: in "Export a&udio..." the "a"
        // matches, the "&" goes, and "u" is compared next. One is dropped per letter at most.
        if (!text.empty() && text.front() == '&')
          text.remove_prefix(1);
        if (text.empty() || text.front() != c)
          return false;
        text.remove_prefix(1);
      }
      return true;
    };
    // The parts must follow in this order, since each take eats what it matched. The final test
    // rejects a button whose text goes on after the dots. Case counts, so kind.name must be
    // spelled as on the button.
    return take("Export ") && take(kind.name) && take("...") && text.empty();
  });
}
// Every output but the MIDI file, which "Generate MIDI file" writes, is an Export entry.
static_assert(HasExportButton(kAudioOutput) && HasExportButton(kScoreOutput) &&
              HasExportButton(kPageOutput));
// The file choosers' filters read as they always have.
static_assert(std::string_view(kScoreFilter) == "MusicXML score (*.musicxml *.xml *.mxl)");
// Also checks the size that kFileFilter works out: 15 letters of "Read-along page" and 2, ".html"
// 5 and 2, ".htm" 4 and 2 make 30, the length of this text. One more char stays zero and ends the
// string.
static_assert(std::string_view(kPageFilter) == "Read-along page (*.html *.htm)");
// The suffix must come without its dot, because PageBeside puts one in itself: with ".html" here,
// "poem.txt" would lead to "poem..html".
static_assert(std::string_view(kScoreSuffix) == "musicxml" &&
              std::string_view(kPageSuffix) == "html");

// In reading order, which is the tab order; the dialog lays them out in rows.
constexpr std::array kInstrumentControls{
    ControlTemplate{kIdcMidiGroup, kGroupBox, "Midi Setting", 6, 4, 181, 80},
    ControlTemplate{kIdcInstrumentNameLabel, kLabelRight, "&Instrument Name", 16, 28, 54, 8},
    ControlTemplate{kIdcInstrumentName, kEdit, "", 79, 27, 100, 12},
    ControlTemplate{kIdcTrackNameLabel, kLabelRight, "Trac&k Name", 30, 43, 40, 8},
    ControlTemplate{kIdcTrackName, kEdit, "", 79, 41, 100, 12},
    ControlTemplate{kIdcChannelLabel, kLabelRight, "C&hanel", 118, 29, 27, 8},
    ControlTemplate{kIdcChannel, kDropDownList, "", 150, 26, 28, 147},
    ControlTemplate{kIdcDrumsHint, kLabelSimple, kDrumsHint, 180, 29, 26, 8},
    ControlTemplate{kIdcVelocityLabel, kLabelRight, "&Velocity", 120, 57, 26, 8},
    ControlTemplate{kIdcVelocity, kEdit, "", 150, 55, 28, 12},
    ControlTemplate{kIdcNoteLengthLabel, kLabelRight, "Note Leng&th", 20, 57, 48, 8},
    ControlTemplate{kIdcNoteLength, kEdit, "", 79, 56, 26, 12},
    ControlTemplate{kIdcSpinNoteLength, kUpDown, "Spin1", 105, 56, 9, 12, kNoTabStop},
    ControlTemplate{kIdcNoteValueLabel, kLabelRight, "&Musical value", 120, 70, 40, 8},
    ControlTemplate{kIdcNoteValue, kDropDownList, "", 150, 68, 60, 200},
    ControlTemplate{kIdcLyrics, kCheckBox, "&Lyrics", 79, 70, 40, 10},
    ControlTemplate{kIdcWordPlayGroup, kGroupBox, "Word  Play", 199, 7, 85, 35},
    ControlTemplate{kIdcAscending, kAutoRadio, "ascendin&g", 209, 17, 49, 10, kGroupStart},
    ControlTemplate{kIdcDescending, kAutoRadio, "desce&nding", 209, 30, 53, 10},
    ControlTemplate{kIdcNotePlayGroup, kGroupBox, "Note Play Length", 200, 46, 85, 39},
    ControlTemplate{kIdcToNextChar, kAutoRadio, "to ne&xt char", 209, 62, 53, 10, kGroupStart},
    ControlTemplate{kIdcToWordEnd, kAutoRadio, "to &word end", 209, 73, 53, 10},
    // Sound and pan; where the notes go: a scale on the key's tonic, the drum kit's range.
    ControlTemplate{kIdcGmGroup, kGroupBox, "General MIDI", 6, 89, 278, 61},
    ControlTemplate{kIdcSoundLabel, kLabelRight, "&Sound", 20, 103, 48, 8},
    ControlTemplate{kIdcSound, kDropDownList, "", 79, 100, 130, 200},
    ControlTemplate{kIdcPan, kCheckBox, "P&an", 40, 117, 30, 10},
    ControlTemplate{kIdcPanLeft, kLabelRight, "left", 79, 118, 16, 8},
    ControlTemplate{kIdcPanSlider, kSlider, "", 98, 115, 84, 14},
    ControlTemplate{kIdcPanRight, kLabelSimple, "&right", 185, 118, 20, 8},
    ControlTemplate{kIdcPanValue, kLabelSimple, "", 212, 118, 40, 8},
    ControlTemplate{kIdcScaleLabel, kLabelRight, "S&cale", 20, 134, 48, 8},
    ControlTemplate{kIdcScale, kDropDownList, "", 79, 131, 90, 200},
    ControlTemplate{kIdcDrumKit, kCheckBox, "&Drum kit", 182, 133, 50, 10},
    ControlTemplate{kIdcHarmonyLabel, kLabelRight, "Chords &by degree", 20, 148, 48, 8},
    ControlTemplate{kIdcHarmony, kDropDownList, "", 79, 146, 90, 200},
    ControlTemplate{kIdcRhythmLabel, kLabelRight, "Ste&p rhythm", 20, 161, 48, 8},
    ControlTemplate{kIdcRhythm, kDropDownList, "", 79, 159, 60, 100},
    ControlTemplate{kIdcDynamics, kCheckBox, "D&ynamics", 145, 161, 50, 10},
    ControlTemplate{kIdcFilterGroup, kGroupBox, "&Filter", 6, 154, 277, 79},
    ControlTemplate{kIdcFilter, kEditTall, "", 12, 165, 263, 52},
    ControlTemplate{kIdcFilterStatus, kLabel, "", 12, 219, 263, 8},
    ControlTemplate{kIdOk, kDefPushButton, "&OK", 164, 234, 50, 14},
    ControlTemplate{kIdCancel, kPushButton, "Canc&el", 224, 234, 50, 14},
};
// The places of the controls count from the dialog's corner: OK ends at 178 + 50 = 228 across and
// 7 + 14 = 21 down, within 235 by 65.
const DialogTemplate kAbout{100, "Info über Tonwrit", 8, 235, 65, false, kAboutControls};
// The controls of the column "Music" show in the same window, so a key letter must be new to both
// tables; none occurs twice now. C is not free either: kCancelRunText takes it while a run works.
// Generate, Save, Remove and the column's buttons other than "SoundFont..." are marked kDisabled
// and have to be enabled before they can be used.
const DialogTemplate kPlayground{130, "", 8, 315, 194, true, kPlaygroundControls};
// The same rectangle as the frame "  Music  " that opens its table, so the two change together.
// Its places count from the main dialog's corner, not the panel's: the frame ends at 243 + 66 =
// 309, within that dialog's 315.
const PanelTemplate kListening{243, 38, 66, 140, kListeningControls};
// No key letter occurs twice here either; J, Q, U and Z are left. The two pairs of radio buttons
// each open with kGroupStart, which keeps a choice in one from clearing the other. A radio button
// added to a pair must follow its first button directly.
const DialogTemplate kInstrument{133,   "Ton Writ Instrument", 8, 289, 255,
                                 false, kInstrumentControls};

QIcon IconFromSizes(const char* stem) {
  // Has to come before the first ":/icons/" path is looked up, or the pictures may not be
  // registered yet.
  InitIconResources();
  QIcon icon;
  for (const int size : {16, 32, 48}) {
    // The first arg fills %1 and the second %2: "document" and 32 give ":/icons/document32.xpm". A
    // size added to the loop needs a picture of that name in the resource file.
    icon.addFile(QStringLiteral(":/icons/%1%2.xpm").arg(QLatin1String(stem)).arg(size),
                 QSize(size, size));
  }
  return icon;
}

}  // namespace

// The templates live as long as the program, so a caller may keep the reference; nothing is
// copied.
const DialogTemplate& AboutTemplate() {
  return kAbout;
}
const DialogTemplate& PlaygroundTemplate() {
  return kPlayground;
}
const PanelTemplate& ListeningTemplate() {
  return kListening;
}
const DialogTemplate& InstrumentTemplate() {
  return kInstrument;
}

// Builds a new icon at each call from the three sizes; nothing is cached here.
QIcon AppIcon() {
  return IconFromSizes("tonwrit");
}
QIcon DocumentIcon() {
  return IconFromSizes("document");
}

// A toolbar picture comes in one file with no size in its name: "open" gives
// ":/icons/tb_open.xpm". The name isn't checked here, so a misspelt one goes unreported.
QIcon ToolbarIcon(const char* name) {
  InitIconResources();
  return QIcon(QStringLiteral(":/icons/tb_%1.xpm").arg(QLatin1String(name)));
}

// A QSettings can't be copied or moved. Returning it by value works only because it is built in
// the return statement itself, straight into the caller's object; a named local would not compile.
QSettings ProfileSettings() {
  // The first text serves as the organisation and the second as the application, and together they
  // decide where the settings are stored. If either changes, the recent files and the chosen
  // SoundFont are no longer found.
  return QSettings(QString::fromUtf8(kRegistryKey), QString::fromUtf8(kAppTitle));
}

}  // namespace tonwrit
