// Where the core's messages for the user go. The core has no window code: a front end
// (message box, error stream, test recorder) implements this; a null sink drops messages.
#pragma once

#include <string_view>

namespace tonwrit {

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // Shows one message (for example "Syntax error in Filter") and returns when it was seen.
  virtual void ShowMessage(std::string_view text) = 0;
};

}  // namespace tonwrit
