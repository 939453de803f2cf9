// The real window and engine host, on the fake engine, under Wine with a real display.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_engine.h"
#include "webview/call_message.h"
#include "webview/com_object.h"
#include "webview/engine_host.h"
#include "webview/webview.h"

namespace {

// Exercises a real webview::Window on fake::Engine: creation and its failures, calls from the page
// to bound handlers, trust in documents, closing, background, engine failures and restarts. A test
// acts on the window or the fake, pumps messages with waitFor, waitForReply or run, then compares
// the window's state with the fake's log, a list of strings in the order things happened. The
// helpers turn that log into positions and counts and look for leftover windows and references.
// Page calls, failures and dispatched tasks are expected to wait for the message loop, so a check
// made before pumping shows that nothing ran early.
constexpr HRESULT kNoRuntime = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// Collects the calling thread's top-level windows of class "webview". EnumThreadWindows takes a
// plain function pointer, so the lambda captures nothing and receives the vector through its
// LPARAM. Child windows and windows of other threads are not listed.
std::vector<HWND> webviewWindowsOfThisThread() {
  std::vector<HWND> found;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM list) -> BOOL {
        wchar_t name[32] = L"";
        // A class name too long for the buffer is cut to 31 characters, which cannot turn it into
        // "webview". If the call fails, the buffer stays empty and the window is passed over.
        GetClassNameW(window, name, 32);
        if (std::wstring(name) == L"webview") reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Index of the first entry that equals the whole string, or log.size() when there is none. An
// absent entry thus counts as later than any present one: a "less than" check fails when its left
// side is missing.
std::ptrdiff_t positionInLog(const std::vector<std::string>& log, const std::string& entry) {
  return std::find(log.begin(), log.end(), entry) - log.begin();
}

// Walks the fake's reference counts by interface name and reports the first one that is not zero.
// It belongs after the window's scope, since a living window holds references.
bool allReferencesReleased(const fake::Engine& engine) {
  for (const auto& [name, count] : engine.references()) {
    if (count != 0) {
      ADD_FAILURE() << name << " still has " << count << " references";
      return false;
    }
  }
  return true;
}

// Calls of a method, whatever their argument.
int entriesInLog(const fake::Engine& engine, const std::string& method) {
  const std::vector<std::string> log = engine.log();
  return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const std::string& entry) {
    // The space after the name keeps longer names out: "Navigate" counts "Navigate about:blank"
    // but not an entry that begins with "NavigateToString".
    return entry == method || entry.starts_with(method + " ");
  }));
}

// Unwraps the handle. A missing window is recorded as a failure and gives nullptr, and the test
// goes on, so later checks may fail as a consequence.
HWND windowOf(const webview::Window& window) {
  const webview::Result<HWND> native = window.nativeWindow();
  EXPECT_TRUE(native.ok());
  return native.ok() ? native.value() : nullptr;
}

TEST(WindowOnFakeEngine, CreatesAVisibleWebviewWindowWithTheEngineInside) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  const HWND hwnd = windowOf(window);
  wchar_t className[32] = L"";
  GetClassNameW(hwnd, className, 32);
  EXPECT_STREQ(className, L"webview");
  EXPECT_TRUE(IsWindowVisible(hwnd));
  // A window that is its own root has no parent above it, so this shows a top-level window.
  EXPECT_EQ(GetAncestor(hwnd, GA_ROOT), hwnd);
  EXPECT_EQ(engine.parentWindow(), hwnd);
  EXPECT_TRUE(engine.visible());

  // The engine answers once the window is made.
  EXPECT_TRUE(window.navigate("").ok());
  // An empty address is turned into about:blank on the way to the engine.
  EXPECT_EQ(engine.log().back(), "Navigate about:blank");

  // The profile lives in roaming application data, in a folder named after the executable.
  const std::wstring folder = engine.userDataFolder();
  EXPECT_NE(folder.find(L"\\AppData\\Roaming\\"), std::wstring::npos)
      << std::string(folder.begin(), folder.end());
  // The expected folder is the name of the test executable, so renaming that target means changing
  // this line too.
  EXPECT_TRUE(folder.ends_with(L"\\webview_window_tests.exe"));

  EXPECT_EQ(engine.setting("AreDevToolsEnabled"), FALSE);
  EXPECT_EQ(engine.setting("IsWebMessageEnabled"), TRUE);
  EXPECT_EQ(engine.setting("IsScriptEnabled"), TRUE);

  // The bridge script, exactly as the repository's file holds it, is registered (and the
  // registration completed) at creation.
  ASSERT_EQ(engine.documentScripts().size(), 1u);
  // Opened in binary so that line ends are not translated; the comparison below is byte for byte.
  std::ifstream file(BRIDGE_SCRIPT_PATH, std::ios::binary);
  ASSERT_TRUE(file) << BRIDGE_SCRIPT_PATH;
  // The extra parentheses around the first iterator keep this from being parsed as a function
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
  // The fake's own factory is wrapped below, which lets the test look at the thread's windows at
  // the moment the environment is asked for.
  webview::EnvironmentFactory factory = engine.factory();
  webview::Window window(
      webview::DevTools::Off, nullptr,
      [&](const std::wstring& folder, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
        // Runs before the request is passed on, so an empty log means that this is the first one.
        // A retry would find entries in the log and leave the recorded list alone.
        if (engine.log().empty()) windowsAtFirstRequest = webviewWindowsOfThisThread();
        return factory(folder, handler);
      },
      std::nullopt,
      [&](webview::Window& starting) {
        // The window exists here but its engine is not ready. Title and size already work, while
        // navigate has to return an error and not wait or crash.
        logWhileDressing = engine.log();
        EXPECT_TRUE(starting.setTitle("dressed").ok());
        EXPECT_TRUE(starting.setSize(640, 360).ok());
        EXPECT_FALSE(starting.navigate("").ok()) << "the engine answered before it was ready";
      });
  EXPECT_TRUE(windowsAtFirstRequest.empty());
  // One entry, the environment request, shows that the controller had not been asked for while the
  // window was being dressed.
  ASSERT_EQ(logWhileDressing.size(), 1u);
  EXPECT_TRUE(logWhileDressing[0].starts_with("CreateEnvironment"));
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
  EXPECT_EQ(engine.setting("AreDevToolsEnabled"), TRUE);
}

