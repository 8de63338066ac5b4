// Dialog 130, the window the user works in: the view of its document (EnsembleDocument: the
// text, the instrument list, the music's fields, the ensemble file they are loaded from and saved
// to), and the conversion that a run makes of it. A text file or an ensemble file may be dropped
// on it. Implements the run's surface with its own widgets; the column "Music" is a panel of its
// own (ListeningPanel).
//   cPlayground dlg(services);
//   dlg.DoModal();
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QFile>
#include <QIcon>

#include "conversion/ensemble_document.h"
#include "conversion/instrument_list.h"
#include "conversion/playground.h"
#include "conversion/run_surface.h"
#include "conversion/tempo.h"
#include "score/run_score.h"
#include "ui/background_work.h"
#include "ui/listening_panel.h"
#include "ui/modal_dialog.h"

class QListWidget;

namespace tonwrit {

class NotesWindow;

class cPlayground : public ModalDialog, public RunSurface, public InstrumentList {
  Q_OBJECT

 public:
  explicit cPlayground(UiServices& services);
  ~cPlayground() override;

  void OnText();
  void OnAdd();
  void OnEdit();
  void OnRemove();
  void OnGenerate();
  void OnLoad();
  void OnSave();
  // "&Show notes": the Notes window of the written file, linked to its text.
  void OnShowNotes();
  // "Export score...": the file dialog, offering the text's name, then ExportScoreTo.
  void OnExportScore();
  // "Reset filter states" (the list's context menu): every instrument's filter starts the next
  // run ON, as a newly loaded one does; the list's marks go.
  void OnResetFilterStates();

  // What "&Text..." does with the chosen file.
  void ChooseText(const QString& path);
  // What "Load.." does with the chosen file: a bad file is reported and changes nothing; a
  // list that is not empty is replaced only when the user agrees.
  void LoadEnsembleFrom(const QString& path);

  // A file the dialog takes up when it opens: an ensemble file (".json") is loaded as "Load.."
  // loads it, any other file is chosen as the text as "&Text..." chooses it.
  void SetStartFile(const QString& path) { startFile = path; }

  // The document; not while a run has it (from a click on "&Generate MIDI file" until the
  // dialog shows the run's end).
  [[nodiscard]] const EnsembleDocument& GetDocument() const noexcept { return *document; }
  // The text choice and the instrument list, as GetDocument.
  [[nodiscard]] const Playground& GetPlayground() const noexcept {
    return document->GetPlayground();
  }

  // The Notes window, once "&Show notes" opened it; null before.
  [[nodiscard]] NotesWindow* GetNotesWindow() const noexcept { return notesWindow.get(); }

  // The column "Music": Play, Stop and Export audio work on the written MIDI file, generated
  // first when the settings changed since it was written.
  [[nodiscard]] ListeningPanel& Listening() const noexcept { return *listening; }
  // While "Play" sounds: where it is. Nothing when nothing plays.
  [[nodiscard]] std::optional<PlaybackPosition> GetPlaybackPosition() const {
    return listening->GetPlaybackPosition();
  }
  // The ensemble file last loaded or saved; empty when neither happened.
  [[nodiscard]] QString GetEnsemblePath() const {
    return QFile::decodeName(document->GetPath().c_str());
  }
  // Whether the ensemble differs from the file last loaded or saved (from the opened dialog
  // when there is none): the instruments and the fields an ensemble file holds.
  [[nodiscard]] bool EnsembleChanged() const { return document->Changed(); }

  // See ListeningPanel::SetAudioOutput.
  void SetAudioOutput(std::vector<std::string> drivers, std::string outputFile = {}) {
    listening->SetAudioOutput(std::move(drivers), std::move(outputFile));
  }

  // While the run works, OK, Cancel or closing cancel it, and the dialog ends once it has.
  // An ensemble with unsaved changes is offered to be saved first, and Cancel keeps it open.
  void done(int result) override;

  // RunSurface
  void SetStatusText(std::string_view text) override;
  void ShowMessage(std::string_view text) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  // InstrumentList
  void ListResetContent() override;
  void ListInsertString(int index, std::string_view text) override;
  void ListSetFocus() override;
  [[nodiscard]] int ListGetCurSel() const override;
  void ListSetCurSel(int index) override;

 signals:
  // While playing, each time the position has been looked at (several times a second).
  void PlaybackMoved(double seconds);

