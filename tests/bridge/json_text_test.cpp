#include "bridge/json_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

struct ParseCase {
  const char* name;
  std::string input;
  Args expected;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << c.name;
}

class ParseStringArgs : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseStringArgs, GivesTheArgumentList) {
  EXPECT_EQ(parseStringArgs(GetParam().input), GetParam().expected);
}

// The list of views reads the same elements, whether they are views or decoded copies.
TEST_P(ParseStringArgs, ViewsGiveTheSameList) {
  const ArgumentViews views = parseArgumentViews(GetParam().input);
  Args read;
  for (std::size_t i = 0; i < views.size(); ++i) read.emplace_back(views[i]);
  EXPECT_EQ(read, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseStringArgs,
    ::testing::Values(
        ParseCase{"FourStringsOfAWrite", R"(["E:\\","ru","a.wav","QUJD"])", {"E:\\", "ru", "a.wav", "QUJD"}},
        ParseCase{"EmptyInput", "", {}}, ParseCase{"EmptyArray", "[]", {}}, ParseCase{"OnlySpace", "[ ]", {}},
        ParseCase{"OnlyCommas", "[,,]", {}}, ParseCase{"NoBracket", R"("a","b")", {}},
        ParseCase{"BracketAtEnd", "[", {}}, ParseCase{"BytesBeforeBracketIgnored", R"(x["a"])", {"a"}},
        ParseCase{"DoubleComma", R"(["a",,"b"])", {"a", "b"}},
        ParseCase{"SpaceInsteadOfComma", R"(["a" "b"])", {"a", "b"}},
        ParseCase{"RawElementsKeepTrailingSpace", "[1 ,true,null]", {"1 ", "true", "null"}},
        ParseCase{"RawElementToEndOfInput", "[12", {"12"}},
        ParseCase{"FirstClosingBracketEnds", R"(["a"]["b"])", {"a"}},
        ParseCase{"ShortEscapes", R"(["a\"b\\c\/d"])", {"a\"b\\c/d"}},
        ParseCase{"ControlEscapes", R"(["\b\f\n\r\t"])", {"\b\f\n\r\t"}},
        ParseCase{"UnicodeEscapeTwoBytes", R"(["caf\u00e9"])", {"caf\xC3\xA9"}},
        ParseCase{"UnicodeEscapeUpperCase", R"(["\u00C9"])", {"\xC3\x89"}},
        ParseCase{"UnicodeEscapeThreeBytes", R"(["\u2014"])", {"\xE2\x80\x94"}},
        ParseCase{"ZeroUnitAddsNothing", R"(["\u0000x"])", {"x"}},
        ParseCase{"SurrogatePairGivesTwoReplacements", R"(["\ud83c\udfb5"])", {"\xEF\xBF\xBD\xEF\xBF\xBD"}},
        ParseCase{"RawFourByteCharacterPasses", "[\"\xF0\x9F\x8E\xB5\"]", {"\xF0\x9F\x8E\xB5"}},
        ParseCase{"UnknownEscapeKeepsByte", R"(["a\qb"])", {"aqb"}},
        ParseCase{"UnterminatedStringKeepsContent", "[\"abc", {"abc"}},
        ParseCase{"LoneBackslashAtEnd", "[\"abc\\", {"abc\\"}},
        ParseCase{"ShortUnicodeEscapeDropped", "[\"a\\u41", {"a41"}},
        ParseCase{"UnicodeFieldSwallowsQuoteAndBracket", "[\"\\u41\"]", {"A"}},
        ParseCase{"UnicodeFieldWithSpaceAndSign", R"(["\u -1x"])", {"\xEF\xBF\xBF"}},
        ParseCase{"UnicodeFieldWithHexPrefix", R"(["\u0x41"])", {"A"}},
        ParseCase{"UnicodeFieldWithoutDigits", R"(["\uzzzzA"])", {"A"}},
        ParseCase{"NestedArraySplitsAndEnds", R"([[1,2],"x"])", {"[1", "2"}},
        ParseCase{"ObjectKeptRaw", R"([{"a":1},"x"])", {R"({"a":1})", "x"}},
        ParseCase{"EscapedAndPlainElementsMixed",
                  R"(["E:\\","\u0437","QUJD",5])",
                  {"E:\\", "\xD0\xB7", "QUJD", "5"}},
        ParseCase{"EmbeddedZeroByte", std::string("[\"a\0b\"]", 7), {std::string("a\0b", 3)}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