TEST(WindowOnFakeEngine, OwnPermissionHandlerGrantsClipboardReadingOnly) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  ASSERT_EQ(engine.permissionHandlers().size(), 1u);
  // The handler is taken from the fake and invoked directly with a null sender, so it has to
  // decide from the request's arguments alone.
  ICoreWebView2PermissionRequestedEventHandler* handler = engine.permissionHandlers()[0];
  // The kinds are walked by number. Clipboard reading is the one that gets ALLOW; the rest stay at
  // DEFAULT, which leaves the decision to the engine.
  for (int kind = 0; kind <= 13; ++kind) {
    fake::PermissionRequest request(static_cast<COREWEBVIEW2_PERMISSION_KIND>(kind));
    EXPECT_EQ(handler->Invoke(nullptr, &request), S_OK);
    EXPECT_EQ(request.state(), kind == COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ
                                   ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                   : COREWEBVIEW2_PERMISSION_STATE_DEFAULT)
        << "kind " << kind;
  }
}

TEST(WindowOnFakeEngine, TitleRoundTripsUnicode) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  ASSERT_TRUE(window.setTitle("Lumirek — ИИ-озвучка").ok());
  wchar_t title[64] = L"";
  GetWindowTextW(windowOf(window), title, 64);
  // The dash and the Cyrillic letters are written as code points, so the expected wide text shows
  // exactly which UTF-16 units the UTF-8 title has to become.
  EXPECT_STREQ(title, L"Lumirek \u2014 \u0418\u0418-\u043e\u0437\u0432\u0443\u0447\u043a\u0430");
}

// Run at 96 DPI by CTest, and once more with the prefix at 192 DPI (LUM_EXPECTED_DPI=192).
TEST(WindowOnFakeEngine, SetSizeScalesTheClientAreaByDpiWithoutMoving) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  const HWND hwnd = windowOf(window);
  const UINT dpi = GetDpiForWindow(hwnd);
  // The variable is optional: without it the test accepts whatever DPI the display has and scales
  // its expectations by that.
  if (const char* expected = std::getenv("LUM_EXPECTED_DPI")) {
    EXPECT_EQ(dpi, static_cast<UINT>(std::atoi(expected)));
  }
  // The window is first put at 37, 41, so a setSize that also moved it to the origin or the centre
  // would change left or top.
  SetWindowPos(hwnd, nullptr, 37, 41, 300, 200, SWP_NOZORDER);
  RECT before{};
  GetWindowRect(hwnd, &before);

  ASSERT_TRUE(window.setSize(660, 430).ok());
  RECT client{};
  GetClientRect(hwnd, &client);
  // The client area, not the outer frame, gets the scaled size. At 192 DPI 660 by 430 becomes 1320
  // by 860; at 96 it stays as it is.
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
  // Takes away the resizable frame and the maximise box beforehand. Without this step the style
  // checks below would pass even if setMinSize did nothing to the style.
  SetWindowLongPtrW(hwnd, GWL_STYLE, GetWindowLongPtrW(hwnd, GWL_STYLE) & ~(WS_THICKFRAME | WS_MAXIMIZEBOX));
  ASSERT_TRUE(window.setMinSize(420, 620).ok());
  MINMAXINFO limits{};
  SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  // The minimum is expected in plain pixels, with no DPI factor, unlike the size given to setSize.
  EXPECT_EQ(limits.ptMinTrackSize.x, 420);
  EXPECT_EQ(limits.ptMinTrackSize.y, 620);
  const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  EXPECT_TRUE(style & WS_THICKFRAME);
  EXPECT_TRUE(style & WS_MAXIMIZEBOX);
}

TEST(WindowOnFakeEngine, InitScriptIsRegisteredBeforeTheFirstNavigation) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  // The Cyrillic value makes the comparison cover the conversion to the engine's UTF-16 and back.
  const std::string script = "window.__FLAG__ = true; window.__NAME__ = 'Радио';";
  ASSERT_TRUE(window.addInitScript(script).ok());
  // The fake completes registrations only from the message loop: returning means it waited.
  const std::vector<std::string> scripts = engine.documentScripts();
  ASSERT_FALSE(scripts.empty());
  EXPECT_EQ(scripts.back(), script);
  ASSERT_TRUE(window.navigate("http://127.0.0.1:8080/index.html?source=windows_app").ok());
  const std::vector<std::string> log = engine.log();
  // If the script were registered after the navigation, the first document could load without the
  // flags that it sets.
  EXPECT_LT(positionInLog(log, "AddScriptToExecuteOnDocumentCreated " + script),
            positionInLog(log, "Navigate http://127.0.0.1:8080/index.html?source=windows_app"));
}

TEST(WindowOnFakeEngine, NavigateAndSetHtmlReachTheEngine) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  EXPECT_TRUE(window.navigate("").ok());
  EXPECT_TRUE(window.navigate("https://example.com/a?b=c").ok());
  EXPECT_TRUE(window.setHtml("<!DOCTYPE html><p>Привет — мир</p>").ok());
  const std::vector<std::string> log = engine.log();
  // Creation has left its own entries in the log, so just the last three, one for each call above,
  // are compared.
  const std::vector<std::string> tail(log.end() - 3, log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"Navigate about:blank", "Navigate https://example.com/a?b=c",
                                            "NavigateToString <!DOCTYPE html><p>Привет — мир</p>"}));
}

