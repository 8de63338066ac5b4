/*
 * Writes a score as a ZIP archive by giving libzip two callback sources, one that takes the
 * finished archive and one that supplies the score. Adding entries only registers their sources;
 * the score is pulled and the archive pushed out during zip_close, block by block. WriteMxl wraps
 * this in WriteFileSafely, which hands over the descriptor to write to. Each callback keeps its
 * own error state, which libzip fetches through ZIP_SOURCE_ERROR.
 */
#include "score/mxl_container.h"

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>

#include "common/result.h"

namespace tonwrit {

namespace {

constexpr std::string_view kMimeType = "application/vnd.recordare.musicxml";
constexpr std::string_view kContainer =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<container>\n"
    "  <rootfiles>\n"
    "    <rootfile full-path=\"score.musicxml\" "
    "media-type=\"application/vnd.recordare.musicxml+xml\"/>\n"
    "  </rootfiles>\n"
    "</container>\n";

// The archive's bytes go to the open file through ops, at the places libzip asks for.
struct Target {
  FileOps& ops;
  int fd;
  // Where the next write goes; libzip can move it back over bytes already written.
  std::uint64_t position = 0;
  // One past the furthest byte written, the base for seeks relative to the end.
  std::uint64_t end = 0;
  zip_error_t error{};
};

zip_int64_t TargetCallback(void* userdata, void* data, zip_uint64_t length,
                           zip_source_cmd_t command) {
  auto& target = *static_cast<Target*>(userdata);
  switch (command) {
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_WRITABLE;
    case ZIP_SOURCE_STAT: {
      // An empty archive: with ZIP_TRUNCATE, libzip starts a new one without reading.
      auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &target.error);
      if (stat == nullptr)
        return -1;
      zip_stat_init(stat);
      stat->size = 0;
      stat->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
    case ZIP_SOURCE_BEGIN_WRITE:
    case ZIP_SOURCE_COMMIT_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE:
      return 0;
    case ZIP_SOURCE_READ:
    case ZIP_SOURCE_TELL:
      return 0;
    case ZIP_SOURCE_SEEK:
      // Measured against an empty source, so offset 0 is the one read position that succeeds.
      return zip_source_seek_compute_offset(0, 0, data, length, &target.error) < 0 ? -1 : 0;
    case ZIP_SOURCE_WRITE:
      if (!WriteAllAt(target.ops, target.fd, static_cast<const std::uint8_t*>(data), length,
                      target.position)) {
        zip_error_set(&target.error, ZIP_ER_WRITE, errno);
        return -1;
      }
      target.position += length;
      // After 100 bytes, a seek to 14 and a write of 12 leave position at 26 but end at 100.
      target.end = std::max(target.end, target.position);
      return static_cast<zip_int64_t>(length);
    case ZIP_SOURCE_SEEK_WRITE: {
      const zip_int64_t to = zip_source_seek_compute_offset(
          static_cast<zip_uint64_t>(target.position), static_cast<zip_uint64_t>(target.end), data,
          length, &target.error);
      if (to < 0)
        return -1;
      target.position = static_cast<std::uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
      return static_cast<zip_int64_t>(target.position);
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&target.error, data, length);
    default:
      zip_error_set(&target.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// The score's bytes as libzip reads them, from the stream.
struct Reading {
  ScoreStream& score;
  zip_error_t error{};
};

zip_int64_t ScoreCallback(void* userdata, void* data, zip_uint64_t length,
                          zip_source_cmd_t command) {
  auto& reading = *static_cast<Reading*>(userdata);
  switch (command) {
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_READABLE;
    case ZIP_SOURCE_OPEN:
      // Each opening has to deliver the score from its first byte, wherever an earlier pass
      // stopped.
      reading.score.Rewind();
      return 0;
    case ZIP_SOURCE_READ: {
      // Zero is passed on as the end of the data, a negative count becomes a libzip read error.
      const long got = reading.score.Read({static_cast<std::uint8_t*>(data), length});
      if (got < 0) {
        zip_error_set(&reading.error, ZIP_ER_READ, errno);
        return -1;
      }
      return got;
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &reading.error);
      if (stat == nullptr)
        return -1;
      zip_stat_init(stat);
      stat->size = reading.score.Size();
      stat->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&reading.error, data, length);
    default:
      zip_error_set(&reading.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// Drops an archive that was not closed, without writing its changes.
struct ArchiveDiscard {
  void operator()(zip_t* archive) const noexcept { zip_discard(archive); }
};
struct SourceFree {
  void operator()(zip_source_t* source) const noexcept { zip_source_free(source); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveDiscard>;
using SourcePtr = std::unique_ptr<zip_source_t, SourceFree>;

// Adds a file of the source to the archive, which then owns the source: false on failure.
bool AddFile(zip_t* archive, const char* name, SourcePtr source, zip_int32_t method) {
  // libzip takes the source only when this succeeds. On failure the SourcePtr still owns it and
  // frees it on return; after success it must let go, or the source would be freed twice.
  const zip_int64_t index = zip_file_add(archive, name, source.get(), ZIP_FL_ENC_UTF_8);
  if (index < 0)
    return false;
  static_cast<void>(source.release());
  return zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method, 0) == 0;
}

SourcePtr BufferSource(std::string_view bytes) {
  // The zero tells libzip not to free the bytes, and it doesn't copy them either, so they must
  // live until zip_close. The two constants passed here do.
  return SourcePtr(zip_source_buffer_create(bytes.data(), bytes.size(), 0, nullptr));
}

// Builds the archive into fd: true when every byte was written.
bool WriteArchive(int fd, FileOps& ops, ScoreStream& score) {
  // Declared before the pointers so that they are destroyed after them: libzip holds their
  // addresses and can still call back while an archive is discarded or a source freed.
  Target target{ops, fd};
  Reading reading{score};
  zip_error_init(&target.error);
  zip_error_init(&reading.error);
  SourcePtr targetSource(zip_source_function_create(TargetCallback, &target, nullptr));
  if (!targetSource)
    return false;
  // The archive takes the source over once it is open.
  ArchivePtr archive(zip_open_from_source(targetSource.get(), ZIP_CREATE | ZIP_TRUNCATE, nullptr));
  if (!archive)
    return false;
  static_cast<void>(targetSource.release());
  SourcePtr scoreSource(zip_source_function_create(ScoreCallback, &reading, nullptr));
  if (!scoreSource)
    return false;
  // The entries are stored in the order added, and the first failure skips the rest. A scoreSource
  // not yet moved from is then freed here.
  const bool added =
      AddFile(archive.get(), "mimetype", BufferSource(kMimeType), ZIP_CM_STORE) &&
      AddFile(archive.get(), "META-INF/container.xml", BufferSource(kContainer), ZIP_CM_DEFLATE) &&
      AddFile(archive.get(), std::string(kMxlScoreName).c_str(), std::move(scoreSource),
              ZIP_CM_DEFLATE);
  // The real writing happens in zip_close, so read, compression and write errors surface here. A
  // failed close leaves the archive allocated, and ArchivePtr then discards it.
  if (!added || zip_close(archive.get()) != 0)
    return false;
  static_cast<void>(archive.release());  // closed: nothing left to discard
  return true;
}

}  // namespace

int WriteMxl(const std::string& path, ScoreStream& score, FileOps& ops) {
  const FileBody body = [&score](int fd, FileOps& o) { return WriteArchive(fd, o, score); };
  // The size given is that of the uncompressed score, not of the archive. Seeking is needed
  // because libzip returns to an entry's header once its compressed size is known. Every failure
  // is reported as kNotOpen, whatever its cause.
  return WriteFileSafely(path, score.Size(), body, ops, Seeking::kYes) == kOk ? kOk : kNotOpen;
}

}  // namespace tonwrit
