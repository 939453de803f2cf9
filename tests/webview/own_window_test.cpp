// Pages opened into windows of the program's own: the request is held under the engine's
// deferral until the window exists, the window starts with its opener's rules, and a request that
// no window takes opens nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fake_engine.h"
#include "webview/webview.h"

namespace {

constexpr const wchar_t* kOurPage = L"http://127.0.0.1:8080/index.html";
constexpr const wchar_t* kSignIn = L"http://127.0.0.1:8080/sign-in";

int entriesInLog(const fake::Engine& engine, const std::string& method) {
  const std::vector<std::string> log = engine.log();
  return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const std::string& entry) {
    return entry == method || entry.starts_with(method + " ");
  }));
}

// The position of the nth (from 0) entry of method in the log; -1 when there is none.
int positionInLog(const fake::Engine& engine, const std::string& entry, int nth = 0) {
  const std::vector<std::string> log = engine.log();
  for (int i = 0; i < static_cast<int>(log.size()); ++i)
    if (log[i] == entry && nth-- == 0) return i;
  return -1;
}

HWND windowOf(const webview::Window& window) {
  const webview::Result<HWND> native = window.nativeWindow();
  return native.ok() ? native.value() : nullptr;
}

webview::NewWindowChoice ownWindowForAll(const webview::NewWindowRequest&) {
  return webview::NewWindowChoice::OwnWindow;
}

TEST(OwnWindowOnFakeEngine, ThePageGoesIntoAWindowWithTheOpenersRules) {
  fake::Engine engine;
  webview::Window opener(webview::DevTools::Off, nullptr, engine.factory());
  ASSERT_TRUE(opener.addInitScript("window.openerScript = 1").ok());
  ASSERT_TRUE(opener.bind("ping", [](const std::string&) { return std::string("\"pong\""); }).ok());
  ASSERT_TRUE(opener.navigate("http://127.0.0.1:8080/index.html").ok());
  std::unique_ptr<webview::Window> popup;
  std::vector<webview::NewWindowRequest> made;
  bool insideEvent = false;
  bool madeInsideEvent = false;
  int closed = 0;
  opener.onNewWindowRequested(ownWindowForAll,
                              [&](webview::Window& from, const webview::NewWindowRequest& request) {
                                madeInsideEvent = insideEvent;
                                EXPECT_EQ(&from, &opener);
                                made.push_back(request);
                                popup = std::make_unique<webview::Window>(from, std::nullopt);
                                popup->onClosed([&] { ++closed; });
                                return popup.get();
                              });

  insideEvent = true;
  const fake::NewWindowOutcome outcome = engine.requestNewWindow(kSignIn, true, kOurPage);
  insideEvent = false;
  EXPECT_TRUE(outcome.deferred) << "the request waits for the window";
  EXPECT_TRUE(made.empty()) << "no window is made inside the engine's event";
  ASSERT_TRUE(engine.waitFor([&] { return entriesInLog(engine, "OpenInView") == 1; }));
  EXPECT_FALSE(madeInsideEvent);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].uri, "http://127.0.0.1:8080/sign-in");
  EXPECT_EQ(made[0].requester, "http://127.0.0.1:8080/index.html");
  EXPECT_TRUE(made[0].userInitiated);
  EXPECT_EQ(entriesInLog(engine, "OpenPopup"), 0) << "no window of the engine's own";
  EXPECT_EQ(entriesInLog(engine, "OpenInView http://127.0.0.1:8080/sign-in"), 1);

  // One browser for both: a second view on the same environment, readied before it takes the page.
  EXPECT_EQ(entriesInLog(engine, "CreateEnvironment"), 1);
  const int secondView = positionInLog(engine, "CreateCoreWebView2Controller", 1);
  const int handedOver = positionInLog(engine, "put_NewWindow");
  ASSERT_GE(secondView, 0);
  ASSERT_GT(handedOver, secondView);
  EXPECT_LT(positionInLog(engine, "AddScriptToExecuteOnDocumentCreated window.openerScript = 1", 1),
            handedOver)
      << "the opener's scripts run in the new page too";
  EXPECT_LT(positionInLog(engine, "add_NewWindowRequested", 1), handedOver) << "its own requests are judged";
  EXPECT_LT(positionInLog(engine, "add_ProcessFailed", 1), handedOver);
  EXPECT_GT(positionInLog(engine, "Deferral.Complete"), handedOver);
  std::vector<std::string> scripts = engine.documentScripts();
  EXPECT_EQ(std::count(scripts.begin(), scripts.end(), "window.openerScript = 1"), 2);

  // Its handler on the shared environment goes with it, not with the environment.
  EXPECT_EQ(engine.registeredHandlers("BrowserProcessExited"), 2);

  // A window of its own, owned by the opener's: above it, and gone with it.
  const HWND popupWindow = windowOf(*popup);
  ASSERT_NE(popupWindow, nullptr);
  EXPECT_NE(popupWindow, windowOf(opener));
  EXPECT_EQ(GetAncestor(popupWindow, GA_ROOT), popupWindow);
  EXPECT_EQ(GetWindow(popupWindow, GW_OWNER), windowOf(opener));
  DestroyWindow(windowOf(opener));
  EXPECT_FALSE(IsWindow(popupWindow));
  EXPECT_EQ(closed, 1) << "its owner hears that it is gone";
  popup.reset();
  EXPECT_EQ(engine.registeredHandlers("BrowserProcessExited"), 1) << "the opener's alone";
}