TEST(WindowOnFakeEngine, BoundCallRunsFromTheMessageLoopAndThePageGetsTheResult) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  // Filled in by the bound handler. insideEngineEvent starts as true, so the final check fails if
  // the handler did not run at all.
  struct Seen {
    int calls = 0;
    std::string arguments;
    DWORD thread = 0;
    bool insideEngineEvent = true;
  } seen;
  ASSERT_TRUE(window
                  .bind("lumWinEcho",
                        [&](const std::string& arguments) {
                          ++seen.calls;
                          seen.arguments = arguments;
                          seen.thread = GetCurrentThreadId();
                          seen.insideEngineEvent = engine.insideWebMessageEvent();
                          return std::string("{\"ok\":true,\"path\":\"E:\\\\SOUNDS\\\\ru\\\\a.wav\"}");
                        })
                  .ok());
  // The name is defined for later documents and for the current one.
  const std::string definition = webview::bindingScript("lumWinEcho");
  const std::vector<std::string> log = engine.log();
  EXPECT_NE(positionInLog(log, "AddScriptToExecuteOnDocumentCreated " + definition),
            std::ptrdiff_t(log.size()));
  // positionInLog gives log.size() for an absent entry, so "not equal" here means that the script
  // was executed in the current document.
  EXPECT_NE(positionInLog(log, "ExecuteScript " + definition), std::ptrdiff_t(log.size()));

  // Escaped backslashes, non-ASCII text, a null and a nested object are mixed on purpose: the
  // handler is to receive this JSON unchanged, not parsed and written out again.
  const std::string arguments = "[\"E:\\\\\",\"ru\",\"Звук — 1.wav\",\"QUJD\",5,null,{\"a\":[1]}]";
  const int call = engine.callBinding("lumWinEcho", arguments);
  // callBinding has returned but no messages have been pumped. A handler run at this point would
  // be on the engine's stack and could not open a dialog without blocking that event.
  EXPECT_EQ(seen.calls, 0) << "the handler ran inside the engine's event";
  const std::optional<std::string> reply = engine.waitForReply(call);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, "{\"ok\":true,\"path\":\"E:\\\\SOUNDS\\\\ru\\\\a.wav\"}");
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.arguments, arguments);
  EXPECT_EQ(seen.thread, GetCurrentThreadId());
  EXPECT_FALSE(seen.insideEngineEvent);
}

TEST(WindowOnFakeEngine, CallsAreAnsweredInOrderAndEachGetsItsOwnResult) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  std::vector<std::string> order;
  ASSERT_TRUE(window
                  .bind("first",
                        [&](const std::string& a) {
                          order.push_back("first" + a);
                          return std::string("1");
                        })
                  .ok());
  ASSERT_TRUE(window
                  .bind("second",
                        [&](const std::string& a) {
                          order.push_back("second" + a);
                          return std::string("\"two\"");
                        })
                  .ok());
  // All three calls are queued before anything is pumped. With answers given in order, waiting for
  // c is enough for a and b to have theirs, so those two are read without waiting.
  const int a = engine.callBinding("second", "[1]");
  const int b = engine.callBinding("first", "[2]");
  const int c = engine.callBinding("second", "[]");
  EXPECT_EQ(engine.waitForReply(c), "\"two\"");
  EXPECT_EQ(engine.reply(a), "\"two\"");
  EXPECT_EQ(engine.reply(b), "1");
  EXPECT_EQ(order, (std::vector<std::string>{"second[1]", "first[2]", "second[]"}));
}

TEST(WindowOnFakeEngine, UnboundNameIsNeverAnswered) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  ASSERT_TRUE(window.bind("known", [](const std::string&) { return std::string("{}"); }).ok());
  const int call = engine.callBinding("unknown", "[]");
  // No handler exists and no trust filter is set, so the call stays without a reply; the test
  // spends the full 300 ms finding that out.
  EXPECT_EQ(engine.waitForReply(call, 300), std::nullopt);
}

TEST(WindowOnFakeEngine, BindingANameTwiceIsAnError) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  int firstCalls = 0;
  ASSERT_TRUE(window
                  .bind("lumWinGetDrives",
                        [&](const std::string&) {
                          ++firstCalls;
                          return std::string("[]");
                        })
                  .ok());
  // The second handler returns "1" where the first returns "[]", so the reply further down tells
  // which of the two is in force.
  const webview::Result<void> again =
      window.bind("lumWinGetDrives", [](const std::string&) { return std::string("1"); });
  EXPECT_FALSE(again.ok());
  EXPECT_FALSE(again.error().message.empty());
  // The first binding stays in force.
  EXPECT_EQ(engine.waitForReply(engine.callBinding("lumWinGetDrives", "[]")), "[]");
  EXPECT_EQ(firstCalls, 1);
}

TEST(WindowOnFakeEngine, FiftyMegabyteArgumentArrivesWhole) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  std::size_t received = 0;
  bool intact = false;
  std::string arguments = "[\"";
  // 50u << 20 is 52,428,800 characters. With the two at either end that make it a JSON array of
  // one string, the handler should receive 52,428,804 bytes.
  arguments.append(50u << 20, 'Q');
  arguments += "\"]";
  ASSERT_TRUE(window
                  .bind("big",
                        [&](const std::string& text) {
                          received = text.size();
                          intact = text == arguments;
                          return std::string("{\"ok\":true}");
                        })
                  .ok());
  // The longer limit of 60 seconds allows for copying and converting the large text; a normal run
  // does not wait it out.
  EXPECT_EQ(engine.waitForReply(engine.callBinding("big", arguments), 60000), "{\"ok\":true}");
  EXPECT_EQ(received, arguments.size());
  EXPECT_TRUE(intact);
}

TEST(WindowOnFakeEngine, ClosingTheWindowEndsRun) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  const HWND hwnd = windowOf(window);
  // Posted, not sent, so that the close is handled inside run. Sent here, it would destroy the
  // window before the loop had started.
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
  // The hook returns whether the window may close. It counts its calls, so the test can tell a
  // refused close from one that did not reach it.
  window.onCloseRequested([&] {
    ++asked;
    return mayClose;
  });
  // Four ways to close are tried while the hook refuses: WM_CLOSE, the system menu's command, the
  // page's own request and Alt+F4. Together they account for the 4 awaited below.
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  engine.raiseWindowCloseRequested();
  // Alt+F4 with the keys in the engine's window is a close; other keys stay the page's.
  EXPECT_TRUE(engine.pressKey(COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, VK_F4));
  // F4 without Alt, Alt+F5 and the release of F4 are not taken by the window, so they reach the
  // page and add nothing to asked.
  EXPECT_FALSE(engine.pressKey(COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, VK_F4));
  EXPECT_FALSE(engine.pressKey(COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, VK_F5));
  EXPECT_FALSE(engine.pressKey(COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP, VK_F4));
  ASSERT_TRUE(engine.waitFor([&] { return asked == 4; }));
  EXPECT_TRUE(IsWindow(hwnd));
  // No DevTools call in the log means that the hook's refusal came before any question to the
  // page.
  EXPECT_EQ(entriesInLog(engine, "CallDevToolsProtocolMethod"), 0) << "the page was asked";

  mayClose = true;
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(window.run(), 0);
  EXPECT_FALSE(IsWindow(hwnd));
  // Four refusals and the one close that was allowed. A further question while the window is being
  // destroyed would make it 6.
  EXPECT_EQ(asked, 5);
}

