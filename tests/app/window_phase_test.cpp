// The window phase on the fake engine, in this process, with a real window under Xvfb: what the
// window looks like and what the engine was asked, in order, before the first document.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/cloud_mirrors.h"
#include "app/offline_page.h"
#include "app/pack_installs.h"
#include "app/process_failure_page.h"
#include "app/remembered_server.h"
#include "app/unresponsive_dialog.h"
#include "app/window_phase.h"
#include "app/window_title.h"
#include "bridge/drives.h"
#include "bridge/pack_fixture.h"
#include "bridge/save_dialog.h"
#include "bridge/shell_actions.h"
#include "bridge/sound_writer.h"
#include "bridge/voice_pack.h"
#include "common/text.h"
#include "fake_engine.h"
#include "webview/call_message.h"
#include "webview/result.h"

namespace {

// The recorder's path as Windows programs see a Linux path.
std::string recorderPath() {
  std::string path = "Z:" + std::string(RECORDER_PATH);
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

const char* const kBoundNames[] = {"lumWinGetDrives", "lumWinWriteSound",   "lumWinWriteVoicePack",
                                   "lumWinSaveFile",  "lumWinOpenExternal", "lumWinOpenSoundsFolder"};

// Runs the window phase; once its message loop runs with the first document loaded, calls
// inspect from a timer inside that loop, then closes the window as the user would.
class RunningWindowPhase {
 public:
  RunningWindowPhase(std::uint16_t port, std::function<void(HWND)> inspect)
      : RunningWindowPhase(LocalServer{port, nullptr, nullptr}, std::move(inspect)) {}
  RunningWindowPhase(const LocalServer& server, std::function<void(HWND)> inspect)
      : inspect_(std::move(inspect)) {
    current_ = this;
    // Also when the window phase throws: no later test may see this timer.
    struct StopTicking {
      UINT_PTR timer;
      ~StopTicking() {
        KillTimer(nullptr, timer);
        current_ = nullptr;
      }
    } stop{SetTimer(nullptr, 0, 50, &RunningWindowPhase::tick)};
    runWindowPhase(GetModuleHandleW(nullptr), server, engine_.factory());
  }
  const fake::Engine& engine() const { return engine_; }
  fake::Engine& engine() { return engine_; }
  bool inspected() const { return inspected_; }

 private:
  static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
    RunningWindowPhase* self = current_;
    if (!self || self->inspected_) return;
    const HWND window = FindWindowW(L"webview", kWindowTitle);
    const auto log = self->engine_.log();
    const bool documentLoaded = std::any_of(log.begin(), log.end(), [](const std::string& entry) {
      return entry.starts_with("Navigate ") || entry.starts_with("NavigateToString ");
    });
    if (!window || !documentLoaded) return;  // still being created
    self->inspected_ = true;
    self->inspect_(window);
    PostMessageW(window, WM_CLOSE, 0, 0);
  }

  static inline RunningWindowPhase* current_ = nullptr;
  fake::Engine engine_;
  std::function<void(HWND)> inspect_;
  bool inspected_ = false;
};

std::ptrdiff_t positionOf(const std::vector<std::string>& log, const std::string& entry) {
  return std::find(log.begin(), log.end(), entry) - log.begin();
}

SIZE iconSize(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return {};
  BITMAP bitmap{};
  GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return {bitmap.bmWidth, bitmap.bmHeight};
}

TEST(WindowPhase, DressesTheWindow) {
  std::wstring title;
  SIZE bigIcon{}, smallIcon{};
  MINMAXINFO limits{};
  RunningWindowPhase phase(4321, [&](HWND window) {
    wchar_t text[256] = L"";
    GetWindowTextW(window, text, 256);
    title = text;
    bigIcon = iconSize(reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_BIG, 0)));
    smallIcon = iconSize(reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_SMALL, 0)));
    SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  });
  ASSERT_TRUE(phase.inspected());
  EXPECT_EQ(title, kWindowTitle);
  EXPECT_EQ(bigIcon.cx, 256);
  EXPECT_EQ(bigIcon.cy, 256);
  EXPECT_EQ(smallIcon.cx, 32);
  EXPECT_EQ(smallIcon.cy, 32);
  EXPECT_EQ(limits.ptMinTrackSize.x, 420);
  EXPECT_EQ(limits.ptMinTrackSize.y, 620);
  // The start page's dark colour, never white, until the first page paints.
  EXPECT_EQ(phase.engine().backgroundColor(), 0xFF090D16u);
}

// Everything a document relies on is in place before the first one: the microphone handler,
// the marker script, then the five names in their order.
TEST(WindowPhase, PreparesTheEngineBeforeTheFirstDocument) {
  RunningWindowPhase phase(4321, [](HWND) {});
  const auto log = phase.engine().log();
  const auto navigation = positionOf(log, "Navigate http://127.0.0.1:4321/index.html?source=windows_app");
  ASSERT_LT(navigation, std::ssize(log)) << "the local application is the first document";
  EXPECT_EQ(
      std::count_if(log.begin(), log.end(), [](const std::string& e) { return e.starts_with("Navigate"); }),
      1);

  std::vector<std::ptrdiff_t> order{
      positionOf(log, "add_PermissionRequested"),
      positionOf(log, "AddScriptToExecuteOnDocumentCreated " + std::string(kInitScript))};
  for (const char* name : kBoundNames) {
    order.push_back(positionOf(log, "AddScriptToExecuteOnDocumentCreated " + webview::bindingScript(name)));
  }
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_LT(order[i], navigation) << "step " << i << " comes before the first document";
    if (i > 0) {
      EXPECT_LT(order[i - 1], order[i]) << "step " << i << " comes after step " << i - 1;
    }
  }
  const auto scripts = phase.engine().documentScripts();
  EXPECT_NE(std::find(scripts.begin(), scripts.end(),
                      "if (window.top === window) { window.__LUM_WINDOWS_NATIVE__ = true; "
                      "window.__LUM_PLATFORM__ = 'windows'; }"),
            scripts.end());
}