// The popup's page calls the opener's functions: the same handlers, in every form, told that the
// popup called; the answers go to the popup's page. The opener's page still calls with the opener.
TEST(OwnWindowOnFakeEngine, APopupsCallsReachTheSameHandlersWithThePopup) {
  fake::Engine engine;
  webview::Window opener(webview::DevTools::Off, nullptr, engine.factory());
  std::vector<std::pair<std::string, webview::Window*>> callers;  // sender, window
  ASSERT_TRUE(opener
                  .bind("where",
                        [&](const std::string&, const std::string& sender, webview::Window& caller) {
                          callers.emplace_back(sender, &caller);
                          return std::string("1");
                        })
                  .ok());
  ASSERT_TRUE(opener
                  .bind("whereLater", webview::CallerAwareAsyncBindingHandler(
                                          [&](const std::string&, const std::string& sender,
                                              webview::Window& caller, webview::BindingReply reply) {
                                            callers.emplace_back(sender, &caller);
                                            reply("2");
                                          }))
                  .ok());
  ASSERT_TRUE(opener.bind("plain", [](const std::string&) { return std::string("3"); }).ok());
  ASSERT_TRUE(
      opener
          .bind("later", webview::AsyncBindingHandler([](const std::string&, const std::string&,
                                                         webview::BindingReply reply) { reply("4"); }))
          .ok());
  ASSERT_TRUE(opener.navigate("http://127.0.0.1:8080/index.html").ok());
  std::unique_ptr<webview::Window> popup;
  opener.onNewWindowRequested(ownWindowForAll, [&](webview::Window& from, const webview::NewWindowRequest&) {
    popup = std::make_unique<webview::Window>(from, std::nullopt);
    return popup.get();
  });
  engine.requestNewWindow(kSignIn, true, kOurPage);
  ASSERT_TRUE(engine.waitFor([&] { return entriesInLog(engine, "OpenInView") == 1; }));
  const HWND popupView = windowOf(*popup);
  const HWND openerView = windowOf(opener);
  ASSERT_NE(popupView, nullptr);

  const std::string signIn = "http://127.0.0.1:8080/sign-in";
  const std::string ours = "http://127.0.0.1:8080/index.html";
  std::vector<std::string> replies;
  std::vector<std::string> repliesToPopup;
  for (const char* name : {"where", "whereLater", "plain", "later"}) {
    const int id = engine.callBinding(name, "[]", signIn, popupView);
    replies.push_back(engine.waitForReply(id).value_or("(no reply)"));
    repliesToPopup.push_back(std::to_string(id) + " " + replies.back());
  }
  const int fromOpener = engine.callBinding("where", "[]", ours, openerView);
  EXPECT_EQ(engine.waitForReply(fromOpener), "1");

  EXPECT_EQ(replies, (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(callers, (std::vector<std::pair<std::string, webview::Window*>>{
                         {signIn, popup.get()}, {signIn, popup.get()}, {ours, &opener}}));
  EXPECT_EQ(engine.postedTo(popupView), repliesToPopup) << "each answer goes to the page that called";
  EXPECT_EQ(engine.postedTo(openerView), std::vector<std::string>{std::to_string(fromOpener) + " 1"});

  // Whoever keeps the popup past the call learns when it is gone.
  const std::weak_ptr<webview::Window> kept = callers[0].second->weakReference();
  EXPECT_EQ(kept.lock().get(), popup.get());
  popup.reset();
  EXPECT_TRUE(kept.expired());
}

TEST(OwnWindowOnFakeEngine, ARequestThatNoWindowTakesOpensNothing) {
  fake::Engine engine;
  auto opener = std::make_unique<webview::Window>(webview::DevTools::Off, nullptr, engine.factory());
  ASSERT_TRUE(opener->navigate("http://127.0.0.1:8080/index.html").ok());

  // Without a maker the request is refused at once.
  opener->onNewWindowRequested(ownWindowForAll);
  fake::NewWindowOutcome outcome = engine.requestNewWindow(kSignIn, true, kOurPage);
  EXPECT_TRUE(outcome.handled);
  EXPECT_FALSE(outcome.deferred);

  // A maker that makes none: the held request ends handled.
  int asked = 0;
  opener->onNewWindowRequested(ownWindowForAll, [&](webview::Window&, const webview::NewWindowRequest&) {
    ++asked;
    return static_cast<webview::Window*>(nullptr);
  });
  outcome = engine.requestNewWindow(kSignIn, true, kOurPage);
  EXPECT_TRUE(outcome.deferred);
  ASSERT_TRUE(engine.waitFor([&] { return entriesInLog(engine, "Deferral.Complete") == 2; }));
  EXPECT_EQ(asked, 1);

  // The opener gone before its loop made the window: the request is still answered.
  outcome = engine.requestNewWindow(kSignIn, true, kOurPage);
  EXPECT_TRUE(outcome.deferred);
  opener.reset();
  EXPECT_EQ(entriesInLog(engine, "Deferral.Complete"), 3);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(entriesInLog(engine, "OpenPopup"), 0);
  EXPECT_EQ(entriesInLog(engine, "OpenInView"), 0);
}

}  // namespace
