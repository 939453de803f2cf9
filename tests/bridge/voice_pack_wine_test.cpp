// Voice packs onto cards as Wine shows them: runs in a prefix of its own (own_prefix_test.sh with
// the pack-cards fixture), which maps these removable drives before the program starts:
//   E: an empty card labelled RADIO1      F: a card of 512 KiB (tmpfs)
//   G: a write-protected card holding SOUNDS\ru\old.wav ("old sound")
//   H: a card labelled PULLED, taken out by the last test
#include <windows.h>

#include <gtest/gtest.h>
#include <shlobj.h>

#include <atomic>
#include <map>

#include "bridge/file_fixture.h"
#include "bridge/pack_fixture.h"
#include "bridge/voice_pack.h"
#include "bridge/zip_archive.h"
#include "common/unique_handle.h"

namespace {

using fixture::Bytes;
using fixture::makeWav;
using fixture::PackFile;

// Every file (with its content) and every folder under a card's root.
using CardState = std::map<std::wstring, std::string>;

void collect(const std::wstring& root, const std::wstring& relative, CardState& state) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((root + relative + L"*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L".." || name == L".windows-label") continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      state[relative + name + L"\\"] = "<folder>";
      collect(root, relative + name + L"\\", state);
    } else {
      state[relative + name] = fixture::readFile(root + relative + name);
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

CardState cardState(const std::wstring& root) {
  CardState state;
  collect(root, L"", state);
  return state;
}

void put(const std::wstring& path, const Bytes& content) {
  const std::wstring folder = path.substr(0, path.find_last_of(L'\\'));
  SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  fixture::writeFile(path, fixture::asText(content));
}

std::wstring documentsFolder() {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

std::wstring backupFolder() {
  return voiceBackupFolder(documentsFolder());
}

// The backup's path from a result envelope, empty when it names none.
std::wstring backupOf(const std::string& result) {
  const std::string key = "\"backup\":\"";
  const std::size_t start = result.find(key);
  if (start == std::string::npos) return {};
  std::string path;
  for (std::size_t i = start + key.size(); i < result.size() && result[i] != '"'; ++i) {
    if (result[i] == '\\') ++i;
    path += result[i];
  }
  return utf8ToWide(path);
}

std::string install(const std::wstring& root, const std::vector<PackFile>& files,
                    const std::function<void(const VoicePackProgress&)>& progress = {},
                    const std::atomic<bool>* cancel = nullptr) {
  const Bytes zip = fixture::makeZip(files);
  return installVoicePack(root, zip, {}, progress, cancel);
}

class VoicePackOnCard : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const wchar_t* card : {L"E:\\SOUNDS", L"F:\\SOUNDS", L"F:\\filler"}) fixture::removeTree(card);
    fixture::removeTree(backupFolder());
  }
  void TearDown() override { SetUp(); }
};

TEST_F(VoicePackOnCard, InstallsSystemAndModelFoldersByteForByte) {
  const std::vector<PackFile> pack = {{"SOUNDS/ru/hello.wav", makeWav(1000, 1)},
                                      {"SOUNDS/ru/SYSTEM/0001.wav", makeWav(3000, 2), true},
                                      {"SOUNDS/ru/My_Plane/gear.wav", makeWav(500, 3)}};
  std::vector<VoicePackProgress> events;
  const std::string result = install(L"E:\\", pack, [&](const VoicePackProgress& p) { events.push_back(p); });
  EXPECT_EQ(result, R"({"ok":true,"files_written":3,"files_replaced":0})");
  // Nothing else is left on the card: no temporary file, no folder of its own.
  const CardState expected = {{L"SOUNDS\\", "<folder>"},
                              {L"SOUNDS\\ru\\", "<folder>"},
                              {L"SOUNDS\\ru\\hello.wav", fixture::asText(makeWav(1000, 1))},
                              {L"SOUNDS\\ru\\SYSTEM\\", "<folder>"},
                              {L"SOUNDS\\ru\\SYSTEM\\0001.wav", fixture::asText(makeWav(3000, 2))},
                              {L"SOUNDS\\ru\\My_Plane\\", "<folder>"},
                              {L"SOUNDS\\ru\\My_Plane\\gear.wav", fixture::asText(makeWav(500, 3))}};
  EXPECT_EQ(cardState(L"E:\\"), expected);
  EXPECT_TRUE(fixture::listFolder(backupFolder()).empty());  // nothing was replaced

  const std::uint64_t total = 44 * 3 + 2 * (1000 + 3000 + 500);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].filesDone, 0u);
  EXPECT_EQ(events[0].bytesDone, 0u);
  EXPECT_EQ(events[1].bytesDone, 44u + 2000);
  for (const VoicePackProgress& event : events) {
    EXPECT_EQ(event.filesTotal, 3u);
    EXPECT_EQ(event.bytesTotal, total);
  }
  EXPECT_EQ(events[3].filesDone, 3u);
  EXPECT_EQ(events[3].bytesDone, total);
}