 protected:
  [[nodiscard]] bool OnInitDialog() override;
  void showEvent(QShowEvent* event) override;
  // Closing the dialog stops the music and an audio export; minimising it does not.
  void hideEvent(QHideEvent* event) override;
  // Alt and the letter of the frame "  Instruments  " reach the list.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Enter edits the selected instrument in the list, and ends nothing in a field.
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  [[nodiscard]] QListWidget* List() const;
  // Tempo, meter, key, markers and tidy notes from the document's fields into its playground:
  // false, after saying why, when a field holds no valid value.
  [[nodiscard]] bool ReadMusicFields();
  // The fields as they read now, for the document.
  [[nodiscard]] EnsembleFields FieldsShown() const;
  // A field was edited: the document takes the fields, and the title follows.
  void FieldsEdited();
  // The document's fields into theirs, after a load.
  void ShowFields();
  // Selects the key in the Key box, adding it when the box does not offer it.
  void ShowKey(const std::optional<Key>& key);
  // A dropped or start file: an ensemble is loaded, a MIDI file shows in the Notes window,
  // anything else is the text.
  void TakeUpFile(const QString& path);
  // After the instrument at index was added or edited: its entry shows its name, and when it
  // has the lyrics, no other instrument keeps them.
  void KeepLyricsIn(int index);
  // Remove, Edit and Save follow whether the list holds instruments.
  void UpdateListButtons();
  // The run behind "&Generate MIDI file": true when it wrote the file. With a score, the score
  // of the same run is written after the file (the file stays if the score fails).
  bool Generate(RunScore* score = nullptr);
  // The score of a run of the settings as they stand into path, which gets the extension
  // .musicxml when it has none of a score's: Generate's result.
  bool ExportScoreTo(QString path);
  // Hands the document to a run on a worker thread for its length and waits for it with the
  // window responsive: only Cancel (the Generate button), Escape, OK, closing and the SoundFont
  // are left to the user meanwhile. The document comes back when the run has ended.
  BackgroundWork::End RunConversion(RunScore* score);
  // From the click on "&Generate MIDI file" until the run's end is shown.
  [[nodiscard]] bool RunHasDocument() const noexcept { return document == nullptr; }
  // Opens (or refreshes) the Notes window on the file the last run wrote. A refresh of the
  // open window leaves it where it is in the stacking order unless toFront.
  void ShowNotes(bool toFront);
  // A Notes window about to open lies beside the dialog, right of it when the screen has the
  // room, else left of it, else narrower on the wider side.
  void PlaceNotesWindow();
  // The title names the ensemble file and marks unsaved changes.
  void UpdateTitle();
  // Closing with unsaved changes: true when the dialog may close (saved, or discarded).
  [[nodiscard]] bool MayClose();
  // "Save...": true when the file was written.
  bool SaveEnsemble();
  // The ensemble file at path, read on a worker; none when the read was given up (Cancel or
  // Escape in its progress, which shows when it takes a while, or closing the dialog), failed
  // with a message shown, or the dialog went.
  [[nodiscard]] std::optional<Ensemble> ReadEnsemble(const QString& path);
  // Where the file dialogs start: beside the text, named as the text with this extension (the
  // current folder when no text is chosen).
  [[nodiscard]] QString BesideText(const QString& suffix) const;
  // Entries too wide for the list show their whole text as a tooltip.
  void UpdateEntryTips();
  // Every entry as its instrument stands now (its marks), and their tips.
  void UpdateEntryTexts();
  // The bytes of the written file, generated first when needed: false after a message.
  bool CurrentMidi(std::vector<std::uint8_t>& midi);

  // Null while a run has it.
  std::unique_ptr<EnsembleDocument> document;
  // The run. Goes before the document does: its thread may still have it.
  BackgroundWork conversion;
  BackgroundWork loading;  // "Load.." of an ensemble file
  QString startFile;
  QIcon m_hIcon;
  std::unique_ptr<ListeningPanel> listening;  // a child widget, ended before the others
  std::unique_ptr<NotesWindow> notesWindow;
  std::optional<int> endAfterRun;  // the dialog's result, when it closes after the run
  // Where each control lies at the template's size, for the stretch of a larger dialog.
  std::vector<std::pair<QWidget*, QRect>> designGeometry;
  QSize designSize;
};

}  // namespace tonwrit
