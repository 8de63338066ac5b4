#include "page/html_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tonwrit::page {
namespace {

// Whatever the bytes, the result is text: no markup, valid UTF-8, no character HTML forbids.
TEST(HtmlTextTest, AnyBytesBecomeTextThatShowsAsWritten) {
  const struct {
    std::string bytes;
    std::string html;
  } cases[] = {
      {"plain words, kept", "plain words, kept"},
      {"</script><img src=x onerror=alert(1)>",
       "&lt;/script&gt;&lt;img src=x onerror=alert(1)&gt;"},
      {"\"double\" & 'single'", "&quot;double&quot; &amp; &#39;single&#39;"},
      {"&lt; stays a text", "&amp;lt; stays a text"},
      {"tab\tline\ncarriage\r", "tab\tline\ncarriage\r"},
      {std::string("nul\0bell\a", 9), "nul\u2400bell\u2407"},
      {"\x0b\x0c\x1b\x7f", "\u240b\u240c\u241b\u2421"},
      {"K\xc3\xa4se \xe2\x82\xac \xf0\x9f\x8e\xb5", "K\u00e4se \u20ac \U0001F3B5"},
      {"bad \xff byte", "bad \ufffd byte"},
      // One U+FFFD for the start of a sequence that breaks off, as browsers show it.
      {"cut \xe2\x82", "cut \ufffd"},
      {"cut \xf0\x9f\x8e and on", "cut \ufffd and on"},
      {"overlong \xc0\xaf and \xe0\x80\xaf", "overlong \ufffd\ufffd and \ufffd\ufffd\ufffd"},
      {"surrogate \xed\xa0\x80", "surrogate \ufffd\ufffd\ufffd"},
      {"beyond \xf4\x90\x80\x80", "beyond \ufffd\ufffd\ufffd\ufffd"},
      {"C1 \xc2\x85 and nonchar \xef\xbf\xbf \xef\xb7\x90", "C1 \ufffd and nonchar \ufffd \ufffd"},
  };
  for (const auto& c : cases) {
    std::string html = "<";
    AppendHtmlText(html, c.bytes);
    EXPECT_EQ(html, "<" + c.html) << c.bytes;
  }
}

}  // namespace
}  // namespace tonwrit::page