TEST_F(VoicePackOnCard, ReplacedVoiceIsKeptAndInstallingTheBackupBringsItBack) {
  put(L"E:\\SOUNDS\\ru\\SYSTEM\\0001.wav", makeWav(700, 10));
  put(L"E:\\SOUNDS\\ru\\hello.wav", makeWav(300, 11));
  put(L"E:\\SOUNDS\\ru\\other.wav", makeWav(100, 12));
  const CardState before = cardState(L"E:\\");

  const std::string result = install(L"E:\\", {{"SOUNDS/ru/SYSTEM/0001.wav", makeWav(900, 20), true},
                                               {"SOUNDS/ru/hello.wav", makeWav(400, 21)},
                                               {"SOUNDS/ru/added.wav", makeWav(200, 22)}});
  const std::wstring backup = backupOf(result);
  EXPECT_EQ(result, R"({"ok":true,"files_written":3,"files_replaced":2,"backup":")" +
                        fixture::inJson(backup) + "\"}");
  EXPECT_EQ(backup.rfind(backupFolder() + L"\\RADIO1 ", 0), 0u) << wideToUtf8(backup);
  EXPECT_EQ(fixture::readFile(L"E:\\SOUNDS\\ru\\hello.wav"), fixture::asText(makeWav(400, 21)));

  // The backup is a pack of exactly the replaced files, under their places.
  const std::string backupText = fixture::readFile(backup);
  const Bytes backupZip(backupText.begin(), backupText.end());
  const ZipDirectory directory = readZipDirectory(backupZip, {10, 1 << 20, 1 << 20});
  ASSERT_EQ(directory.problem, ZipProblem::None);
  ASSERT_EQ(directory.entries.size(), 2u);
  EXPECT_EQ(directory.entries[0].name, "SOUNDS/ru/SYSTEM/0001.wav");
  EXPECT_EQ(directory.entries[1].name, "SOUNDS/ru/hello.wav");
  ZipProblem problem = ZipProblem::None;
  EXPECT_EQ(fixture::readEntry(backupZip, directory.entries[0], problem), makeWav(700, 10));

  // Restoring is installing the backup, through the page's function.
  const std::string restored =
      lumWinWriteVoicePack("[\"E:\\\\\",\"" + fixture::base64(backupText) + "\"]", "http://127.0.0.1:1/");
  EXPECT_NE(restored.find(R"("ok":true,"files_written":2,"files_replaced":2)"), std::string::npos)
      << restored;
  CardState after = cardState(L"E:\\");
  after.erase(L"SOUNDS\\ru\\added.wav");  // the restore puts back what was replaced, it removes nothing
  EXPECT_EQ(after, before);
}

struct BadPack {
  const char* name;
  PackFile bad;
  const char* reason;
};

