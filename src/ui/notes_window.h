// The Notes window: the piano roll of a MIDI file beside the text that made it, each linked to
// the other. Clicking a note selects the token that played it; selecting text makes every note
// it produced stand out, in every track. A legend names the tracks in their colours, and its
// check boxes hide and show them. Any Standard MIDI File can be shown; the link to the text
// exists for a file a run just wrote (OpenRun). A file is read and indexed on a thread of its
// own: the window stays usable, and says so in the roll, until it is ready.
//   auto* notes = new NotesWindow;
//   connect(notes, &NotesWindow::Failed, ..., show);  notes->Open("poem.mid");  notes->show();
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <QString>
#include <QWidget>

#include "midi/token_starts.h"
#include "roll/roll_model.h"
#include "roll/text_link.h"

class QCheckBox;
class QPlainTextEdit;
class QScrollBar;
class QVBoxLayout;

namespace tonwrit {

class RollWidget;

class NotesWindow : public QWidget {
  Q_OBJECT

 public:
  explicit NotesWindow(QWidget* parent = nullptr);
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
  // From Open until Loaded or Failed.
  [[nodiscard]] bool Loading() const noexcept { return loading; }
  // Until every reading's thread, stopped ones included, has reported and been joined.
  [[nodiscard]] bool Busy() const noexcept { return reader.joinable() || !stopped.empty(); }

  // The playback position in seconds from the start; none when nothing plays. The roll draws
  // a cursor there and the text marks the word the first track plays.
  void SetPlaybackSeconds(std::optional<double> seconds);

  [[nodiscard]] RollWidget* Roll() const noexcept { return roll; }
  [[nodiscard]] QPlainTextEdit* TextPane() const noexcept { return text; }
  [[nodiscard]] QCheckBox* LegendEntry(std::size_t track) const;
  [[nodiscard]] const TextLink& Link() const noexcept { return link; }

 signals:
  void Loaded();
  void Failed(const QString& message);

 protected:
  // Closing stops a reading under way.
  void closeEvent(QCloseEvent* event) override;

 private:
  struct Reading;
  void Start(const QString& midiPath, const QString& textPath,
             std::vector<TokenStarts> tokenStarts);
  // On the GUI thread, queued by the reading's thread as its last act.
  void Finish(const std::shared_ptr<Reading>& reading);
  // The thread of the reading under way (if any) goes to the stopped ones.
  void StopReading();
  void FillLegend();
  void OnNoteClicked(std::size_t track, const SmfNote& note);
  void OnSelectionChanged();
  void SyncScrollBars();
  void SelectToken(std::size_t token);

  RollWidget* roll;
  QScrollBar* horizontal;
  QScrollBar* vertical;
  QWidget* legend;
  QVBoxLayout* legendLayout;
  std::vector<QCheckBox*> legendEntries;
  QPlainTextEdit* text;
  std::shared_ptr<const RollModel> model;
  std::string shownPath;   // the MIDI file the model was read from
  TextLink link;           // spans in characters of the text pane
  bool selecting = false;  // a click is selecting text: no feedback into the roll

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
