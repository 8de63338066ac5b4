// The 128 General MIDI programs (0-based numbers, as a program change carries them) with their
// standard names, in 16 families of eight; and the names of the percussion keys.
//   GmProgramName(40) == "Violin";  FindGmProgram("violin") == 40;  GmFamilyName(5) == "Strings"
//   GmDrumName(38) == "Acoustic Snare"
#pragma once

#include <optional>
#include <string_view>

namespace tonwrit {

inline constexpr int kGmProgramCount = 128;
inline constexpr int kGmFamilyCount = 16;
inline constexpr int kGmProgramsPerFamily = kGmProgramCount / kGmFamilyCount;

// The name of program 0-127; empty for any other number.
[[nodiscard]] std::string_view GmProgramName(int program) noexcept;
// The name of family 0-15 (programs 8 * family to 8 * family + 7); empty for any other number.
[[nodiscard]] std::string_view GmFamilyName(int family) noexcept;
// The drum a key plays on the percussion channel, kLowestDrum to kHighestDrum (musical_terms.h);
// empty for any other key.
[[nodiscard]] std::string_view GmDrumName(int key) noexcept;
// The program whose name is exactly name, ignoring ASCII letter case; none for any other text.
[[nodiscard]] std::optional<int> FindGmProgram(std::string_view name) noexcept;

}  // namespace tonwrit
