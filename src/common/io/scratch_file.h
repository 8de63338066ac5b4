// Scratch files that nobody else can see and that vanish however the program ends: the kernel
// drops an unnamed file with its last descriptor.
//   UniqueFd fd = OpenScratchFile(ops, ScratchFolder(), "score");
#pragma once

#include <string>
#include <string_view>

#include "common/io/safe_file.h"
#include "common/io/unique_fd.h"

namespace tonwrit {

// $TMPDIR, else /tmp.
[[nodiscard]] std::string ScratchFolder();

// An unnamed file in folder, open for reading and writing: O_TMPFILE, or where the file system
// has none, a named file ".tonwrit-<purpose>-XXXXXX" removed at once. Invalid when neither works.
[[nodiscard]] UniqueFd OpenScratchFile(FileOps& ops, const std::string& folder,
                                       std::string_view purpose);
// O_TMPFILE only: no name is ever made, not even for an instant.
[[nodiscard]] UniqueFd OpenUnnamedFile(FileOps& ops, const std::string& folder);

}  // namespace tonwrit