// The program closes by itself once its own question is answered, without asking itself again.
TEST(WindowOnFakeEngine, ProgramsOwnCloseSkipsTheHook) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  window.onCloseRequested([] { return false; });
  // Dispatched so that close happens inside run. The hook refuses everything, so run can end just
  // because the program's own close does not ask it.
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
  // TRUE tells Windows that the session may end. The window goes at WM_ENDSESSION and has to be
  // gone when that message returns, since Windows may end the process soon after.
  EXPECT_EQ(SendMessageW(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  SendMessageW(hwnd, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(asked);
}

TEST(WindowOnFakeEngine, ExceptionFromABoundHandlerLeavesRun) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  ASSERT_TRUE(window
                  .bind("fails",
                        [](const std::string&) -> std::string { throw std::runtime_error("handler failed"); })
                  .ok());
  const int call = engine.callBinding("fails", "[]");
  // The call is already queued, so the handler throws while run is dispatching it. The exception
  // has to come out of run with its own type, and the page is left without a reply.
  EXPECT_THROW(window.run(), std::runtime_error);
  EXPECT_EQ(engine.reply(call), std::nullopt);
}

TEST(WindowOnFakeEngine, DestructionReleasesEveryReferenceAndTheWindow) {
  fake::Engine engine;
  HWND hwnd = nullptr;
  {
    webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
    hwnd = windowOf(window);
    ASSERT_TRUE(window.bind("f", [](const std::string&) { return std::string("1"); }).ok());
    ASSERT_TRUE(window.addInitScript("1;").ok());
    ASSERT_TRUE(window.navigate("about:blank").ok());
    engine.waitForReply(engine.callBinding("f", "[]"));
    engine.callBinding("f", "[]");  // still queued when the window goes
    // Shows that the fake really counts: a value above zero while the window lives gives meaning
    // to the zero checked after the scope.
    EXPECT_GT(engine.references().at("ICoreWebView2"), 0);
  }
  EXPECT_TRUE(engine.closed());
  EXPECT_TRUE(allReferencesReleased(engine));
  EXPECT_EQ(engine.heldHandlers(), 0);
  EXPECT_FALSE(IsWindow(hwnd));
  // Destroying the window object does not post a quit message of its own.
  MSG message;
  // A stray WM_QUIT would stay in the thread's queue and end the next message loop, such as that
  // of a later test. PM_NOREMOVE looks without taking it out.
  EXPECT_FALSE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
}

TEST(WindowOnFakeEngine, CreationFailuresThrowAndLeaveNothingBehind) {
  // environment picks the step that fails: true for making the environment, false for making the
  // controller. delivery says whether the error is returned by the call or arrives later through
  // the handler.
  struct Case {
    const char* name;
    bool environment;
    HRESULT result;
    fake::Delivery delivery;
    const char* message;
    int attempts;  // a failure that may pass is tried once more, from a fresh environment
  };
  // A missing runtime, a wrong apartment, an invalid state and an abort are final after one
  // environment. E_FAIL and E_UNEXPECTED are tried twice. The message carries the HRESULT in
  // hexadecimal: ERROR_INVALID_STATE is 5023, or 0x139F, hence 0x8007139F. kNoRuntime has a text
  // of its own without a code.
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
    fake::Engine engine;
    if (c.environment) {
      engine.failEnvironment(c.result, c.delivery);
    } else {
      engine.failController(c.result, c.delivery);
    }
    try {
      webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const webview::Exception& error) {
      EXPECT_STREQ(error.what(), c.message) << c.name;
    }
    // A constructor that throws gets no destructor call for its object, so the window, references
    // and handlers have to be cleaned up on the failing path itself. These checks run once for
    // each case.
    EXPECT_TRUE(webviewWindowsOfThisThread().empty()) << c.name;
    EXPECT_TRUE(allReferencesReleased(engine)) << c.name;
    EXPECT_EQ(engine.heldHandlers(), 0) << c.name;
    EXPECT_EQ(entriesInLog(engine, "CreateEnvironment"), c.attempts) << c.name;
  }
}

TEST(WindowOnFakeEngine, AFailureThatPassesIsGotPastByOneRetry) {
  // These failures go away after the first attempt. They cover both steps and both ways of
  // delivery, because the retry has to work from a direct return as well as from a later callback.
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
      // Times::Once lets the second attempt succeed; without it the failure would repeat and the
      // constructor would throw.
      engine.failEnvironment(c.result, c.delivery, fake::Times::Once);
    } else {
      engine.failController(c.result, c.delivery, fake::Times::Once);
    }
    const ULONGLONG start = GetTickCount64();
    webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
    // The 20 ms of slack allow for the coarse steps of GetTickCount64; without them a correct
    // pause could measure slightly short.
    EXPECT_GE(GetTickCount64() - start, webview::kRetryDelayMilliseconds - 20) << c.name << ": after a pause";
    // A controller failure also leads to a second environment, so a retry starts from the
    // beginning and not from the step that failed.
    EXPECT_EQ(entriesInLog(engine, "CreateEnvironment"), 2) << c.name << ": the environment is made afresh";
    EXPECT_EQ(webviewWindowsOfThisThread().size(), 1u) << c.name;
    EXPECT_TRUE(window.navigate("http://127.0.0.1:1/").ok()) << c.name;
    EXPECT_EQ(engine.documentScripts().size(), 1u) << c.name << ": the bridge script, once";
  }
}