TEST_F(VoicePackOnCard, EachBadEntryKindIsRefusedWithNothingWritten) {
  put(L"E:\\SOUNDS\\ru\\hello.wav", makeWav(300, 1));
  const CardState before = cardState(L"E:\\");
  const BadPack cases[] = {
      {"TraversalEntry", {"SOUNDS/../../evil.wav", makeWav(10)}, "за пределы папки SOUNDS"},
      {"DeviceNameEntry", {"SOUNDS/ru/CON.wav", makeWav(10)}, "устройства"},
      {"SeparatorInsideName", {"SOUNDS/ru/a\\b.wav", makeWav(10)}, "недопустимый символ"},
      {"OutsideSounds", {"RADIO/radio.yml", Bytes{'x'}}, "пульт читает только"},
      {"NotWav", {"SOUNDS/ru/readme.txt", Bytes{'x'}}, "не файл .wav"},
      {"Stereo", {"SOUNDS/ru/stereo.wav", makeWav(10, 1, {1, 2, 32000, 16})}, "не моно"},
      {"CdQuality", {"SOUNDS/ru/cd.wav", makeWav(10, 1, {1, 1, 44100, 16})}, "частота"},
      {"NotASound", {"SOUNDS/ru/fake.wav", Bytes{'M', 'Z', 0, 0}}, "не звук WAV"},
  };
  for (const BadPack& c : cases) {
    SCOPED_TRACE(c.name);
    // The good files come first: the whole pack is refused, not only what follows the bad one.
    const std::string result = install(
        L"E:\\",
        {{"SOUNDS/ru/hello.wav", makeWav(50, 9)}, {"SOUNDS/ru/SYSTEM/new.wav", makeWav(50, 8)}, c.bad});
    EXPECT_EQ(result.rfind(R"({"ok":false,"error":"Файл «)", 0), 0u) << result;
    EXPECT_NE(result.find(c.reason), std::string::npos) << result;
    EXPECT_NE(result.find(R"(,"card":"untouched"})"), std::string::npos) << result;
    EXPECT_EQ(cardState(L"E:\\"), before);
    EXPECT_TRUE(fixture::listFolder(backupFolder()).empty());
  }
}

TEST_F(VoicePackOnCard, DamagedArchiveIsRefusedWithNothingWritten) {
  Bytes zip = fixture::makeZip({{"SOUNDS/ru/hello.wav", makeWav(500, 1)}});
  zip[200] ^= 0xFF;  // a sample: the CRC no longer matches
  EXPECT_EQ(installVoicePack(L"E:\\", zip, {}, {}, nullptr),
            R"({"ok":false,"error":"Файл «SOUNDS/ru/hello.wav» в паке: контрольная сумма не сходится, архив )"
            R"(повреждён","entry":"SOUNDS/ru/hello.wav","card":"untouched"})");
  EXPECT_TRUE(cardState(L"E:\\").empty());
}

TEST_F(VoicePackOnCard, TooLittleSpaceIsRefusedBeforeWriting) {
  const std::string result =
      install(L"F:\\", {{"SOUNDS/ru/a.wav", makeWav(150000, 1)}, {"SOUNDS/ru/b.wav", makeWav(150000, 2)}});
  EXPECT_EQ(result.rfind(R"({"ok":false,"error":"На карте недостаточно места: нужно )", 0), 0u) << result;
  EXPECT_NE(result.find(R"("card":"untouched")"), std::string::npos);
  EXPECT_TRUE(cardState(L"F:\\").empty());
}

// Fills what is left of a card, as another program writing to it would.
void fillCard(const std::wstring& root) {
  const UniqueFileHandle filler(CreateFileW((root + L"filler").c_str(), GENERIC_WRITE, 0, nullptr,
                                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  std::vector<char> block(4096, 'f');
  DWORD written = 0;
  while (WriteFile(filler.get(), block.data(), static_cast<DWORD>(block.size()), &written, nullptr) &&
         written == block.size()) {
  }
}

TEST_F(VoicePackOnCard, CardThatFillsUpHalfWayIsLeftAsItWas) {
  put(L"F:\\SOUNDS\\ru\\hello.wav", makeWav(5000, 1));
  const CardState before = cardState(L"F:\\");
  // More files than the install writes ahead of the one going into place, so that some are still
  // to be written when the card fills up after the second one.
  std::vector<PackFile> pack = {{"SOUNDS/ru/SYSTEM/a.wav", makeWav(8000, 2)},
                                {"SOUNDS/ru/hello.wav", makeWav(8000, 3)}};
  for (int n = 0; n < 12; ++n)
    pack.push_back({"SOUNDS/ru/SYSTEM/b" + std::to_string(n) + ".wav", makeWav(8000, 4 + n)});
  const std::string result = install(L"F:\\", pack, [](const VoicePackProgress& p) {
    if (p.filesDone == 2) fillCard(L"F:\\");
  });
  EXPECT_EQ(result.rfind(R"({"ok":false,"error":"Не удалось записать «SOUNDS\\ru\\SYSTEM\\b)", 0), 0u)
      << result;
  EXPECT_NE(
      result.find(R"(»: карта заполнена, извлечена или неисправна. Карта возвращена в прежнее состояние",)"
                  R"("card":"restored"})"),
      std::string::npos)
      << result;
  DeleteFileW(L"F:\\filler");
  // Nothing of the pack is left, neither in place nor in temporary files.
  EXPECT_EQ(cardState(L"F:\\"), before);
  // The card holds the replaced file again: its backup is not kept.
  EXPECT_TRUE(fixture::listFolder(backupFolder()).empty());
}

TEST_F(VoicePackOnCard, FileHeldOpenOnTheCardRollsBack) {
  put(L"E:\\SOUNDS\\ru\\a.wav", makeWav(100, 1));
  put(L"E:\\SOUNDS\\ru\\b.wav", makeWav(100, 2));
  const CardState before = cardState(L"E:\\");
  const std::vector<PackFile> pack = {{"SOUNDS/ru/Model_1/c.wav", makeWav(100, 3)},
                                      {"SOUNDS/ru/a.wav", makeWav(100, 4)},
                                      {"SOUNDS/ru/b.wav", makeWav(100, 5)}};
  // Held without any sharing, the file cannot even be kept in the backup: nothing starts.
  HANDLE held = CreateFileW(L"E:\\SOUNDS\\ru\\b.wav", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::string result = install(L"E:\\", pack);
  CloseHandle(held);
  EXPECT_EQ(result,
            R"({"ok":false,"error":"Файл «E:\\SOUNDS\\ru\\b.wav» на карте не читается или занят другой )"
            R"(программой: установка не начата","card":"untouched"})");
  EXPECT_EQ(cardState(L"E:\\"), before);

  // Held open for reading, as a player holds it: it is kept, but cannot be replaced.
  held = CreateFileW(L"E:\\SOUNDS\\ru\\b.wav", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                     nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  result = install(L"E:\\", pack);
  CloseHandle(held);
  EXPECT_EQ(result, R"({"ok":false,"error":"Файл «SOUNDS\\ru\\b.wav» на карте занят другой программой или )"
                    R"(защищён от записи. Карта возвращена в прежнее состояние","card":"restored"})");
  EXPECT_EQ(cardState(L"E:\\"), before);
  EXPECT_TRUE(fixture::listFolder(backupFolder()).empty());
}

TEST_F(VoicePackOnCard, WriteProtectedCardIsLeftAsItWas) {
  const CardState before = cardState(L"G:\\");
  const std::string result =
      install(L"G:\\", {{"SOUNDS/ru/new.wav", makeWav(100, 1)}, {"SOUNDS/ru/old.wav", makeWav(100, 2)}});
  EXPECT_EQ(
      result.rfind(R"({"ok":false,"error":"Не удалось создать «SOUNDS\\ru\\new.wav»: карта извлечена или )"
                   R"(защищена от записи","card":"untouched"})",
                   0),
      0u)
      << result;
  EXPECT_EQ(cardState(L"G:\\"), before);
  EXPECT_TRUE(fixture::listFolder(backupFolder()).empty());
}

