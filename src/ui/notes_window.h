// The Notes window: the piano roll of a MIDI file beside the text that made it, each linked to
// the other. Clicking a note selects the token that played it; selecting text makes every note
// it produced stand out, in every track. A legend names the tracks in their colours, and its
// check boxes hide and show them. Any Standard MIDI File can be shown; the link to the text
// exists for a file a run just wrote (OpenRun). A file is read and indexed on a thread of its
// own: the window stays usable, and says so in the roll, until it is ready.
// It plays, too: "Play" (or Space in the roll or the text) sounds the notes of the selected
// words, or else from the cursor on, with the legend's solo ("S") and mute ("M") heard; "Loop"
// plays it again and again. Escape or Ctrl+W closes the window and ends its music.
// "Export page..." (Ctrl+E) writes the read-along page of the file and its text.
//   auto* notes = new NotesWindow;
//   connect(notes, &NotesWindow::Failed, ..., show);  notes->Open("poem.mid");  notes->show();
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QString>
#include <QWidget>

#include "midi/read/smf_excerpt.h"
#include "midi/token_starts.h"
#include "roll/roll_model.h"
#include "roll/text_link.h"
#include "text/token_spans.h"
#include "ui/background_work.h"

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPushButton;
class QScrollBar;
class QShortcut;

namespace tonwrit {

class NotesPlayer;
class RollWidget;
class TextPane;
class TrackLegend;
class UiServices;

class NotesWindow : public QWidget {
  Q_OBJECT

 public:
  // services ask where "Export page..." writes the page and whether very long audio is wanted;
  // without them the window offers no page.
  explicit NotesWindow(QWidget* parent = nullptr, UiServices* services = nullptr);
  // Stops a reading under way and waits for its thread, which ends at its next check.
  ~NotesWindow() override;

  // Starts reading a MIDI file, without a text, on a thread of its own, and returns at once; a
  // reading still under way is stopped. The window shows what it showed before, with a word in
  // the roll that it reads, until the file is ready: then Loaded, and the file's notes. A file
  // that cannot be read gives Failed with the reason ("Can't show cut.mid: track 2, byte 130:
  // ..."), and the window shows what it showed before (it hides when that was nothing).
  void Open(const QString& midiPath);
  // As Open, with the text the run read and where each track started each of its tokens.
  void OpenRun(const QString& midiPath, const QString& textPath,
               std::vector<TokenStarts> tokenStarts);
  // The same with starts kept by the caller for more readings: the reading's thread copies
  // them, so that the GUI thread never does.
  void OpenRunShared(const QString& midiPath, const QString& textPath,
                     std::shared_ptr<const std::vector<TokenStarts>> sharedStarts);
  // From Open until Loaded or Failed.
  [[nodiscard]] bool Loading() const noexcept { return loading; }
  // Until every reading's thread, stopped ones included, has reported and been joined.
  [[nodiscard]] bool Busy() const noexcept { return reader.joinable() || !stopped.empty(); }

  // The playback position in seconds from the start; none when nothing plays. The roll draws
  // a cursor there and the text marks the word the first track plays.
  void SetPlaybackSeconds(std::optional<double> seconds);

  [[nodiscard]] RollWidget* Roll() const noexcept { return roll; }
  [[nodiscard]] tonwrit::TextPane* TextPane() const noexcept { return text; }
  [[nodiscard]] QCheckBox* LegendEntry(std::size_t track) const;
  [[nodiscard]] TrackLegend* Legend() const noexcept { return legend; }
  [[nodiscard]] const TextLink& Link() const noexcept { return *link; }
  // The legend's solo and mute toggles of a track.
  [[nodiscard]] QAbstractButton* SoloButton(std::size_t track) const;
  [[nodiscard]] QAbstractButton* MuteButton(std::size_t track) const;

  // What "Play" sounds now: the notes of the selected words (each track its own stretch), else
  // those of the ruler's span, else those from the cursor (or the start) on; of the soloed
  // tracks when any is, else of those not muted. No MIDI when no note is chosen.
  [[nodiscard]] SmfExcerpt PlayExcerpt() const;
  // "Play": starts the music of PlayExcerpt, after PlaybackStarted; a sound that can't be made
  // gives Failed with the reason.
  void Play();
  // "Stop": ends the music, and the cursor goes.
  void StopPlayback();
  // Ends the music the window plays, leaving the cursor to whoever moves it now (the main
  // dialog's music).
  void YieldPlayback();
  [[nodiscard]] NotesPlayer& Player() const noexcept { return *player; }
  // The audio drivers "Play" tries (empty: the system's) and the file FluidSynth's "file"
  // driver writes; tests play into a file this way.
  void SetAudioOutput(std::vector<std::string> drivers, std::string outputFile = {});