TEST(WindowOnFakeEngine, ThreadInAnotherApartmentCannotCreate) {
  std::string message;
  // A COM apartment belongs to a thread, so a new thread is started in the multithreaded one.
  // WebView2 needs a single-threaded apartment, hence the expected exception. The lambda converts
  // to a plain function pointer and gets the string through its parameter.
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](void* out) -> DWORD {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        {
          // The inner block destroys the fake engine and any window before CoUninitialize, so no
          // COM object outlives the thread's apartment.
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
  // The thread writes into message on this stack, so the test may not read it or return before the
  // thread has ended.
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  EXPECT_FALSE(message.empty());
}

TEST(WindowOnFakeEngine, ActivationHandsFocusToTheEngine) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  // Focus may have been moved during creation too, so the search below starts at this index and
  // counts just what the activation caused.
  const std::size_t before = engine.log().size();
  SendMessageW(windowOf(window), WM_ACTIVATE, WA_ACTIVE, 0);
  const std::vector<std::string> log = engine.log();
  // The 0 is COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC, as opposed to a move by the Tab key.
  EXPECT_NE(std::find(log.begin() + before, log.end(), "MoveFocus 0"), log.end());
}

}  // namespace

namespace {

TEST(WindowOnFakeEngine, InsideAParentTheEngineFollowsTheParentsClientArea) {
  // The host is a window of the system's Static class, whose procedure knows nothing of the
  // engine, so following its size has to be the window object's own work.
  const HWND parent = CreateWindowExW(0, L"Static", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 500,
                                      400, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(parent, nullptr);
  fake::Engine engine;
  {
    webview::Window window(webview::DevTools::Off, parent, engine.factory());
    // With a parent given, nativeWindow returns that parent, while the engine sits in a child made
    // inside it. The two handles therefore differ, unlike in a window of its own.
    EXPECT_EQ(windowOf(window), parent);
    const HWND child = engine.parentWindow();
    EXPECT_EQ(GetParent(child), parent);
    // The resize is done from outside. No messages are pumped between it and the check, so the
    // bounds have to follow while SetWindowPos is still running.
    SetWindowPos(parent, nullptr, 0, 0, 700, 520, SWP_NOZORDER | SWP_NOMOVE);
    RECT client{};
    GetClientRect(parent, &client);
    const RECT bounds = engine.bounds();
    EXPECT_EQ(bounds.right, client.right);
    EXPECT_EQ(bounds.bottom, client.bottom);
  }
  // The parent is the caller's: it stays, and closing it later does not end anyone's loop.
  EXPECT_TRUE(IsWindow(parent));
  EXPECT_TRUE(webviewWindowsOfThisThread().empty());
  DestroyWindow(parent);
  MSG message;
  EXPECT_FALSE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
}

}  // namespace

namespace {

TEST(WindowOnFakeEngine, ResultTextReachesThePageAsUtf16EvenWhenEmptyOrMalformed) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  // result is what the handler returns and delivered what the page should get. In the last case
  // the byte FF becomes EF BF BD, the UTF-8 form of U+FFFD. The literals are split before the b
  // because a hexadecimal escape would otherwise take that letter in as a further digit.
  struct Case {
    const char* name;
    std::string result;
    std::string delivered;
  };
  // An invalid UTF-8 sequence is delivered as U+FFFD rather than leaving the page waiting.
  const Case cases[] = {
      {"empty", "", ""},
      {"Cyrillic", "{\"ok\":false,\"error\":\"Нет доступа для записи в E:\\\\a.wav\"}",
       "{\"ok\":false,\"error\":\"Нет доступа для записи в E:\\\\a.wav\"}"},
      {"invalid UTF-8",
       "\"a\xFF"
       "b\"",
       "\"a\xEF\xBF\xBD"
       "b\""},
  };
  for (const Case& c : cases) {
    // One window serves all the cases and binding a name twice is an error, so the index makes the
    // names differ: result_0, result_1, result_2.
    const std::string name = std::string("result_") + std::to_string(&c - cases);
    ASSERT_TRUE(window.bind(name, [&](const std::string&) { return c.result; }).ok());
    EXPECT_EQ(engine.waitForReply(engine.callBinding(name, "[]")), c.delivered) << c.name;
  }
}

}  // namespace

namespace {

TEST(WindowOnFakeEngine, EngineIsHiddenWhileMinimisedAndToldWhenTheWindowMoves) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  const HWND hwnd = windowOf(window);
  // Sent directly, so the outcome does not depend on how the display minimises windows. The
  // engine's visibility has to follow wParam.
  SendMessageW(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
  EXPECT_FALSE(engine.visible());
  SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(300, 200));
  EXPECT_TRUE(engine.visible());
  const std::size_t before = engine.log().size();
  // SWP_NOSIZE makes this a pure move. The engine's bounds within the window do not change, so it
  // needs a separate notice that the parent has a new place on the screen, for instance to
  // position its popups.
  SetWindowPos(hwnd, nullptr, 120, 90, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
  const std::vector<std::string> log = engine.log();
  EXPECT_NE(std::find(log.begin() + before, log.end(), "NotifyParentWindowPositionChanged"), log.end());
}

}  // namespace