TEST(WindowPhase, GrantsTheMicrophoneButNotTheCamera) {
  std::vector<COREWEBVIEW2_PERMISSION_STATE> states;
  RunningWindowPhase phase(4321, [&](HWND) {
    for (const auto kind : {COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, COREWEBVIEW2_PERMISSION_KIND_CAMERA}) {
      fake::PermissionRequest request(kind, L"http://127.0.0.1:4321/index.html?source=windows_app");
      for (auto* handler : phase.engine().permissionHandlers()) handler->Invoke(nullptr, &request);
      states.push_back(request.state());
    }
  });
  EXPECT_EQ(states,
            (std::vector{COREWEBVIEW2_PERMISSION_STATE_ALLOW, COREWEBVIEW2_PERMISSION_STATE_DEFAULT}));
}

// Microphone, clipboard and downloads go without a prompt to our own documents only; any other
// document's request keeps its default, so the engine asks the user.
TEST(WindowPhase, PermissionsAreGrantedToOurOwnDocumentsOnly) {
  struct Case {
    std::wstring uri;
    bool granted;
  };
  const Case cases[] = {
      {L"http://127.0.0.1:4321/index.html?source=windows_app", true},
      {L"http://127.0.0.1:4321/sub/page.html", true},
      {utf8ToWide(std::string(kCloudMirrorOrigins[2])) + L"/?source=windows_app", true},
      {L"http://127.0.0.1:4322/index.html", false},
      {L"http://127.0.0.1:4321.evil.example/", false},
      {L"https://evil.example/", false},
      {L"about:blank", false},
  };
  const COREWEBVIEW2_PERMISSION_KIND kinds[] = {COREWEBVIEW2_PERMISSION_KIND_MICROPHONE,
                                                COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ,
                                                COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS};
  std::vector<std::string> wrong;
  RunningWindowPhase phase(4321, [&](HWND) {
    for (const Case& c : cases) {
      for (const auto kind : kinds) {
        fake::PermissionRequest request(kind, c.uri);
        for (auto* handler : phase.engine().permissionHandlers()) handler->Invoke(nullptr, &request);
        const bool granted = request.state() == COREWEBVIEW2_PERMISSION_STATE_ALLOW;
        if (granted != c.granted || (!c.granted && request.stateWrites() != 0))
          wrong.push_back(wideToUtf8(c.uri) + " kind " + std::to_string(kind));
      }
    }
  });
  EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

// Without the local application the program's server serves the start page, and the window
// loads it by its address; only without any server is it shown from text.
TEST(WindowPhase, WithoutTheApplicationShowsTheServedStartPage) {
  const auto navigations = [](const std::vector<std::string>& log) {
    std::vector<std::string> found;
    std::copy_if(log.begin(), log.end(), std::back_inserter(found),
                 [](const std::string& e) { return e.starts_with("Navigate"); });
    return found;
  };
  RunningWindowPhase served(
      LocalServer{4321, std::make_shared<OfflineStartPage>(kCloudMirrorOrigins), nullptr}, [](HWND) {});
  EXPECT_EQ(navigations(served.engine().log()), std::vector<std::string>{"Navigate http://127.0.0.1:4321/"});
  RunningWindowPhase withoutServer(0, [](HWND) {});
  EXPECT_EQ(navigations(withoutServer.engine().log()),
            std::vector<std::string>{"NavigateToString " + offlineStartPage(kCloudMirrorOrigins)});
}

// The recorder stands in for the handler of a shell verb (the browser's "open" of web addresses,
// Explorer's "explore" of folders) while it lives.
class HandlerRecorder {
 public:
  explicit HandlerRecorder(const wchar_t* key) : key_(key) {
    wchar_t original[1024] = L"";
    LONG size = sizeof original;
    hadOriginal_ = RegQueryValueW(HKEY_CLASSES_ROOT, key_, original, &size) == ERROR_SUCCESS;
    original_ = original;
    const std::wstring recorder = utf8ToWide(recorderPath());
    log_ = recorder + L".log";
    DeleteFileW(log_.c_str());
    const std::wstring command = L"\"" + recorder + L"\" \"%1\"";
    RegSetValueW(HKEY_CLASSES_ROOT, key_, REG_SZ, command.c_str(), 0);
  }
  ~HandlerRecorder() {
    if (hadOriginal_) {
      RegSetValueW(HKEY_CLASSES_ROOT, key_, REG_SZ, original_.c_str(), 0);
    } else {
      RegDeleteKeyW(HKEY_CLASSES_ROOT, key_);
    }
    DeleteFileW(log_.c_str());
  }
  HandlerRecorder(const HandlerRecorder&) = delete;
  HandlerRecorder& operator=(const HandlerRecorder&) = delete;
  std::string waitForRecord() const {
    for (int attempt = 0; attempt < 200; ++attempt) {
      std::ifstream in(log_.c_str(), std::ios::binary);
      std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      if (!text.empty()) return text;
      Sleep(100);
    }
    return {};
  }

 private:
  const wchar_t* key_;
  bool hadOriginal_ = false;
  std::wstring original_;
  std::wstring log_;
};

// The page reaches each native function under its own name. The shell actions answer alike,
// so the address handler's effect tells them apart: a recorder stands in for the browser.
TEST(WindowPhase, EveryNativeFunctionIsCallableFromThePage) {
  const HandlerRecorder recorder(L"http\\shell\\open\\command");
  std::vector<std::string> replies;
  RunningWindowPhase phase(4321, [&](HWND) {
    const std::pair<const char*, const char*> calls[] = {
        {"lumWinGetDrives", "[]"},
        {"lumWinWriteSound", "[]"},
        {"lumWinWriteVoicePack", "[]"},
        {"lumWinSaveFile", "[]"},
        {"lumWinOpenSoundsFolder", "[\"http://127.0.0.1/folder\"]"},
        {"lumWinOpenExternal", "[\"http://127.0.0.1/help\"]"},
    };
    for (const auto& [name, arguments] : calls) {
      const int id = phase.engine().callBinding(name, arguments);
      replies.push_back(phase.engine().waitForReply(id).value_or("(no reply)"));
    }
  });
  EXPECT_EQ(replies, (std::vector<std::string>{lumWinGetDrives("[]"), lumWinWriteSound("[]", ""),
                                               lumWinWriteVoicePack("[]", {}), lumWinSaveFile(nullptr, "[]"),
                                               "{\"ok\":true}", "{\"ok\":true}"}));
  EXPECT_EQ(recorder.waitForRecord(), "\"" + recorderPath() + "\" \"http://127.0.0.1/help\"\n")
      << "only the address handler opened an address";
}

namespace {

// A dialog box (the Save dialog) shown on the screen, or null.
HWND shownDialog() {
  HWND dialog = nullptr;
  EnumWindows(
      [](HWND candidate, LPARAM found) -> BOOL {
        wchar_t className[16] = L"";
        GetClassNameW(candidate, className, 16);
        if (std::wstring(className) != L"#32770" || !IsWindowVisible(candidate)) return TRUE;
        *reinterpret_cast<HWND*>(found) = candidate;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&dialog));
  return dialog;
}

}  // namespace

// Opens our own sign-in popup from the main page, inside the window phase's loop; its window, or
// null when none opened.
HWND openOurPopup(fake::Engine& engine) {
  const std::wstring title = std::wstring(kWindowTitle) + L" — http://127.0.0.1:4321";
  engine.requestNewWindow(L"http://127.0.0.1:4321/sign-in", true,
                          L"http://127.0.0.1:4321/index.html?source=windows_app");
  HWND popup = nullptr;
  engine.waitFor([&] { return (popup = FindWindowW(L"webview", title.c_str())) != nullptr; });
  return popup;
}

constexpr char kPopupPage[] = "http://127.0.0.1:4321/sign-in";

// The Save dialog belongs to the window whose page asked for it, the main window or our popup, so
// it stays in front of that window and blocks it.
TEST(WindowPhase, SaveDialogIsOwnedByTheCallingWindow) {
  HWND mainWindow = nullptr;
  HWND popup = nullptr;
  std::vector<HWND> owners;
  std::vector<std::string> replies;
  RunningWindowPhase phase(4321, [&](HWND window) {
    mainWindow = window;
    popup = openOurPopup(phase.engine());
    if (!popup) return;
    const std::pair<HWND, std::string> callers[] = {
        {mainWindow, "http://127.0.0.1:4321/index.html?source=windows_app"}, {popup, kPopupPage}};
    for (const auto& [view, sender] : callers) {
      HWND owner = nullptr;
      std::thread closer([&] {
        for (int attempt = 0; attempt < 200 && !owner; ++attempt) {
          Sleep(100);
          if (const HWND dialog = shownDialog()) {
            owner = GetWindow(dialog, GW_OWNER);
            PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
          }
        }
      });
      const int id =
          phase.engine().callBinding("lumWinSaveFile", "[\"sound.wav\",\"UklGRg==\"]", sender, view);
      replies.push_back(phase.engine().waitForReply(id, 30000).value_or("(no reply)"));
      closer.join();
      owners.push_back(owner);
    }
  });
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(owners, (std::vector<HWND>{mainWindow, popup}));
  EXPECT_EQ(replies, std::vector<std::string>(2, "{\"ok\":false,\"canceled\":true}"));
}

TEST(WindowPhase, ReleasesTheEngineWhenTheWindowCloses) {
  RunningWindowPhase phase(4321, [](HWND) {});
  EXPECT_FALSE(IsWindow(FindWindowW(L"webview", kWindowTitle)));
  for (const auto& [name, count] : phase.engine().references()) EXPECT_EQ(count, 0) << name;
}

}  // namespace