  // "Export page...": the read-along page of the file and the text shown, offered beside the
  // text, written on a worker behind a progress dialog. Enabled while a text is shown. Its
  // messages come as Failed; a page written or cancelled is told where the position shows.
  void ExportPage();
  // An export under way stops and leaves no file; closing the window does this too.
  void StopExport();
  [[nodiscard]] bool Exporting() const noexcept { return exporting.Busy(); }
  [[nodiscard]] QPushButton* ExportPageButton() const noexcept { return exportPage; }

  // Selects the bytes [from, to) of the text, as the user would: their notes stand out, and
  // both the roll and the text scroll to them.
  void SelectTextRange(std::uint64_t from, std::uint64_t to);
  // The text's sentences, in its bytes; Ctrl+Down and Ctrl+Up (N and P in the roll or the text)
  // select the next and the previous one.
  [[nodiscard]] const std::vector<SentenceSpan>& Sentences() const noexcept { return sentences; }

 signals:
  void Loaded();
  // A file that can't be shown, or music that can't be played.
  void Failed(const QString& message);
  // The window's own music is about to begin: other music should end.
  void PlaybackStarted();
  // "Loop" is on and the music begins again.
  void Looped();

 protected:
  // Closing stops a reading under way, and the music.
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Space in the roll or the text pane plays or stops.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Reading;
  void Start(const QString& midiPath, const QString& textPath, std::vector<TokenStarts> tokenStarts,
             std::shared_ptr<const std::vector<TokenStarts>> sharedStarts = nullptr);
  // On the GUI thread, queued by the reading's thread as its last act.
  void Finish(const std::shared_ptr<Reading>& reading);
  // The thread of the reading under way (if any) goes to the stopped ones.
  void StopReading();
  void FillLegend();
  QWidget* MakeToolbar();
  // Space, Escape and Ctrl+W, wherever in the window they are pressed: true when taken.
  bool TakeKey(const QKeyEvent& key);
  // The music again from where it is, after solo or mute changed.
  void Replay();
  // The choice for the excerpt: where the music starts when nothing is selected, and a tick
  // before which no note begins (none: from the selection's start).
  [[nodiscard]] SmfExcerpt Excerpt(std::uint32_t origin, std::optional<std::uint32_t> from) const;
  void StartExcerpt(SmfExcerpt excerpt);
  void ShowPosition(double seconds);
  void OnPlaybackEnded(bool reachedEnd);
  void OnNoteClicked(std::size_t track, const SmfNote& note);
  void OnSelectionChanged();
  void SyncScrollBars();
  void SelectToken(std::size_t token);
  // The next sentence after the selection (step 1) or the one before it (-1).
  void StepSentence(int step);
  // "Export page..." follows whether a text is shown.
  void UpdateExportPage();
  void ExportPageTo(const QString& path, const std::string& soundFont);

  UiServices* services;
  RollWidget* roll;
  QScrollBar* horizontal;
  QScrollBar* vertical;
  TrackLegend* legend;
  QString startedFile;  // the latest file asked for
  QCheckBox* loop = nullptr;
  QLabel* position = nullptr;
  QPushButton* exportPage = nullptr;
  QShortcut* exportShortcut = nullptr;
  NotesPlayer* player = nullptr;
  SmfExcerpt playing;            // what sounds; no MIDI when nothing does
  std::uint32_t playOrigin = 0;  // where "Play" began, for the loop
  bool yielding = false;         // the cursor is another player's
  tonwrit::TextPane* text;
  std::shared_ptr<const RollModel> model;
  std::string shownPath;  // the MIDI file the model was read from
  // Spans in bytes of the text; shared with a page export under way.
  std::shared_ptr<const TextLink> link;
  QString shownText;  // the text file shown; empty: none
  std::vector<SentenceSpan> sentences;
  bool selecting = false;  // a click is selecting text: no feedback into the roll

  BackgroundWork exporting;  // "Export page..."

  // GUI thread only. Each reading has a number; only the latest one's result is shown.
  std::uint64_t readings = 0;
  bool loading = false;
  // The latest reading's thread, and the threads of readings stopped since: each is joined when
  // its last act (the queued Finish) arrives, by then at its end, so that the GUI thread never
  // waits for one; the destructor stops and joins those left. Declared last: they go first.
  std::jthread reader;
  std::vector<std::pair<std::uint64_t, std::jthread>> stopped;
};

}  // namespace tonwrit
