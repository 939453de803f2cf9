// The engine's failures and restarts, and the probe of a busy page.
// The real window and engine host, on the fake engine, under Wine with a real display.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_engine.h"
#include "webview/com_object.h"
#include "webview/engine_host.h"
#include "webview/webview.h"
#include "window_test_support.h"

namespace {

// Drives a real webview::Window on fake::Engine through renderer failures, browser exits and
// restarts, and checks what is carried over and what is dropped. A test raises a failure on the
// fake, pumps messages with engine.waitFor until the owner's callback has run, then reads the
// fake's log, a list of strings in the order things happened. "Before" and "after" are judged by
// position in that list. The engine is declared ahead of the window, so the window is destroyed
// first and the fake can still be asked about references and handlers.
TEST(WindowOnFakeEngine, ProcessFailuresReachTheOwnerFromTheMessageLoop) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  std::vector<webview::ProcessFailure> seen;
  window.onProcessFailed([&](const webview::ProcessFailure& failure) { seen.push_back(failure); });
  engine.raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
                            COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY);
  engine.raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE,
                            COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE);
  // No messages have been pumped yet, so an empty list shows that the failures were queued. An
  // owner called inside the event could restart the engine while that engine is still raising it.
  EXPECT_TRUE(seen.empty()) << "the owner ran inside the engine's event";
  ASSERT_TRUE(engine.waitFor([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen[0].kind, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  EXPECT_EQ(seen[0].reason, COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY);
  EXPECT_EQ(seen[1].kind, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  // STILL_ACTIVE is what Windows reports as the exit code of a process that has not ended, which
  // fits a renderer that merely hangs. The cast makes both sides int.
  EXPECT_EQ(seen[1].exitCode, static_cast<int>(STILL_ACTIVE));
  ASSERT_TRUE(window.reload().ok());
  EXPECT_EQ(engine.log().back(), "Reload");
}

// After the browser process is gone, a new engine in the same window gets everything the old one
// had, in the same order, and answers calls again.
TEST(WindowOnFakeEngine, RestartedEngineHasEverythingTheFirstHad) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory(), kDarkBackground);
  const HWND hwnd = windowOf(window);
  // The window's own handler leaves the camera at the default, so an ALLOW on this request after
  // the restart has to come from CameraGranter on the new engine.
  fake::PermissionRequest probe(COREWEBVIEW2_PERMISSION_KIND_CAMERA);
  struct CameraGranter final : webview::ComObject<ICoreWebView2PermissionRequestedEventHandler> {
    HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*,
                                     ICoreWebView2PermissionRequestedEventArgs* args) override {
      args->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW);
      return S_OK;
    }
  };
  webview::ComPtr<ICoreWebView2PermissionRequestedEventHandler> granter;
  granter.attach(new CameraGranter());
  // The two scripts stand on either side of the permission handler and the binding. If a restart
  // replayed scripts and handlers as separate groups, the order in the log would differ.
  ASSERT_TRUE(window.addInitScript("window.first = 1;").ok());
  ASSERT_TRUE(window.addPermissionHandler(granter.get()).ok());
  ASSERT_TRUE(window.bind("echo", [](const std::string& arguments) { return arguments; }).ok());
  ASSERT_TRUE(window.addInitScript("window.last = 1;").ok());
  // The engine answers the registrations from the message loop (a navigation would wait for them).
  const std::vector<std::string> calls = engine.log();
  // The log gains an entry when a script is asked for, documentScripts when its registration
  // completes. Equal numbers mean that none is pending, so the snapshot below is whole. std::ssize
  // matches the signed type that count_if returns.
  const auto scriptsAsked = std::count_if(calls.begin(), calls.end(), [](const std::string& entry) {
    return entry.starts_with("AddScriptToExecuteOnDocumentCreated ");
  });
  ASSERT_TRUE(engine.waitFor([&] { return std::ssize(engine.documentScripts()) == scriptsAsked; }));
  const std::vector<std::string> scriptsAtStart = engine.documentScripts();
  // Reduces the log, from the given index on, to script and permission registrations in their
  // order. Whole entries are kept, so a changed script text shows up as well as a changed
  // sequence.
  const auto registrations = [](const std::vector<std::string>& log, std::size_t from) {
    std::vector<std::string> found;
    for (std::size_t i = from; i < log.size(); ++i)
      if (log[i] == "add_PermissionRequested" || log[i].starts_with("AddScriptToExecuteOnDocumentCreated "))
        found.push_back(log[i]);
    return found;
  };
  const std::vector<std::string> registeredAtStart = registrations(engine.log(), 0);

  bool restarted = false;
  window.onProcessFailed([&](const webview::ProcessFailure& failure) {
    if (failure.kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)
      restarted = window.restartEngine().ok();
  });
  // One fake serves both engines and keeps a single log, so this length marks where the entries of
  // the restart begin.
  const std::size_t logBefore = engine.log().size();
  engine.raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  // True before any message is pumped. The EXPECT_FALSE after the restart therefore shows a newly
  // made engine, not the old one left open.
  EXPECT_TRUE(engine.closed());
  ASSERT_TRUE(engine.waitFor([&] { return restarted; }));

  EXPECT_FALSE(engine.closed());
  EXPECT_EQ(webviewWindowsOfThisThread(), std::vector<HWND>{hwnd});
  EXPECT_EQ(engine.parentWindow(), hwnd);
  EXPECT_EQ(engine.documentScripts(), scriptsAtStart);
  EXPECT_EQ(registrations(engine.log(), logBefore), registeredAtStart);
  EXPECT_EQ(engine.backgroundColor(), 0xFF090D16u);
  EXPECT_TRUE(engine.visible());
  EXPECT_EQ(engine.setting("AreDevToolsEnabled"), FALSE);
  // The old engine was closed before the new one was asked for.
  const std::vector<std::string> log = engine.log();
  const auto created = std::find_if(log.begin() + logBefore, log.end(), [](const std::string& entry) {
    return entry.starts_with("CreateEnvironment");
  });
  ASSERT_NE(created, log.end());
  // If "Close" were absent, find would return end(), which is not less than created, so a missing
  // close fails here as well as a late one.
  EXPECT_LT(std::find(log.begin() + logBefore, log.end(), "Close"), created);

  // The same request goes to all the registered handlers, because the test does not rely on the
  // position of CameraGranter among them.
  for (auto* handler : engine.permissionHandlers()) handler->Invoke(nullptr, &probe);
  EXPECT_EQ(probe.state(), COREWEBVIEW2_PERMISSION_STATE_ALLOW);
  EXPECT_EQ(engine.waitForReply(engine.callBinding("echo", "[\"again\"]")), "[\"again\"]");
  // A failure of the new engine reaches the owner too.
  restarted = false;
  engine.raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  ASSERT_TRUE(engine.waitFor([&] { return restarted; }));
  // The second restart has to replay the original list. Recording the replayed scripts as new ones
  // would make the list longer with each restart.
  EXPECT_EQ(engine.documentScripts(), scriptsAtStart);
}

