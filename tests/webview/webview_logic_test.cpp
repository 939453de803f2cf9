// The webview layer's pure parts: the call messages, the runtime's location, DPI scaling, and
// the COM pointer's reference handling.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "webview/call_message.h"
#include "webview/com_object.h"
#include "webview/com_ptr.h"
#include "webview/creation_errors.h"
#include "webview/dpi.h"
#include "webview/page_close.h"
#include "webview/runtime_location.h"
#include "webview/theme.h"

namespace {

using webview::BoundCall;
using webview::parseCallMessage;

TEST(CallMessage, SplitsIdNameAndTheArgumentArrayUntouched) {
  struct Case {
    const char* name;
    std::wstring message;
    std::wstring id;
    std::string callName;
    std::string arguments;
  };
  const Case cases[] = {
      {"plain", L"7 15 lumWinGetDrives[]", L"7", "lumWinGetDrives", "[]"},
      {"spaces and escapes kept", L"12 4 echo[\"a b\", \"\\u0041\\\\\"]", L"12", "echo",
       "[\"a b\", \"\\u0041\\\\\"]"},
      {"name with a space and digits", L"3 5 a 1 2[1]", L"3", "a 1 2", "[1]"},
      {"Cyrillic and em dash to UTF-8", L"1 3 \u0444\u0443\u043d[\"\u2014\"]", L"1", "фун", "[\"—\"]"},
      {"empty arguments", L"9 1 f", L"9", "f", ""},
  };
  for (const Case& c : cases) {
    const std::optional<BoundCall> call = parseCallMessage(c.message);
    ASSERT_TRUE(call) << c.name;
    EXPECT_EQ(call->id, c.id) << c.name;
    EXPECT_EQ(call->name, c.callName) << c.name;
    EXPECT_EQ(call->argumentsJson, c.arguments) << c.name;
  }
}

TEST(CallMessage, RejectsMalformedMessages) {
  const std::wstring malformed[] = {
      L"",           L"x 1 f[]",  L"1 f[]",    L"1 0 []",
      L"1 9 short",  L"-1 1 f[]", L"1  1 f[]", L"1234567890123456 1 f[]",
      L"{\"id\":1}",
  };
  for (const std::wstring& message : malformed)
    EXPECT_FALSE(parseCallMessage(message)) << std::string(message.begin(), message.end());
}

TEST(CallMessage, ReplyCarriesTheIdAndTheResultText) {
  EXPECT_EQ(webview::replyMessage(L"42", "{\"ok\":false,\"error\":\"Ошибка\"}"),
            L"42 {\"ok\":false,\"error\":\"\u041e\u0448\u0438\u0431\u043a\u0430\"}");
  EXPECT_EQ(webview::replyMessage(L"1", ""), L"1 ");
}

TEST(CallMessage, RefusalIsMarkedBeforeTheIdSoNoResultTextCanPassForOne) {
  EXPECT_EQ(webview::rejectionMessage(L"42", "write is not available to this document"),
            L"!42 write is not available to this document");
  // The id of a call too big to read whole is still found, so the page can be told.
  EXPECT_EQ(webview::callIdOf(L"7 16 lumWinWriteSound[\"E:\\\\\"]"), L"7");
  for (const wchar_t* malformed : {L"", L"7", L" 7 x", L"x7 1 a[]", L"1234567890123456 1 a[]"})
    EXPECT_EQ(webview::callIdOf(malformed), std::nullopt) << malformed;
}

TEST(RuntimeLocation, VersionsAreFourNumbers) {
  using Version = webview::RuntimeVersion;
  EXPECT_EQ(webview::parseRuntimeVersion(L"120.0.2210.91"), (Version{120, 0, 2210, 91}));
  EXPECT_EQ(webview::parseRuntimeVersion(L"86.0.616.0"), (Version{86, 0, 616, 0}));
  for (const wchar_t* bad :
       {L"", L"1.2.3", L"1.2.3.4.5", L"1..2.3", L"1.2.3.", L"a.b.c.d", L"1.2.3.99999999999"})
    EXPECT_FALSE(webview::parseRuntimeVersion(bad)) << std::wstring(bad).size();
  EXPECT_TRUE(webview::isSupportedRuntimeVersion({86, 0, 616, 0}));
  EXPECT_TRUE(webview::isSupportedRuntimeVersion({120, 0, 0, 0}));
  EXPECT_FALSE(webview::isSupportedRuntimeVersion({86, 0, 615, 99}));
  EXPECT_FALSE(webview::isSupportedRuntimeVersion({0, 0, 0, 0}));
}

TEST(RuntimeLocation, ClientLibraryLiesInTheVersionedFolder) {
  const std::wstring base = L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91";
  const std::wstring expected = base + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  EXPECT_EQ(webview::runtimeClientLibrary(base), expected);
  EXPECT_EQ(webview::runtimeClientLibrary(base + L"\\"), expected);
  EXPECT_FALSE(webview::runtimeClientLibrary(L"C:\\EdgeWebView\\Application\\0.0.0.0"));
  EXPECT_FALSE(webview::runtimeClientLibrary(L"C:\\EdgeWebView\\Application\\85.0.564.44"));
  EXPECT_FALSE(webview::runtimeClientLibrary(L"C:\\EdgeWebView\\Application"));
}

TEST(RuntimeLocation, UserDataFolderIsNamedAfterTheExecutable) {
  EXPECT_EQ(webview::userDataFolderFor(L"C:\\Users\\a\\AppData\\Roaming",
                                       L"C:\\Program Files\\Lumirek\\Lumirek.exe"),
            L"C:\\Users\\a\\AppData\\Roaming\\Lumirek.exe");
  EXPECT_EQ(webview::userDataFolderFor(L"C:\\Roaming\\", L"D:\\x\\Радио.exe"), L"C:\\Roaming\\Радио.exe");
}

TEST(Dpi, ScalesLogicalSizes) {
  EXPECT_EQ(webview::scaleForDpi({1320, 860}, 96).cx, 1320);
  EXPECT_EQ(webview::scaleForDpi({1320, 860}, 144).cx, 1980);
  EXPECT_EQ(webview::scaleForDpi({1320, 860}, 192).cy, 1720);
  EXPECT_EQ(webview::scaleForDpi({101, 1}, 120).cx, 126);  // rounded, not truncated
}

// A COM object that reports how many references it has.
struct Counted final : webview::ComObject<ICoreWebView2Deferral> {
  HRESULT STDMETHODCALLTYPE Complete() override { return S_OK; }
  ULONG count() {
    AddRef();
    return Release();
  }
};

TEST(ComPtr, AddRefsOnCopyAndReleasesEverythingItTook) {
  auto* object = new Counted();
  object->AddRef();  // the test's own, so the object outlives the pointers
  {
    webview::ComPtr<ICoreWebView2Deferral> first;
    first.attach(object);
    EXPECT_EQ(object->count(), 2u);
    webview::ComPtr<ICoreWebView2Deferral> copy = first;
    EXPECT_EQ(object->count(), 3u);
    webview::ComPtr<ICoreWebView2Deferral> moved = std::move(copy);
    EXPECT_FALSE(copy);
    EXPECT_EQ(object->count(), 3u);
    copy = moved;
    copy = copy;  // self-assignment keeps the count
    EXPECT_EQ(object->count(), 4u);
    moved.put();  // releases before handing out the slot
    EXPECT_EQ(object->count(), 3u);
    EXPECT_EQ(webview::ComPtr<ICoreWebView2Deferral>::share(object).get(), object);
    EXPECT_EQ(object->count(), 3u);
  }
  EXPECT_EQ(object->Release(), 0u);
}

// The typed query gives an interface the object has with a reference of its own, and nothing
// for one it lacks or for no object.
TEST(ComPtr, QueryGivesTheInterfaceAskedForWithItsOwnReference) {
  auto* object = new Counted();
  webview::ComPtr<ICoreWebView2Deferral> held;
  held.attach(object);
  {
    const webview::ComPtr<IUnknown> unknown = held.query<IUnknown>();
    ASSERT_TRUE(unknown);
    EXPECT_EQ(object->count(), 2u);
    EXPECT_FALSE(held.query<ICoreWebView2>());
    EXPECT_FALSE(webview::query<ICoreWebView2Deferral>(static_cast<IUnknown*>(nullptr)));
    EXPECT_EQ(object->count(), 2u);
  }
  EXPECT_EQ(object->count(), 1u);
}

TEST(ComObject, QueryInterfaceAnswersItsOwnInterfaceOnly) {
  auto* object = new Counted();
  void* out = nullptr;
  EXPECT_EQ(object->QueryInterface(IID_ICoreWebView2Deferral, &out), S_OK);
  EXPECT_EQ(out, static_cast<ICoreWebView2Deferral*>(object));
  EXPECT_EQ(object->QueryInterface(IID_ICoreWebView2, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(object->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(object->Release(), 1u);
  EXPECT_EQ(object->Release(), 0u);
}

}  // namespace

namespace {

// Sets or removes the user's app-theme value for the length of a test.
class AppTheme {
 public:
  AppTheme() {
    DWORD size = sizeof saved_;
    hadValue_ = RegGetValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr,
                             &saved_, &size) == ERROR_SUCCESS;
  }
  ~AppTheme() {
    if (hadValue_) {
      set(saved_);
    } else {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme");
    }
  }
  void set(DWORD light) {
    RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme", REG_DWORD, &light, sizeof light);
  }

 private:
  static constexpr const wchar_t* kKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  DWORD saved_ = 1;
  bool hadValue_ = false;
};

TEST(Theme, DarkCaptionFollowsTheUsersAppTheme) {
  AppTheme theme;
  theme.set(0);
  EXPECT_TRUE(webview::appsUseDarkTheme());
  theme.set(1);
  EXPECT_FALSE(webview::appsUseDarkTheme());
  EXPECT_TRUE(webview::isColourThemeChange(WM_SETTINGCHANGE, reinterpret_cast<LPARAM>(L"ImmersiveColorSet")));
  EXPECT_FALSE(webview::isColourThemeChange(WM_SETTINGCHANGE, reinterpret_cast<LPARAM>(L"intl")));
  EXPECT_FALSE(webview::isColourThemeChange(WM_SETTINGCHANGE, 0));
  EXPECT_FALSE(webview::isColourThemeChange(WM_SIZE, reinterpret_cast<LPARAM>(L"ImmersiveColorSet")));
}

}  // namespace

namespace {

TEST(CreationErrors, OnlyFailuresThatMayPassAreTriedAgain) {
  struct Case {
    const char* name;
    HRESULT result;
    bool retry;
  };
  const Case cases[] = {
      {"no runtime", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), false},
      {"runtime library missing", HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), false},
      {"export missing", HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND), false},
      {"runtime uninstalled", HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED), false},
      {"thread in the wrong apartment", RPC_E_CHANGED_MODE, false},
      {"runtime in an invalid state", HRESULT_FROM_WIN32(ERROR_INVALID_STATE), false},
      {"parent window destroyed", E_ABORT, false},
      {"success", S_OK, false},
      {"runtime could not start", E_FAIL, true},
      {"profile folder busy", E_ACCESSDENIED, true},
      {"too many old runtime versions", HRESULT_FROM_WIN32(ERROR_DISK_FULL), true},
      {"no permission on the profile", E_UNEXPECTED, true},
      {"out of memory", E_OUTOFMEMORY, true},
  };
  for (const Case& c : cases) EXPECT_EQ(webview::mayPassOnRetry(c.result), c.retry) << c.name;
  EXPECT_EQ(webview::hresultText(HRESULT_FROM_WIN32(ERROR_INVALID_STATE)), "0x8007139F");
}

}  // namespace

