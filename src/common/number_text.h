// Counts and numbers as the messages of the command line and the desktop write them.
//   out << Plural(notes, "note") << ", " << Fixed(seconds, 2) << " seconds";
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tonwrit {

// "1 note", "0 notes", "12 notes": the word as given, with an "s" for every count but 1.
[[nodiscard]] std::string Plural(std::uint64_t count, std::string_view word);
// The value with exactly that many decimals, rounded as printf does: "2.50", "0.1".
[[nodiscard]] std::string Fixed(double value, int decimals);
// "512 bytes", "3.4 MB", "47.63 GB" (powers of 1000).
[[nodiscard]] std::string FormatBytes(std::uint64_t bytes);

}  // namespace tonwrit
