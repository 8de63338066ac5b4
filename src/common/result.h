// Result codes shared by the core operations. Callers compare with kOk exactly.
#pragma once

namespace tonwrit {

inline constexpr int kOk = 1;          // success
inline constexpr int kFailed = 0;      // failure, a missing argument, or nothing left
inline constexpr int kNotOpen = -2;    // no file is open, or a file cannot be opened or written
inline constexpr int kEndOfText = -3;  // the end of the text (or string source) was reached
inline constexpr int kReadError = -4;  // reading the text file failed before its end

}  // namespace tonwrit