namespace {

// A card root in a folder of this test's own.
class CardFolder {
 public:
  CardFolder() {
    wchar_t temp[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH, temp);
    root_ = std::wstring(temp) + L"lum_card_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(root_.c_str(), nullptr);
  }
  ~CardFolder() {
    DeleteFileW(file().c_str());
    RemoveDirectoryW((root_ + L"\\SOUNDS\\ru").c_str());
    RemoveDirectoryW((root_ + L"\\SOUNDS").c_str());
    RemoveDirectoryW(root_.c_str());
  }
  std::wstring file() const { return root_ + L"\\SOUNDS\\ru\\a.wav"; }
  bool written() const { return GetFileAttributesW(file().c_str()) != INVALID_FILE_ATTRIBUTES; }
  std::string writeArguments() const {
    std::string escaped;
    for (char c : wideToUtf8(root_)) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return "[\"" + escaped + "\",\"ru\",\"a.wav\",\"UklGRg==\"]";
  }

 private:
  std::wstring root_;
};

// Cancels every dialog of this process that shows while it lives, and keeps their titles. A native
// function that runs for a document it must refuse may open the Save dialog, which would wait for a
// user until the test's time ran out: cancelled, the call ends and the test says what happened.
class DialogCanceller {
 public:
  DialogCanceller() : timer_(SetTimer(nullptr, 0, 100, &DialogCanceller::tick)) { current_ = this; }
  ~DialogCanceller() {
    KillTimer(nullptr, timer_);
    current_ = nullptr;
  }
  DialogCanceller(const DialogCanceller&) = delete;
  DialogCanceller& operator=(const DialogCanceller&) = delete;
  const std::vector<std::string>& cancelled() const { return titles_; }

 private:
  static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
    if (current_) EnumWindows(&DialogCanceller::cancel, 0);
  }
  static BOOL CALLBACK cancel(HWND window, LPARAM) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t className[16] = L"";
    GetClassNameW(window, className, 16);
    if (process != GetCurrentProcessId() || !IsWindowVisible(window) ||
        std::wstring(className) != L"#32770" ||
        std::find(current_->seen_.begin(), current_->seen_.end(), window) != current_->seen_.end())
      return TRUE;
    wchar_t title[128] = L"";
    GetWindowTextW(window, title, 128);
    current_->seen_.push_back(window);
    current_->titles_.push_back(wideToUtf8(title));
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, IDCANCEL)));
    return TRUE;
  }

  static inline DialogCanceller* current_ = nullptr;
  UINT_PTR timer_;
  std::vector<HWND> seen_;
  std::vector<std::string> titles_;
};

