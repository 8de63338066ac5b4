/*
 * Checks the exact bytes of MIDI headers and of one whole track, then how an image made of chunks
 * reaches the disk. Chunks join an image in order, by copy or as views of shared memory, and the
 * result is compared through ToBytes or by reading back what WriteFile left. To reach failures a
 * real disk seldom gives, tests pass WriteFile a FileOps subclass that counts, limits or refuses
 * certain calls and forwards the rest to the real ones. The failure tests share one rule:
 * WriteFile returns kNotOpen, an existing file keeps its old bytes, and its folder gains no other
 * entry.
 */
#include "midi/midi_file_image.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"
#include "midi/event_table.h"
#include "midi/smf_chunks.h"
#include "mido_reader.h"
#include "temp_dir.h"

namespace tonwrit {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAre;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Joins the parts in the order given, so an expected file can be written one chunk or event per
// row.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// A failed append is recorded as a test failure but the image is still returned, so callers can
// use the pointer without a null check.
std::unique_ptr<MidiFileImage> ImageOf(const Bytes& bytes) {
  auto image = std::make_unique<MidiFileImage>();
  EXPECT_EQ(image->AppendCopy(bytes), kOk);
  return image;
}

// Every file the program writes, the excerpt's too, begins its chunks with these bytes.
TEST(SmfChunks, HeaderAndTrackHeaderBytes) {
  // With no second argument the division is 0x00C0, 192 ticks per quarter.
  EXPECT_THAT(SmfHeaderChunk(3),
              ElementsAreArray(Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 3, 0x00, 0xC0}));
  // The two bytes of 0x0102 differ, so writing the low byte first would give 2, 1 and fail. The
  // division 0x1E0, or 480, is split the same way into 0x01, 0xE0.
  EXPECT_THAT(SmfHeaderChunk(0x0102, 0x1E0),
              ElementsAreArray(Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 1, 2, 0x01, 0xE0}));
  EXPECT_THAT(SmfTrackHeader(0x01020304), ElementsAreArray(Bytes{'M', 'T', 'r', 'k', 1, 2, 3, 4}));
  // The largest 32-bit length passes through as it is; the header neither caps nor rejects it.
  EXPECT_THAT(SmfTrackHeader(0xFFFFFFFF),
              ElementsAreArray(Bytes{'M', 'T', 'r', 'k', 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(MidiFileHeader, StoresTheTrackCountBigEndian) {
  // An optional count separates a header never given one, which writes 2, from one set explicitly.
  // 258 is 1 * 256 + 2, so it needs both bytes.
  const struct {
    const char* name;
    std::optional<std::uint16_t> count;
    std::uint8_t high;
    std::uint8_t low;
  } cases[] = {{"until set", std::nullopt, 0x00, 0x02},
               {"three tracks", 3, 0x00, 0x03},
               {"258 tracks", 258, 0x01, 0x02}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MidiFileHeader header;
    if (c.count) {
      header.SetTrackCount(*c.count);
    }
    MidiFileImage image;
    ASSERT_EQ(header.AddTo(&image), kOk);
    EXPECT_THAT(image.ToBytes(),
                ElementsAreArray(Bytes{0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x01,
                                       c.high, c.low, 0x00, 0xC0}));
  }
  // A null image is reported as kFailed, not dereferenced.
  EXPECT_EQ(MidiFileHeader().AddTo(nullptr), kFailed);
}

TEST(MidiFileImage, WritesTheWorkedExampleFile) {
  MidiFileImage image;
  MidiFileHeader header;
  header.SetTrackCount(1);
  ASSERT_EQ(header.AddTo(&image), kOk);
  EventTable table;
  // In the expected bytes the instrument name (type 0x04) comes before the track name (type 0x03),
  // both at delta 0.
  table.SetInstrumentNameEvent(
      std::make_unique<MidiEvent>(MidiEvent::TextEvent(kInstrumentNameType, "Instr_1")));
  table.SetTrackNameEvent(
      std::make_unique<MidiEvent>(MidiEvent::TextEvent(kTrackNameType, "Track_1")));
  // Add takes absolute ticks, while the file holds differences: the note-off at 192 is written
  // with delta 192, and the end of track, also at 192, with delta 0.
  EXPECT_EQ(table.Add(MidiEvent::ChannelEvent(kNoteOn, 0, 60, 96), 0), kOk);
  EXPECT_EQ(table.Add(MidiEvent::ChannelEvent(kNoteOff, 0, 60, 96), 192), kOk);
  EXPECT_EQ(table.Add(MidiEvent::EndOfTrack(), 192), kOk);
  ASSERT_EQ(table.BeginTrack(&image), kOk);
  // Any result but kOk ends the loop, an error as well as the end of the table. The byte
  // comparison below is what tells a complete track from one cut short.
  while (table.WriteNextSlot(&image) == kOk) {
  }

  // The track length 0x23 is 35: two names of 11 bytes, a note-on of 4, and 9 for the note-off and
  // end of track. The delta 192 takes two bytes, 0x81 0x40, since 1 * 128 + 64 = 192.
  const Bytes expected = Concat({
      {0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x01, 0x00, 0x01, 0x00, 0xC0},
      {0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x23},
      {0x00, 0xFF, 0x04, 0x07, 0x49, 0x6E, 0x73, 0x74, 0x72, 0x5F, 0x31},
      {0x00, 0xFF, 0x03, 0x07, 0x54, 0x72, 0x61, 0x63, 0x6B, 0x5F, 0x31},
      {0x00, 0x90, 0x3C, 0x60},
      {0x81, 0x40, 0x80, 0x3C, 0x60, 0x00, 0xFF, 0x2F, 0x00},
  });
  // Checks the table itself: 14 bytes of header, 8 of track header and 35 of events.
  ASSERT_EQ(expected.size(), 57u);
  EXPECT_THAT(image.ToBytes(), ElementsAreArray(expected));

  test::TempDir dir;
  const std::string path = dir.File("poem.mid");
  ASSERT_EQ(image.WriteFile(path), kOk);
  EXPECT_THAT(test::ReadBytes(path), ElementsAreArray(expected));

  // A separate MIDI reader must agree, so a misreading of the format shared by the writer and the
  // table above would still show.
  const auto midi = test::ReadWithMido(path);
  ASSERT_FALSE(midi.contains("error")) << midi.dump();
  EXPECT_EQ(midi["type"], 1);
  EXPECT_EQ(midi["ticks_per_beat"], 192);
  ASSERT_EQ(midi["tracks"].size(), 1u);
  EXPECT_EQ(midi["tracks"][0]["name"], "Track_1");
  EXPECT_EQ(midi["tracks"][0]["instrument"], "Instr_1");
  EXPECT_THAT(test::NotesOf(midi["tracks"][0]),
              ElementsAre(test::NoteEvent{"note_on", 0, 0, 60, 96},
                          test::NoteEvent{"note_off", 192, 0, 60, 96}));
}

TEST(MidiFileImage, ViewsShowTheirOwnersBytesInOrder) {
  auto owner = std::make_shared<Bytes>(Bytes{'a', 'b', 'c', 'd', 'e', 'f'});
  auto other = std::make_shared<Bytes>(Bytes{'x', 'y'});
  // This pointer stays valid because the vector is not resized while the views use it.
  const std::uint8_t* data = owner->data();
  MidiFileImage image;
  EXPECT_EQ(image.AppendView(owner, data, 2), kOk);
  EXPECT_EQ(image.AppendView(owner, data + 2, 2), kOk);  // continues the view before
  EXPECT_EQ(image.AppendView(owner, data, 1), kOk);      // same owner, not continuing
  EXPECT_EQ(image.AppendView(other, other->data() + 1, 1), kOk);
  // An empty view is accepted and adds nothing; the view after it must still start at its own
  // offset, 5.
  EXPECT_EQ(image.AppendView(owner, data + 1, 0), kOk);
  EXPECT_EQ(image.AppendView(owner, data + 5, 1), kOk);
  // The views give ab, cd, a, y, nothing and f, which makes 7 bytes.
  EXPECT_THAT(image.ToBytes(), ElementsAreArray({'a', 'b', 'c', 'd', 'a', 'y', 'f'}));
  EXPECT_EQ(image.GetTotalSize(), 7u);
}

TEST(MidiFileImage, WritesEveryByteUnchanged) {
  // Line feeds, carriage returns, 0x1A and zero are the bytes that text-mode output or C string
  // handling would alter or stop at.
  const Bytes bytes{0x0A, 0x0D, 0x0D, 0x0A, 0x1A, 0x00, 0xFF, 0x0A};
  MidiFileImage image;
  EXPECT_EQ(image.AppendCopy(bytes), kOk);
  auto empty = image.NewChunk();
  // Setting empty data still counts as setting it, so this chunk writes nothing and succeeds. A
  // chunk whose SetData was never called makes WriteFile fail, as a later test shows.
  empty->SetData({});
  EXPECT_EQ(image.Append(std::move(empty)), kOk);
  EXPECT_EQ(image.AppendCopy(bytes), kOk);
  test::TempDir dir;
  const std::string path = dir.File("lines.mid");
  ASSERT_EQ(image.WriteFile(path), kOk);
  EXPECT_THAT(test::ReadBytes(path), ElementsAreArray(Concat({bytes, bytes})));
}

TEST(MidiFileImage, ImageWithoutChunksMakesNoFile) {
  test::TempDir dir;
  const std::string path = dir.File("none.mid");
  MidiFileImage image;
  // Having nothing to write is a success, so kOk alone does not prove that the file exists.
  EXPECT_EQ(image.WriteFile(path), kOk);
  EXPECT_FALSE(fs::exists(path));
}

TEST(MidiFileImage, RefusesAFolderThatDoesNotExist) {
  test::TempDir dir;
  EXPECT_EQ(ImageOf({1, 2, 3})->WriteFile(dir.File("missing/out.mid")), kNotOpen);
  // The missing folder is not created on the way, and nothing is left in its parent.
  EXPECT_TRUE(dir.Names().empty());
}

TEST(MidiFileImage, ReportsAFullDeviceAndLeavesItADevice) {
  if (!fs::is_character_file("/dev/full")) {
    GTEST_SKIP() << "no /dev/full here";
  }
  // On Linux /dev/full can be opened but writes to it fail with ENOSPC. A failed write gives the
  // same kNotOpen as a failed open.
  EXPECT_EQ(ImageOf(Bytes(100, 7))->WriteFile("/dev/full"), kNotOpen);
  // Renaming a finished file over this path would turn the device node into a regular file.
  // symlink_status looks at the path itself without following a link.
  EXPECT_TRUE(fs::is_character_file(fs::symlink_status("/dev/full")));
}

// Fails one file operation; the others are the real ones.
class FailingOps : public FileOps {
 public:
  enum class Step { kNone, kOpen, kWrite, kFsync, kClose, kRename };
  explicit FailingOps(Step step) : step(step) {}

  int Open(const char* path, int flags, unsigned mode) override {
    if (step == Step::kOpen) {
      return Fail();
    }
    return FileOps::Open(path, flags, mode);
  }
  long Write(int fd, const void* data, std::size_t size) override {
    // Counts every call, the refused ones too.
    ++writes;
    // Lets some bytes through first, so the failure comes after part was written.
    if (step == Step::kWrite && written >= 10) {
      return Fail();
    }
    // For kWrite a call passes on at most 10 bytes. Once 10 have gone through, the next call
    // fails, so a 5000-byte image breaks off after its first 10.
    const long n =
        FileOps::Write(fd, data, step == Step::kWrite ? std::min<std::size_t>(size, 10) : size);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
    }
    return n;
  }
  int Fsync(int fd) override { return step == Step::kFsync ? Fail() : FileOps::Fsync(fd); }
  int Close(int fd) override {
    // The real close comes first even when a failure is to be reported, so the test leaks no
    // descriptor.
    const int result = FileOps::Close(fd);
    return step == Step::kClose ? Fail() : result;
  }
  int Rename(const char* from, const char* to) override {
    return step == Step::kRename ? Fail() : FileOps::Rename(from, to);
  }

  int writes = 0;

 private:
  static int Fail() {
    // Sets errno along with -1, as a failing system call would.
    errno = EIO;
    return -1;
  }
  Step step;
  std::size_t written = 0;
};

TEST(MidiFileImage, AFailedWriteLeavesTheExistingFileAndNoTemporaryFile) {
  using Step = FailingOps::Step;
  const struct {
    const char* name;
    Step step;
  } cases[] = {{"open", Step::kOpen},
               {"write after part of the file", Step::kWrite},
               {"flush to disk", Step::kFsync},
               {"close", Step::kClose},
               {"rename", Step::kRename}};
  const Bytes old{'o', 'l', 'd'};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = dir.File("out.mid");
    // The old file is also what makes the fsync case reachable, since a new file is written
    // without a flush.
    test::WriteBytes(path, old);
    FailingOps ops(c.step);
    EXPECT_EQ(ImageOf(Bytes(5000, 0x42))->WriteFile(path, ops), kNotOpen);
    EXPECT_THAT(test::ReadBytes(path), ElementsAreArray(old));
    // The listing must hold this one name, which proves that a partly written temporary file was
    // removed.
    EXPECT_THAT(dir.Names(), ElementsAre("out.mid"));
  }
}

// Counts the flushes to disk.
class CountingOps : public FileOps {
 public:
  int Fsync(int fd) override {
    ++fsyncs;
    return FileOps::Fsync(fd);
  }
  int fsyncs = 0;
};

TEST(MidiFileImage, OnlyAReplacedFileIsFlushedToDiskBeforeTheRename) {
  test::TempDir dir;
  const std::string path = dir.File("out.mid");
  CountingOps fresh;
  ASSERT_EQ(ImageOf(Bytes(100, 1))->WriteFile(path, fresh), kOk);
  // A new name has no earlier content to lose in a crash, so the flush is skipped.
  EXPECT_EQ(fresh.fsyncs, 0);
  CountingOps replacing;
  ASSERT_EQ(ImageOf(Bytes(100, 2))->WriteFile(path, replacing), kOk);
  // When a file is replaced, the new bytes must be on disk before the old ones are given up; one
  // flush covers the whole file.
  EXPECT_EQ(replacing.fsyncs, 1);
  EXPECT_THAT(test::ReadBytes(path), ElementsAreArray(Bytes(100, 2)));
}

TEST(MidiFileImage, AChunkWithoutDataFailsAndLeavesTheExistingFile) {
  test::TempDir dir;
  const std::string path = dir.File("out.mid");
  test::WriteBytes(path, {'o', 'l', 'd'});
  MidiFileImage image;
  EXPECT_EQ(image.AppendCopy(Bytes(20, 1)), kOk);
  // Append accepts a chunk that has no data yet; the failure appears only in WriteFile, here after
  // a good chunk of 20 bytes.
  EXPECT_EQ(image.Append(image.NewChunk()), kOk);
  EXPECT_EQ(image.WriteFile(path), kNotOpen);
  EXPECT_THAT(test::ReadBytes(path), ElementsAre('o', 'l', 'd'));
  EXPECT_THAT(dir.Names(), ElementsAre("out.mid"));
}

// A large image, as a conversion makes one: a header and tracks of uneven lengths.
std::unique_ptr<MidiFileImage> LargeImage(Bytes* all) {
  auto image = std::make_unique<MidiFileImage>();
  // The sizes add up to 16,790,295 bytes, 791 past a multiple of 4096, so the image does not end
  // on a block boundary.
  for (const std::size_t size :
       {std::size_t{14}, std::size_t{9} << 20, std::size_t{7} << 20, std::size_t{4096 * 3 + 777}}) {
    Bytes part(size);
    for (std::size_t i = 0; i < size; ++i) {
      // Since 131 is odd, the values repeat only every 256 bytes, and most misplaced or repeated
      // stretches show up in the comparison.
      part[i] = static_cast<std::uint8_t>(i * 131 + size);
    }
    EXPECT_EQ(image->AppendCopy(part), kOk);
    all->insert(all->end(), part.begin(), part.end());
  }
  return image;
}

// Passes the uncached mode through, or refuses it in one of the ways file systems do.
class UncachedOps : public FileOps {
 public:
  enum class Refusal { kNone, kFlag, kWrite };
  explicit UncachedOps(Refusal refusal) : refusal(refusal) {}
  int SetUncached(int fd, bool on) override {
    // Only switching the mode on is refused; switching it off still goes through.
    if (on && refusal == Refusal::kFlag) {
      return -1;
    }
    // Remembers the mode last asked for, whatever the real call returns. Write depends on it:
    // under kWrite, writes fail until the mode is switched off again.
    uncached = on;
    return FileOps::SetUncached(fd, on);
  }
  long Write(int fd, const void* data, std::size_t size) override {
    if (uncached && refusal == Refusal::kWrite) {
      errno = EINVAL;
      return -1;
    }
    // Comes after the refusal, so only writes handed to the real file are counted.
    ++writes;
    return FileOps::Write(fd, data, size);
  }
  bool uncached = false;
  int writes = 0;

 private:
  Refusal refusal;
};

TEST(MidiFileImage, ALargeImageIsWrittenExactlyWhetherOrNotTheFileSystemTakesItUncached) {
  using Refusal = UncachedOps::Refusal;
  const struct {
    const char* name;
    Refusal refusal;
    bool replacing;
  } cases[] = {{"uncached, new file", Refusal::kNone, false},
               {"uncached, replacing a file", Refusal::kNone, true},
               {"flag refused", Refusal::kFlag, false},
               {"uncached write refused", Refusal::kWrite, true}};
  Bytes all;
  // One image serves all the cases, so WriteFile must leave it unchanged and usable again.
  const auto image = LargeImage(&all);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = dir.File("out.mid");
    if (c.replacing) {
      // The remainder is 398, so the old file is far shorter than the new one and filled with a
      // single value.
      test::WriteBytes(path, Bytes(50'000'000 % 4099, 9));
    }
    UncachedOps ops(c.refusal);
    ASSERT_EQ(image->WriteFile(path, ops), kOk);
    EXPECT_GT(ops.writes, 0);
    const Bytes written = test::ReadBytes(path);
    ASSERT_EQ(written.size(), all.size());
    // A plain comparison keeps a mismatch from printing millions of bytes.
    EXPECT_TRUE(written == all);
    EXPECT_THAT(dir.Names(), ElementsAre("out.mid"));
  }
}

