/*
 * Checks how TextReader cuts a text into words and marks and gathers them into sentences, from a
 * string or from a file. W and M write down the expected tokens, TokensOf takes the actual ones
 * out of a Sentence, and ExpectTokens compares the two. One table of cases goes through both kinds
 * of source, so both must give the same tokens. The remaining tests cover result codes, buffer
 * boundaries, reading in parts, the outline of a file and the descriptors left after failures. The
 * fixture's temporary folder holds the input files and also serves as a path that opens but cannot
 * be read.
 */
#include "text/text_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/allocation_seam.h"
#include "common/result.h"
#include "open_descriptors.h"
#include "temp_dir.h"

namespace tonwrit {
namespace {

using namespace std::string_literals;

struct Expected {
  std::string text;
  // KIND_WORD for a word; for a mark, the value of its byte.
  int kind;
};

Expected W(std::string text) {
  return {std::move(text), KIND_WORD};
}
// A mark's kind is its own byte, so M(',') expects the text "," and the kind 44. The cast to
// unsigned char keeps the kind from going negative where char is signed.
Expected M(char mark) {
  return {std::string(1, mark), static_cast<unsigned char>(mark)};
}

std::vector<Expected> TokensOf(const Sentence& sentence) {
  std::vector<Expected> tokens;
  // Tokens are numbered from 1, so the loop includes GetTokenCount() itself.
  for (std::uint32_t i = 1; i <= sentence.GetTokenCount(); ++i) {
    const Token* token = sentence.GetAt(i);
    // Text() carries its own size, so a word with a NUL inside, such as "a\0b", must report length
    // 3 and not stop at 1.
    EXPECT_EQ(token->GetLength(), static_cast<std::int32_t>(token->Text().size()));
    tokens.push_back({std::string(token->Text()), token->GetKind()});
  }
  return tokens;
}

void ExpectTokens(const Sentence& sentence, const std::vector<Expected>& expected) {
  const std::vector<Expected> actual = TokensOf(sentence);
  // The sizes must agree before the loop indexes both lists. A failed ASSERT leaves only this
  // helper; the calling test goes on.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE("token " + std::to_string(i + 1));
    EXPECT_EQ(actual[i].text, expected[i].text);
    EXPECT_EQ(actual[i].kind, expected[i].kind);
  }
}

class TextReaderTest : public ::testing::Test {
 protected:
  // Writes in binary mode and by size, so CR LF, NUL and bytes above 127 reach the file unchanged.
  // The stream closes on return, so the file is complete when the caller opens it.
  std::string WriteFile(const std::string& name, std::string_view content) {
    const std::filesystem::path path = dir / name;
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    EXPECT_TRUE(out.good());
    return path.string();
  }

