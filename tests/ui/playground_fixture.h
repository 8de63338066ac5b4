// The main dialog run through the fake desktop, and what its tests look at.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QList>
#include <QListWidget>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include "fake_ui_services.h"
#include "ui/playground_dlg.h"
#include "ui/resources.h"

namespace tonwrit::test {

inline QListWidget* List(const cPlayground& dialog) {
  return dialog.Item<QListWidget>(kIdcInstrumentList);
}

inline std::vector<std::string> Entries(const cPlayground& dialog) {
  std::vector<std::string> entries;
  for (int row = 0; row < List(dialog)->count(); ++row) {
    entries.push_back(List(dialog)->item(row)->text().toStdString());
  }
  return entries;
}

inline bool Enabled(const cPlayground& dialog, int id) {
  return dialog.GetDlgItem(id)->isEnabled();
}

// Sends a drag with the urls onto the dialog and, when the dialog takes it, the drop.
inline bool Drop(cPlayground& dialog, const QList<QUrl>& urls) {
  QMimeData data;
  data.setUrls(urls);
  const QPoint centre = dialog.rect().center();
  QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&dialog, &enter);
  if (!enter.isAccepted()) {
    return false;
  }
  QDropEvent drop(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&dialog, &drop);
  return drop.isAccepted();
}

class PlaygroundDlgTest : public ::testing::Test {
 protected:
  // Runs the main dialog with the body working in it, then closes it with OK.
  void Run(const std::function<void(cPlayground&)>& body) {
    services.scripts.push_back([&body](ModalDialog& dialog) {
      body(static_cast<cPlayground&>(dialog));
      Click(dialog, kIdOk);
    });
    cPlayground dialog(services);
    EXPECT_EQ(dialog.DoModal(), kIdOk);
  }

  // "&Add ..." with the instrument dialog closed by the given button after the edit.
  void Add(cPlayground& dialog, int button = kIdOk,
           const std::function<void(ModalDialog&)>& edit = {}) {
    services.scripts.push_back([button, edit](ModalDialog& instrumentDialog) {
      if (edit) {
        edit(instrumentDialog);
      }
      Click(instrumentDialog, button);
    });
    Click(dialog, kIdcAdd);
  }

  FakeUiServices services;
};

}  // namespace tonwrit::test
