#include "bridge/shell_actions.h"

#include <gtest/gtest.h>

namespace {

struct TextCase {
  const char* name;
  std::wstring text;
  bool expected;
};

void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.name;
}

class IsWebAddress : public ::testing::TestWithParam<TextCase> {};

TEST_P(IsWebAddress, OnlyHttpAndHttpsInAnyCase) {
  EXPECT_EQ(isWebAddress(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, IsWebAddress,
                         ::testing::Values(TextCase{"Http", L"http://example.invalid/", true},
                                           TextCase{"Https", L"https://example.invalid/a?b=1", true},
                                           TextCase{"UpperCase", L"HTTPS://EXAMPLE.INVALID", true},
                                           TextCase{"MixedCase", L"hTtP://x", true},
                                           TextCase{"SchemeAlone", L"http://", true},
                                           TextCase{"MissingSlash", L"http:/x", false},
                                           TextCase{"LeadingSpace", L" http://x", false},
                                           TextCase{"FileScheme", L"file:///C:/Windows/notepad.exe", false},
                                           TextCase{"OtherScheme", L"ms-settings:privacy", false},
                                           TextCase{"ProgramPath", L"C:\\Windows\\notepad.exe", false},
                                           TextCase{"HttpInsideText", L"x http://y", false},
                                           TextCase{"Empty", L"", false}),
                         [](const auto& info) { return info.param.name; });

class IsRemoteStylePath : public ::testing::TestWithParam<TextCase> {};

TEST_P(IsRemoteStylePath, TwoLeadingSeparators) {
  EXPECT_EQ(isRemoteStylePath(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, IsRemoteStylePath,
                         ::testing::Values(TextCase{"UncShare", L"\\\\host\\share\\SOUNDS", true},
                                           TextCase{"ForwardSlashes", L"//host/share", true},
                                           TextCase{"MixedSlashes", L"\\/host/share", true},
                                           TextCase{"DevicePath", L"\\\\?\\C:\\SOUNDS", true},
                                           TextCase{"DriveFolder", L"E:\\SOUNDS\\ru", false},
                                           TextCase{"RootRelative", L"\\SOUNDS", false},
                                           TextCase{"OneSeparator", L"\\", false},
                                           TextCase{"Empty", L"", false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
