// A run's surface for the benches: status texts go nowhere, messages to standard error.
#pragma once

#include <cstdio>
#include <string_view>

#include "conversion/run_surface.h"

namespace tonwrit::bench {

class QuietSurface final : public RunSurface {
 public:
  void SetStatusText(std::string_view) override {}
  void ShowMessage(std::string_view text) override {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  }
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
};

}  // namespace tonwrit::bench
