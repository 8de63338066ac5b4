// Dialog 133: edits one instrument's names, channel, velocity, note length, word play, note
// play length, filter text, sound (General MIDI program), pan and whether its track carries the
// lyrics. Writes them into the instrument only on OK, through ApplySettings.
//   cInstrumentDlg dlg(nullptr, instrument, services);
//   if (dlg.DoModal() == kIdOk) list.Add(dlg.TakeInstrument());
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "filter/filter_program.h"
#include "instruments/filter_instrument.h"
#include "instruments/instrument_settings.h"
#include "ui/modal_dialog.h"

namespace tonwrit {

class cInstrumentDlg : public ModalDialog {
  Q_OBJECT

 public:
  cInstrumentDlg(QWidget* parent, tnw_I_Filter* instrument, UiServices& services);
  ~cInstrumentDlg() override;

  // The instrument; the dialog forgets it, so a second call gives null. Never destroys it.
  tnw_I_Filter* TakeInstrument();
  // Fills the channel list with "0" to "15" and selects the given entry.
  void FillChannelList(std::int32_t channel);
  // The program and pan that OK would write: none on the percussion channel, for "(none)" and
  // for an unchecked pan.
  [[nodiscard]] std::optional<std::int32_t> ChosenProgram() const;
  [[nodiscard]] std::optional<std::int32_t> ChosenPan() const;

 protected:
  [[nodiscard]] bool DoDataExchange(DataExchange& exchange) override;
  [[nodiscard]] bool OnInitDialog() override;
  void OnOK() override;

 private:
  void OnChangeFilter();
  void OnSpinNoteLength(int delta);
  void FillSoundList();
  void SelectSound(std::optional<std::int32_t> program);
  void ShowPan(std::optional<std::int32_t> pan);
  // The percussion channel shows "Drum kit" in place of the sound and keeps the sound chosen
  // before for another channel.
  void OnChannelChanged(int channel);
  void OnPanToggled(bool checked);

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
};

}  // namespace tonwrit