TEST(WindowOnFakeEngine, RestartThatCannotCreateAnEngineIsAnErrorAndKeepsTheWindow) {
  fake::Engine engine;
  {
    webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
    engine.raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    // Set once the window exists, so the constructor's engine starts normally and the restart
    // meets the failure. Without a Times argument the failure also hits the retry.
    engine.failEnvironment(E_FAIL, fake::Delivery::Asynchronous);
    const int attemptsBefore = entriesInLog(engine, "CreateEnvironment");
    const webview::Result<void> restarted = window.restartEngine();
    ASSERT_FALSE(restarted.ok());
    EXPECT_EQ(restarted.error().message, "WebView2 could not be started (0x80004005)");
    // E_FAIL is treated as a failure that may pass: one attempt and one retry make 2. Subtracting
    // attemptsBefore leaves out the environment made by the constructor.
    EXPECT_EQ(entriesInLog(engine, "CreateEnvironment") - attemptsBefore, 2);
    EXPECT_TRUE(window.nativeWindow().ok());
    // The window outlives its engine here, so navigate has to report an error through its Result
    // while there is nothing to navigate.
    EXPECT_FALSE(window.navigate("http://127.0.0.1:1/").ok());
  }
  EXPECT_TRUE(allReferencesReleased(engine));
  EXPECT_EQ(engine.heldHandlers(), 0);
}

