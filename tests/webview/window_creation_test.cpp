// The window and its engine made, dressed and taken down, and creation that fails.
// The real window and engine host, on the fake engine, under Wine with a real display.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "fake_engine.h"
#include "webview/engine_host.h"
#include "webview/webview.h"
#include "window_test_support.h"

namespace {

// WebView2 reports this code when no runtime is installed. The host gives it a message of its own,
// "WebView2 is unavailable", and does not retry.
constexpr HRESULT kNoRuntime = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

TEST(WindowOnFakeEngine, CreatesAVisibleWebviewWindowWithTheEngineInside) {
  fake::Engine engine;
  // Dressed (placed, titled) before it is first shown, so it never appears elsewhere first.
  std::optional<bool> visibleWhileDressed;
  // The last constructor argument is called with the window while it is still being made, so the
  // lambda can observe it before it is shown.
  webview::Window window(
      webview::DevTools::Off, nullptr, engine.factory(), std::nullopt,
      [&](webview::Window& starting) { visibleWhileDressed = IsWindowVisible(windowOf(starting)) != FALSE; });
  // The optional tells two failures apart: nullopt would mean that the callback never ran, true
  // that the window was already on screen.
  EXPECT_EQ(visibleWhileDressed, std::optional<bool>(false));
  const HWND hwnd = windowOf(window);
  wchar_t className[32] = L"";
  GetClassNameW(hwnd, className, 32);
  EXPECT_STREQ(className, L"webview");
  EXPECT_TRUE(IsWindowVisible(hwnd));
  // A window that is its own root is a top-level one. Without a parent given, the engine is placed
  // directly in it, with no child window between.
  EXPECT_EQ(GetAncestor(hwnd, GA_ROOT), hwnd);
  EXPECT_EQ(engine.parentWindow(), hwnd);
  EXPECT_TRUE(engine.visible());

  // The engine answers once the window is made.
  EXPECT_TRUE(window.navigate("").ok());
  EXPECT_EQ(engine.log().back(), "Navigate about:blank");

  // The profile lives in roaming application data, in a folder named after the executable.
  const std::wstring folder = engine.userDataFolder();
  // Only the middle and the end of the path are checked, because the start depends on the user.
  // The narrowing to std::string serves the failure text alone.
  EXPECT_NE(folder.find(L"\\AppData\\Roaming\\"), std::wstring::npos)
      << std::string(folder.begin(), folder.end());
  // The folder carries the file name of the running program, so renaming this test's executable
  // means changing this line too.
  EXPECT_TRUE(folder.ends_with(L"\\webview_window_tests.exe"));

  EXPECT_EQ(engine.setting("AreDevToolsEnabled"), FALSE);
  // Bound calls reach the host as web messages from page script, so this setting and the next must
  // be on for bindings to work.
  EXPECT_EQ(engine.setting("IsWebMessageEnabled"), TRUE);
  EXPECT_EQ(engine.setting("IsScriptEnabled"), TRUE);

  // The bridge script, exactly as the repository's file holds it, is registered (and the
  // registration completed) at creation.
  ASSERT_EQ(engine.documentScripts().size(), 1u);
  // Binary mode keeps line endings as they are. Text mode on Windows would turn CR LF into LF, and
  // the comparison is exact.
  std::ifstream file(BRIDGE_SCRIPT_PATH, std::ios::binary);
  ASSERT_TRUE(file) << BRIDGE_SCRIPT_PATH;
  // The extra parentheses around the first iterator keep this from being read as a function
  // declaration.
  const std::string bridgeScript((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(engine.documentScripts()[0], bridgeScript);

  // The engine covers the client area.
  RECT client{};
  GetClientRect(hwnd, &client);
  const RECT bounds = engine.bounds();
  EXPECT_TRUE(EqualRect(&client, &bounds));
}

// The browser starts while the window is made and dressed: the environment is asked for before
// the window exists, and the dressing runs before the engine's view is made, so the view comes
// at the dressed size.
TEST(WindowOnFakeEngine, WindowIsDressedWhileTheEngineStarts) {
  fake::Engine engine;
  std::vector<std::string> logWhileDressing;
  std::vector<HWND> windowsAtFirstRequest;
  // The fake's factory is kept aside so that the wrapper below can look at the state first and
  // then pass the request on unchanged.
  webview::EnvironmentFactory factory = engine.factory();
  webview::Window window(
      webview::DevTools::Off, nullptr,
      [&](const std::wstring& folder, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
        // An empty log marks the first request. The check keeps a later one from overwriting the
        // list when the window already exists.
        if (engine.log().empty()) windowsAtFirstRequest = webviewWindowsOfThisThread();
        return factory(folder, handler);
      },
      std::nullopt,
      [&](webview::Window& starting) {
        // At this point the log must hold the environment request and nothing else: the controller
        // is asked for only after the dressing has returned.
        logWhileDressing = engine.log();
        EXPECT_TRUE(starting.setTitle("dressed").ok());
        EXPECT_TRUE(starting.setSize(640, 360).ok());
        // The title and the size belong to the window and work already. Navigation needs the
        // engine, and fails with an error instead of being queued.
        EXPECT_FALSE(starting.navigate("").ok()) << "the engine answered before it was ready";
      });
  EXPECT_TRUE(windowsAtFirstRequest.empty());
  ASSERT_EQ(logWhileDressing.size(), 1u);
  EXPECT_TRUE(logWhileDressing[0].starts_with("CreateEnvironment"));
  // One controller means that the view was made once, after the dressing, and not made early and
  // then replaced.
  EXPECT_EQ(entriesInLog(engine, "CreateCoreWebView2Controller"), 1);
  wchar_t title[16] = L"";
  GetWindowTextW(windowOf(window), title, 16);
  EXPECT_STREQ(title, L"dressed");
  RECT client{};
  GetClientRect(windowOf(window), &client);
  const RECT bounds = engine.bounds();
  EXPECT_TRUE(EqualRect(&client, &bounds));
}

TEST(WindowOnFakeEngine, DeveloperToolsOnlyWhenAskedFor) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::On, nullptr, engine.factory());
  // The counterpart of the first test, where DevTools::Off gives FALSE: the constructor's first
  // argument alone makes the difference.
  EXPECT_EQ(engine.setting("AreDevToolsEnabled"), TRUE);
}

TEST(WindowOnFakeEngine, DestructionReleasesEveryReferenceAndTheWindow) {
  fake::Engine engine;
  HWND hwnd = nullptr;
  {
    // The inner block ends the window's life while the fake engine lives on, so what was released
    // can be counted afterwards.
    webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
    hwnd = windowOf(window);
    // These steps give the engine and the window different things to hold: a handler, a script, a
    // finished navigation, an answered call and one still queued.
    ASSERT_TRUE(window.bind("f", [](const std::string&) { return std::string("1"); }).ok());
    ASSERT_TRUE(window.addInitScript("1;").ok());
    ASSERT_TRUE(window.navigate("about:blank").ok());
    engine.waitForReply(engine.callBinding("f", "[]"));
    engine.callBinding("f", "[]");  // still queued when the window goes
    // The count must be above zero while the window lives. Otherwise the check for released
    // references below would pass without proving anything.
    EXPECT_GT(engine.references().at("ICoreWebView2"), 0);
  }
  EXPECT_TRUE(engine.closed());
  EXPECT_TRUE(allReferencesReleased(engine));
  EXPECT_EQ(engine.heldHandlers(), 0);
  EXPECT_FALSE(IsWindow(hwnd));
  // Destroying the window object does not post a quit message of its own.
  MSG message;
  // A stray WM_QUIT would end whichever message loop this thread ran next. PM_NOREMOVE only looks
  // and leaves the queue as it is.
  EXPECT_FALSE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
}

TEST(WindowOnFakeEngine, CreationFailuresThrowAndLeaveNothingBehind) {
  struct Case {
    const char* name;
    // Chooses the step that fails: the environment when true, otherwise the controller, which is
    // asked for once an environment exists.
    bool environment;
    HRESULT result;
    fake::Delivery delivery;
    const char* message;
    int attempts;  // a failure that may pass is tried once more, from a fresh environment
  };
  // The message carries the HRESULT in hexadecimal: ERROR_INVALID_STATE is 5023, or 0x139F, which
  // gives 0x8007139F. Here E_FAIL and E_UNEXPECTED are tried twice, while a missing runtime, a
  // wrong apartment, an invalid state and an abort are final at the first attempt.
  const Case cases[] = {
      {"no runtime, reported at once", true, kNoRuntime, fake::Delivery::Synchronous,
       "WebView2 is unavailable", 1},
      {"no runtime, reported later", true, kNoRuntime, fake::Delivery::Asynchronous,
       "WebView2 is unavailable", 1},
      {"thread in the wrong apartment, reported later", true, RPC_E_CHANGED_MODE,
       fake::Delivery::Asynchronous, "WebView2 could not be started (0x80010106)", 1},
      {"environment fails to start", true, E_FAIL, fake::Delivery::Asynchronous,
       "WebView2 could not be started (0x80004005)", 2},
      {"environment fails to start, reported at once", true, E_FAIL, fake::Delivery::Synchronous,
       "WebView2 could not be started (0x80004005)", 2},
      {"controller refused", false, HRESULT_FROM_WIN32(ERROR_INVALID_STATE), fake::Delivery::Synchronous,
       "WebView2 could not be started (0x8007139F)", 1},
      {"controller fails later", false, E_ABORT, fake::Delivery::Asynchronous,
       "WebView2 could not be started (0x80004004)", 1},
      {"controller keeps failing", false, E_UNEXPECTED, fake::Delivery::Asynchronous,
       "WebView2 could not be started (0x8000FFFF)", 2},
  };
  for (const Case& c : cases) {
    // A fresh engine for each case starts the log and the reference counts from nothing, so one
    // case cannot affect the counts of the next.
    fake::Engine engine;
    if (c.environment) {
      engine.failEnvironment(c.result, c.delivery);
    } else {
      engine.failController(c.result, c.delivery);
    }
    try {
      webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
      // Reached only if the constructor returns, which is itself the failure: creation must end in
      // an exception and never in a half-made window.
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const webview::Exception& error) {
      EXPECT_STREQ(error.what(), c.message) << c.name;
    }
    EXPECT_TRUE(webviewWindowsOfThisThread().empty()) << c.name;
    EXPECT_TRUE(allReferencesReleased(engine)) << c.name;
    EXPECT_EQ(engine.heldHandlers(), 0) << c.name;
    // A retry begins again from the environment even when the controller failed, so the number of
    // environment requests equals the number of attempts in both kinds of case.
    EXPECT_EQ(entriesInLog(engine, "CreateEnvironment"), c.attempts) << c.name;
  }
}

TEST(WindowOnFakeEngine, AFailureThatPassesIsGotPastByOneRetry) {
  struct Case {
    const char* name;
    bool environment;
    HRESULT result;
    fake::Delivery delivery;
  };
  const Case cases[] = {
      {"environment, reported later", true, E_FAIL, fake::Delivery::Asynchronous},
      {"environment, reported at once", true, HRESULT_FROM_WIN32(ERROR_DISK_FULL),
       fake::Delivery::Synchronous},
      {"controller, reported later", false, E_UNEXPECTED, fake::Delivery::Asynchronous},
      {"controller, reported at once", false, E_FAIL, fake::Delivery::Synchronous},
  };
  for (const Case& c : cases) {
    fake::Engine engine;
    if (c.environment) {
      // Times::Once makes the first request fail and lets the next through, so the second attempt
      // can succeed.
      engine.failEnvironment(c.result, c.delivery, fake::Times::Once);
    } else {
      engine.failController(c.result, c.delivery, fake::Times::Once);
    }
    const ULONGLONG start = GetTickCount64();
    webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
    // GetTickCount64 advances in steps of roughly 10 to 16 milliseconds, so a full pause can
    // measure a little short. The 20 allows for that.
    EXPECT_GE(GetTickCount64() - start, webview::kRetryDelayMilliseconds - 20) << c.name << ": after a pause";
    EXPECT_EQ(entriesInLog(engine, "CreateEnvironment"), 2) << c.name << ": the environment is made afresh";
    // One window, not two: the failed first attempt must not leave its own behind.
    EXPECT_EQ(webviewWindowsOfThisThread().size(), 1u) << c.name;
    EXPECT_TRUE(window.navigate("http://127.0.0.1:1/").ok()) << c.name;
    EXPECT_EQ(engine.documentScripts().size(), 1u) << c.name << ": the bridge script, once";
  }
}

TEST(WindowOnFakeEngine, ThreadInAnotherApartmentCannotCreate) {
  std::string message;
  // A lambda without captures converts to the plain function pointer CreateThread needs, so the
  // address of message travels as the thread's parameter.
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](void* out) -> DWORD {
        // A thread's apartment cannot be changed by a further CoInitializeEx, so the multithreaded
        // one is set on a thread of its own and the test's thread keeps its apartment.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        {
          // The enclosing braces destroy the engine, and any window, before CoUninitialize ends
          // COM on this thread.
          fake::Engine engine;
          try {
            webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
          } catch (const webview::Exception& error) {
            *static_cast<std::string*>(out) = error.what();
          }
        }
        CoUninitialize();
        return 0;
      },
      &message, 0, nullptr);
  // The wait must come before message is read or goes out of scope, because the thread writes into
  // this function's variable.
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  // The text stays empty if creation succeeds, so any text proves that it was refused. The wording
  // is left open.
  EXPECT_FALSE(message.empty());
}

