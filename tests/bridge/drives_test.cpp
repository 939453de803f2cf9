#include "bridge/drives.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

struct OfferCase {
  const char* name;
  std::wstring root;
  unsigned type;
  bool radioCard;
  bool offered;
};

void PrintTo(const OfferCase& c, std::ostream* os) {
  *os << c.name;
}

class IsOfferedDrive : public ::testing::TestWithParam<OfferCase> {};

TEST_P(IsOfferedDrive, KeepsRemovableAndFixedDrives) {
  EXPECT_EQ(isOfferedDrive(GetParam().root, GetParam().type, GetParam().radioCard), GetParam().offered);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IsOfferedDrive,
    ::testing::Values(OfferCase{"RemovableCard", L"E:\\", DRIVE_REMOVABLE, false, true},
                      OfferCase{"SecondFixedDisk", L"D:\\", DRIVE_FIXED, false, true},
                      OfferCase{"SystemDriveWithoutRadioFolders", L"C:\\", DRIVE_FIXED, false, false},
                      OfferCase{"SystemDriveWithRadioFolder", L"C:\\", DRIVE_FIXED, true, true},
                      OfferCase{"LowerCaseSystemDriveIsAnotherRoot", L"c:\\", DRIVE_FIXED, false, true},
                      OfferCase{"NetworkDrive", L"G:\\", DRIVE_REMOTE, true, false},
                      OfferCase{"CdRom", L"F:\\", DRIVE_CDROM, true, false},
                      OfferCase{"RamDisk", L"R:\\", DRIVE_RAMDISK, true, false},
                      OfferCase{"NoRootDir", L"K:\\", DRIVE_NO_ROOT_DIR, false, false},
                      OfferCase{"Unknown", L"L:\\", DRIVE_UNKNOWN, false, false}),
    [](const auto& info) { return info.param.name; });

TEST(DrivesJson, EntriesInOrderWithEscapedTexts) {
  EXPECT_EQ(drivesJson({}), "[]");
  EXPECT_EQ(drivesJson({{L"E:\\", L"\x0420\x0430\x0434\x0438\x043e \"1\" \\", true, true},
                        {L"H:\\", L"", false, false}}),
            R"([{"root":"E:\\","label":"Радио \"1\" \\","removable":true,"is_edgetx":true},)"
            R"({"root":"H:\\","label":"","removable":false,"is_edgetx":false}])");
}

}  // namespace
