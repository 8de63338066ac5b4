// The compressed MusicXML container (.mxl): a ZIP archive made by libzip holding "mimetype"
// first and stored, then META-INF/container.xml naming the score, then the score itself
// (deflated), read from a stream so that no whole score is held in memory.
//   int r = WriteMxl("poem.mxl", stream, ops);   // kOk or kNotOpen
#pragma once

#include <string>
#include <string_view>

#include "common/io/safe_file.h"
#include "score/score_stream.h"

namespace tonwrit {

// The score's name inside the container.
inline constexpr std::string_view kMxlScoreName = "score.musicxml";

// Writes the container to path as every file is written (complete or not at all): kOk, or
// kNotOpen.
[[nodiscard]] int WriteMxl(const std::string& path, ScoreStream& score, FileOps& ops);

}  // namespace tonwrit
