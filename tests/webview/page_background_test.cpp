// The engine's background under documents without one of their own: the window's colour until
// the first document arrives, then a browser's white; the program's own text documents keep the
// window's colour, and so does a restarted engine until its first document.
#include <gtest/gtest.h>

#include "fake_engine.h"
#include "webview/webview.h"

namespace {

constexpr COLORREF kDark = RGB(0x09, 0x0D, 0x16);
constexpr UINT32 kDarkOnEngine = 0xFF090D16u;
constexpr UINT32 kWhiteOnEngine = 0xFFFFFFFFu;

TEST(PageBackground, WindowColourUntilTheFirstDocumentThenWhiteExceptUnderTextDocuments) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory(), kDark);
  EXPECT_EQ(engine.backgroundColor(), kDarkOnEngine);

  ASSERT_TRUE(window.navigate("http://127.0.0.1:1/").ok());
  EXPECT_EQ(engine.backgroundColor(), kDarkOnEngine) << "white before the document arrived";
  engine.raiseContentLoading();
  EXPECT_EQ(engine.backgroundColor(), kWhiteOnEngine);

  // The program's own page: dark before its empty document shows, and under it.
  ASSERT_TRUE(window.setHtml("<p>failure</p>").ok());
  EXPECT_EQ(engine.backgroundColor(), kDarkOnEngine);
  engine.raiseContentLoading();
  EXPECT_EQ(engine.backgroundColor(), kDarkOnEngine);

  // Whatever the page goes to next is a page of the web again.
  engine.raiseContentLoading();
  EXPECT_EQ(engine.backgroundColor(), kWhiteOnEngine);

  // A new engine in the same window starts dark again.
  ASSERT_TRUE(window.restartEngine().ok());
  EXPECT_EQ(engine.backgroundColor(), kDarkOnEngine);
  engine.raiseContentLoading();
  EXPECT_EQ(engine.backgroundColor(), kWhiteOnEngine);
}

TEST(PageBackground, WithoutAWindowColourTheEngineKeepsItsOwn) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  engine.raiseContentLoading();
  ASSERT_TRUE(window.setHtml("<p>text</p>").ok());
  engine.raiseContentLoading();
  EXPECT_EQ(engine.backgroundColor(), std::nullopt);
}

}  // namespace