TEST_F(VoicePackOnCard, CancelPutsTheCardBack) {
  put(L"E:\\SOUNDS\\ru\\a.wav", makeWav(100, 1));
  const CardState before = cardState(L"E:\\");
  std::atomic<bool> cancel = false;
  const std::string result = install(
      L"E:\\", {{"SOUNDS/ru/a.wav", makeWav(100, 2)}, {"SOUNDS/en/b.wav", makeWav(100, 3)}},
      [&](const VoicePackProgress& p) { cancel = p.filesDone == 1; }, &cancel);
  EXPECT_EQ(result, R"({"ok":false,"canceled":true,"card":"restored"})");
  EXPECT_EQ(cardState(L"E:\\"), before);
}

// Takes the card out: the folder behind the drive letter goes away (it lies beside the prefix,
// see own_prefix_test.sh), so the letter leads nowhere, as a reader without its card.
void pullCard(const std::wstring& letter) {
  wchar_t prefix[MAX_PATH] = {};
  GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH);
  std::wstring media = L"Z:" + std::wstring(prefix) + L"-media\\";
  for (wchar_t& c : media) {
    if (c == L'/') c = L'\\';
  }
  EXPECT_TRUE(MoveFileW((media + letter).c_str(), (media + letter + L"-pulled").c_str()));
}

// Last: the card stays out for the rest of the prefix's life.
TEST_F(VoicePackOnCard, CardPulledOutHalfWayKeepsTheBackup) {
  put(L"H:\\SOUNDS\\ru\\x.wav", makeWav(100, 1));
  const std::string result =
      install(L"H:\\", {{"SOUNDS/ru/x.wav", makeWav(100, 2)}, {"SOUNDS/ru/y.wav", makeWav(100, 3)}},
              [](const VoicePackProgress& p) {
                if (p.filesDone == 1) pullCard(L"h");
              });
  const std::wstring backup = backupOf(result);
  EXPECT_NE(result.find(R"(Вернуть карту в прежнее состояние не удалось; заменённые файлы сохранены в )"),
            std::string::npos)
      << result;
  EXPECT_NE(result.find(R"("card":"not_restored","backup":")"), std::string::npos) << result;
  const std::string kept = fixture::readFile(backup);
  EXPECT_NE(kept.find(fixture::asText(makeWav(100, 1))), std::string::npos);
}

}  // namespace
