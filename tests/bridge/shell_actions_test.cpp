/*
 * Pins two rules that judge a string by its text alone: which strings may go to the shell as a web
 * address, and which paths have the form of a share or device path. Both rules run over tables of
 * TextCase, and the case's name becomes the last part of the test's name. The length limit of web
 * addresses is checked apart from the tables, because its inputs are built from the limit
 * constants.
 */
#include "bridge/shell_actions.h"

#include "bridge/local_paths.h"

#include <gtest/gtest.h>

namespace {

struct TextCase {
  // Used as a test name, so it must be unique within its table and hold only letters and digits.
  const char* name;
  // A std::wstring rather than a pointer, so that the Nul case can carry a character after its
  // embedded zero.
  std::wstring text;
  bool expected;
};

// gtest finds this by argument-dependent lookup; without it a failing case would be printed as raw
// bytes.
void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.name;
}

class IsWebAddress : public ::testing::TestWithParam<TextCase> {};

TEST_P(IsWebAddress, OnlyHttpAndHttpsInAnyCase) {
  EXPECT_EQ(isWebAddress(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IsWebAddress,
    ::testing::Values(
        TextCase{"Http", L"http://example.invalid/", true},
        TextCase{"Https", L"https://example.invalid/a?b=1", true},
        TextCase{"UpperCase", L"HTTPS://EXAMPLE.INVALID", true}, TextCase{"MixedCase", L"hTtP://x", true},
        TextCase{"SchemeAlone", L"http://", true}, TextCase{"MissingSlash", L"http:/x", false},
        TextCase{"LeadingSpace", L" http://x", false},
        TextCase{"FileScheme", L"file:///C:/Windows/notepad.exe", false},
        TextCase{"OtherScheme", L"ms-settings:privacy", false},
        TextCase{"ProgramPath", L"C:\\Windows\\notepad.exe", false},
        TextCase{"HttpInsideText", L"x http://y", false},
        TextCase{"QuoteEndsTheArgument", L"http://x\" --flag", false},
        TextCase{"QuoteAlone", L"http://x/\"", false}, TextCase{"QuoteInTheHost", L"http://x\"/", false},
        TextCase{"QuoteBeforeAFlag", L"http://x/\"--flag", false},
        TextCase{"QuotesInTheQuery", L"https://x/?q=\"y\"", false},
        TextCase{"SpaceInside", L"http://x/a b", false}, TextCase{"TrailingSpace", L"http://x/ ", false},
        TextCase{"Tab", L"http://x/\ta", false}, TextCase{"LineBreak", L"http://x/\r\n--flag", false},
        TextCase{"Nul", std::wstring(L"http://x/\0a", 11), false},
        TextCase{"Delete", L"http://x/\x7f", false}, TextCase{"C1Control", L"http://x/\x0085", false},
        TextCase{"NoBreakSpace",
                 L"http://x/\x00a0"
                 L"a",
                 false},
        TextCase{"IdeographicSpace",
                 L"http://x/\x3000"
                 L"a",
                 false},
        TextCase{"PercentEscapedSpaceAndQuote", L"http://x/a%20b%22", true},
        TextCase{"NonAsciiLetters", L"https://\x043f\x0440.\x0440\x0444/", true},
        TextCase{"Empty", L"", false}),
    [](const auto& info) { return info.param.name; });

TEST(IsWebAddress, NoLongerThanWindowsTakes) {
  const std::wstring prefix = L"https://example.invalid/";
  // The prefix has 24 characters and counts towards the limit, which is itself still accepted.
  EXPECT_TRUE(isWebAddress(prefix + std::wstring(kLongestWebAddress - prefix.size(), L'a')));
  EXPECT_FALSE(isWebAddress(prefix + std::wstring(kLongestWebAddress + 1 - prefix.size(), L'a')));
  // With the limit passed in, 24 + 971 = 995 characters pass and one more is refused.
  EXPECT_TRUE(isWebAddress(prefix + std::wstring(995 - prefix.size(), L'a'), kLongestWebAddressUnderWine));
  EXPECT_FALSE(isWebAddress(prefix + std::wstring(996 - prefix.size(), L'a'), kLongestWebAddressUnderWine));
}

class IsRemoteStylePath : public ::testing::TestWithParam<TextCase> {};

TEST_P(IsRemoteStylePath, TwoLeadingSeparatorsOrTheObjectManagerPrefix) {
  EXPECT_EQ(isRemoteStylePath(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, IsRemoteStylePath,
                         ::testing::Values(TextCase{"UncShare", L"\\\\host\\share\\SOUNDS", true},
                                           TextCase{"ForwardSlashes", L"//host/share", true},
                                           TextCase{"MixedSlashes", L"\\/host/share", true},
                                           TextCase{"DevicePath", L"\\\\?\\C:\\SOUNDS", true},
                                           TextCase{"ObjectManagerUnc", L"\\??\\UNC\\host\\share", true},
                                           TextCase{"ObjectManagerDrive", L"\\??\\C:\\SOUNDS", true},
                                           TextCase{"ObjectManagerWithSlashes",
                                                    L"/?"
                                                    L"?/UNC/host/share",
                                                    true},
                                           TextCase{"QuestionMarksInAFolderName", L"\\??x\\a", false},
                                           TextCase{"DriveFolder", L"E:\\SOUNDS\\ru", false},
                                           TextCase{"RootRelative", L"\\SOUNDS", false},
                                           TextCase{"OneSeparator", L"\\", false},
                                           TextCase{"Empty", L"", false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
