// Dialog 133: edits one instrument's names, channel, velocity, note length, word play, note
// play length, filter text, sound (General MIDI program), pan, whether its track carries the
// lyrics, and its rhythm. Writes them into the instrument only on OK, through ApplySettings. While
// the filter is typed, a line under it tells where its syntax error stands, or how many notes the
// instrument plays for the first sentence of the chosen text.
//   cInstrumentDlg dlg(nullptr, instrument, services);
//   dlg.SetTextPath(playground.GetTextPath());
//   if (dlg.DoModal() == kIdOk) list.Add(dlg.TakeInstrument());
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "filter/filter_program.h"
#include "instruments/filter_instrument.h"
#include "instruments/instrument_settings.h"
#include "text/sentence.h"
#include "ui/modal_dialog.h"

class QLineEdit;

namespace tonwrit {

class cInstrumentDlg : public ModalDialog {
  Q_OBJECT

 public:
  cInstrumentDlg(QWidget* parent, tnw_I_Filter* instrument, UiServices& services);
  ~cInstrumentDlg() override;

  // The instrument; the dialog forgets it, so a second call gives null. Never destroys it.
  tnw_I_Filter* TakeInstrument();
  // The text whose first sentence the note count is for; empty: none chosen. Read only when
  // the count is first shown, and only its first sentence.
  void SetTextPath(std::string path);
  // Fills the channel list with "0" to "15" and selects the given entry.
  void FillChannelList(std::int32_t channel);
  // The program and pan that OK would write: none on the percussion channel, for "(none)" and
  // for an unchecked pan.
  [[nodiscard]] std::optional<std::int32_t> ChosenProgram() const;
  [[nodiscard]] std::optional<std::int32_t> ChosenPan() const;
  // The rhythm that OK would set.
  [[nodiscard]] Rhythm ChosenRhythm() const;

 protected:
  [[nodiscard]] bool DoDataExchange(DataExchange& exchange) override;
  [[nodiscard]] bool OnInitDialog() override;
  void OnOK() override;
  // Up and Down in the note length field step it as the spin does; a clipped name field shows
  // its whole text as a tooltip.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Puts the template's controls into rows and frames that grow with the dialog, in reading
  // order, which is also the tab order.
  void LayOut();
  void OnChangeFilter();
  // The count of notes for the filter as typed, or why there is none.
  [[nodiscard]] QString NoteCountText();
  void OnNoteLengthEdited();
  // Only the checked button of a radio group (the first when none is) is a tab stop.
  void KeepOneTabStop(int firstId);
  void ShowClipTip(QLineEdit& edit);
  void OnSpinNoteLength(int delta);
  void FillSoundList();
  void SelectSound(std::optional<std::int32_t> program);
  void ShowPan(std::optional<std::int32_t> pan);
  // The percussion channel shows "Drum kit" in place of the sound and keeps the sound chosen
  // before for another channel.
  void OnChannelChanged(int channel);
  void OnPanToggled(bool checked);
  // The harmony choice is open only with a scale and without the drum kit.
  void EnableHarmony();

  FilterProgram m_syntaxCheck;  // compiled only for its syntax messages
  std::int32_t m_noteLength = 0;
  std::string m_instrumentName;
  std::string m_trackName;
  std::int16_t m_velocity = 0;
  tnw_I_Filter* m_instrument;  // not owned
  std::int32_t m_channel;
  std::int32_t m_wordPlay = 0;
  std::int32_t m_notePlayLength = 0;
  MessageBoxSink syntaxSink;
  int soundBeforeDrums = -1;  // the sound entry while the percussion channel hides it
  std::string textPath;
  bool sentenceRead = false;
  bool textReadable = false;
  Sentence firstSentence;  // of textPath, once read
};

}  // namespace tonwrit
