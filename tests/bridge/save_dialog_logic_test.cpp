#include <gtest/gtest.h>

#include "bridge/save_dialog.h"

namespace {

struct KindCase {
  const char* name;
  std::wstring suggested;
  SaveFileKind expected;
};

void PrintTo(const KindCase& c, std::ostream* os) {
  *os << c.name;
}

class SaveFileKindFor : public ::testing::TestWithParam<KindCase> {};

TEST_P(SaveFileKindFor, ComesFromTheNameOnly) {
  EXPECT_EQ(saveFileKindFor(GetParam().suggested), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveFileKindFor,
                         ::testing::Values(KindCase{"UpperCaseZip", L"voices.ZIP", SaveFileKind::Zip},
                                           KindCase{"MixedCaseZip", L"pack.ZiP", SaveFileKind::Zip},
                                           KindCase{"ExtensionAlone", L".zip", SaveFileKind::Zip},
                                           KindCase{"ThreeLetterZip", L"zip", SaveFileKind::Wav},
                                           KindCase{"ZipInsideName", L"pack.zip.wav", SaveFileKind::Wav},
                                           KindCase{"ZipWithoutDot", L"packzip", SaveFileKind::Wav},
                                           KindCase{"DefaultName", L"sound.wav", SaveFileKind::Wav},
                                           KindCase{"Empty", L"", SaveFileKind::Wav}),
                         [](const auto& info) { return info.param.name; });

// The dialog reads the filter list up to its double NUL, so the embedded NULs are the format.
TEST(SaveFileFilterFor, PairsEndingInNulAndOneMore) {
  using namespace std::string_literals;
  const SaveFileFilter zip = saveFileFilterFor(SaveFileKind::Zip);
  EXPECT_EQ(zip.list, L"Архив голосового пака EdgeTX (*.zip)\0*.zip\0Все файлы (*.*)\0*.*\0\0"s);
  EXPECT_EQ(zip.defaultExtension, L"zip");
  const SaveFileFilter wav = saveFileFilterFor(SaveFileKind::Wav);
  EXPECT_EQ(wav.list, L"Аудио пульта EdgeTX WAV 16-бит 32кГц (*.wav)\0*.wav\0Все файлы (*.*)\0*.*\0\0"s);
  EXPECT_EQ(wav.defaultExtension, L"wav");
}

TEST(InitialSaveFolder, BelowDocumentsOrNone) {
  EXPECT_EQ(initialSaveFolder(L"C:\\Users\\A\\Documents"), L"C:\\Users\\A\\Documents\\Lumirek\\SOUNDS\\ru");
  EXPECT_EQ(initialSaveFolder(L""), L"");
}

}  // namespace
