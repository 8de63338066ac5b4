#include "text/text_reader.h"

#include "common/allocation_seam.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <new>

namespace tonwrit {

namespace {

// How the tokenizer treats each byte value.
enum class ByteClass : unsigned char { kWord, kSpace, kMark };

std::array<ByteClass, 256> MakeClassTable() {
  std::array<ByteClass, 256> table{};
  for (int byte = 0; byte < 256; ++byte)
    table[byte] =
        IsMarkByte(static_cast<unsigned char>(byte)) ? ByteClass::kMark : ByteClass::kWord;
  table[' '] = ByteClass::kSpace;
  return table;
}

const std::array<ByteClass, 256> kByteClass = MakeClassTable();

// Number of word bytes at the start of bytes.
std::size_t WordRunLength(std::span<const unsigned char> bytes) noexcept {
  std::size_t n = 0;
  while (n < bytes.size() && kByteClass[bytes[n]] == ByteClass::kWord)
    ++n;
  return n;
}

// The file at path, open for reading: none when it cannot be opened.
UniqueFd OpenForReading(const std::string& path) {
  for (;;) {
    UniqueFd opened(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (opened || errno != EINTR)
      return opened;
  }
}

}  // namespace

int TextReader::Open(const std::string& path) {
  static_cast<void>(Close());
  file = OpenForReading(path);
  if (!file)
    return kNotOpen;
  fromString = false;
  bytesRead = 0;
  // A mark held back by a read that stopped early belongs to the file before.
  pushedBack = false;
  return kOk;
}

int TextReader::SetSource(const char* text) {
  if (text == nullptr)
    return kFailed;
  return SetSource(std::string_view(text));
}

int TextReader::SetSource(std::string_view text) {
  // The position is kept on purpose: a reader is given one string source in its life.
  source.assign(text);
  fromString = true;
  return kOk;
}

bool TextReader::IsOpen() const noexcept {
  return static_cast<bool>(file);
}

int TextReader::Close() {
  // Nothing was written, so a failing close loses nothing.
  file.Reset();
  bufferPos = 0;
  bufferEnd = 0;
  atEnd = false;
  readFailed = false;
  outOfMemory = false;
  return kOk;
}

int TextReader::FillBuffer() {
  if (buffer.empty()) {
    try {
      AllocationSeam::Allocating();
      buffer.resize(kBufferSize);
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
      readFailed = true;
      return kReadError;
    }
  }
  ssize_t n;
  do {
    n = ::read(file.Get(), buffer.data(), buffer.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    readFailed = true;
    return kReadError;
  }
  if (n == 0) {
    atEnd = true;
    return kEndOfText;
  }
  bufferPos = 0;
  bufferEnd = static_cast<std::size_t>(n);
  bytesRead += static_cast<std::uint64_t>(n);
  return kOk;
}

int TextReader::Peek(std::span<const unsigned char>& bytes) {
  if (fromString) {
    if (sourcePos >= source.size())
      return kEndOfText;
    bytes = {reinterpret_cast<const unsigned char*>(source.data()) + sourcePos,
             source.size() - sourcePos};
    return kOk;
  }
  if (bufferPos >= bufferEnd) {
    if (!file)
      return kNotOpen;
    // The end and a failed read are sticky: every later call reports them again.
    if (readFailed)
      return kReadError;
    if (atEnd)
      return kEndOfText;
    if (int r = FillBuffer(); r != kOk)
      return r;
  }
  bytes = {buffer.data() + bufferPos, bufferEnd - bufferPos};
  return kOk;
}

void TextReader::Take(std::size_t n) noexcept {
  if (fromString)
    sourcePos += n;
  else
    bufferPos += n;
}

int TextReader::ReadChar() {
  if (pushedBack) {
    pushedBack = false;
    return kOk;
  }
  std::span<const unsigned char> bytes;
  if (int r = Peek(bytes); r != kOk)
    return r;
  current = bytes[0];
  Take(1);
  return kOk;
}

int TextReader::ReadToken(Token* token) {
  if (token == nullptr)
    return kFailed;
  // Same result as taking byte after byte with ReadChar, but a word is copied in runs straight
  // from the buffer into the token.
  bool collecting = false;
  try {
    for (;;) {
      unsigned char byte;
      if (pushedBack) {
        pushedBack = false;
        byte = current;
      } else {
        std::span<const unsigned char> bytes;
        if (int r = Peek(bytes); r != kOk) {
          if (r != kEndOfText)
            return r;
          if (collecting) {
            // The next call meets the end again and reports it.
            return kOk;
          }
          token->SetKind(KIND_END_OF_TEXT);
          return kEndOfText;
        }
        if (std::size_t n = WordRunLength(bytes); n > 0) {
          if (!collecting) {
            token->SetWord({});
            collecting = true;
          }
          token->AppendBytes({reinterpret_cast<const char*>(bytes.data()), n});
          current = bytes[n - 1];
          Take(n);
          continue;
        }
        byte = bytes[0];
        current = byte;
        Take(1);
      }
      switch (kByteClass[byte]) {
        case ByteClass::kWord:
          if (!collecting) {
            token->SetWord({});
            collecting = true;
          }
          token->AppendByte(static_cast<char>(byte));
          break;
        case ByteClass::kSpace:
          if (collecting)
            return kOk;
          break;
        case ByteClass::kMark:
          if (collecting) {
            // The mark becomes the next token.
            pushedBack = true;
            return kOk;
          }
          token->SetKind(byte);
          token->SetText(std::string_view(reinterpret_cast<const char*>(&current), 1));
          return kOk;
      }
    }
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
    return kFailed;
  }
}

int TextReader::ReadSentence(Sentence* sentence, bool stopAtSentenceEnd) {
  if (!IsOpen())
    return kNotOpen;
  return AppendTokens(sentence, stopAtSentenceEnd);
}

int TextReader::ReadSentencePart(Sentence* sentence, std::uint32_t maxTokens) {
  if (!IsOpen())
    return kNotOpen;
  if (maxTokens == 0)
    return kFailed;
  return AppendTokens(sentence, true, maxTokens);
}

int TextReader::ReadAll(Sentence* sentence) {
  return AppendTokens(sentence, false);
}

int TextReader::AppendTokens(Sentence* sentence, bool stopAtSentenceEnd, std::uint32_t maxTokens) {
  if (sentence == nullptr)
    return kFailed;
  for (std::uint32_t taken = 0; taken < maxTokens; ++taken) {
    Token* token;
    try {
      token = &sentence->AppendEmpty();
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
      return kFailed;
    }
    if (int r = ReadToken(token); r != kOk) {
      // The end-of-text token and a failed token are never part of the sentence.
      sentence->RemoveLast();
      return r;
    }
    if (stopAtSentenceEnd && IsSentenceEnd(token->GetKind()))
      return kOk;
  }
  return kOk;
}

int OutlineText(const std::string& path, TextOutline* outline) {
  if (outline == nullptr)
    return kFailed;
  const UniqueFd file = OpenForReading(path);
  if (!file)
    return kNotOpen;
  AllocationSeam::Allocating();
  std::vector<unsigned char> block(TextReader::kBufferSize);
  TextOutline found;
  std::uint64_t word = 0;
  int result = kOk;
  for (;;) {
    const ssize_t n = ::read(file.Get(), block.data(), block.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      result = kReadError;
      break;
    }
    if (n == 0)
      break;
    for (ssize_t i = 0; i < n; ++i) {
      const unsigned char byte = block[static_cast<std::size_t>(i)];
      if (kByteClass[byte] == ByteClass::kWord) {
        ++word;
        continue;
      }
      found.longestWord = std::max(found.longestWord, word);
      word = 0;
      // Each of these bytes is a mark, so a token of its own that ends a sentence.
      found.sentenceEnds += IsSentenceEnd(byte) ? 1 : 0;
    }
  }
  found.longestWord = std::max(found.longestWord, word);
  *outline = found;
  return result;
}

}  // namespace tonwrit
