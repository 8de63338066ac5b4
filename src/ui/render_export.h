// What the desktop's exports that render the music share ("Export audio...", "Export page..."):
// the SoundFont with its advice, the question before very long audio, and the work on a worker
// thread behind a progress dialog whose Cancel stops it.
//   const std::optional<std::string> soundFont = SoundFontToRender(show);
//   if (soundFont && MayRenderLong(services, window, plan)) {
//     const auto end = RunExport(exporting, {.window = window, .label = ..., .work = ...});
//   }
// Everything here runs on the GUI thread but ExportJob::work.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QString>

#include "audio/export_plan.h"
#include "page/read_along_page.h"
#include "ui/background_work.h"

class QWidget;

namespace tonwrit {

class UiServices;

// The SoundFont the music renders with; none after its message was shown. A chosen file is the
// user's own: the advice to install one goes with the lookup's message alone.
[[nodiscard]] std::optional<std::string> SoundFontToRender(
    const std::function<void(std::string_view text)>& showMessage);

// True when the plan fits, or the user, asked over parent in English, wants it anyway.
[[nodiscard]] bool MayRenderLong(UiServices& services, QWidget* parent,
                                 const audio::ExportPlan& plan);

struct ExportJob {
  // The progress dialog's parent: its controls wait while the work runs, all but keep.
  QWidget* window = nullptr;
  QWidget* keep = nullptr;
  QString label;  // the progress dialog's text
  // On the worker thread: the render, told of its progress (0 to 1) and cancelled through cancel.
  std::function<void(const std::function<void(double done)>& progress,
                     const std::atomic<bool>& cancel)>
      work;
  std::string_view failureMessage;  // as BackgroundWork::Job's
  // The message of a job that failed, once the progress dialog is gone.
  std::function<void(std::string_view text)> showMessage;
};

// Runs the job on exporting with a progress dialog that is not modal, so that closing the
// window reaches the window (which then stops exporting). Cancel, or the progress dialog's
// closing, asks the work to stop.
[[nodiscard]] BackgroundWork::End RunExport(BackgroundWork& exporting, const ExportJob& job);

// Where "Export page..." offers to write the page of a text: beside it, named as it is.
[[nodiscard]] QString PageBeside(const QString& textPath);

// Tells how a page export went: a page written or cancelled in status, any other end by its
// message (kMsgCantWritePage when it has none) in failure; a chosen SoundFont (at soundFont)
// that the synthesizer can't load as Export audio tells it.
void ShowPageOutcome(const page::PageOutcome& outcome, const std::string& soundFont,
                     const std::function<void(std::string_view text)>& status,
                     const std::function<void(std::string_view text)>& failure);

}  // namespace tonwrit