  // Must stay declared before dir, which is initialized from it; members are initialized in the
  // order of their declaration.
  test::TempDir temp;
  std::filesystem::path dir = temp.Path();
};

struct TokenizerCase {
  const char* name;
  // A std::string rather than a char pointer, so that a case can hold a NUL. Such a case needs the
  // s suffix on its literal: without it "a\0b" would end after "a".
  std::string text;
  std::vector<Expected> tokens;
};

const std::vector<TokenizerCase>& TokenizerCases() {
  static const std::vector<TokenizerCase> cases = {
      {"sentence with comma", "Hello, world.", {W("Hello"), M(','), W("world"), M('.')}},
      {"every mark is its own token",
       "\x07\x08\t\n\x0B\x0C\r!\"'(),-.:;?[\\]",
       {M('\x07'), M('\x08'), M('\t'), M('\n'), M('\x0B'), M('\x0C'), M('\r'),
        M('!'),    M('"'),    M('\''), M('('),  M(')'),    M(','),    M('-'),
        M('.'),    M(':'),    M(';'),  M('?'),  M('['),    M('\\'),   M(']')}},
      {"CR LF gives two tokens", "a\r\nb", {W("a"), M('\r'), M('\n'), W("b")}},
      {"tab between words", "one\ttwo", {W("one"), M('\t'), W("two")}},
      {"bytes 128 to 255 are word bytes",
       "\x4D\xFC\x6C\x6C \x80\xFF",
       {W("\x4D\xFC\x6C\x6C"), W("\x80\xFF")}},
      {"word directly before a mark", "end.", {W("end"), M('.')}},
      {"space before a mark is used up", "a .", {W("a"), M('.')}},
      {"leading and repeated spaces", "   two   words  ", {W("two"), W("words")}},
      {"no final mark", "last word", {W("last"), W("word")}},
      {"three periods", "...", {M('.'), M('.'), M('.')}},
      {"apostrophe splits", "don't", {W("don"), M('\''), W("t")}},
      {"decimal point splits", "3.14", {W("3"), M('.'), W("14")}},
      {"slash is a word byte", "a/b", {W("a/b")}},
      {"NUL and other control bytes are word bytes", "a\0b \x01\x1F"s, {W("a\0b"s), W("\x01\x1F")}},
      {"filter text", "ON 'x'", {W("ON"), M('\''), W("x"), M('\'')}},
      {"empty", "", {}},
      {"spaces only", "    ", {}},
  };
  return cases;
}

TEST_F(TextReaderTest, TokenizesStringSource) {
  for (const TokenizerCase& c : TokenizerCases()) {
    SCOPED_TRACE(c.name);
    TextReader reader;
    ASSERT_EQ(reader.SetSource(std::string_view(c.text)), kOk);
    // A string source can be read although IsOpen() stays false, which tells only of files.
    EXPECT_FALSE(reader.IsOpen());
    Sentence sentence;
    EXPECT_EQ(reader.ReadAll(&sentence), kEndOfText);
    ExpectTokens(sentence, c.tokens);
  }
}

TEST_F(TextReaderTest, TokenizesFileSource) {
  // Numbers the files, so that each case gets a file of its own whatever its name contains.
  int number = 0;
  for (const TokenizerCase& c : TokenizerCases()) {
    SCOPED_TRACE(c.name);
    TextReader reader;
    ASSERT_EQ(reader.Open(WriteFile("case" + std::to_string(++number), c.text)), kOk);
    Sentence sentence;
    // With false the reader goes on past sentence ends: "..." comes as three tokens in one call,
    // where true gives one token for each call.
    EXPECT_EQ(reader.ReadSentence(&sentence, false), kEndOfText);
    ExpectTokens(sentence, c.tokens);
    // Spaces give no token but are counted: "   two   words  " is 16 bytes read for two words of 8
    // letters together.
    EXPECT_EQ(reader.BytesRead(), c.text.size());
  }
}

// A sentence closed by its mark gives kOk, even when nothing follows it; only the next call gives
// kEndOfText. Words after the last mark come together with kEndOfText, so a caller must still use
// the tokens of that call. In the last case the CR LF after "Yes!" opens the third sentence
// instead of closing the second.
TEST_F(TextReaderTest, ReadsSentenceBySentence) {
  struct Step {
    int result;
    std::vector<Expected> tokens;
  };
  struct Case {
    const char* name;
    std::string text;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"empty file", "", {{kEndOfText, {}}}},
      {"spaces only", "     ", {{kEndOfText, {}}}},
      {"words after the last mark",
       "Hi. Bye",
       {{kOk, {W("Hi"), M('.')}}, {kEndOfText, {W("Bye")}}}},
      {"three periods",
       "...",
       {{kOk, {M('.')}}, {kOk, {M('.')}}, {kOk, {M('.')}}, {kEndOfText, {}}}},
      {"all three sentence ends",
       "Why? Yes!\r\nNo.",
       {{kOk, {W("Why"), M('?')}},
        {kOk, {W("Yes"), M('!')}},
        {kOk, {M('\r'), M('\n'), W("No"), M('.')}},
        {kEndOfText, {}}}},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextReader reader;
    ASSERT_EQ(reader.Open(WriteFile("sentences" + std::to_string(++number), c.text)), kOk);
    Sentence sentence;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("sentence " + std::to_string(i + 1));
      EXPECT_EQ(reader.ReadSentence(&sentence, true), c.steps[i].result);
      ExpectTokens(sentence, c.steps[i].tokens);
      // Emptied before the next read, so that each step is compared with the tokens of its own
      // call and the final count of 0 cannot be spoiled by the last step.
      sentence.Clear();
    }
    // The end stays the end.
    EXPECT_EQ(reader.ReadSentence(&sentence, true), kEndOfText);
    EXPECT_EQ(sentence.GetTokenCount(), 0u);
  }
}

TEST_F(TextReaderTest, MarkAfterWordIsPushedBackAndEndIsRepeated) {
  TextReader reader;
  ASSERT_EQ(reader.Open(WriteFile("end.txt", "end.")), kOk);
  Token token;
  // The reader learns that "end" is over only by reading the period, which it must then keep for
  // the next call.
  ASSERT_EQ(reader.ReadToken(&token), kOk);
  EXPECT_EQ(token.Text(), "end");
  ASSERT_EQ(reader.ReadChar(), kOk);  // the mark again, not a new byte
  EXPECT_EQ(reader.GetCurrent(), '.');
  EXPECT_EQ(reader.ReadToken(&token), kEndOfText);
  EXPECT_EQ(token.GetKind(), KIND_END_OF_TEXT);
  EXPECT_EQ(reader.ReadChar(), kEndOfText);
  EXPECT_EQ(reader.ReadToken(&token), kEndOfText);
  // A null token is refused with kFailed even when the text has ended.
  EXPECT_EQ(reader.ReadToken(nullptr), kFailed);
}

