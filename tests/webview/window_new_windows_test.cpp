// Requests for new windows, ended where the owner chose.
// The real window and engine host, on the fake engine, under Wine with a real display.
#include <gtest/gtest.h>

#include <vector>

#include "fake_engine.h"
#include "webview/webview.h"
#include "window_test_support.h"

namespace {

// Each choice of the owner ends the request in its own place; without an owner the engine
// keeps its popups.
TEST(WindowOnFakeEngine, NewWindowRequestsEndWhereTheOwnerChose) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  ASSERT_TRUE(window.navigate("http://127.0.0.1:8080/index.html").ok());
  EXPECT_FALSE(engine.requestNewWindow(L"https://example.com/").handled) << "no owner: the engine's default";
  EXPECT_EQ(entriesInLog(engine, "OpenPopup"), 1);

  std::vector<webview::NewWindowRequest> asked;
  window.onNewWindowRequested([&](const webview::NewWindowRequest& request) {
    asked.push_back(request);
    return request.uri.starts_with("http://127.0.0.1:8080/") ? webview::NewWindowChoice::EngineDefault
                                                             : webview::NewWindowChoice::Handled;
  });
  // The frame that asked is the requester; a runtime that cannot say leaves it empty.
  const fake::NewWindowOutcome foreign =
      engine.requestNewWindow(L"https://example.com/a", false, L"http://127.0.0.1:8080/index.html");
  EXPECT_TRUE(foreign.handled);
  const fake::NewWindowOutcome ours = engine.requestNewWindow(L"http://127.0.0.1:8080/sign-in");
  EXPECT_FALSE(ours.handled);
  EXPECT_EQ(ours.handledWrites, 0) << "the engine's default is left untouched";
  EXPECT_EQ(entriesInLog(engine, "OpenPopup"), 2);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].uri, "https://example.com/a");
  EXPECT_EQ(asked[0].requester, "http://127.0.0.1:8080/index.html");
  EXPECT_FALSE(asked[0].userInitiated);
  EXPECT_TRUE(asked[1].userInitiated);
  EXPECT_EQ(asked[1].requester, "");

  // The owner's answer holds for a restarted engine too.
  window.onProcessFailed([&](const webview::ProcessFailure&) { (void)window.restartEngine(); });
  engine.raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  ASSERT_TRUE(engine.waitFor(
      [&] { return !engine.closed() && entriesInLog(engine, "add_NewWindowRequested") == 2; }));
  EXPECT_TRUE(engine.requestNewWindow(L"mailto:someone@example.com").handled);
}

}  // namespace
