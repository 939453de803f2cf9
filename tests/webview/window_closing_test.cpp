// Closing the window: the user's close, the program's reason to hold it, the end of the session.
// The real window and engine host, on the fake engine, under Wine with a real display.
#include <gtest/gtest.h>

#include "fake_engine.h"
#include "webview/webview.h"
#include "window_test_support.h"

namespace {

TEST(WindowOnFakeEngine, ClosingTheWindowEndsRun) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  const HWND hwnd = windowOf(window);
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(window.run(), 0);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(window.nativeWindow().ok());
}

// The program's own reason to keep the window comes before the page is asked, for the user's close
// and the page's alike; once it lets go, the window closes.
TEST(WindowOnFakeEngine, CloseHookHoldsTheWindowUntilTheProgramLetsGo) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  const HWND hwnd = windowOf(window);
  int asked = 0;
  bool mayClose = false;
  window.onCloseRequested([&] {
    ++asked;
    return mayClose;
  });
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  engine.raiseWindowCloseRequested();
  // Alt+F4 with the keys in the engine's window is a close; other keys stay the page's.
  EXPECT_TRUE(engine.pressKey(COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, VK_F4));
  EXPECT_FALSE(engine.pressKey(COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, VK_F4));
  EXPECT_FALSE(engine.pressKey(COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, VK_F5));
  EXPECT_FALSE(engine.pressKey(COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP, VK_F4));
  ASSERT_TRUE(engine.waitFor([&] { return asked == 4; }));
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_EQ(entriesInLog(engine, "CallDevToolsProtocolMethod"), 0) << "the page was asked";

  mayClose = true;
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(window.run(), 0);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(asked, 5);
}

// The program closes by itself once its own question is answered, without asking itself again.
TEST(WindowOnFakeEngine, ProgramsOwnCloseSkipsTheHook) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  window.onCloseRequested([] { return false; });
  window.dispatch([&] { window.close(); });
  EXPECT_EQ(window.run(), 0);
  EXPECT_FALSE(window.nativeWindow().ok());
}

// Windows' shutdown asks nobody: the window goes at once, whatever the program's reason.
TEST(WindowOnFakeEngine, EndOfSessionClosesUnasked) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  const HWND hwnd = windowOf(window);
  bool asked = false;
  window.onCloseRequested([&] {
    asked = true;
    return false;
  });
  EXPECT_EQ(SendMessageW(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  SendMessageW(hwnd, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(asked);
}

}  // namespace