TEST_F(TextReaderTest, WordsCrossBufferBoundaries) {
  // With B for kBufferSize, the word fills bytes 2 to 2B + 18 and so crosses the boundaries at B
  // and 2B. Before "left" stand 2 + (2B + 17) + 2 + (B - 23) = 3B - 2 bytes, so "le" lies before
  // the boundary at 3B and "ft" after it. Changing any of these lengths moves that split.
  std::string longWord(2 * TextReader::kBufferSize + 17, ' ');
  for (std::size_t i = 0; i < longWord.size(); ++i) {
    // Changing letters make a piece that is lost, repeated or swapped at a boundary show up in the
    // comparison, which a run of one letter might hide.
    longWord[i] = static_cast<char>('a' + i % 26);
  }
  // The spaces put "left" across a later boundary as well.
  const std::string text = "a " + longWord + ". " +
                           std::string(TextReader::kBufferSize - 4 - 17 - 2, ' ') + "left right";
  TextReader reader;
  ASSERT_EQ(reader.Open(WriteFile("long.txt", text)), kOk);
  Sentence sentence;
  ASSERT_EQ(reader.ReadSentence(&sentence, true), kOk);
  ExpectTokens(sentence, {W("a"), W(longWord), M('.')});
  sentence.Clear();
  EXPECT_EQ(reader.ReadSentence(&sentence, true), kEndOfText);
  ExpectTokens(sentence, {W("left"), W("right")});
  EXPECT_EQ(reader.BytesRead(), text.size());
}

TEST_F(TextReaderTest, NotOpenGivesMinusTwo) {
  TextReader reader;
  Sentence sentence;
  EXPECT_EQ(reader.ReadSentence(&sentence, true), kNotOpen);
  EXPECT_EQ(reader.ReadAll(&sentence), kNotOpen);  // no source at all
  // A failed Open gives the same code as reading without a source, and leaves the reader not open.
  EXPECT_EQ(reader.Open((dir / "missing.txt").string()), kNotOpen);
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(reader.ReadSentence(&sentence, true), kNotOpen);

  ASSERT_EQ(reader.Open(WriteFile("a.txt", "a.")), kOk);
  // kFailed stands for a bad argument here: the file is open, so kNotOpen would be wrong.
  EXPECT_EQ(reader.ReadSentence(nullptr, true), kFailed);
  EXPECT_EQ(reader.Close(), kOk);
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(reader.ReadSentence(&sentence, true), kNotOpen);
  EXPECT_EQ(sentence.GetTokenCount(), 0u);

  TextReader noText;
  // The cast picks the overload that takes a char pointer, the one that can be handed a null.
  EXPECT_EQ(noText.SetSource(static_cast<const char*>(nullptr)), kFailed);
}

TEST_F(TextReaderTest, OpenWhileOpenStartsTheNewFile) {
  TextReader reader;
  // Stopped right after a word, with the mark behind it held back: it belongs to this file.
  ASSERT_EQ(reader.Open(WriteFile("first.txt", "first, second.")), kOk);
  Token token;
  // Reads "first" and leaves the comma held back; if Open kept it, the next sentence would start
  // with a comma.
  ASSERT_EQ(reader.ReadToken(&token), kOk);
  ASSERT_EQ(reader.Open(WriteFile("other.txt", "other.")), kOk);
  EXPECT_TRUE(reader.IsOpen());
  Sentence sentence;
  EXPECT_EQ(reader.ReadSentence(&sentence, true), kOk);
  ExpectTokens(sentence, {W("other"), M('.')});
  // The count starts anew with each file: 6 bytes for "other.", none from the first one.
  EXPECT_EQ(reader.BytesRead(), 6u);
}

// Long sentences come in parts of at most the tokens asked for; the last part ends with the
// sentence's end, and the tokens after the last end come with kEndOfText.
TEST_F(TextReaderTest, ReadsASentenceInParts) {
  TextReader reader;
  ASSERT_EQ(reader.Open(WriteFile("parts.txt", "a b c d e. f g! h i j")), kOk);
  Sentence part;
  std::vector<std::uint32_t> sizes;
  int read = kOk;
  // kOk comes both for a part that is full and for one that ends its sentence, so the sizes show
  // where the cuts fall.
  while ((read = reader.ReadSentencePart(&part, 2)) == kOk) {
    sizes.push_back(part.GetTokenCount());
    part.Clear();
  }
  EXPECT_EQ(read, kEndOfText);
  // "a b c d e." has six tokens and gives 2, 2, 2; "f g!" has three and gives 2, 1; "h i j" gives
  // 2, and its "j" arrives with kEndOfText. The loop ends before clearing that part, so "j" is
  // still in it.
  EXPECT_EQ(sizes, (std::vector<std::uint32_t>{2, 2, 2, 2, 1, 2}));
  ExpectTokens(part, {W("j")});
  // A limit of 0 tokens is refused, as such a part could never move the reading forward.
  EXPECT_EQ(reader.ReadSentencePart(&part, 0), kFailed);
}

