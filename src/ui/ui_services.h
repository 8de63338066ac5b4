// What the dialogs need from the desktop that a test must be able to replace: message boxes,
// questions, the file dialogs and running a dialog modally.
//   QtUiServices services;
//   cPlayground main(services);  main.DoModal();
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QString>

#include "common/message_sink.h"

class QDialog;
class QWidget;

namespace tonwrit {

// Dialog results, as the dialogs' buttons report them.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

// How a yes/no question is put: which button Enter presses, and the buttons' own texts (empty:
// Qt's, in the translation loaded), for a sentence in another language than the translation's.
struct YesNoOptions {
  bool defaultYes = true;
  QString yesText;
  QString noText;
};

// The answer to "save the changes before closing?".
enum class SaveAnswer {
  kSave,     // save first, and close only when that worked
  kDiscard,  // close without saving
  kCancel,   // keep the window open
};

class UiServices {
 public:
  virtual ~UiServices() = default;
  // A modal message box with an OK button and the caption "Tonwrit".
  virtual void ShowMessage(QWidget* parent, const QString& text) = 0;
  // A modal question with the buttons Yes and No, caption "Tonwrit": true for Yes.
  [[nodiscard]] virtual bool AskYesNo(QWidget* parent, const QString& text,
                                      const YesNoOptions& options = {}) = 0;
  // A modal question with Save, Discard and Cancel (Enter: Save, Escape: Cancel), caption
  // "Tonwrit", the buttons in English as the program's own questions are.
  [[nodiscard]] virtual SaveAnswer AskSaveChanges(QWidget* parent, const QString& text) = 0;
  // The file-open dialog; the full path of the chosen file, or nothing when it was cancelled.
  // defaultSuffix is appended to a typed name without one that names no existing file (empty:
  // none). filter: the dialog's name filter, as "Tonwrit ensemble (*.json)" (empty: all files).
  // start, when not empty: the folder it opens in, or a file there that it offers.
  virtual std::optional<QString> GetOpenFileName(QWidget* parent, const QString& defaultSuffix,
                                                 const QString& filter,
                                                 const QString& start = {}) = 0;
  // The file-save dialog, asking before an existing file is overwritten; defaultSuffix and
  // filter as above; proposed, when not empty, the file it offers first (a bare folder: where
  // it opens).
  virtual std::optional<QString> GetSaveFileName(QWidget* parent, const QString& defaultSuffix,
                                                 const QString& filter,
                                                 const QString& proposed = {}) = 0;
  // Runs an already prepared dialog until it ends; returns its result code.
  [[nodiscard]] virtual int RunModal(QDialog& dialog) = 0;
};

// The real desktop: Qt's message box, file dialogs and QDialog::exec.
class QtUiServices final : public UiServices {
 public:
  void ShowMessage(QWidget* parent, const QString& text) override;
  [[nodiscard]] bool AskYesNo(QWidget* parent, const QString& text,
                              const YesNoOptions& options = {}) override;
  [[nodiscard]] SaveAnswer AskSaveChanges(QWidget* parent, const QString& text) override;
  std::optional<QString> GetOpenFileName(QWidget* parent, const QString& defaultSuffix,
                                         const QString& filter, const QString& start = {}) override;
  std::optional<QString> GetSaveFileName(QWidget* parent, const QString& defaultSuffix,
                                         const QString& filter,
                                         const QString& proposed = {}) override;
  [[nodiscard]] int RunModal(QDialog& dialog) override;
};

// Hands the core's messages (UTF-8) to message boxes over a window.
class MessageBoxSink final : public MessageSink {
 public:
  MessageBoxSink(UiServices& services, QWidget* parent) : services(services), parent(parent) {}
  void ShowMessage(std::string_view text) override;

 private:
  UiServices& services;
  QWidget* parent;
};

// Core text (UTF-8 bytes) to Qt and back.
[[nodiscard]] QString FromBytes(std::string_view text);
[[nodiscard]] std::string ToBytes(const QString& text);

}  // namespace tonwrit
