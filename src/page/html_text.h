// Text from a file or a user, made safe for an HTML page: it shows as written and never becomes
// markup, whatever bytes it holds.
//   std::string html;  AppendHtmlText(html, "<b> & \"x\"");  // "&lt;b&gt; &amp; &quot;x&quot;"
#pragma once

#include <string>
#include <string_view>

namespace tonwrit::page {

// Appends bytes as HTML text, usable in an element and in a quoted attribute alike: the five
// markup characters as references; bytes that are not UTF-8 as U+FFFD (one for each start of a
// sequence that breaks off, as browsers decode); control characters,
// which HTML forbids, as their visible pictures (U+2400...; tab, line feed and carriage return
// stay as they are), C1 controls and noncharacters as U+FFFD.
void AppendHtmlText(std::string& out, std::string_view bytes);

}  // namespace tonwrit::page
