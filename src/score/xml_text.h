// Text from the user (words, names, sentences) made into valid XML character data: the five
// markup characters escaped, the control characters XML 1.0 forbids dropped, bytes that are not
// valid UTF-8 (and the non-characters U+FFFE and U+FFFF) written as U+FFFD.
//   out += XmlText("Tom & \"Jerry\"");   // Tom &amp; &quot;Jerry&quot;
#pragma once

#include <string>
#include <string_view>

namespace tonwrit {

// Appends the text to out, escaped as above; tab, line feed and carriage return stay, as
// character references so that no reader folds them.
void AppendXmlText(std::string& out, std::string_view text);
[[nodiscard]] std::string XmlText(std::string_view text);

}  // namespace tonwrit
