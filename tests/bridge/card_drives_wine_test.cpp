// Drives and cards as Wine shows them: runs in a prefix of its own (own_prefix_test.sh with the
// card-drives fixture), which maps these letters before the program starts:
//   E: removable, SOUNDS folder, label Пульт "TX16S"     F: removable, only a MODELS folder
//   G: removable, a file named SOUNDS                     H: fixed, label Data, no radio folders
//   I: CD-ROM with a SOUNDS folder                        J: network drive with a SOUNDS folder
//   K: removable, an empty card                           L: removable, a card of 64 KiB holding
//   M: removable, a write-protected card holding             SOUNDS\ru\hello.wav ("old sound")
//      SOUNDS\ru\old.wav ("old sound")
// and Z: (the Linux root) as every prefix has it.
#include <windows.h>

#include <gtest/gtest.h>

#include "bridge/drives.h"
#include "bridge/file_fixture.h"
#include "bridge/save_dialog.h"
#include "bridge/sound_writer.h"

namespace {

using fixture::base64;

const std::string kCardsWithoutSystemDrive =
    R"({"root":"E:\\","label":"Пульт \"TX16S\"","removable":true,"is_edgetx":true},)"
    R"({"root":"F:\\","label":"","removable":true,"is_edgetx":true},)"
    R"({"root":"G:\\","label":"","removable":true,"is_edgetx":false},)"
    R"({"root":"H:\\","label":"Data","removable":false,"is_edgetx":false},)"
    R"({"root":"K:\\","label":"","removable":true,"is_edgetx":false},)"
    R"({"root":"L:\\","label":"","removable":true,"is_edgetx":true},)"
    R"({"root":"M:\\","label":"","removable":true,"is_edgetx":true},)"
    R"({"root":"Z:\\","label":"","removable":false,"is_edgetx":false}])";

TEST(CardDrives, ListsRemovableAndFixedDrivesWithTheRadioCardTest) {
  EXPECT_EQ(lumWinGetDrives("[]"), "[" + kCardsWithoutSystemDrive);
  // Whatever the page passes changes nothing.
  EXPECT_EQ(lumWinGetDrives(R"([5,"x"])"), "[" + kCardsWithoutSystemDrive);
}

TEST(CardDrives, SystemDriveIsListedOnlyAsARadioCard) {
  ASSERT_TRUE(CreateDirectoryW(L"C:\\RADIO", nullptr));
  const std::string drives = lumWinGetDrives("");
  RemoveDirectoryW(L"C:\\RADIO");
  EXPECT_EQ(drives,
            R"([{"root":"C:\\","label":"","removable":false,"is_edgetx":true},)" + kCardsWithoutSystemDrive);
}

struct RootCase {
  const char* name;
  std::string rootJson;  // as the page sends it
  std::wstring expectedFolder;
};

void PrintTo(const RootCase& c, std::ostream* os) {
  *os << c.name;
}

class WriteToCard : public ::testing::TestWithParam<RootCase> {
 protected:
  void TearDown() override { fixture::removeTree(L"K:\\SOUNDS"); }
};

TEST_P(WriteToCard, EveryFormOfTheRootReachesTheCard) {
  const std::string result =
      lumWinWriteSound("[" + GetParam().rootJson + R"(,"ru","hello.wav","UklGRg=="])", "");
  const std::wstring file = GetParam().expectedFolder + L"\\hello.wav";
  EXPECT_EQ(result, "{\"ok\":true,\"path\":\"" + fixture::inJson(file) + "\",\"folder\":\"" +
                        fixture::inJson(GetParam().expectedFolder) + "\"}");
  EXPECT_EQ(fixture::readFile(L"K:\\SOUNDS\\ru\\hello.wav"), "RIFF");
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteToCard,
                         ::testing::Values(RootCase{"BareLetter", R"("K")", L"K:\\SOUNDS\\ru"},
                                           RootCase{"LetterAndColon", R"("K:")", L"K:\\SOUNDS\\ru"},
                                           RootCase{"ForwardSlashKept", R"("K:/")", L"K:/SOUNDS\\ru"},
                                           RootCase{"AsListed", R"("K:\\")", L"K:\\SOUNDS\\ru"}),
                         [](const auto& info) { return info.param.name; });

TEST(WriteToCard, WriteProtectedCardNamesTheFile) {
  for (const std::wstring folder : {L"ru", L"en"}) {  // an existing folder and one to be made
    const std::wstring file = L"M:\\SOUNDS\\" + folder + L"\\old.wav";
    EXPECT_EQ(lumWinWriteSound("[\"M:\\\\\"," + fixture::jsonString(folder) + R"(,"old.wav","QUJD"])", ""),
              "{\"ok\":false,\"error\":\"Нет доступа для записи в " + fixture::inJson(file) + "\"}");
  }
  EXPECT_EQ(fixture::readFile(L"M:\\SOUNDS\\ru\\old.wav"), "old sound");
  EXPECT_EQ(saveContentAs(L"M:\\SOUNDS\\ru\\old.wav", std::vector<std::uint8_t>{1, 2, 3}),
            R"({"ok":false,"error":"Не удалось создать файл на диске"})");
  EXPECT_EQ(fixture::readFile(L"M:\\SOUNDS\\ru\\old.wav"), "old sound");
}

TEST(WriteToCard, CardThatFillsUpKeepsTheOldFile) {
  const std::string big(200 * 1024, 'w');
  EXPECT_EQ(lumWinWriteSound(R"(["L:\\","ru","hello.wav",")" + base64(big) + "\"]", ""),
            R"({"ok":false,"error":"Ошибка записи файла на диск"})");
  EXPECT_EQ(fixture::readFile(L"L:\\SOUNDS\\ru\\hello.wav"), "old sound");
  EXPECT_EQ(fixture::listFolder(L"L:\\SOUNDS\\ru"), std::vector<std::wstring>{L"hello.wav"});

  const std::vector<std::uint8_t> content(big.begin(), big.end());
  EXPECT_EQ(saveContentAs(L"L:\\SOUNDS\\ru\\hello.wav", content),
            R"({"ok":false,"error":"Ошибка записи файла на диск"})");
  EXPECT_EQ(fixture::readFile(L"L:\\SOUNDS\\ru\\hello.wav"), "old sound");
  EXPECT_EQ(fixture::listFolder(L"L:\\SOUNDS\\ru"), std::vector<std::wstring>{L"hello.wav"});

  // What fits is still written, over the old file.
  EXPECT_EQ(lumWinWriteSound(R"(["L:\\","ru","hello.wav","bmV3"])", ""),
            R"({"ok":true,"path":"L:\\SOUNDS\\ru\\hello.wav","folder":"L:\\SOUNDS\\ru"})");
  EXPECT_EQ(fixture::readFile(L"L:\\SOUNDS\\ru\\hello.wav"), "new");
}

}  // namespace
