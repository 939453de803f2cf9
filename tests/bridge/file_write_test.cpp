#include "bridge/file_write.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

struct TemporaryCase {
  const char* name;
  std::wstring path;
  std::wstring expected;
};

void PrintTo(const TemporaryCase& c, std::ostream* os) {
  *os << c.name;
}

class TemporaryPathFor : public ::testing::TestWithParam<TemporaryCase> {};

TEST_P(TemporaryPathFor, BesideTheTargetAndWithinReach) {
  EXPECT_EQ(temporaryPathFor(GetParam().path, 0x2a), GetParam().expected);
}

const std::wstring kLongFolder = L"E:\\" + std::wstring(240, L'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, TemporaryPathFor,
    ::testing::Values(TemporaryCase{"SameFolder", L"E:\\SOUNDS\\ru\\a.wav",
                                    L"E:\\SOUNDS\\ru\\a.wav.0000002a.tmp"},
                      TemporaryCase{"LongDrivePath", kLongFolder + L"\\a.wav",
                                    L"\\\\?\\" + kLongFolder + L"\\a.wav.0000002a.tmp"},
                      TemporaryCase{"LongPathWithSlashKept", L"E:/" + kLongFolder.substr(3) + L"\\a.wav",
                                    L"E:/" + kLongFolder.substr(3) + L"\\a.wav.0000002a.tmp"},
                      TemporaryCase{"LongRelativePathKept", kLongFolder.substr(3) + L"\\a.wav",
                                    kLongFolder.substr(3) + L"\\a.wav.0000002a.tmp"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
