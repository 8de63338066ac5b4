// A run surface that records what the run shows, in order, and a list box kept in memory, for
// tests.
#pragma once

#include <string>
#include <vector>

#include "conversion/instrument_list.h"
#include "conversion/run_surface.h"

namespace tonwrit::test {

// Each call adds a prefixed entry to log, so a test can check the order across different calls,
// such as a message shown between wait:begin and wait:end. The bare texts are also kept by kind.
class RecordingSurface : public RunSurface {
 public:
  void SetStatusText(std::string_view text) override {
    statuses.emplace_back(text);
    log.push_back("status:" + std::string(text));
  }
  void ShowMessage(std::string_view text) override {
    messages.emplace_back(text);
    log.push_back("message:" + std::string(text));
  }
  void BeginWaitCursor() override { log.emplace_back("wait:begin"); }
  void EndWaitCursor() override { log.emplace_back("wait:end"); }

  std::vector<std::string> log;
  std::vector<std::string> statuses;
  std::vector<std::string> messages;
};

class RecordingList : public InstrumentList {
 public:
  void ListResetContent() override {
    list.clear();
    selected = -1;
  }
  void ListInsertString(int index, std::string_view text) override {
    // The index must lie between 0 and list.size(), since the vector does not check it. Inserting
    // leaves selected as it was, even when the selected row moves down.
    list.insert(list.begin() + index, std::string(text));
  }
  void ListSetFocus() override { listFocused = true; }
  int ListGetCurSel() const override { return selected; }
  void ListSetCurSel(int index) override { selected = index; }

  std::vector<std::string> list;
  int selected = -1;
  bool listFocused = false;
};

}  // namespace tonwrit::test
