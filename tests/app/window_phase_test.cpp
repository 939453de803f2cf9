// The window phase on the fake engine, in this process, with a real window under Xvfb: what the
// window looks like and what the engine was asked, in order, before the first document.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/cloud_mirrors.h"
#include "app/offline_page.h"
#include "app/process_failure_page.h"
#include "app/window_phase.h"
#include "app/window_title.h"
#include "bridge/drives.h"
#include "bridge/save_dialog.h"
#include "bridge/shell_actions.h"
#include "bridge/sound_writer.h"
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

const char* const kBoundNames[] = {"lumWinGetDrives", "lumWinWriteSound", "lumWinSaveFile", "lumWinOpenExternal",
                                   "lumWinOpenSoundsFolder"};

// Runs the window phase; once its message loop runs with the first document loaded, calls
// inspect from a timer inside that loop, then closes the window as the user would.
class RunningWindowPhase {
 public:
  RunningWindowPhase(std::uint16_t port, std::function<void(HWND)> inspect) : inspect_(std::move(inspect)) {
    current_ = this;
    // Also when the window phase throws: no later test may see this timer.
    struct StopTicking {
      UINT_PTR timer;
      ~StopTicking() {
        KillTimer(nullptr, timer);
        current_ = nullptr;
      }
    } stop{SetTimer(nullptr, 0, 50, &RunningWindowPhase::tick)};
    runWindowPhase(GetModuleHandleW(nullptr), port, engine_.factory());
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
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& e) { return e.starts_with("Navigate"); }), 1);

  std::vector<std::ptrdiff_t> order{positionOf(log, "add_PermissionRequested"),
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
                      "window.__LUM_WINDOWS_NATIVE__ = true; window.__LUM_PLATFORM__ = 'windows';"),
            scripts.end());
}

TEST(WindowPhase, GrantsTheMicrophoneButNotTheCamera) {
  std::vector<COREWEBVIEW2_PERMISSION_STATE> states;
  RunningWindowPhase phase(4321, [&](HWND) {
    for (const auto kind : {COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, COREWEBVIEW2_PERMISSION_KIND_CAMERA}) {
      fake::PermissionRequest request(kind);
      for (auto* handler : phase.engine().permissionHandlers()) handler->Invoke(nullptr, &request);
      states.push_back(request.state());
    }
  });
  EXPECT_EQ(states, (std::vector{COREWEBVIEW2_PERMISSION_STATE_ALLOW, COREWEBVIEW2_PERMISSION_STATE_DEFAULT}));
}

TEST(WindowPhase, WithoutServerShowsTheOfflineStartPage) {
  RunningWindowPhase phase(0, [](HWND) {});
  const auto log = phase.engine().log();
  EXPECT_NE(positionOf(log, "NavigateToString " + offlineStartPage(kCloudMirrorOrigins)), std::ssize(log));
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& e) { return e.starts_with("Navigate "); }), 0);
}

// The page reaches each native function under its own name. The shell actions answer alike,
// so the address handler's effect tells them apart: a recorder stands in for the browser.
class HttpHandlerRecorder {
 public:
  HttpHandlerRecorder() {
    wchar_t original[1024] = L"";
    LONG size = sizeof original;
    hadOriginal_ = RegQueryValueW(HKEY_CLASSES_ROOT, kKey, original, &size) == ERROR_SUCCESS;
    original_ = original;
    const std::wstring recorder = utf8ToWide(recorderPath());
    log_ = recorder + L".log";
    DeleteFileW(log_.c_str());
    const std::wstring command = L"\"" + recorder + L"\" \"%1\"";
    RegSetValueW(HKEY_CLASSES_ROOT, kKey, REG_SZ, command.c_str(), 0);
  }
  ~HttpHandlerRecorder() {
    if (hadOriginal_) RegSetValueW(HKEY_CLASSES_ROOT, kKey, REG_SZ, original_.c_str(), 0);
    DeleteFileW(log_.c_str());
  }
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
  static constexpr const wchar_t* kKey = L"http\\shell\\open\\command";
  bool hadOriginal_ = false;
  std::wstring original_;
  std::wstring log_;
};

TEST(WindowPhase, EveryNativeFunctionIsCallableFromThePage) {
  HttpHandlerRecorder recorder;
  std::vector<std::string> replies;
  RunningWindowPhase phase(4321, [&](HWND) {
    const std::pair<const char*, const char*> calls[] = {
        {"lumWinGetDrives", "[]"},
        {"lumWinWriteSound", "[]"},
        {"lumWinSaveFile", "[]"},
        {"lumWinOpenSoundsFolder", "[\"http://127.0.0.1/folder\"]"},
        {"lumWinOpenExternal", "[\"http://127.0.0.1/help\"]"},
    };
    for (const auto& [name, arguments] : calls) {
      const int id = phase.engine().callBinding(name, arguments);
      replies.push_back(phase.engine().waitForReply(id).value_or("(no reply)"));
    }
  });
  EXPECT_EQ(replies, (std::vector<std::string>{lumWinGetDrives("[]"), lumWinWriteSound("[]"),
                                               lumWinSaveFile(nullptr, "[]"), "{\"ok\":true}", "{\"ok\":true}"}));
  EXPECT_EQ(recorder.waitForRecord(), "\"" + recorderPath() + "\" \"http://127.0.0.1/help\"\n")
      << "only the address handler opened an address";
}

