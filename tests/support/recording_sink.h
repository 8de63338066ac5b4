// A message sink that keeps what it is shown, in order, for tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/message_sink.h"

namespace tonwrit::test {

class RecordingSink : public MessageSink {
 public:
  void ShowMessage(std::string_view text) override { messages.emplace_back(text); }
  std::vector<std::string> messages;
};

}  // namespace tonwrit::test
