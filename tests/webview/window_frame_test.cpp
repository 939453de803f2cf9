// The window frame around the engine: title, size and DPI, visibility, focus, background.
// The real window and engine host, on the fake engine, under Wine with a real display.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fake_engine.h"
#include "webview/webview.h"
#include "window_test_support.h"

namespace {

// Checks that the real window's title, size, style, visibility and background agree with what the
// fake engine was told. The tests change the window or send it Win32 messages, then compare its
// state with the fake's bounds, flags or log; log entries past a saved length belong to the step
// under test. erasedColour needs no visible pixels: it has WM_ERASEBKGND paint an 8 by 8 memory
// bitmap and reads one pixel. The old bitmap is selected back before deletion, because GDI does
// not delete a bitmap that is still selected.
COLORREF erasedColour(HWND window) {
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  const HBITMAP bitmap = CreateCompatibleBitmap(screen, 8, 8);
  const HGDIOBJ old = SelectObject(memory, bitmap);
  SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory), 0);
  const COLORREF colour = GetPixel(memory, 4, 4);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return colour;
}

TEST(WindowOnFakeEngine, TitleRoundTripsUnicode) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  ASSERT_TRUE(window.setTitle("Lumirek — ИИ-озвучка").ok());
  wchar_t title[64] = L"";
  GetWindowTextW(windowOf(window), title, 64);
  EXPECT_STREQ(title, L"Lumirek \u2014 \u0418\u0418-\u043e\u0437\u0432\u0443\u0447\u043a\u0430");
}

// Run at 96 DPI by CTest, and once more with the prefix at 192 DPI (LUM_EXPECTED_DPI=192).
TEST(WindowOnFakeEngine, SetSizeScalesTheClientAreaByDpiWithoutMoving) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  const HWND hwnd = windowOf(window);
  const UINT dpi = GetDpiForWindow(hwnd);
  if (const char* expected = std::getenv("LUM_EXPECTED_DPI")) {
    EXPECT_EQ(dpi, static_cast<UINT>(std::atoi(expected)));
  }
  // A position away from the origin makes a move visible: if setSize reset or centred the window,
  // left and top would differ afterwards.
  SetWindowPos(hwnd, nullptr, 37, 41, 300, 200, SWP_NOZORDER);
  RECT before{};
  GetWindowRect(hwnd, &before);

  ASSERT_TRUE(window.setSize(660, 430).ok());
  RECT client{};
  GetClientRect(hwnd, &client);
  // Sizes are given for 96 DPI. At 96 the width stays 660; at 192 it becomes 660 * 192 / 96 = 1320
  // and the height 860.
  EXPECT_EQ(client.right, MulDiv(660, dpi, 96));
  EXPECT_EQ(client.bottom, MulDiv(430, dpi, 96));
  RECT after{};
  GetWindowRect(hwnd, &after);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  EXPECT_TRUE(style & WS_THICKFRAME);
  EXPECT_TRUE(style & WS_MAXIMIZEBOX);
  // The engine followed the resize.
  const RECT bounds = engine.bounds();
  EXPECT_TRUE(EqualRect(&client, &bounds));
}

TEST(WindowOnFakeEngine, MinimumSizeIsTheMinimumTrackingSizeInPixels) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  const HWND hwnd = windowOf(window);
  // Both style bits are cleared first, so finding them below shows that setMinSize put them back.
  SetWindowLongPtrW(hwnd, GWL_STYLE, GetWindowLongPtrW(hwnd, GWL_STYLE) & ~(WS_THICKFRAME | WS_MAXIMIZEBOX));
  ASSERT_TRUE(window.setMinSize(420, 620).ok());
  MINMAXINFO limits{};
  SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  // Compared without MulDiv: unlike setSize, the minimum is taken as pixels whatever the DPI.
  EXPECT_EQ(limits.ptMinTrackSize.x, 420);
  EXPECT_EQ(limits.ptMinTrackSize.y, 620);
  const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  EXPECT_TRUE(style & WS_THICKFRAME);
  EXPECT_TRUE(style & WS_MAXIMIZEBOX);
}

TEST(WindowOnFakeEngine, ActivationHandsFocusToTheEngine) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  const std::size_t before = engine.log().size();
  SendMessageW(windowOf(window), WM_ACTIVATE, WA_ACTIVE, 0);
  const std::vector<std::string> log = engine.log();
  EXPECT_NE(std::find(log.begin() + before, log.end(), "MoveFocus 0"), log.end());
}

TEST(WindowOnFakeEngine, EngineIsHiddenWhileMinimisedAndToldWhenTheWindowMoves) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  const HWND hwnd = windowOf(window);
  SendMessageW(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
  EXPECT_FALSE(engine.visible());
  // These messages are sent by hand, so the window is not really minimised. The handler has to go
  // by wParam and the 300 by 200 client size in lParam.
  SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(300, 200));
  EXPECT_TRUE(engine.visible());
  const std::size_t before = engine.log().size();
  SetWindowPos(hwnd, nullptr, 120, 90, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
  const std::vector<std::string> log = engine.log();
  EXPECT_NE(std::find(log.begin() + before, log.end(), "NotifyParentWindowPositionChanged"), log.end());
}

TEST(WindowOnFakeEngine, BackgroundColourIsTheWindowsAndTheEnginesBeforeAnyDocument) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory(), kDarkBackground);
  EXPECT_EQ(erasedColour(windowOf(window)), kDarkBackground);
  // A COLORREF holds red in its lowest byte, the engine's value is read as alpha, red, green,
  // blue. RGB(0x09, 0x0D, 0x16) is thus 0x00160D09 on the window's side and FF090D16 here, with
  // full alpha.
  EXPECT_EQ(engine.backgroundColor(), 0xFF090D16u);
  // Set before the engine is first shown, so it never shows white.
  const std::vector<std::string> log = engine.log();
  EXPECT_LT(positionInLog(log, "put_DefaultBackgroundColor FF090D16"),
            positionInLog(log, "put_IsVisible TRUE"));
}

TEST(WindowOnFakeEngine, WithoutABackgroundColourTheEngineKeepsItsOwn) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  EXPECT_EQ(engine.backgroundColor(), std::nullopt);
  // The empty optional above says that no colour is set; the log adds that this one was not put at
  // any earlier moment.
  EXPECT_EQ(entriesInLog(engine, "put_DefaultBackgroundColor FF090D16"), 0);
}

}  // namespace
