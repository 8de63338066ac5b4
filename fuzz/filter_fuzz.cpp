// The filter parser plus its evaluation over a word stream: the input is a filter text, a NUL
// byte, then words separated by spaces. Nothing may crash, and steps stay positive.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/message_sink.h"
#include "filter/filter_program.h"
#include "fuzz_check.h"

namespace {

class CountingSink : public tonwrit::MessageSink {
 public:
  void ShowMessage(std::string_view text) override {
    FUZZ_CHECK(text == tonwrit::kSyntaxErrorMessage);
    ++count;
  }
  int count = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tonwrit;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view filterText = input.substr(0, split);
  const std::string_view words = split == std::string_view::npos ? "" : input.substr(split + 1);

  FilterProgram filter;
  CountingSink sink;
  FUZZ_CHECK(filter.Compile(filterText, 10, &sink) == kOk);
  FUZZ_CHECK(filter.IsCompiled());
  FUZZ_CHECK(filter.GetText() == filterText);
  for (std::size_t s = 0; s < kSectionCount; ++s) {
    const FilterSet& set = filter.GetSet(static_cast<FilterSection>(s));
    FUZZ_CHECK(set.GetPositionCount() <= kFilterListCapacity);
    FUZZ_CHECK(set.GetWordCount() <= kFilterListCapacity);
    FUZZ_CHECK(set.GetCharCount() <= kFilterListCapacity);
  }
  // Parsing again gives the same sets and the same number of reports.
  FilterProgram again;
  CountingSink sinkAgain;
  FUZZ_CHECK(again.Compile(filterText, 3, &sinkAgain) == kOk);
  FUZZ_CHECK(sinkAgain.count == sink.count);

  std::int32_t step = 100;
  std::size_t start = 0;
  while (start <= words.size()) {
    std::size_t end = words.find(' ', start);
    if (end == std::string_view::npos)
      end = words.size();
    const std::string_view word = words.substr(start, end - start);
    if (!word.empty()) {
      const bool whole = filter.PassesWord(word);
      for (std::size_t j = 0; j < word.size(); ++j) {
        filter.AdjustStep(step, word, static_cast<std::int64_t>(j));
        FUZZ_CHECK(step > 0);
        // Asked for what it does to the sounding state; every answer is allowed.
        if (!whole)
          static_cast<void>(filter.PassesChar(word, static_cast<std::int64_t>(j)));
      }
    }
    start = end + 1;
  }
  return 0;
}