namespace {

// Dispatches everything posted to this thread so far, the way a modal dialog's loop would.
void runModalLoopOnce() {
  // The marker is posted behind what the thread's queue already holds, so the loop returns once
  // that has been dispatched. It would also end on WM_QUIT or an error, for which GetMessageW
  // gives 0 or -1.
  constexpr UINT kMarker = WM_APP + 0x3A1;
  PostThreadMessageW(GetCurrentThreadId(), kMarker, 0, 0);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // A message posted to the thread has no window, so a window's message that happens to use the
    // same number does not end the loop.
    if (message.hwnd == nullptr && message.message == kMarker) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

TEST(WindowOnFakeEngine, CallsFromDocumentsTheFilterRefusesAreRejectedAndNeverRun) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  std::vector<std::string> senders;
  ASSERT_TRUE(window
                  .bind("write",
                        [&](const std::string&, const std::string& sender) {
                          senders.push_back(sender);
                          return std::string("{\"ok\":true}");
                        })
                  .ok());
  // The filter compares the start of the whole address, slash included. A longer host name that
  // begins with the same letters does not pass.
  window.setTrustedDocuments(
      [](const std::string& address) { return address.starts_with("https://ours.example/"); });
  ASSERT_TRUE(window.navigate("https://ours.example/app?x=1").ok());

  const int ours = engine.callBinding("write", "[]", "https://ours.example/app?x=1");
  // The refused address carries the accepted host name in its path, so a filter or window that
  // merely searched for the name would let it through.
  const int stranger = engine.callBinding("write", "[\"E:\\\\\"]", "https://evil.example/ours.example/");
  const int unbound = engine.callBinding("unbound", "[]", "https://evil.example/");
  EXPECT_EQ(engine.waitForReply(ours), "{\"ok\":true}");
  // A rejected call has no reply, and neither has one still unanswered. The rejection text is
  // therefore read separately to tell the two apart.
  EXPECT_EQ(engine.waitForReply(stranger), std::nullopt);
  EXPECT_EQ(engine.rejection(stranger), "write is not available to this document");
  engine.waitForReply(unbound);
  // Same wording as for a bound name. A refused document learns nothing about which names exist,
  // whereas an unknown name from an accepted one is left unanswered.
  EXPECT_EQ(engine.rejection(unbound), "unbound is not available to this document");

  // Without a sender of its own, a call comes from the document shown.
  ASSERT_TRUE(window.navigate("https://ours.example/second.html").ok());
  EXPECT_EQ(engine.waitForReply(engine.callBinding("write", "[]")), "{\"ok\":true}");
  ASSERT_TRUE(window.navigate("https://evil.example/").ok());
  // The binding is unchanged, but the document shown is now another. The filter has to be applied
  // to each call, not once when the name is bound.
  const int afterRedirect = engine.callBinding("write", "[]");
  engine.waitForReply(afterRedirect);
  EXPECT_TRUE(engine.rejection(afterRedirect));
  EXPECT_EQ(senders,
            (std::vector<std::string>{"https://ours.example/app?x=1", "https://ours.example/second.html"}));
}

TEST(WindowOnFakeEngine, AnAnswerIsNotPostedToAStrangersDocumentShownMeanwhile) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  window.setTrustedDocuments(
      [](const std::string& address) { return address.starts_with("https://ours.example/"); });
  ASSERT_TRUE(window.navigate("https://ours.example/app").ok());
  ASSERT_TRUE(window
                  .bind("save",
                        [&](const std::string&) {
                          // While the Save dialog is open, a link takes the page to another site.
                          EXPECT_TRUE(window.navigate("https://evil.example/").ok());
                          return std::string("{\"ok\":true,\"path\":\"C:\\\\Users\\\\me\\\\voice.wav\"}");
                        })
                  .ok());
  ASSERT_TRUE(window.bind("drives", [](const std::string&) { return std::string("[]"); }).ok());

  // The call passes the filter, since the accepted document is shown when it is made. The handler
  // then navigates away, so the check has to be made again before the result, a path on the user's
  // disk, is posted.
  const int save = engine.callBinding("save", "[]");
  // Answered in order: once the stranger's own call is refused, the save has been answered.
  const int stranger = engine.callBinding("drives", "[]", "https://evil.example/");
  engine.waitForReply(stranger);
  EXPECT_EQ(engine.rejection(stranger), "drives is not available to this document");
  // Neither a reply nor a rejection is recorded: anything posted now would arrive in the
  // stranger's document, which did not make the call.
  EXPECT_EQ(engine.reply(save), std::nullopt);
  EXPECT_EQ(engine.rejection(save), std::nullopt);

  ASSERT_TRUE(window.navigate("https://ours.example/app").ok());
  // The dropped answer must not block later ones: back on the accepted page, calls are served as
  // before.
  EXPECT_EQ(engine.waitForReply(engine.callBinding("drives", "[]")), "[]");
}

TEST(WindowOnFakeEngine, OwnClipboardGrantGoesToTrustedDocumentsOnly) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  window.setTrustedDocuments([](const std::string& address) { return address == "https://ours.example/"; });
  // This handler was registered when the window was made, before the filter was set, so it has to
  // look the filter up at each request.
  ICoreWebView2PermissionRequestedEventHandler* handler = engine.permissionHandlers().at(0);
  fake::PermissionRequest ours(COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, L"https://ours.example/");
  fake::PermissionRequest stranger(COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, L"https://evil.example/");
  EXPECT_EQ(handler->Invoke(nullptr, &ours), S_OK);
  EXPECT_EQ(handler->Invoke(nullptr, &stranger), S_OK);
  EXPECT_EQ(ours.state(), COREWEBVIEW2_PERMISSION_STATE_ALLOW);
  EXPECT_EQ(stranger.state(), COREWEBVIEW2_PERMISSION_STATE_DEFAULT);
  // Writing DEFAULT and writing nothing would give the same state; the count of writes tells them
  // apart.
  EXPECT_EQ(stranger.stateWrites(), 0) << "the engine asks the user";
}

// A document of no web origin can be made by any page (a popup sends its opener to about:blank
// and writes into it), so no filter's word grants it anything.
TEST(WindowOnFakeEngine, NoGrantToADocumentWithoutAWebOrigin) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  // The filter accepts every address, so a refusal below has to come from the window's own rule
  // about origins.
  window.setTrustedDocuments([](const std::string&) { return true; });
  ICoreWebView2PermissionRequestedEventHandler* handler = engine.permissionHandlers().at(0);
  for (const wchar_t* address :
       {L"about:blank", L"about:srcdoc", L"data:text/html,x", L"file:///C:/a.html"}) {
    fake::PermissionRequest request(COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, address);
    EXPECT_EQ(handler->Invoke(nullptr, &request), S_OK);
    // The address is wide text and the failure message narrow, hence the conversion through
    // PrintToString.
    EXPECT_EQ(request.stateWrites(), 0) << testing::PrintToString(std::wstring(address));
  }
}

