// Stands in for the desktop: records messages and questions, answers the questions and the file
// dialogs from queues, and runs each modal dialog through the next script instead of an event
// loop.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QString>

#include <gtest/gtest.h>

#include "ui/modal_dialog.h"
#include "ui/ui_services.h"

namespace tonwrit::test {

class FakeUiServices final : public UiServices {
 public:
  using Script = std::function<void(ModalDialog&)>;

  void ShowMessage(QWidget* /*parent*/, const QString& text) override { messages.push_back(text); }

  // An unscripted question is answered No.
  bool AskYesNo(QWidget* /*parent*/, const QString& text,
                const YesNoOptions& options = {}) override {
    questions.push_back(text);
    lastYesNoOptions = options;
    if (yesNoAnswers.empty()) {
      return false;
    }
    const bool answer = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return answer;
  }

  // An unscripted save question is answered Discard, as closing did before it was asked.
  SaveAnswer AskSaveChanges(QWidget* /*parent*/, const QString& text) override {
    saveQuestions.push_back(text);
    if (saveAnswersToAsk.empty()) {
      return SaveAnswer::kDiscard;
    }
    const SaveAnswer answer = saveAnswersToAsk.front();
    saveAnswersToAsk.pop_front();
    return answer;
  }

  std::optional<QString> GetOpenFileName(QWidget* /*parent*/, const QString& defaultSuffix,
                                         const QString& filter,
                                         const QString& start = {}) override {
    lastSuffix = defaultSuffix;
    lastFilter = filter;
    lastStart = start;
    return Next(openAnswers);
  }

  std::optional<QString> GetSaveFileName(QWidget* /*parent*/, const QString& defaultSuffix,
                                         const QString& filter,
                                         const QString& proposed = {}) override {
    lastSuffix = defaultSuffix;
    lastFilter = filter;
    lastProposed = proposed;
    return Next(saveAnswers);
  }

  // Shows the dialog, lets the next script work in it, and expects the script to close it.
  int RunModal(QDialog& dialog) override {
    ++modalRuns;
    if (scripts.empty()) {
      ADD_FAILURE() << "no script for the dialog " << dialog.windowTitle().toStdString();
      return kIdCancel;
    }
    Script script = std::move(scripts.front());
    scripts.pop_front();
    dialog.show();
    script(static_cast<ModalDialog&>(dialog));
    if (dialog.isVisible()) {
      ADD_FAILURE() << "the script left " << dialog.windowTitle().toStdString() << " open";
      dialog.done(kIdCancel);
    }
    return dialog.result();
  }

  std::vector<QString> messages;
  std::vector<QString> questions;
  std::deque<bool> yesNoAnswers;
  YesNoOptions lastYesNoOptions;
  std::vector<QString> saveQuestions;
  std::deque<SaveAnswer> saveAnswersToAsk;
  std::deque<std::optional<QString>> openAnswers;
  std::deque<std::optional<QString>> saveAnswers;
  QString lastSuffix;
  QString lastFilter;
  QString lastProposed;
  QString lastStart;
  std::deque<Script> scripts;
  int modalRuns = 0;

 private:
  static std::optional<QString> Next(std::deque<std::optional<QString>>& answers) {
    if (answers.empty()) {
      return std::nullopt;
    }
    std::optional<QString> answer = std::move(answers.front());
    answers.pop_front();
    return answer;
  }
};

inline void Click(const ModalDialog& dialog, int id) {
  auto* button = dialog.Item<QAbstractButton>(id);
  ASSERT_NE(button, nullptr) << "no button " << id;
  button->click();
}

inline QString Text(const ModalDialog& dialog, int id) {
  return dialog.GetDlgItemText(id);
}

inline void SetText(const ModalDialog& dialog, int id, const QString& text) {
  dialog.Item<QLineEdit>(id)->setText(text);
}

}  // namespace tonwrit::test