// By the time the window goes, its binding has been set up on two engines and a call is waiting in
// the queue. Neither may keep a reference or a handler alive.
TEST(WindowOnFakeEngine, DestructionAfterARestartReleasesEverything) {
  fake::Engine engine;
  {
    webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
    ASSERT_TRUE(window.bind("f", [](const std::string&) { return std::string("1"); }).ok());
    engine.raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    ASSERT_TRUE(window.restartEngine().ok());
    engine.callBinding("f", "[]");  // still queued when the window goes
  }
  EXPECT_TRUE(engine.closed());
  EXPECT_TRUE(allReferencesReleased(engine));
  EXPECT_EQ(engine.heldHandlers(), 0);
}

// A busy page answers the probe only once its main thread is free again.
TEST(WindowOnFakeEngine, ProbeIsAnsweredWhenTheBusyPageIsFreeAgain) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  engine.setPageBusy(true);
  bool answered = false;
  // ok() says that the probe was sent; the answer comes through the callback. Since answered takes
  // the value of ran, a callback that reports false does not count as an answer.
  ASSERT_TRUE(window.probePage([&](bool ran) { answered = ran; }).ok());
  // This wait is expected to run out, so a passing test spends the full 500 ms here.
  EXPECT_FALSE(engine.waitFor([&] { return answered; }, 500));
  engine.setPageBusy(false);
  EXPECT_TRUE(engine.waitFor([&] { return answered; }));
}

// The new engine is created on the same profile only after the old browser has gone, or after a
// bounded wait when it never says so.
TEST(WindowOnFakeEngine, RestartWaitsForTheOldBrowserProcessToExit) {
  struct Case {
    const char* name;
    DWORD exitDelay;
    bool exitLogged;
  };
  // The 800 ms have to stay below kBrowserExitWaitMilliseconds, or the wait would end before the
  // exit is logged. With INFINITE no exit is reported and the limit itself ends the wait.
  const Case cases[] = {
      {"exits a moment later", 800, true},
      {"never says", INFINITE, false},
  };
  for (const Case& c : cases) {
    fake::Engine engine;
    webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
    engine.setBrowserProcessExitDelay(c.exitDelay);
    bool restarted = false;
    ULONGLONG took = 0;
    window.onProcessFailed([&](const webview::ProcessFailure&) {
      // The clock runs around restartEngine alone, so time spent in the message queue before the
      // callback is not counted.
      const ULONGLONG start = GetTickCount64();
      restarted = window.restartEngine().ok();
      took = GetTickCount64() - start;
    });
    engine.raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    ASSERT_TRUE(engine.waitFor([&] { return restarted; }, 10000)) << c.name;
    const std::vector<std::string> log = engine.log();
    // The inner search finds the constructor's environment, the + 1 steps past it, and the outer
    // search finds the one made by the restart. The step is valid because a constructed window has
    // logged the first entry.
    const auto secondEnvironment = std::find_if(
        std::find_if(log.begin(), log.end(),
                     [](const std::string& entry) { return entry.starts_with("CreateEnvironment"); }) +
            1,
        log.end(), [](const std::string& entry) { return entry.starts_with("CreateEnvironment"); });
    const auto exited = std::find(log.begin(), log.end(), "BrowserProcessExited");
    if (c.exitLogged) {
      ASSERT_NE(exited, log.end()) << c.name;
      EXPECT_LT(exited, secondEnvironment) << c.name;
      // The bound is 100 ms below the delay of 800, which leaves room for the coarse steps of
      // GetTickCount64.
      EXPECT_GE(took, 700u) << c.name;
    } else {
      EXPECT_EQ(exited, log.end()) << c.name;
      EXPECT_GE(took, webview::kBrowserExitWaitMilliseconds - 100) << c.name;
    }
    EXPECT_LT(took, webview::kBrowserExitWaitMilliseconds + 2000) << c.name;
  }
}

