// The Save dialog is driven for real: a helper thread finds the open dialog of this process,
// reads what it shows, types a name and confirms or cancels, as a user would.
#include <windows.h>
// after windows.h
#include <shlobj.h>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "bridge/file_fixture.h"
#include "bridge/save_dialog.h"

namespace {

using fixture::base64;
using fixture::inJson;

constexpr int kFileNameBox = 0x47c;
constexpr int kFileTypeList = 0x470;
constexpr int kSaveInList = 0x471;

// A visible dialog of this process other than `exclude`, or null after the time-out.
HWND waitForOwnDialog(HWND exclude, int timeoutMs = 15000) {
  struct Search {
    HWND exclude, found;
  } search{exclude, nullptr};
  for (int waited = 0; waited < timeoutMs && !search.found; waited += 50) {
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
          auto* s = reinterpret_cast<Search*>(param);
          DWORD pid = 0;
          GetWindowThreadProcessId(window, &pid);
          wchar_t className[16] = {};
          if (pid == GetCurrentProcessId() && window != s->exclude && IsWindowVisible(window) &&
              GetClassNameW(window, className, 16) && wcscmp(className, L"#32770") == 0) {
            s->found = window;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (!search.found) Sleep(50);
  }
  return search.found;
}

void waitUntilGone(HWND window) {
  for (int waited = 0; waited < 10000 && IsWindow(window) && IsWindowVisible(window); waited += 50) Sleep(50);
}

// Posted, not sent: the button handlers run nested modal loops of their own.
void click(HWND dialog, int id) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void typeAndSave(HWND dialog, const std::wstring& name) {
  SetDlgItemTextW(dialog, kFileNameBox, name.c_str());
  click(dialog, IDOK);
}

void chooseFileType(HWND dialog, int index) {
  const HWND types = GetDlgItem(dialog, kFileTypeList);
  SendMessageW(types, CB_SETCURSEL, index, 0);
  // What a click in the list sends; the dialog takes the new filter on the second.
  for (const WORD notification : {CBN_SELCHANGE, CBN_SELENDOK}) {
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(kFileTypeList, notification),
                 reinterpret_cast<LPARAM>(types));
  }
}

std::wstring windowText(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return text;
}

struct DialogView {
  std::wstring title;
  std::wstring name;
  std::wstring folder;
  std::vector<std::wstring> fileTypes;
};

DialogView look(HWND dialog) {
  DialogView view{windowText(dialog),
                  windowText(GetDlgItem(dialog, kFileNameBox)),
                  windowText(GetDlgItem(dialog, kSaveInList)),
                  {}};
  const HWND types = GetDlgItem(dialog, kFileTypeList);
  const auto count = SendMessageW(types, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    wchar_t text[256] = {};
    SendMessageW(types, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
    view.fileTypes.push_back(text);
  }
  return view;
}

// Calls lumWinSaveFile on this thread while `user` acts on the dialog from another one.
std::string saveWithUser(HWND owner, const std::string& argumentsJson,
                         const std::function<void(HWND)>& user) {
  std::thread driver([&] {
    if (const HWND dialog = waitForOwnDialog(nullptr)) user(dialog);
  });
  std::string result = lumWinSaveFile(owner, argumentsJson);
  driver.join();
  return result;
}

std::wstring documentsFolder() {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

const std::wstring kZipTypes[] = {L"Архив голосового пака EdgeTX (*.zip)", L"Все файлы (*.*)"};
const std::wstring kWavTypes[] = {L"Аудио пульта EdgeTX WAV 16-бит 32кГц (*.wav)", L"Все файлы (*.*)"};

struct KindCase {
  const char* name;
  std::string suggested;
  std::wstring shownName;
  bool zip;
};

void PrintTo(const KindCase& c, std::ostream* os) {
  *os << c.name;
}

class SaveDialogKind : public ::testing::TestWithParam<KindCase> {};

// The name is typed without an extension with "all files" chosen, so the extension that the
// saved file gets is the default extension of the kind.
TEST_P(SaveDialogKind, OffersTheFiltersAndExtensionOfTheKind) {
  fixture::ScratchFolder scratch(L"lum-save-kind");
  DialogView view;
  const std::string result =
      saveWithUser(nullptr, "[\"" + GetParam().suggested + "\",\"QUJD\"]", [&](HWND dialog) {
        view = look(dialog);
        chooseFileType(dialog, 1);
        typeAndSave(dialog, scratch / L"saved");
      });
  const std::wstring saved = scratch / (GetParam().zip ? L"saved.zip" : L"saved.wav");
  EXPECT_EQ(result, "{\"ok\":true,\"path\":\"" + inJson(saved) + "\"}");
  EXPECT_EQ(fixture::readFile(saved), "ABC");
  EXPECT_EQ(view.name, GetParam().shownName);
  const auto& types = GetParam().zip ? kZipTypes : kWavTypes;
  EXPECT_EQ(view.fileTypes, std::vector<std::wstring>(std::begin(types), std::end(types)));
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveDialogKind,
                         ::testing::Values(KindCase{"UpperCaseZip", "voices.ZIP", L"voices.ZIP", true},
                                           KindCase{"ExtensionAlone", ".zip", L".zip", true},
                                           KindCase{"ThreeLetterZip", "zip", L"zip", false},
                                           KindCase{"ZipInsideName", "pack.zip.wav", L"pack.zip.wav", false},
                                           KindCase{"EmptyName", "", L"sound.wav", false},
                                           KindCase{"SlashInName", "ru/hello.wav", L"ru_hello.wav", false}),
                         [](const auto& info) { return info.param.name; });

TEST(SaveDialog, OpensModalToTheOwnerWithItsTitleInTheDocumentsSubFolder) {
  const std::wstring lumirek = documentsFolder() + L"\\Lumirek";
  fixture::removeTree(lumirek);
  const HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200,
                                     nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  DialogView view;
  HWND dialogOwner = nullptr;
  bool ownerDisabled = false;
  const std::string result = saveWithUser(owner, R"(["voices.zip","QUJD"])", [&](HWND dialog) {
    view = look(dialog);
    dialogOwner = GetWindow(dialog, GW_OWNER);
    ownerDisabled = !IsWindowEnabled(owner);
    click(dialog, IDCANCEL);
  });
  DestroyWindow(owner);
  EXPECT_EQ(result, R"({"ok":false,"canceled":true})");
  EXPECT_EQ(view.title, L"Сохранить голосовой файл Lumirek");
  EXPECT_EQ(view.folder, L"ru");
  EXPECT_EQ(dialogOwner, owner);
  EXPECT_TRUE(ownerDisabled);
  // Made before the dialog opened, and kept after the user cancelled.
  EXPECT_TRUE(isExistingFolder(lumirek + L"\\SOUNDS\\ru"));
  EXPECT_TRUE(fixture::listFolder(lumirek + L"\\SOUNDS\\ru").empty());
}

TEST(SaveDialog, ExistingFileIsReplacedOnlyAfterTheUserConfirms) {
  fixture::ScratchFolder scratch(L"lum-save-overwrite");
  const std::wstring existing = scratch / L"pack.zip";
  fixture::writeFile(existing, "old pack");
  std::wstring prompt;
  const std::string result = saveWithUser(nullptr, R"(["voices.zip","bmV3IHBhY2s="])", [&](HWND dialog) {
    typeAndSave(dialog, existing);
    HWND question = waitForOwnDialog(dialog);
    if (!question) return;
    prompt = windowText(GetDlgItem(question, 0xFFFF));
    click(question, IDNO);
    waitUntilGone(question);
    if (fixture::readFile(existing) != "old pack") return;  // written although the user said no
    typeAndSave(dialog, existing);
    if ((question = waitForOwnDialog(dialog))) click(question, IDYES);
  });
  EXPECT_NE(prompt.find(L"already exists"), std::wstring::npos) << wideToUtf8(prompt);
  EXPECT_EQ(result, "{\"ok\":true,\"path\":\"" + inJson(existing) + "\"}");
  EXPECT_EQ(fixture::readFile(existing), "new pack");
  EXPECT_EQ(fixture::listFolder(scratch.path()), std::vector<std::wstring>{L"pack.zip"});
}

TEST(SaveDialog, CyrillicPathComesBackEscaped) {
  fixture::ScratchFolder scratch(L"lum-save-cyrillic");
  const std::wstring folder = scratch / L"Звуки пульта";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::string result =
      saveWithUser(nullptr, "[\"x.zip\",\"" + base64(std::string("PK\x03\x04", 4)) + "\"]",
                   [&](HWND dialog) { typeAndSave(dialog, folder + L"\\пак 1"); });
  const std::wstring saved = folder + L"\\пак 1.zip";
  EXPECT_EQ(result, "{\"ok\":true,\"path\":\"" + inJson(saved) + "\"}");
  EXPECT_NE(result.find("\\\\Звуки пульта\\\\пак 1.zip"), std::string::npos) << result;
  EXPECT_EQ(fixture::readFile(saved), std::string("PK\x03\x04", 4));
}

TEST(SaveDialog, TooFewArgumentsOpenNoDialog) {
  EXPECT_EQ(lumWinSaveFile(nullptr, R"(["voices.zip"])"),
            R"({"ok":false,"error":"Неверные параметры сохранения"})");
  EXPECT_EQ(lumWinSaveFile(nullptr, "no array"), R"({"ok":false,"error":"Неверные параметры сохранения"})");
  EXPECT_EQ(waitForOwnDialog(nullptr, 300), nullptr);
}

}  // namespace