// Fails the uncached write or the cut back of the padded last block.
class FailingUncachedOps : public FileOps {
 public:
  explicit FailingUncachedOps(bool failTruncate) : failTruncate(failTruncate) {}
  long Write(int fd, const void* data, std::size_t size) override {
    // Only the second write fails, after one has gone through. Later ones would succeed, so a
    // writer that carried on past ENOSPC would return kOk and fail the test.
    if (!failTruncate && ++writes == 2) {
      errno = ENOSPC;
      return -1;
    }
    return FileOps::Write(fd, data, size);
  }
  int Truncate(int fd, std::uint64_t size) override {
    if (failTruncate) {
      errno = EIO;
      return -1;
    }
    return FileOps::Truncate(fd, size);
  }

 private:
  bool failTruncate;
  int writes = 0;
};

TEST(MidiFileImage, AFailedUncachedWriteLeavesTheExistingFile) {
  Bytes all;
  const auto image = LargeImage(&all);
  for (const bool failTruncate : {false, true}) {
    SCOPED_TRACE(failTruncate ? "cutting back the last block" : "a block");
    test::TempDir dir;
    const std::string path = dir.File("out.mid");
    test::WriteBytes(path, {'o', 'l', 'd'});
    FailingUncachedOps ops(failTruncate);
    // When the cut fails, the temporary file may still hold padding after the music, so it must
    // not take the old file's place.
    EXPECT_EQ(image->WriteFile(path, ops), kNotOpen);
    EXPECT_THAT(test::ReadBytes(path), ElementsAre('o', 'l', 'd'));
    EXPECT_THAT(dir.Names(), ElementsAre("out.mid"));
  }
}