// A page that a link or a redirect brought into the window calls the native functions: nothing
// happens and its promise is rejected, while the application's own page still writes.
TEST(WindowPhase, ForeignDocumentsGetNoNativeFunctions) {
  CardFolder card;
  // Explorer, shown a folder for a stranger, would stay open and keep the test's output open.
  const HandlerRecorder folders(L"Folder\\shell\\explore\\command");
  std::vector<std::string> dialogs;
  const char* const strangers[] = {"http://127.0.0.1:4322/index.html", "http://127.0.0.1:4321.evil.example/",
                                   "http://127.0.0.1:4321@evil.example/", "https://evil.example/",
                                   "about:blank"};
  std::vector<std::string> refusals;
  bool writtenByAStranger = false;
  std::string ownReply;
  RunningWindowPhase phase(4321, [&](HWND) {
    const DialogCanceller canceller;
    for (const char* stranger : strangers) {
      for (const char* name : kBoundNames) {
        const int id = phase.engine().callBinding(name, card.writeArguments(), stranger);
        phase.engine().waitForReply(id);
        if (phase.engine().reply(id))
          refusals.push_back(std::string("answered: ") + name + " from " + stranger);
        refusals.push_back(phase.engine().rejection(id).value_or("(no refusal)"));
      }
    }
    dialogs = canceller.cancelled();
    writtenByAStranger = card.written();
    const int own = phase.engine().callBinding("lumWinWriteSound", card.writeArguments(),
                                               "http://127.0.0.1:4321/index.html?source=windows_app");
    ownReply = phase.engine().waitForReply(own).value_or("(no reply)");
  });
  EXPECT_EQ(dialogs, std::vector<std::string>{}) << "a native function showed a dialog to a stranger";
  ASSERT_EQ(refusals.size(), std::size(strangers) * std::size(kBoundNames));
  for (std::size_t i = 0; i < refusals.size(); ++i)
    EXPECT_EQ(refusals[i],
              std::string(kBoundNames[i % std::size(kBoundNames)]) + " is not available to this document");
  EXPECT_FALSE(writtenByAStranger);
  EXPECT_TRUE(card.written());
  EXPECT_TRUE(ownReply.starts_with("{\"ok\":true,\"path\":")) << ownReply;
}

std::wstring profileFile() {
  wchar_t appData[MAX_PATH] = L"";
  SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData);
  return std::wstring(appData) + L"\\window_phase_tests.exe\\" + std::wstring(kRememberedServerFileName);
}

// The answer a document gets from a native function: "answered" or "refused".
std::string outcomeOfCall(fake::Engine& engine, const std::string& sender) {
  const int id = engine.callBinding("lumWinGetDrives", "[]", sender);
  engine.waitForReply(id);
  return engine.reply(id) ? "answered" : engine.rejection(id) ? "refused" : "(nothing)";
}

// The start page's manual server survives a restart: the program keeps it in the engine's
// profile folder and writes it into the next start page, and its documents are trusted. Only the
// start page at its own address may choose it, and only an origin the program reads as given.
TEST(WindowPhase, StartPageRemembersTheChosenServerForTheNextStart) {
  DeleteFileW(profileFile().c_str());
  const std::string chosen = "https://chosen.example:8443";
  const std::string mirror = std::string(kCloudMirrorOrigins[0]) + "/?source=windows_app";
  // The answer, or "rejected" when the document may not call at all.
  const auto remember = [](fake::Engine& engine, const std::string& address, const std::string& sender) {
    const int id = engine.callBinding("lumWinRememberServer", "[\"" + address + "\"]", sender);
    engine.waitForReply(id);
    return engine.reply(id).value_or(engine.rejection(id) ? "rejected" : "(nothing)");
  };
  constexpr std::string_view kOnlyTheStartPage =
      "{\"ok\":false,\"error\":\"Адрес сервера запоминает только стартовая страница\"}";
  constexpr std::string_view kWrongAddress = "{\"ok\":false,\"error\":\"Неверный адрес сервера\"}";
  std::vector<std::string> refusals;
  std::string remembered, beforeChoice, afterChoice, startPageCall, blankDocumentCall;
  const auto startPage = std::make_shared<OfflineStartPage>(kCloudMirrorOrigins);
  RunningWindowPhase first(LocalServer{4321, startPage, nullptr}, [&](HWND) {
    fake::Engine& engine = first.engine();
    beforeChoice = outcomeOfCall(engine, chosen + "/?source=windows_app");
    startPageCall = outcomeOfCall(engine, "http://127.0.0.1:4321/");
    blankDocumentCall = outcomeOfCall(engine, "about:blank");
    // Documents that are not the start page: a mirror, a blank document anyone can make, another
    // path of the program's server, another loopback server.
    for (const char* sender : {mirror.c_str(), "about:blank", "http://127.0.0.1:4321/other.html",
                               "http://127.0.0.1:4322/", "http://localhost:4321/"})
      refusals.push_back(remember(engine, "https://evil.example", sender));
    // Addresses that are not an origin as the page's browser writes it.
    for (const char* address : {"https://Chosen.example:8443", "https://chosen.example:8443/app",
                                "http://127.1:8080", "ftp://chosen.example", "https://user@chosen.example"})
      refusals.push_back(remember(engine, address, "http://127.0.0.1:4321/"));
    remembered = remember(engine, chosen + "/", "http://127.0.0.1:4321/index.html");
    afterChoice = outcomeOfCall(engine, chosen + "/?source=windows_app");
  });
  const std::string onlyTheStartPage(kOnlyTheStartPage);
  std::vector<std::string> expectedRefusals = {onlyTheStartPage, "rejected", onlyTheStartPage, "rejected",
                                               "rejected"};
  expectedRefusals.insert(expectedRefusals.end(), 5, std::string(kWrongAddress));
  EXPECT_EQ(refusals, expectedRefusals);
  EXPECT_EQ(remembered, "{\"ok\":true}");
  EXPECT_EQ(beforeChoice, "refused");
  EXPECT_EQ(startPageCall, "answered");
  EXPECT_EQ(blankDocumentCall, "refused");
  EXPECT_EQ(afterChoice, "answered") << "the window moves to the chosen server next";
  EXPECT_NE(startPage->html().find("\"remembered_server\":\"" + chosen + "\""), std::string::npos);

  std::string atSecondStart;
  const auto secondPage = std::make_shared<OfflineStartPage>(kCloudMirrorOrigins);
  RunningWindowPhase second(LocalServer{4321, secondPage, nullptr}, [&](HWND) {
    atSecondStart = outcomeOfCall(second.engine(), chosen + "/index.html");
  });
  EXPECT_EQ(secondPage->html(), offlineStartPage(kCloudMirrorOrigins, chosen));
  EXPECT_EQ(atSecondStart, "answered");

  // With the local application the start page never shows, and its server is not ours.
  std::string withLocalApplication;
  RunningWindowPhase third(
      4321, [&](HWND) { withLocalApplication = outcomeOfCall(third.engine(), chosen + "/index.html"); });
  EXPECT_EQ(withLocalApplication, "refused");
  DeleteFileW(profileFile().c_str());
}

