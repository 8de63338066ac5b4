// The Notes window: the piano roll of a MIDI file beside the text that made it, each linked to
// the other. Clicking a note selects the token that played it; selecting text makes every note
// it produced stand out, in every track. A legend names the tracks in their colours, and its
// check boxes hide and show them. Any Standard MIDI File can be shown; the link to the text
// exists for a file a run just wrote (OpenRun).
//   auto* notes = new cNotesWindow;  QString error;
//   if (!notes->Open("poem.mid", &error)) show(error);  else notes->show();
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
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

class cNotesWindow : public QWidget {
  Q_OBJECT

 public:
  explicit cNotesWindow(QWidget* parent = nullptr);
  ~cNotesWindow() override;

  // Reads and shows a MIDI file, without a text: false and the reason ("Can't show ...: track
  // 2, byte 130: ...") when it cannot be read; the window then shows what it showed before.
  bool Open(const QString& midiPath, QString* error);
  // As Open, with the text the run read and where each track started each of its tokens.
  bool OpenRun(const QString& midiPath, const QString& textPath,
               std::vector<TokenStarts> tokenStarts, QString* error);

  // The playback position in seconds from the start; none when nothing plays. The roll draws
  // a cursor there and the text marks the word the first track plays.
  void SetPlaybackSeconds(std::optional<double> seconds);

  [[nodiscard]] RollWidget* Roll() const noexcept { return roll; }
  [[nodiscard]] QPlainTextEdit* TextPane() const noexcept { return text; }
  [[nodiscard]] QCheckBox* LegendEntry(std::size_t track) const;
  [[nodiscard]] const TextLink& Link() const noexcept { return link; }

 private:
  bool Load(const QString& midiPath, const QString& textPath, std::vector<TokenStarts> tokenStarts,
            QString* error);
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
  TextLink link;           // spans in characters of the text pane
  bool selecting = false;  // a click is selecting text: no feedback into the roll
};

}  // namespace tonwrit