TEST(WindowOnFakeEngine, InsideAParentTheEngineFollowsTheParentsClientArea) {
  const HWND parent = CreateWindowExW(0, L"Static", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 500,
                                      400, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(parent, nullptr);
  fake::Engine engine;
  {
    webview::Window window(webview::DevTools::Off, parent, engine.factory());
    // With a parent given, the window reports the caller's handle as its own, while the engine
    // sits in a child made inside it.
    EXPECT_EQ(windowOf(window), parent);
    const HWND child = engine.parentWindow();
    EXPECT_EQ(GetParent(child), parent);
    // SWP_NOMOVE makes the two zeros ignored. 700 by 520 is the outer size, and the frame takes
    // its share, so the expected bounds are read back with GetClientRect.
    SetWindowPos(parent, nullptr, 0, 0, 700, 520, SWP_NOZORDER | SWP_NOMOVE);
    RECT client{};
    GetClientRect(parent, &client);
    // The bounds are read without running the message loop: the engine has to follow during the
    // SetWindowPos call itself.
    const RECT bounds = engine.bounds();
    EXPECT_EQ(bounds.right, client.right);
    EXPECT_EQ(bounds.bottom, client.bottom);
  }
  // The parent is the caller's: it stays, and closing it later does not end anyone's loop.
  EXPECT_TRUE(IsWindow(parent));
  // The child made for the engine must be gone, though the parent it was in still exists.
  EXPECT_TRUE(webviewWindowsOfThisThread().empty());
  DestroyWindow(parent);
  MSG message;
  EXPECT_FALSE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
}

}  // namespace