// The page calls again while the Save dialog is open: the second call waits until the dialog has
// answered, instead of running inside the dialog's loop.
TEST(WindowPhase, ACallDuringTheSaveDialogWaitsForIt) {
  constexpr UINT kCallAgain = WM_APP + 1;
  constexpr UINT kCheck = WM_APP + 2;
  struct Shared {
    fake::Engine* engine = nullptr;
    int second = 0;
    bool answeredWhileOpen = true;
    HANDLE checked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  } shared;
  static Shared* current = nullptr;
  current = &shared;
  // Runs on this thread, from inside the dialog's own message loop.
  WNDCLASSW helperClass{};
  helperClass.hInstance = GetModuleHandleW(nullptr);
  helperClass.lpszClassName = L"LumSecondCaller";
  helperClass.lpfnWndProc = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == kCallAgain) {
      current->second = current->engine->callBinding("lumWinGetDrives", "[]");
      PostMessageW(window, kCheck, 0, 0);  // dispatched after the call's own message
      return 0;
    }
    if (message == kCheck) {
      current->answeredWhileOpen = current->engine->reply(current->second).has_value();
      SetEvent(current->checked);
      return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  };
  RegisterClassW(&helperClass);
  const HWND helper = CreateWindowExW(0, helperClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      helperClass.hInstance, nullptr);
  std::string first, second;
  RunningWindowPhase phase(4321, [&](HWND) {
    shared.engine = &phase.engine();
    std::thread closer([&] {
      for (int attempt = 0; attempt < 200; ++attempt) {
        Sleep(100);
        const HWND dialog = shownDialog();
        if (!dialog) continue;
        PostMessageW(helper, kCallAgain, 0, 0);
        WaitForSingleObject(shared.checked, 20000);
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        return;
      }
    });
    const int id = phase.engine().callBinding("lumWinSaveFile", "[\"sound.wav\",\"UklGRg==\"]");
    first = phase.engine().waitForReply(id, 30000).value_or("(no reply)");
    closer.join();
    second = phase.engine().waitForReply(shared.second).value_or("(no reply)");
  });
  DestroyWindow(helper);
  CloseHandle(shared.checked);
  current = nullptr;
  EXPECT_EQ(first, "{\"ok\":false,\"canceled\":true}");
  ASSERT_NE(shared.second, 0) << "the dialog never showed";
  EXPECT_FALSE(shared.answeredWhileOpen);
  EXPECT_EQ(second, lumWinGetDrives("[]"));
  // The replies reached the page in the order of the calls.
  std::vector<std::string> replies;
  for (const std::string& entry : phase.engine().log())
    if (entry.starts_with("PostWebMessageAsString "))
      replies.push_back(entry.substr(23, entry.find(' ', 23) - 23));
  ASSERT_GE(replies.size(), 2u);
  EXPECT_EQ(replies[replies.size() - 2], std::to_string(shared.second - 1));
  EXPECT_EQ(replies.back(), std::to_string(shared.second));
}

int countIn(const std::vector<std::string>& log, const std::string& entry) {
  return static_cast<int>(std::count(log.begin(), log.end(), entry));
}

// What the page finds after the engine came back: every function answers as it did at the start,
// and the microphone is granted.
struct RestartedEngine {
  std::vector<std::string> replies;
  COREWEBVIEW2_PERMISSION_STATE microphone = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  std::vector<std::string> scriptsBefore;
  std::vector<std::string> scriptsAfter;
  std::size_t webviewWindows = 0;
  bool cameBack = false;
};

RestartedEngine restartAfterBrowserExit(const LocalServer& server, const std::string& firstDocumentEntry,
                                        const std::string& documentAddress) {
  RestartedEngine seen;
  RunningWindowPhase phase(server, [&](HWND window) {
    fake::Engine& engine = phase.engine();
    seen.scriptsBefore = engine.documentScripts();
    engine.raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    seen.cameBack = engine.waitFor([&] { return countIn(engine.log(), firstDocumentEntry) == 2; });
    seen.scriptsAfter = engine.documentScripts();
    for (const char* name : kBoundNames)
      seen.replies.push_back(engine.waitForReply(engine.callBinding(name, "[]")).value_or("(no reply)"));
    // Asked by the document the window came back with.
    fake::PermissionRequest microphone(COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, utf8ToWide(documentAddress));
    for (auto* handler : engine.permissionHandlers()) handler->Invoke(nullptr, &microphone);
    seen.microphone = microphone.state();
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND candidate, LPARAM count) -> BOOL {
          wchar_t name[16] = L"";
          GetClassNameW(candidate, name, 16);
          if (std::wstring(name) == L"webview") ++*reinterpret_cast<std::size_t*>(count);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&seen.webviewWindows));
    EXPECT_TRUE(IsWindow(window));
  });
  return seen;
}

