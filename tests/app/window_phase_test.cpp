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
#include "app/window_phase.h"
#include "app/window_title.h"
#include "bridge/drives.h"
#include "bridge/save_dialog.h"
#include "bridge/sound_writer.h"
#include "common/text.h"
#include "fake_engine.h"
#include "webview/call_message.h"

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
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, &RunningWindowPhase::tick);
    runWindowPhase(GetModuleHandleW(nullptr), port, engine_.factory());
    KillTimer(nullptr, timer);
    current_ = nullptr;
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
