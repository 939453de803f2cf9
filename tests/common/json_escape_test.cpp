#include "common/json_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct EscapeCase {
  const char* name;
  std::string input;
  std::string expected;
};

void PrintTo(const EscapeCase& c, std::ostream* os) {
  *os << c.name;
}

class JsonEscape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(JsonEscape, EscapesByteByByte) {
  EXPECT_EQ(jsonEscape(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonEscape,
    ::testing::Values(
        EscapeCase{"QuoteAndBackslash", "a\"b\\c", "a\\\"b\\\\c"},
        EscapeCase{"SixCharacterEscapes", "\x01\x0B\x1F", "\\u0001\\u000b\\u001f"},
        EscapeCase{"ZeroByte", std::string("\0", 1), "\\u0000"},
        EscapeCase{"ShortEscapes", "\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
        EscapeCase{"LeftAlone", "/>&\x7F\xC3\xA9 Радио", "/>&\x7F\xC3\xA9 Радио"},
        EscapeCase{"PathBackslashesDoubled", "E:\\SOUNDS\\ru\\a.wav", "E:\\\\SOUNDS\\\\ru\\\\a.wav"},
        EscapeCase{"ScriptEndInsideAString", "</script><!--", "\\u003c/script>\\u003c!--"},
        EscapeCase{"SingleQuoteCannotEndASingleQuotedString", "a'); alert(1); ('",
                   "a\\u0027); alert(1); (\\u0027"},
        EscapeCase{"LineAndParagraphSeparators", "sep\xE2\x80\xA8para\xE2\x80\xA9", "sep\\u2028para\\u2029"},
        EscapeCase{"OtherCharactersOfTheSameBlockKept", "\xE2\x80\x94\xE2\x80\xAA",
                   "\xE2\x80\x94\xE2\x80\xAA"},
        EscapeCase{"CutSeparatorKeptAsBytes", "\xE2\x80", "\xE2\x80"}),
    [](const auto& info) { return info.param.name; });

TEST(ScriptStringLiteral, QuotesTheEscapedText) {
  EXPECT_EQ(scriptStringLiteral("lumWinGetDrives"), "\"lumWinGetDrives\"");
  EXPECT_EQ(scriptStringLiteral("a\"); alert(1); (\""), "\"a\\\"); alert(1); (\\\"\"");
  EXPECT_EQ(scriptStringLiteral(""), "\"\"");
}

}  // namespace