TEST_F(TextReaderTest, OutlineCountsSentenceEndsAndTheLongestWord) {
  TextOutline outline;
  ASSERT_EQ(OutlineText(WriteFile("outline.txt", "One two. Three?! words-longest\nx"), &outline),
            kOk);
  // The period, "?" and "!" count one each, so "Three?!" adds two; the final "x" has no end and
  // adds none.
  EXPECT_EQ(outline.sentenceEnds, 3u);
  EXPECT_EQ(outline.longestWord, 7u);  // "longest": "-" and the line end are marks
  EXPECT_EQ(OutlineText((dir / "missing.txt").string(), &outline), kNotOpen);
  // A folder opens and fails only when read, hence kReadError, while a missing file fails at
  // opening.
  EXPECT_EQ(OutlineText(dir.string(), &outline), kReadError);
}

// Each way a reading can fail once its file is open, ten times over: not one descriptor stays
// open (an outline without memory once kept its file open for good).
TEST_F(TextReaderTest, AFailureAfterOpenLeavesNoDescriptorOpen) {
  // The descriptors themselves are kept, not just how many there are, so the later comparison also
  // notices one replaced by another.
  const std::optional<std::vector<int>> before = test::OpenDescriptors();
  if (!before)
    GTEST_SKIP() << "the open descriptors cannot be listed here (no /proc/self/fd)";
  const std::string path = WriteFile("open.txt", "One two. Three.");
  struct Case {
    const char* name;
    std::function<void()> fail;
  };
  const std::vector<Case> cases = {
      {"an outline without memory for its buffer",
       [&] {
         TextOutline outline;
         // Armed just before the call and reset with -1 right after, so that the failure does not
         // reach into later cases. OutlineText lets std::bad_alloc through, whereas a TextReader
         // turns it into kReadError.
         AllocationSeam::FailAfter(0);
         EXPECT_THROW(static_cast<void>(OutlineText(path, &outline)), std::bad_alloc);
         AllocationSeam::FailAfter(-1);
       }},
      {"an outline of a folder, which cannot be read",
       [&] {
         TextOutline outline;
         EXPECT_EQ(OutlineText(dir.string(), &outline), kReadError);
       }},
      {"a reader without memory for its buffer, dropped",
       [&] {
         TextReader reader;
         ASSERT_EQ(reader.Open(path), kOk);
         // Armed only after Open has succeeded: the reader takes its buffer at the first read, so
         // this failure comes while the file is already open.
         AllocationSeam::FailAfter(0);
         EXPECT_EQ(reader.ReadChar(), kReadError);
         AllocationSeam::FailAfter(-1);
         // The result code is the same as for a failed read; OutOfMemory() tells the two apart.
         EXPECT_TRUE(reader.OutOfMemory());
       }},
      {"a reader of a folder, opened again on a file, dropped open",
       [&] {
         TextReader reader;
         ASSERT_EQ(reader.Open(dir.string()), kOk);
         EXPECT_EQ(reader.ReadChar(), kReadError);
         // Opening again has to close the folder's descriptor, and the destructor has to close the
         // file's, since nothing here calls Close().
         ASSERT_EQ(reader.Open(path), kOk);
         EXPECT_EQ(reader.ReadChar(), kOk);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 10; ++i)
      c.fail();
    // Compared after each case rather than once at the end, so that the trace names the case that
    // left a descriptor open.
    EXPECT_EQ(test::OpenDescriptors(), before);
  }
}

TEST_F(TextReaderTest, ReadErrorIsToldApartFromTheEnd) {
  // Opening a folder succeeds here; reading from it fails.
  TextReader reader;
  ASSERT_EQ(reader.Open(dir.string()), kOk);
  Sentence sentence;
  EXPECT_EQ(reader.ReadSentence(&sentence, true), kReadError);
  EXPECT_EQ(sentence.GetTokenCount(), 0u);
  // The error stays until another Open: repeated reads give kReadError again and never kEndOfText,
  // so a caller cannot take a broken reading for a finished one.
  EXPECT_EQ(reader.ReadSentence(&sentence, true), kReadError);
  EXPECT_EQ(reader.ReadChar(), kReadError);

  // A new file afterwards reads normally.
  ASSERT_EQ(reader.Open(WriteFile("after.txt", "ok.")), kOk);
  EXPECT_EQ(reader.ReadSentence(&sentence, true), kOk);
  ExpectTokens(sentence, {W("ok"), M('.')});
}

}  // namespace
}  // namespace tonwrit