namespace {

using webview::CloseAction;
using webview::PageClose;

// A page that gives no sign loses its hold; a question on screen is waited for; "stay" ends the
// close and the next one asks again.
TEST(PageClose, StepsOfAClose) {
  PageClose closing;
  EXPECT_EQ(closing.requested(), CloseAction::AskPage);
  EXPECT_EQ(closing.requested(), CloseAction::None) << "a second close while the page is asked";
  EXPECT_EQ(closing.questionShown(), CloseAction::StopTimer);
  EXPECT_EQ(closing.timeUp(), CloseAction::None) << "the user's answer is waited for";
  EXPECT_EQ(closing.questionAnswered(false), CloseAction::StopTimer);
  EXPECT_FALSE(closing.inProgress());

  EXPECT_EQ(closing.requested(), CloseAction::AskPage);
  EXPECT_EQ(closing.questionShown(), CloseAction::StopTimer);
  EXPECT_EQ(closing.questionAnswered(true), CloseAction::StartTimer);
  EXPECT_EQ(closing.pageLetGo(), CloseAction::CloseWindow);

  EXPECT_EQ(closing.requested(), CloseAction::AskPage);
  EXPECT_EQ(closing.timeUp(), CloseAction::CloseWindow) << "a page that gives no sign";
  EXPECT_EQ(closing.pageLetGo(), CloseAction::None);
  EXPECT_EQ(closing.questionShown(), CloseAction::None) << "a question outside a close";
}

TEST(PageClose, ReadsTheEnginesDialogReports) {
  EXPECT_TRUE(webview::isLeavingQuestion(
      LR"({"url":"http://x/","message":"","type":"beforeunload","hasBrowserHandler":true})"));
  EXPECT_TRUE(webview::isLeavingQuestion(LR"({"type" : "beforeunload"})"));
  EXPECT_FALSE(webview::isLeavingQuestion(LR"({"message":"beforeunload","type":"alert"})"));
  EXPECT_FALSE(webview::isLeavingQuestion(L"{}"));
  EXPECT_EQ(webview::dialogChoice(LR"({"result":true,"userInput":""})"), true);
  EXPECT_EQ(webview::dialogChoice(LR"({"result": false})"), false);
  EXPECT_EQ(webview::dialogChoice(LR"({"userInput":"true"})"), std::nullopt);
}

}  // namespace