// The browser process going away costs the user nothing but a moment: the same window shows the
// application again, with everything it had; no second window, no fallback (runWindowPhase
// returned normally).
TEST(WindowPhase, BrowserProcessExitBringsTheApplicationBackInTheSameWindow) {
  struct Case {
    const char* name;
    LocalServer server;
    std::string document;
  };
  const Case cases[] = {
      {"local application", {4321, nullptr, nullptr}, "http://127.0.0.1:4321/index.html?source=windows_app"},
      {"start page",
       {4321, std::make_shared<OfflineStartPage>(kCloudMirrorOrigins), nullptr},
       "http://127.0.0.1:4321/"},
  };
  for (const Case& c : cases) {
    const RestartedEngine seen = restartAfterBrowserExit(c.server, "Navigate " + c.document, c.document);
    ASSERT_TRUE(seen.cameBack) << c.name;
    EXPECT_EQ(seen.scriptsAfter, seen.scriptsBefore) << c.name;
    EXPECT_EQ(seen.replies,
              (std::vector<std::string>{lumWinGetDrives("[]"), lumWinWriteSound("[]", ""),
                                        lumWinWriteVoicePack("[]", {}), lumWinSaveFile(nullptr, "[]"),
                                        lumWinOpenExternal("[]"), lumWinOpenSoundsFolder("[]")}))
        << c.name;
    EXPECT_EQ(seen.microphone, COREWEBVIEW2_PERMISSION_STATE_ALLOW) << c.name;
    EXPECT_EQ(seen.webviewWindows, 1u) << c.name;
  }
}

// Reloaded once; failing again at once ends on our page, and stays there however often it fails.
TEST(WindowPhase, RendererThatKeepsFailingEndsOnOurReloadPage) {
  const std::string application = "http://127.0.0.1:4321/index.html?source=windows_app";
  const std::string ourPage =
      "NavigateToString " + processFailurePage(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
                                               COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED, {application, {}});
  bool reloaded = false, pageShown = false;
  int reloads = 0, pages = 0;
  RunningWindowPhase phase(4321, [&](HWND) {
    fake::Engine& engine = phase.engine();
    engine.raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
                              COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED);
    reloaded = engine.waitFor([&] { return countIn(engine.log(), "Reload") == 1; });
    engine.raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
                              COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED);
    pageShown = engine.waitFor([&] { return countIn(engine.log(), ourPage) == 1; });
    engine.raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
                              COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED);
    engine.waitFor([&] { return countIn(engine.log(), ourPage) == 2; });
    reloads = countIn(engine.log(), "Reload");
    pages = countIn(engine.log(), ourPage);
  });
  EXPECT_TRUE(reloaded);
  EXPECT_TRUE(pageShown);
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(pages, 2);
}

TEST(WindowPhase, OtherProcessFailuresChangeNothing) {
  std::vector<std::string> after;
  RunningWindowPhase phase(4321, [&](HWND) {
    fake::Engine& engine = phase.engine();
    const std::size_t before = engine.log().size();
    for (const auto kind : {COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED,
                            COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED,
                            COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED,
                            COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED,
                            static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(42)})
      engine.raiseProcessFailed(kind);
    // Posted after the failures, so answered after they were handled.
    engine.waitForReply(engine.callBinding("lumWinWriteSound", "[]"));
    const std::vector<std::string> log = engine.log();
    after.assign(log.begin() + before, log.end());
  });
  EXPECT_EQ(after, (std::vector<std::string>{"PostWebMessageAsString 1 " + lumWinWriteSound("[]", "")}));
}

// An engine that cannot start leaves the window phase, after one retry, so that the browser
// fallback runs; at the start and after the browser process went away alike.
TEST(WindowPhase, EngineThatCannotStartEndsTheWindowPhaseAfterOneRetry) {
  {
    fake::Engine engine;
    engine.failEnvironment(E_FAIL, fake::Delivery::Asynchronous);
    EXPECT_THROW(
        runWindowPhase(GetModuleHandleW(nullptr), LocalServer{4321, nullptr, nullptr}, engine.factory()),
        webview::Exception);
    EXPECT_EQ(countIn(engine.log(), "CreateEnvironment " + wideToUtf8(engine.userDataFolder())), 2);
  }
  int attemptsAfterExit = 0;
  bool threw = false;
  try {
    RunningWindowPhase phase(4321, [&](HWND) {
      fake::Engine& engine = phase.engine();
      const std::string creation = "CreateEnvironment " + wideToUtf8(engine.userDataFolder());
      const int before = countIn(engine.log(), creation);
      engine.failEnvironment(E_FAIL, fake::Delivery::Asynchronous);
      engine.raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
      engine.waitFor([&] { return countIn(engine.log(), creation) == before + 2; });
      attemptsAfterExit = countIn(engine.log(), creation) - before;
    });
  } catch (const webview::Exception&) {
    threw = true;
  }
  EXPECT_TRUE(threw);
  EXPECT_EQ(attemptsAfterExit, 2);
  EXPECT_FALSE(IsWindow(FindWindowW(L"webview", kWindowTitle)));
}

}  // namespace

namespace {

// Runs tasks on the test's thread from a helper thread, inside whatever message loop runs there
// (a dialog's modal loop included); the helper waits until the task has run.
class OnTestThread {
 public:
  OnTestThread() {
    WNDCLASSW windowClass{};
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"LumOnTestThread";
    windowClass.lpfnWndProc = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
      if (message != WM_APP) return DefWindowProcW(window, message, wParam, lParam);
      (*reinterpret_cast<std::function<void()>*>(lParam))();
      return 0;
    };
    RegisterClassW(&windowClass);
    window_ = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              windowClass.hInstance, nullptr);
  }
  ~OnTestThread() { DestroyWindow(window_); }
  void run(std::function<void()> task) { SendMessageW(window_, WM_APP, 0, reinterpret_cast<LPARAM>(&task)); }

 private:
  HWND window_ = nullptr;
};