// Writes at most 7 bytes a call and is interrupted every other call.
class ChoppyOps : public FileOps {
 public:
  long Write(int fd, const void* data, std::size_t size) override {
    // Odd calls write and even calls fail without moving a byte. The writer must resend from the
    // same place after EINTR and advance by the returned count after a short write: 1000 bytes
    // need at least 143 writes of up to 7.
    if (++calls % 2 == 0) {
      errno = EINTR;
      return -1;
    }
    return FileOps::Write(fd, data, std::min<std::size_t>(size, 7));
  }
  int calls = 0;
};

TEST(MidiFileImage, RetriesInterruptedAndPartialWrites) {
  Bytes bytes(1000);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * 7);
  }
  test::TempDir dir;
  const std::string path = dir.File("out.mid");
  ChoppyOps ops;
  ASSERT_EQ(ImageOf(bytes)->WriteFile(path, ops), kOk);
  EXPECT_THAT(test::ReadBytes(path), ElementsAreArray(bytes));
}

TEST(MidiFileImage, WritesInLargeBlocks) {
  MidiFileImage image;
  Bytes expected;
  // These 20000 pieces of 4 bytes make 80,000 bytes; written one by one they would need 20000
  // calls.
  for (int i = 0; i < 20000; ++i) {
    const Bytes piece{static_cast<std::uint8_t>(i), 0x90, 0x3C, 0x60};
    EXPECT_EQ(image.AppendCopy(piece), kOk);
    expected.insert(expected.end(), piece.begin(), piece.end());
  }
  const Bytes big(3 << 20, 0x5A);
  EXPECT_EQ(image.AppendCopy(big), kOk);
  expected.insert(expected.end(), big.begin(), big.end());

  test::TempDir dir;
  const std::string path = dir.File("big.mid");
  // With kNone nothing fails, and the class serves only as a counter of writes.
  FailingOps counting(FailingOps::Step::kNone);
  ASSERT_EQ(image.WriteFile(path, counting), kOk);
  // The image holds 3,225,728 bytes, so four writes mean more than 800,000 bytes each on average,
  // and small chunks have to be gathered first.
  EXPECT_LE(counting.writes, 4);
  EXPECT_EQ(test::ReadBytes(path), expected);
}

