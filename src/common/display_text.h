// User input (names, keys, paths) shown in a message on a terminal must not be able to move the
// cursor, clear the screen or break the one-line-per-message rule.
//   err << "unknown key \"" << EscapeForDisplay(key) << "\"\n";
#pragma once

#include <string>
#include <string_view>

namespace tonwrit {

// The bytes with control characters (C0, DEL, and C1 as UTF-8), bytes that are not valid UTF-8,
// the backslash and the double quote escaped (\n, \t, \x1b, \u{85}, \\, \"); everything else,
// valid UTF-8 included, as it is.
[[nodiscard]] std::string EscapeForDisplay(std::string_view bytes);

}  // namespace tonwrit