TEST(WindowOnFakeEngine, CallsArrivingDuringAModalLoopWaitForTheRunningCall) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  std::vector<std::string> order;
  std::vector<int> later;
  bool answeredInsideTheDialog = false;
  ASSERT_TRUE(window
                  .bind("dialog",
                        [&](const std::string&) {
                          order.push_back("dialog opened");
                          // The page calls twice more while the dialog is open; the dialog's loop dispatches
                          // them.
                          later.push_back(engine.callBinding("quick", "[1]"));
                          later.push_back(engine.callBinding("quick", "[2]"));
                          // The first pass dispatches what the two calls have posted, the second
                          // what that dispatching posted in turn. Neither may start "quick",
                          // because the handler for "dialog" is still on the stack.
                          runModalLoopOnce();
                          runModalLoopOnce();
                          // Has to be read before this handler returns. The waiting calls are
                          // answered soon afterwards, and a later look could not tell when that
                          // happened.
                          answeredInsideTheDialog = engine.reply(later[0]) || engine.reply(later[1]);
                          order.push_back("dialog closed");
                          return std::string("\"saved\"");
                        })
                  .ok());
  ASSERT_TRUE(window
                  .bind("quick",
                        [&](const std::string& arguments) {
                          order.push_back("quick" + arguments);
                          return std::string("\"quick\"");
                        })
                  .ok());
  EXPECT_EQ(engine.waitForReply(engine.callBinding("dialog", "[]")), "\"saved\"");
  ASSERT_EQ(later.size(), 2u);
  EXPECT_EQ(engine.waitForReply(later[1]), "\"quick\"");
  EXPECT_EQ(engine.reply(later[0]), "\"quick\"");
  EXPECT_FALSE(answeredInsideTheDialog);
  // "dialog closed" before "quick[1]" shows that the calls were held back, and 1 before 2 that
  // they kept their order while waiting.
  EXPECT_EQ(order, (std::vector<std::string>{"dialog opened", "dialog closed", "quick[1]", "quick[2]"}));
}

TEST(WindowOnFakeEngine, OutOfMemoryInACallRejectsThatCallAndKeepsTheWindow) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  const HWND hwnd = windowOf(window);
  // 1 << 50 bytes is one pebibyte. In a 64-bit process that is below the string's maximum length,
  // so the attempt ends in std::bad_alloc from the allocator and not in std::length_error.
  ASSERT_TRUE(window
                  .bind("huge",
                        [](const std::string& arguments) {
                          // Far more than any process can have: the allocation itself fails.
                          std::string copy(std::size_t{1} << 50, 'x');
                          return copy + arguments;
                        })
                  .ok());
  ASSERT_TRUE(window.bind("fine", [](const std::string&) { return std::string("1"); }).ok());
  const int huge = engine.callBinding("huge", "[]");
  // Queued behind the failing call, to show that the failure ends that one call and the queue
  // moves on.
  const int fine = engine.callBinding("fine", "[]");
  EXPECT_EQ(engine.waitForReply(huge), std::nullopt);
  // Other exceptions leave through run, as the test with the throwing handler shows. Running out
  // of memory is turned into a rejection that names the binding, so the page is not left waiting.
  EXPECT_EQ(engine.rejection(huge), "Not enough memory for huge");
  EXPECT_EQ(engine.waitForReply(fine), "1");
  EXPECT_TRUE(IsWindow(hwnd));
  // Nothing waits to leave the message loop: it runs on until the window closes.
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(window.run(), 0);
}

// Each channel has a different value, so a mix-up of red and blue between the window's and the
// engine's colour formats cannot go unnoticed.
constexpr COLORREF kDarkBackground = RGB(0x09, 0x0D, 0x16);

// Finds the window's background colour without looking at the screen. WM_ERASEBKGND takes a device
// context in wParam, so the window paints into an 8 by 8 memory bitmap and one inner pixel is
// read. The bitmap is made from the screen's context, as a fresh memory context is monochrome.
COLORREF erasedColour(HWND window) {
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  const HBITMAP bitmap = CreateCompatibleBitmap(screen, 8, 8);
  const HGDIOBJ old = SelectObject(memory, bitmap);
  SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory), 0);
  const COLORREF colour = GetPixel(memory, 4, 4);
  // The bitmap has to be out of the context before DeleteObject, which does not delete one that is
  // still selected.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return colour;
}

TEST(WindowOnFakeEngine, BackgroundColourIsTheWindowsAndTheEnginesBeforeAnyDocument) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory(), kDarkBackground);
  EXPECT_EQ(erasedColour(windowOf(window)), kDarkBackground);
  // A COLORREF stores this colour as 0x00160D09, blue uppermost. The engine's value puts alpha
  // first, then red, green and blue, so it reads FF090D16 with full opacity.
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
  // Without a colour from the owner the window must leave the engine's setting alone, not put a
  // default of its own.
  EXPECT_EQ(entriesInLog(engine, "put_DefaultBackgroundColor FF090D16"), 0);
}