TEST(MidiFileImage, WritesThroughASymbolicLinkToItsFile) {
  test::TempDir dir;
  const std::string file = dir.File("real.mid");
  const std::string link = dir.File("link.mid");
  test::WriteBytes(file, {'o', 'l', 'd'});
  // The target is relative, so it has to be resolved against the link's folder, not the working
  // directory.
  fs::create_symlink("real.mid", link);

  ASSERT_EQ(ImageOf({1, 2, 3, 4})->WriteFile(link), kOk);
  // A rename onto the link's own path would replace the link with a regular file and leave
  // real.mid with its old bytes.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "real.mid");
  EXPECT_THAT(test::ReadBytes(file), ElementsAre(1, 2, 3, 4));
  EXPECT_THAT(dir.Names(), UnorderedElementsAre("real.mid", "link.mid"));
}

TEST(MidiFileImage, KeepsPermissionBitsOfAnExistingFileAndUsesTheUmaskForANewOne) {
  test::TempDir dir;
  const std::string existing = dir.File("existing.mid");
  test::WriteBytes(existing, {'o', 'l', 'd'});
  ASSERT_EQ(::chmod(existing.c_str(), 0604), 0);
  const std::string fresh = dir.File("fresh.mid");

  // The umask belongs to the whole process, so it is restored before the first ASSERT that could
  // leave the test early; the results are kept until then.
  const mode_t saved = ::umask(027);
  const int existingResult = ImageOf({1})->WriteFile(existing);
  const int freshResult = ImageOf({2})->WriteFile(fresh);
  ::umask(saved);

  ASSERT_EQ(existingResult, kOk);
  ASSERT_EQ(freshResult, kOk);
  struct stat info {};
  ASSERT_EQ(::stat(existing.c_str(), &info), 0);
  // Under umask 027 a file created with mode 0604 would end up as 0600, so keeping 0604 means the
  // bits were set apart from creation. The mask 07777 drops the file type.
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
  // A new file starts from 0666, and the umask 027 takes it to 0640.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

}  // namespace
}  // namespace tonwrit