std::vector<HWND> visibleDialogs() {
  std::vector<HWND> found;
  EnumWindows(
      [](HWND candidate, LPARAM list) -> BOOL {
        wchar_t className[16] = L"";
        GetClassNameW(candidate, className, 16);
        if (std::wstring(className) == L"#32770" && IsWindowVisible(candidate))
          reinterpret_cast<std::vector<HWND>*>(list)->push_back(candidate);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

HWND waitForDialog(DWORD milliseconds) {
  for (DWORD waited = 0; waited < milliseconds; waited += 100) {
    if (const std::vector<HWND> dialogs = visibleDialogs(); !dialogs.empty()) return dialogs.front();
    Sleep(100);
  }
  return nullptr;
}

bool waitForDialogToGo(HWND dialog, DWORD milliseconds) {
  for (DWORD waited = 0; waited < milliseconds; waited += 100) {
    if (!IsWindow(dialog) || !IsWindowVisible(dialog)) return true;
    Sleep(100);
  }
  return false;
}

// The caption and every text inside the dialog.
std::vector<std::wstring> textsOf(HWND dialog) {
  std::vector<std::wstring> texts;
  const auto add = [](HWND window, LPARAM list) -> BOOL {
    wchar_t text[512] = L"";
    GetWindowTextW(window, text, 512);
    if (*text) reinterpret_cast<std::vector<std::wstring>*>(list)->push_back(text);
    return TRUE;
  };
  add(dialog, reinterpret_cast<LPARAM>(&texts));
  EnumChildWindows(dialog, add, reinterpret_cast<LPARAM>(&texts));
  return texts;
}

void clickButton(HWND dialog, const std::wstring& text) {
  struct Search {
    std::wstring text;
    HWND button = nullptr;
  } search{text};
  EnumChildWindows(
      dialog,
      [](HWND window, LPARAM found) -> BOOL {
        auto* search = reinterpret_cast<Search*>(found);
        wchar_t text[128] = L"";
        GetWindowTextW(window, text, 128);
        if (search->text != text) return TRUE;
        search->button = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  ASSERT_NE(search.button, nullptr) << "no button " << wideToUtf8(text);
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(search.button), BN_CLICKED),
               reinterpret_cast<LPARAM>(search.button));
}

bool contains(const std::vector<std::wstring>& texts, const std::wstring& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

constexpr auto kUnresponsive = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;

// Makes the page busy and reports it as the engine does; asTheUser runs on another thread with
// the dialog once it shows (nullptr when none did). The reloads that the window asked for.
// The dialog's modal loop runs inside the wait here, so a dialog that asTheUser leaves open is
// closed (as the caption's button would) for the test to end with its own failures.
int reportBusyPage(RunningWindowPhase& phase, const std::function<void(HWND dialog)>& asTheUser) {
  fake::Engine& engine = phase.engine();
  engine.setPageBusy(true);
  std::atomic<bool> done{false};
  std::thread user([&] {
    asTheUser(waitForDialog(10000));
    for (const HWND left : visibleDialogs()) PostMessageW(left, WM_CLOSE, 0, 0);
    done = true;
  });
  engine.raiseProcessFailed(kUnresponsive, COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE);
  engine.waitFor([&] { return done.load(); }, 40000);
  user.join();
  return countIn(engine.log(), "Reload");
}

// The engine's reports of a busy page throw nothing away: the window asks, once however often
// the engine reports, and the question goes by itself as soon as the page answers again.
TEST(WindowPhase, BusyPageIsAskedAboutAndTheQuestionGoesWhenThePageAnswers) {
  OnTestThread testThread;
  std::vector<std::wstring> texts;
  HWND owner = nullptr, mainWindow = nullptr;
  std::size_t dialogsAfterSecondReport = 0;
  bool shown = false, wentByItself = false;
  int reloads = -1;
  RunningWindowPhase phase(4321, [&](HWND window) {
    mainWindow = window;
    fake::Engine& engine = phase.engine();
    reloads = reportBusyPage(phase, [&](HWND dialog) {
      shown = dialog != nullptr;
      if (!shown) return;
      owner = GetWindow(dialog, GW_OWNER);
      texts = textsOf(dialog);
      testThread.run(
          [&] { engine.raiseProcessFailed(kUnresponsive, COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE); });
      Sleep(1000);
      dialogsAfterSecondReport = visibleDialogs().size();
      testThread.run([&] { engine.setPageBusy(false); });
      wentByItself = waitForDialogToGo(dialog, 10000);
    });
  });
  ASSERT_TRUE(shown);
  EXPECT_EQ(owner, mainWindow);
  EXPECT_TRUE(contains(texts, kUnresponsiveHeading));
  EXPECT_TRUE(contains(texts, kWaitButton));
  EXPECT_TRUE(contains(texts, kReloadButton));
  EXPECT_EQ(dialogsAfterSecondReport, 1u) << "one question at a time";
  EXPECT_TRUE(wentByItself);
  EXPECT_EQ(reloads, 0);
}

// "Перезагрузить" reloads; "Подождать" keeps the page, and the next report soon after asks nothing.
TEST(WindowPhase, TheUsersAnswerAboutABusyPageIsFollowed) {
  struct Case {
    const wchar_t* button;
    int reloads;
  };
  const Case cases[] = {{kReloadButton, 1}, {kWaitButton, 0}};
  for (const Case& c : cases) {
    OnTestThread testThread;
    bool shown = false, gone = false;
    std::size_t dialogsAfterNextReport = 0;
    int reloads = -1;
    RunningWindowPhase phase(4321, [&](HWND) {
      reloads = reportBusyPage(phase, [&](HWND dialog) {
        shown = dialog != nullptr;
        if (!shown) return;
        clickButton(dialog, c.button);
        gone = waitForDialogToGo(dialog, 10000);
        testThread.run([&] { phase.engine().raiseProcessFailed(kUnresponsive); });
        Sleep(1000);
        dialogsAfterNextReport = visibleDialogs().size();
      });
    });
    const std::string name = wideToUtf8(c.button);
    ASSERT_TRUE(shown) << name;
    EXPECT_TRUE(gone) << name;
    EXPECT_EQ(reloads, c.reloads) << name;
    if (c.reloads == 0) {
      EXPECT_EQ(dialogsAfterNextReport, 0u) << name << ": quiet after waiting";
    }
  }
}

// A user's request for a web address goes to the default browser; a request no user made, or for
// anything else, opens nothing; the engine opens no window of its own, whoever asks.
TEST(WindowPhase, NewWindowsGoWhereTheUserExpects) {
  const HandlerRecorder recorder(L"http\\shell\\open\\command");
  const std::wstring ours = L"http://127.0.0.1:4321/index.html?source=windows_app";
  std::vector<fake::NewWindowOutcome> outcomes;
  std::vector<std::string> popups;
  RunningWindowPhase phase(4321, [&](HWND) {
    fake::Engine& engine = phase.engine();
    for (int i = 0; i < 40; ++i)
      outcomes.push_back(engine.requestNewWindow(L"http://stranger.example/flood", false, ours));
    outcomes.push_back(
        engine.requestNewWindow(L"http://127.0.0.1:4321/auth", false, L"https://stranger.example/"));
    outcomes.push_back(engine.requestNewWindow(L"about:blank", true, ours));
    outcomes.push_back(engine.requestNewWindow(L"javascript:alert(1)", true, ours));
    outcomes.push_back(engine.requestNewWindow(L"http://stranger.example/page", true, ours));
    engine.waitFor([] { return false; }, 300);  // the dispatched opening runs
    for (const std::string& entry : engine.log())
      if (entry.starts_with("OpenPopup ")) popups.push_back(entry);
  });
  for (const fake::NewWindowOutcome& outcome : outcomes) EXPECT_TRUE(outcome.handled);
  EXPECT_TRUE(popups.empty());
  EXPECT_EQ(recorder.waitForRecord(), "\"" + recorderPath() + "\" \"http://stranger.example/page\"\n")
      << "one launch, for the one request a user made";
}

namespace {

std::string base64(const std::vector<std::uint8_t>& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) |
                            (i + 1 < bytes.size() ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                            (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

// A fresh folder standing in for a card, as the JSON text of its path.
std::string cardFolder(const std::wstring& name) {
  wchar_t temp[MAX_PATH] = L"";
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + name + L"\\";
  SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  std::string json;
  for (const char c : wideToUtf8(folder)) json += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return json;
}

int progressEventsIn(const std::vector<std::string>& posted) {
  return static_cast<int>(std::count_if(posted.begin(), posted.end(), [](const std::string& message) {
    return message.starts_with("@lumwinpackprogress ");
  }));
}

}  // namespace

// A voice pack installed from a page tells that page how it goes, whichever window shows it: the
// popup's install is heard in the popup, not in the main window, and the main window's in the
// main window.
TEST(WindowPhase, PackProgressGoesToThePageThatStartedTheInstall) {
  const std::string pack = base64(fixture::makeZip({{"SOUNDS/ru/hello.wav", fixture::makeWav(500, 1)}}));
  HWND mainWindow = nullptr;
  HWND popup = nullptr;
  struct Seen {
    std::string result;
    int progressInCaller = 0;
    int progressElsewhere = 0;
  };
  std::vector<Seen> seen;
  RunningWindowPhase phase(4321, [&](HWND window) {
    mainWindow = window;
    fake::Engine& engine = phase.engine();
    popup = openOurPopup(engine);
    if (!popup) return;
    const std::tuple<HWND, HWND, std::string, std::wstring> installs[] = {
        {popup, mainWindow, kPopupPage, L"lum-card-popup"},
        {mainWindow, popup, "http://127.0.0.1:4321/index.html?source=windows_app", L"lum-card-main"}};
    for (const auto& [caller, other, sender, card] : installs) {
      const int callerBefore = progressEventsIn(engine.postedTo(caller));
      const int otherBefore = progressEventsIn(engine.postedTo(other));
      const int id = engine.callBinding("lumWinWriteVoicePack",
                                        "[\"" + cardFolder(card) + "\",\"" + pack + "\"]", sender, caller);
      Seen now;
      now.result = engine.waitForReply(id, 30000).value_or("(no reply)");
      engine.waitFor([] { return false; }, 200);  // progress dispatched before the end has gone out
      now.progressInCaller = progressEventsIn(engine.postedTo(caller)) - callerBefore;
      now.progressElsewhere = progressEventsIn(engine.postedTo(other)) - otherBefore;
      seen.push_back(now);
    }
  });
  ASSERT_NE(popup, nullptr);
  ASSERT_EQ(seen.size(), 2u);
  for (const Seen& install : seen) {
    EXPECT_TRUE(installSucceeded(install.result)) << install.result;
    EXPECT_GE(install.progressInCaller, 2) << "its first and its last step at least";
    EXPECT_EQ(install.progressElsewhere, 0);
  }
}

// Our own page's sign-in window: a window of the program's, over the main window and gone with it.
TEST(WindowPhase, OurOwnPopupIsAWindowOfTheProgram) {
  const std::wstring ours = L"http://127.0.0.1:4321/index.html?source=windows_app";
  const std::wstring popupTitle = std::wstring(kWindowTitle) + L" — http://127.0.0.1:4321";
  fake::NewWindowOutcome outcome;
  HWND popup = nullptr;
  HWND popupOwner = nullptr;
  HWND mainWindow = nullptr;
  bool openedInView = false;
  int reloads = 0;
  bool popupFailurePage = false;
  const std::string popupPage =
      "NavigateToString " + processFailurePage(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
                                               COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED,
                                               {"http://127.0.0.1:4321/sign-in", {}});
  RunningWindowPhase phase(4321, [&](HWND window) {
    mainWindow = window;
    fake::Engine& engine = phase.engine();
    outcome = engine.requestNewWindow(L"http://127.0.0.1:4321/sign-in", true, ours);
    openedInView = engine.waitFor([&] {
      const auto log = engine.log();
      return std::find(log.begin(), log.end(), "OpenInView http://127.0.0.1:4321/sign-in") != log.end();
    });
    popup = FindWindowW(L"webview", popupTitle.c_str());
    popupOwner = popup ? GetWindow(popup, GW_OWNER) : nullptr;
    // The fake has one view for both windows: a renderer failure reaches each, and each answers as
    // the main window does, the popup with its own address on its failure page.
    engine.raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
                              COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED);
    reloads = engine.waitFor([&] { return countIn(engine.log(), "Reload") == 2; }) ? 2 : -1;
    engine.raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
                              COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED);
    popupFailurePage = engine.waitFor([&] { return countIn(engine.log(), popupPage) == 1; });
  });
  EXPECT_EQ(reloads, 2);
  EXPECT_TRUE(popupFailurePage);
  EXPECT_TRUE(outcome.deferred);
  EXPECT_TRUE(openedInView);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popupOwner, mainWindow);
  EXPECT_EQ(FindWindowW(nullptr, kWindowTitle), nullptr) << "a second start finds no window left";
  EXPECT_FALSE(IsWindow(popup)) << "the popup went with the main window";
  const auto log = phase.engine().log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "OpenPopup http://127.0.0.1:4321/sign-in"), 0);
}

}  // namespace