// The Save dialog belongs to the main window, so it stays in front of it and blocks it.
TEST(WindowPhase, SaveDialogIsOwnedByTheWindow) {
  HWND mainWindow = nullptr;
  HWND dialogOwner = nullptr;
  std::string reply;
  RunningWindowPhase phase(4321, [&](HWND window) {
    mainWindow = window;
    std::thread closer([&] {
      for (int attempt = 0; attempt < 200 && !dialogOwner; ++attempt) {
        Sleep(100);
        EnumWindows(
            [](HWND candidate, LPARAM found) -> BOOL {
              wchar_t className[16] = L"";
              GetClassNameW(candidate, className, 16);
              if (std::wstring(className) != L"#32770" || !IsWindowVisible(candidate)) return TRUE;
              *reinterpret_cast<HWND*>(found) = candidate;
              return FALSE;
            },
            reinterpret_cast<LPARAM>(&dialogOwner));
        if (dialogOwner) {
          const HWND dialog = dialogOwner;
          dialogOwner = GetWindow(dialog, GW_OWNER);
          PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        }
      }
    });
    const int id = phase.engine().callBinding("lumWinSaveFile", "[\"sound.wav\",\"UklGRg==\"]");
    reply = phase.engine().waitForReply(id, 30000).value_or("(no reply)");
    closer.join();
  });
  EXPECT_EQ(dialogOwner, mainWindow);
  EXPECT_EQ(reply, "{\"ok\":false,\"canceled\":true}");
}

TEST(WindowPhase, ReleasesTheEngineWhenTheWindowCloses) {
  RunningWindowPhase phase(4321, [](HWND) {});
  EXPECT_FALSE(IsWindow(FindWindowW(L"webview", kWindowTitle)));
  for (const auto& [name, count] : phase.engine().references()) EXPECT_EQ(count, 0) << name;
}

}  // namespace

namespace {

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

RestartedEngine restartAfterBrowserExit(std::uint16_t port, const std::string& firstDocumentEntry) {
  RestartedEngine seen;
  RunningWindowPhase phase(port, [&](HWND window) {
    fake::Engine& engine = phase.engine();
    seen.scriptsBefore = engine.documentScripts();
    engine.raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    seen.cameBack = engine.waitFor([&] { return countIn(engine.log(), firstDocumentEntry) == 2; });
    seen.scriptsAfter = engine.documentScripts();
    for (const char* name : kBoundNames)
      seen.replies.push_back(engine.waitForReply(engine.callBinding(name, "[]")).value_or("(no reply)"));
    fake::PermissionRequest microphone(COREWEBVIEW2_PERMISSION_KIND_MICROPHONE);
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
    std::uint16_t port;
    std::string firstDocument;
  };
  const Case cases[] = {
      {"local application", 4321, "Navigate http://127.0.0.1:4321/index.html?source=windows_app"},
      {"offline start page", 0, "NavigateToString " + offlineStartPage(kCloudMirrorOrigins)},
  };
  for (const Case& c : cases) {
    const RestartedEngine seen = restartAfterBrowserExit(c.port, c.firstDocument);
    ASSERT_TRUE(seen.cameBack) << c.name;
    EXPECT_EQ(seen.scriptsAfter, seen.scriptsBefore) << c.name;
    EXPECT_EQ(seen.replies, (std::vector<std::string>{lumWinGetDrives("[]"), lumWinWriteSound("[]"),
                                                      lumWinSaveFile(nullptr, "[]"), lumWinOpenExternal("[]"),
                                                      lumWinOpenSoundsFolder("[]")}))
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
  EXPECT_EQ(after, (std::vector<std::string>{"PostWebMessageAsString 1 " + lumWinWriteSound("[]")}));
}

// An engine that cannot start leaves the window phase, after one retry, so that the browser
// fallback runs; at the start and after the browser process went away alike.
TEST(WindowPhase, EngineThatCannotStartEndsTheWindowPhaseAfterOneRetry) {
  {
    fake::Engine engine;
    engine.failEnvironment(E_FAIL, fake::Delivery::Asynchronous);
    EXPECT_THROW(runWindowPhase(GetModuleHandleW(nullptr), 4321, engine.factory()), webview::Exception);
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