TEST(WindowOnFakeEngine, ProcessFailuresReachTheOwnerFromTheMessageLoop) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  std::vector<webview::ProcessFailure> seen;
  window.onProcessFailed([&](const webview::ProcessFailure& failure) { seen.push_back(failure); });
  engine.raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
                            COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY);
  engine.raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE,
                            COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE);
  // Both failures have been raised but no messages pumped, so nothing may have reached the owner
  // yet.
  EXPECT_TRUE(seen.empty()) << "the owner ran inside the engine's event";
  ASSERT_TRUE(engine.waitFor([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen[0].kind, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  EXPECT_EQ(seen[0].reason, COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY);
  EXPECT_EQ(seen[1].kind, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  // A process that has not ended has the exit code STILL_ACTIVE, so this failure reports a
  // renderer that hangs and still exists.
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
  // The window's own handler does not touch camera requests. ALLOW on this one after the restart
  // proves that CameraGranter was registered again.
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
  ASSERT_TRUE(window.addInitScript("window.first = 1;").ok());
  ASSERT_TRUE(window.addPermissionHandler(granter.get()).ok());
  ASSERT_TRUE(window.bind("echo", [](const std::string& arguments) { return arguments; }).ok());
  ASSERT_TRUE(window.addInitScript("window.last = 1;").ok());
  const std::vector<std::string> scriptsAtStart = engine.documentScripts();
  // Keeps the script and permission registrations found from the given index on, in order and with
  // their full text, so two stretches of the log can be compared directly.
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
  // The fake goes on with the same log after a restart. This length separates the first engine's
  // entries from those that follow the failure.
  const std::size_t logBefore = engine.log().size();
  engine.raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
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
  // Both iterators point into the same copy of the log, so "less than" means "logged earlier". A
  // missing "Close" gives end() and fails.
  EXPECT_LT(std::find(log.begin() + logBefore, log.end(), "Close"), created);

  // All the handlers see the same request, so the result does not depend on the order in which
  // they were registered.
  for (auto* handler : engine.permissionHandlers()) handler->Invoke(nullptr, &probe);
  EXPECT_EQ(probe.state(), COREWEBVIEW2_PERMISSION_STATE_ALLOW);
  EXPECT_EQ(engine.waitForReply(engine.callBinding("echo", "[\"again\"]")), "[\"again\"]");
  // A failure of the new engine reaches the owner too.
  restarted = false;
  engine.raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  ASSERT_TRUE(engine.waitFor([&] { return restarted; }));
  EXPECT_EQ(engine.documentScripts(), scriptsAtStart);
}

TEST(WindowOnFakeEngine, RestartThatCannotCreateAnEngineIsAnErrorAndKeepsTheWindow) {
  fake::Engine engine;
  {
    webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
    engine.raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    // The constructor has already succeeded. From here on environments fail, and go on failing, so
    // the restart and its retry both end in E_FAIL.
    engine.failEnvironment(E_FAIL, fake::Delivery::Asynchronous);
    const int attemptsBefore = entriesInLog(engine, "CreateEnvironment");
    const webview::Result<void> restarted = window.restartEngine();
    ASSERT_FALSE(restarted.ok());
    EXPECT_EQ(restarted.error().message, "WebView2 could not be started (0x80004005)");
    // The restart follows the same rule as creation: one attempt and one retry. The environment
    // made by the constructor is subtracted.
    EXPECT_EQ(entriesInLog(engine, "CreateEnvironment") - attemptsBefore, 2);
    EXPECT_TRUE(window.nativeWindow().ok());
    // The window is kept without an engine, and navigation then has to give an error, not use the
    // engine that was closed.
    EXPECT_FALSE(window.navigate("http://127.0.0.1:1/").ok());
  }
  EXPECT_TRUE(allReferencesReleased(engine));
  EXPECT_EQ(engine.heldHandlers(), 0);
}

// Covers the references of both engines: the first ones should be given up at the restart, the
// second ones at destruction, even with a page call still in the queue.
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

}  // namespace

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
  // Records the request and decides by its address: those on the local server go to the engine's
  // popup, the others count as dealt with by the owner.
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
  // Leaving the flag alone differs from writing FALSE; the count of writes makes that visible.
  EXPECT_EQ(ours.handledWrites, 0) << "the engine's default is left untouched";
  // One popup came from the request before there was an owner and one from the local address. The
  // foreign request, handled by the owner, added none.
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
  // The raised failure marks the fake as closed at once, so both conditions are needed: the engine
  // is open again, and the second registration shows that the new one has the handler.
  ASSERT_TRUE(engine.waitFor(
      [&] { return !engine.closed() && entriesInLog(engine, "add_NewWindowRequested") == 2; }));
  // The test did not set the callback again. A handled request therefore shows that the window
  // carried it over to the new engine.
  EXPECT_TRUE(engine.requestNewWindow(L"mailto:someone@example.com").handled);
}

TEST(WindowOnFakeEngine, DispatchedTasksRunFromTheMessageLoopInOrder) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  std::vector<int> ran;
  window.dispatch([&] { ran.push_back(1); });
  window.dispatch([&] { ran.push_back(2); });
  // dispatch queues a task even when it is called on the window's own thread, so a caller can rely
  // on its current function finishing first.
  EXPECT_TRUE(ran.empty());
  ASSERT_TRUE(engine.waitFor([&] { return ran.size() == 2; }));
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

// A busy page answers the probe only once its main thread is free again.
TEST(WindowOnFakeEngine, ProbeIsAnsweredWhenTheBusyPageIsFreeAgain) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  engine.setPageBusy(true);
  bool answered = false;
  // The Result tells whether the probe could be sent. The answer arrives in the callback, and a
  // ran of false would leave answered unset.
  ASSERT_TRUE(window.probePage([&](bool ran) { answered = ran; }).ok());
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
  // The first case ends the wait by the exit itself and needs 800 ms to be less than
  // kBrowserExitWaitMilliseconds. The second has no exit at all, so just the limit can end the
  // wait.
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
    // restartEngine returns after the wait and the new engine's creation, so the time taken around
    // it contains both, without the queueing before the callback.
    window.onProcessFailed([&](const webview::ProcessFailure&) {
      const ULONGLONG start = GetTickCount64();
      restarted = window.restartEngine().ok();
      took = GetTickCount64() - start;
    });
    engine.raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    ASSERT_TRUE(engine.waitFor([&] { return restarted; }, 10000)) << c.name;
    const std::vector<std::string> log = engine.log();
    // Looks for the second "CreateEnvironment": the inner search stops at the constructor's, the +
    // 1 goes past it, and the outer one continues to the restart's.
    const auto secondEnvironment = std::find_if(
        std::find_if(log.begin(), log.end(),
                     [](const std::string& entry) { return entry.starts_with("CreateEnvironment"); }) +
            1,
        log.end(), [](const std::string& entry) { return entry.starts_with("CreateEnvironment"); });
    const auto exited = std::find(log.begin(), log.end(), "BrowserProcessExited");
    if (c.exitLogged) {
      ASSERT_NE(exited, log.end()) << c.name;
      EXPECT_LT(exited, secondEnvironment) << c.name;
      // 700 and not 800, because tick counts advance in coarse steps and a correct wait may
      // measure a little short.
      EXPECT_GE(took, 700u) << c.name;
    } else {
      EXPECT_EQ(exited, log.end()) << c.name;
      EXPECT_GE(took, webview::kBrowserExitWaitMilliseconds - 100) << c.name;
    }
    // The upper bound applies to both cases: beyond the limit of the wait there are 2 seconds for
    // making the new engine, so an endless or doubled wait would show.
    EXPECT_LT(took, webview::kBrowserExitWaitMilliseconds + 2000) << c.name;
  }
}

}  // namespace