// A restart drops what the old engine's documents and failures left waiting, and keeps the
// window's own tasks.
TEST(WindowOnFakeEngine, ARestartDropsTheOldEnginesCallsAndFailuresButNotTheWindowsTasks) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  int echoes = 0;
  ASSERT_TRUE(window
                  .bind("echo",
                        [&](const std::string& arguments) {
                          ++echoes;
                          return arguments;
                        })
                  .ok());
  std::vector<COREWEBVIEW2_PROCESS_FAILED_KIND> failures;
  bool restarted = false;
  window.onProcessFailed([&](const webview::ProcessFailure& failure) {
    failures.push_back(failure.kind);
    // The restart is tied to the first failure. A second one that slipped through would be
    // recorded without starting yet another engine, and the checks below would show it.
    if (failures.size() == 1) restarted = window.restartEngine().ok();
  });
  std::vector<std::string> windowTasks;
  // The queue ends up as: task "before", the unresponsive failure, the echo call, the exit
  // failure, task "after". The first failure's callback restarts the engine, which has to remove
  // the call and the second failure behind it and leave "after" in place.
  window.dispatch([&] { windowTasks.push_back("before"); });
  engine.raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  const int call = engine.callBinding("echo", "[1]");
  engine.raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  window.dispatch([&] { windowTasks.push_back("after"); });

  ASSERT_TRUE(engine.waitFor([&] { return restarted && windowTasks.size() == 2; }));
  // Watches for another 300 ms for anything late; the wait is expected to time out.
  EXPECT_FALSE(engine.waitFor([&] { return echoes > 0 || failures.size() > 1; }, 300));
  EXPECT_EQ(failures, std::vector<COREWEBVIEW2_PROCESS_FAILED_KIND>{
                          COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE});
  EXPECT_EQ(engine.reply(call), std::nullopt);
  EXPECT_EQ(windowTasks, (std::vector<std::string>{"before", "after"}));
  // The new engine's calls run again.
  EXPECT_EQ(engine.waitForReply(engine.callBinding("echo", "[2]")), "[2]");
}

// Every handler that the window registered comes off the engine, by its token, before the engine
// is closed, at a restart and when the window goes; the one on the environment once the old
// browser has been waited for.
TEST(WindowOnFakeEngine, EveryHandlerComesOffTheEngineBeforeItIsClosed) {
  fake::Engine engine;
  {
    webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
    struct Nothing final : webview::ComObject<ICoreWebView2PermissionRequestedEventHandler> {
      HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs*) override {
        return S_OK;
      }
    };
    webview::ComPtr<ICoreWebView2PermissionRequestedEventHandler> handler;
    handler.attach(new Nothing());
    ASSERT_TRUE(window.addPermissionHandler(handler.get()).ok());
    // No failure was raised, so this restarts a working engine and the handlers have to be taken
    // off one that can still respond.
    ASSERT_TRUE(window.restartEngine().ok());
  }
  const std::vector<std::string> log = engine.log();
  const std::vector<std::string> events = {
      "ContentLoading",     "PermissionRequested",  "WebMessageReceived",   "ProcessFailed",
      "NewWindowRequested", "WindowCloseRequested", "AcceleratorKeyPressed"};
  int closes = 0;
  for (std::size_t at = 0; at < log.size(); ++at) {
    if (log[at] != "Close") continue;
    ++closes;
    for (const std::string& event : events) {
      // Counts run from the start of the log up to this close, so the second check covers both
      // engines. For PermissionRequested, the window's own handler and Nothing give 2 adds and 2
      // removes at the first close, 4 and 4 at the second.
      const auto before = log.begin() + static_cast<std::ptrdiff_t>(at);
      EXPECT_EQ(std::count(log.begin(), before, "add_" + event),
                std::count(log.begin(), before, "remove_" + event))
          << event << " before close " << closes;
    }
  }
  EXPECT_EQ(closes, 2);
  // This handler reports the exit that the window waits for after Close, so it has to stay
  // registered longer than the events in the list and is checked by what remains at the end.
  EXPECT_EQ(std::count(log.begin(), log.end(), "add_BrowserProcessExited"), 2);
  EXPECT_EQ(engine.registeredHandlers("BrowserProcessExited"), 0);
}

}  // namespace
