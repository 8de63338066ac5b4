// The program's resources: dialog templates 100, 130 and 133 with their control numbers, the
// application texts and the icons.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include <QIcon>
#include <QSettings>

#include "common/output_kinds.h"
#include "ui/dialog_template.h"

namespace tonwrit {

// Application title and the texts the shell shows (UTF-8).
inline constexpr char kAppTitle[] = "Tonwrit";
inline constexpr char kDocumentName[] = "Tonwri";
inline constexpr char kIdleText[] = "Bereit";
inline constexpr char kRegistryKey[] = "Local AppWizard-Generated Applications";
inline constexpr int kRecentFileCount = 4;

// Main dialog 130.
inline constexpr int kIdcText = 1000;
inline constexpr int kIdcMidiPath = 1001;
inline constexpr int kIdcInstrumentList = 1005;
inline constexpr int kIdcGenerate = 1007;
inline constexpr int kIdcAdd = 1013;
inline constexpr int kIdcSave = 1014;
inline constexpr int kIdcEdit = 1015;
inline constexpr int kIdcStatus = 1017;
inline constexpr int kIdcRemove = 1031;
inline constexpr int kIdcLoad = 1039;
inline constexpr int kIdcTempo = 1070;
inline constexpr int kIdcLength = 1071;
inline constexpr int kIdcTempoLabel = 1072;
inline constexpr int kIdcMeterLabel = 1073;
inline constexpr int kIdcMeter = 1074;
inline constexpr int kIdcKeyLabel = 1075;
inline constexpr int kIdcKey = 1076;
inline constexpr int kIdcTidyNotes = 1077;
// The frame "  Instruments  ", whose letter reaches the list it frames.
inline constexpr int kIdcInstrumentsGroup = 1078;
// Listening: playback and audio export, after the controls above in the tab order.
inline constexpr int kIdcPlay = 1080;
inline constexpr int kIdcStop = 1081;
inline constexpr int kIdcExportAudio = 1082;
inline constexpr int kIdcMarkers = 1083;
inline constexpr int kIdcShowNotes = 1084;
inline constexpr int kIdcExportScore = 1086;
inline constexpr int kIdcSoundFont = 1087;
inline constexpr int kIdcExportPage = 1088;
inline constexpr char kNoFileLoaded[] = "No file loaded.";
inline constexpr char kEnsembleFilter[] = "Tonwrit ensemble (*.json)";
inline constexpr char kEnsembleSuffix[] = "json";
// %1: the file's name.
inline constexpr char kAskReplaceList[] =
    "Die Instrumentenliste durch die Instrumente aus %1 ersetzen?";
inline constexpr char kMsgCantSave[] = "Die Datei %1 konnte nicht gespeichert werden.";
// %1 and %2: the bounds.
inline constexpr char kMsgTempoRange[] =
    "Geben Sie bitte eine Zahl zwischen %1 und %2 mit höchstens zwei Nachkommastellen ein.";
inline constexpr char kMsgMeterRange[] =
    "Geben Sie bitte eine Taktart wie 3/4 ein: Zähler 1 bis 32, Nenner 1, 2, 4, 8, 16 oder 32.";
// %1: minutes:seconds, %2: seconds with two decimals, %3: the tempo.
inline constexpr char kLengthText[] = "Length: %1 (%2 s)\nat %3 bpm";
// %1, %2: where playback is and the music's length, as m:ss.
inline constexpr char kPlaybackText[] = "%1 of %2";
inline constexpr char kStatusRenderingAudio[] = "Render audio file...";
inline constexpr char kStatusAudioReady[] = "Ready writing audio file.";
inline constexpr char kStatusAudioCancelled[] = "Audio export cancelled.";
// "&Generate MIDI file" reads so while the run works.
inline constexpr char kCancelRunText[] = "&Cancel";
inline constexpr char kMsgCantWriteAudio[] = "Error: Can't write audio file";
// A file chooser's filter for the files of kind: "MusicXML score (*.musicxml *.xml *.mxl)".
template <const OutputKind& kind>
inline constexpr auto kFileFilter = [] {
  constexpr std::size_t size = [] {
    std::size_t n = kind.fileKind.size() + 2;  // "kind (" ... ")", a space or ")" after each
    for (const std::string_view extension : kind.extensions)
      n += extension.size() + 2;
    return n;
  }();
  std::array<char, size + 1> text{};
  std::size_t at = 0;
  const auto append = [&](std::string_view part) {
    for (const char c : part)
      text[at++] = c;
  };
  append(kind.fileKind);
  append(" (");
  for (std::size_t i = 0; i < kind.extensions.size(); ++i) {
    append(i == 0 ? "*" : " *");
    append(kind.extensions[i]);
  }
  append(")");
  return text;
}();
// The extension a name without one gets, without its dot: "musicxml".
template <const OutputKind& kind>
inline constexpr const char* kDefaultSuffix = kind.extensions.front().data() + 1;

inline constexpr const char* kScoreFilter = kFileFilter<kScoreOutput>.data();
inline constexpr const char* kScoreSuffix = kDefaultSuffix<kScoreOutput>;
inline constexpr char kStatusWritingScore[] = "Write score file...";
inline constexpr char kStatusScoreReady[] = "Ready writing score file.";
inline constexpr const char* kPageFilter = kFileFilter<kPageOutput>.data();
inline constexpr const char* kPageSuffix = kDefaultSuffix<kPageOutput>;
inline constexpr char kStatusWritingPage[] = "Write page file...";
inline constexpr char kStatusPageReady[] = "Ready writing page file.";
inline constexpr char kStatusPageCancelled[] = "Page export cancelled.";
// After the SoundFont lookup's own message.
inline constexpr char kMsgSoundFontAdvice[] =
    ". Install one (Debian: timgm6mb-soundfont) or choose one with \"SoundFont...\" in the "
    "column Music";
// %1: the length, %2: the size, %3: the longest audio rendered without asking, %4: the free
// space where the file goes.
inline constexpr char kAskRenderLongAudio[] =
    "The audio would last up to %1 (%2); the limits are %3 and %4. Render it anyway?";
// %3 and %4 of kAskRenderLongAudio: the duration limit, the free space as known or not.
inline constexpr char kLongAudioLimit[] = "%1 hours";
inline constexpr char kFreeSpace[] = "the %1 free where it goes";
inline constexpr char kFreeSpaceUnknown[] = "the free space where it goes";
// The buttons of the program's English questions, whatever Qt's translation.
inline constexpr char kYesButton[] = "&Yes";
inline constexpr char kNoButton[] = "&No";
inline constexpr char kSaveButton[] = "&Save";
inline constexpr char kDiscardButton[] = "&Discard";
inline constexpr char kCancelButton[] = "Cancel";
// Asked when the dialog closes with an ensemble changed since it was loaded or saved.
inline constexpr char kAskSaveEnsemble[] = "Save changes to the ensemble?";
// The dialog's title: %1 the ensemble file's name (kUntitled for none) with "[*]" for the
// change mark, %2 the caption.
inline constexpr char kPlaygroundTitle[] = "%1[*] - %2";
inline constexpr char kUntitled[] = "Untitled";
// The SoundFont button's menu.
inline constexpr char kSoundFontChoose[] = "Choose &file...";
inline constexpr char kSoundFontAutomatic[] = "&Automatic lookup";
// %1: the SoundFont file.
inline constexpr char kSoundFontTip[] = "SoundFont: %1";
inline constexpr char kPlaygroundCaption[] =
    "   Tonwrit - text into music, by the Tonwrit developers";

// Instrument dialog 133.
inline constexpr int kIdcInstrumentName = 1018;
inline constexpr int kIdcTrackName = 1019;
inline constexpr int kIdcVelocity = 1024;
inline constexpr int kIdcNoteLength = 1040;
inline constexpr int kIdcChannel = 1044;
inline constexpr int kIdcFilter = 1045;
inline constexpr int kIdcSpinNoteLength = 1046;
inline constexpr int kIdcAscending = 1050;
inline constexpr int kIdcDescending = 1051;
inline constexpr int kIdcToNextChar = 1054;
inline constexpr int kIdcToWordEnd = 1055;
inline constexpr int kIdcSoundLabel = 1060;
inline constexpr int kIdcSound = 1061;
inline constexpr int kIdcPan = 1062;
inline constexpr int kIdcPanSlider = 1063;
inline constexpr int kIdcPanValue = 1064;
inline constexpr int kIdcLyrics = 1065;
inline constexpr int kIdcScaleLabel = 1066;
inline constexpr int kIdcScale = 1067;
inline constexpr int kIdcDrumKit = 1068;
// The labels and frames the dialog lays out and links to their controls, and what it added.
inline constexpr int kIdcInstrumentNameLabel = 1090;
inline constexpr int kIdcTrackNameLabel = 1091;
inline constexpr int kIdcChannelLabel = 1092;
inline constexpr int kIdcVelocityLabel = 1093;
inline constexpr int kIdcNoteLengthLabel = 1094;
inline constexpr int kIdcPanLeft = 1095;
inline constexpr int kIdcPanRight = 1096;
inline constexpr int kIdcMidiGroup = 1097;
inline constexpr int kIdcWordPlayGroup = 1098;
inline constexpr int kIdcNotePlayGroup = 1099;
inline constexpr int kIdcGmGroup = 1100;
inline constexpr int kIdcFilterGroup = 1101;
// Under the filter: where its syntax error stands, or how many notes it lets play.
inline constexpr int kIdcFilterStatus = 1102;
inline constexpr int kIdcNoteValueLabel = 1103;
// The note length as a musical value; it writes the ticks into the note length field.
inline constexpr int kIdcNoteValue = 1104;
// Beside the channel while the percussion channel is chosen.
inline constexpr int kIdcDrumsHint = 1105;
// Dynamics from the filter's POSDYN, NEGDYN and RESET items.
inline constexpr int kIdcDynamics = 1106;
// Chords on the scale's degrees: "(none)", then the harmonies.
inline constexpr int kIdcHarmonyLabel = 1107;
inline constexpr int kIdcHarmony = 1108;
// The speech rhythm's choice, with its label.
inline constexpr int kIdcRhythmLabel = 1120;
inline constexpr int kIdcRhythm = 1121;
// The entry of a choice that sets nothing (sound, pan).
inline constexpr char kNoneEntry[] = "(none)";
inline constexpr char kSoundDrumKit[] = "Drum kit";
inline constexpr char kDrumsHint[] = "(drums)";
// %1: "Syntax error in Filter", %2 and %3: the line and the column of the faulty item.
inline constexpr char kFilterErrorPlace[] = "%1 at line %2, column %3";
// %1: how many notes the instrument plays for the chosen text's first sentence.
inline constexpr char kFirstSentenceNotes[] = "%1 notes in the first sentence";
inline constexpr char kFirstSentenceOneNote[] = "1 note in the first sentence";
inline constexpr char kNoTextChosen[] = "No text chosen";
// A musical note value's entry: %1 its name ("1/4 dotted"), %2 its ticks.
inline constexpr char kNoteValueEntry[] = "%1 (%2)";
// Marks the instrument list entry of the one instrument whose track carries the lyrics.
inline constexpr char kLyricsEntrySuffix[] = " (lyrics)";
// Marks the entry of an instrument whose filter a run left OFF: the next run starts it silent.
inline constexpr char kFilterOffEntrySuffix[] = " (off since the last run)";
// The instrument list's context menu: every filter ON again, as a newly loaded instrument's.
inline constexpr char kResetFilterStates[] = "&Reset filter states";

[[nodiscard]] const DialogTemplate& AboutTemplate();       // 100
[[nodiscard]] const DialogTemplate& PlaygroundTemplate();  // 130
// Dialog 130's column "Music", a panel of its own (ListeningPanel).
[[nodiscard]] const PanelTemplate& ListeningTemplate();
[[nodiscard]] const DialogTemplate& InstrumentTemplate();  // 133

// Icon 128 (the application) and icon 129 (its document).
[[nodiscard]] QIcon AppIcon();
[[nodiscard]] QIcon DocumentIcon();
// A toolbar button's picture: "new", "open", "save", "cut", "copy", "paste", "print", "about".
[[nodiscard]] QIcon ToolbarIcon(const char* name);

// Where the desktop keeps what it remembers between runs (recent files, the SoundFont chosen).
[[nodiscard]] QSettings ProfileSettings();

}  // namespace tonwrit
