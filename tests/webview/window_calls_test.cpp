// Scripts, navigation and bound calls: what the page sends and what it gets back, in order.
// The real window and engine host, on the fake engine, under Wine with a real display.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fake_engine.h"
#include "webview/call_message.h"
#include "webview/webview.h"
#include "window_test_support.h"

namespace {

// Dispatches everything posted to this thread so far, the way a modal dialog's loop would.
void runModalLoopOnce() {
  // A message posted to the thread goes behind whatever is already posted there, so reaching the
  // marker proves that the earlier messages have been dispatched. Messages posted while those are
  // being handled land behind the marker and wait for another pass.
  constexpr UINT kMarker = WM_APP + 0x3A1;
  PostThreadMessageW(GetCurrentThreadId(), kMarker, 0, 0);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // The null window is checked as well as the number, so a window's own message with the same
    // number is dispatched instead of ending the pass.
    if (message.hwnd == nullptr && message.message == kMarker) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

TEST(WindowOnFakeEngine, InitScriptIsRegisteredBeforeTheFirstNavigation) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  const std::string script = "window.__FLAG__ = true; window.__NAME__ = 'Радио';";
  ASSERT_TRUE(window.addInitScript(script).ok());
  ASSERT_TRUE(window.navigate("http://127.0.0.1:8080/index.html?source=windows_app").ok());
  // The fake completes registrations only from the message loop: a completed one when the
  // navigation returns means the navigation waited for it.
  const std::vector<std::string> scripts = engine.documentScripts();
  // ASSERT stops the test here, because back() on an empty vector is undefined.
  ASSERT_FALSE(scripts.empty());
  // The host registers its bridge script while the window is created, so the script added here
  // comes last in the list, not first.
  EXPECT_EQ(scripts.back(), script);
  const std::vector<std::string> log = engine.log();
  EXPECT_LT(positionInLog(log, "AddScriptToExecuteOnDocumentCreated " + script),
            positionInLog(log, "Navigate http://127.0.0.1:8080/index.html?source=windows_app"));
}

TEST(WindowOnFakeEngine, NavigateAndSetHtmlReachTheEngine) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  // An empty address is accepted and turned into about:blank, as the first entry of the expected
  // tail shows.
  EXPECT_TRUE(window.navigate("").ok());
  EXPECT_TRUE(window.navigate("https://example.com/a?b=c").ok());
  EXPECT_TRUE(window.setHtml("<!DOCTYPE html><p>Привет — мир</p>").ok());
  const std::vector<std::string> log = engine.log();
  // Creating the window writes log entries of its own, so only the last three are compared, one
  // for each call above.
  const std::vector<std::string> tail(log.end() - 3, log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"Navigate about:blank", "Navigate https://example.com/a?b=c",
                                            "NavigateToString <!DOCTYPE html><p>Привет — мир</p>"}));
}

TEST(WindowOnFakeEngine, BoundCallRunsFromTheMessageLoopAndThePageGetsTheResult) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  // The fields start at values the handler has to change. insideEngineEvent starts as true, so the
  // false expected at the end can only have been written by the handler.
  struct Seen {
    int calls = 0;
    std::string arguments;
    DWORD thread = 0;
    bool insideEngineEvent = true;
  } seen;
  // Before the first navigation the engine's own empty document is shown: a name is defined for
  // later documents only.
  ASSERT_TRUE(window.bind("lumWinEarly", [](const std::string&) { return std::string("null"); }).ok());
  // The navigation divides the two bindings: lumWinEarly is bound before a document of the host's
  // exists and lumWinEcho after, which decides whether ExecuteScript is used besides the
  // registration.
  ASSERT_TRUE(window.navigate("http://127.0.0.1:8080/index.html").ok());
  ASSERT_TRUE(window
                  .bind("lumWinEcho",
                        [&](const std::string& arguments) {
                          // The handler only records what it sees and the test checks it
                          // afterwards, once the reply has arrived.
                          ++seen.calls;
                          seen.arguments = arguments;
                          seen.thread = GetCurrentThreadId();
                          seen.insideEngineEvent = engine.insideWebMessageEvent();
                          return std::string("{\"ok\":true,\"path\":\"E:\\\\SOUNDS\\\\ru\\\\a.wav\"}");
                        })
                  .ok());
  // Once a document of the host's is shown, a name is defined for it too.
  const std::string definition = webview::bindingScript("lumWinEcho");
  const std::vector<std::string> log = engine.log();
  // positionInLog gives the log's size for an entry that is not there, so "not equal to the size"
  // means present and "equal" means absent.
  EXPECT_NE(positionInLog(log, "AddScriptToExecuteOnDocumentCreated " + definition),
            std::ptrdiff_t(log.size()));
  EXPECT_NE(positionInLog(log, "ExecuteScript " + definition), std::ptrdiff_t(log.size()));
  const std::string early = webview::bindingScript("lumWinEarly");
  EXPECT_NE(positionInLog(log, "AddScriptToExecuteOnDocumentCreated " + early), std::ptrdiff_t(log.size()));
  // The early name must have been registered without being run in the engine's empty document.
  // This is the one check of the four that expects an absent entry.
  EXPECT_EQ(positionInLog(log, "ExecuteScript " + early), std::ptrdiff_t(log.size()));

  // Once the C++ escapes are removed this is a JSON array mixing a backslash, non-ASCII text, a
  // number, null and a nested object. The handler is given the whole array as text, unparsed, so
  // it can be compared as one string.
  const std::string arguments = "[\"E:\\\\\",\"ru\",\"Звук — 1.wav\",\"QUJD\",5,null,{\"a\":[1]}]";
  // callBinding returns a number for the call, which later picks out its reply. The handler has
  // not run when it returns: the call is queued for the message loop.
  const int call = engine.callBinding("lumWinEcho", arguments);
  EXPECT_EQ(seen.calls, 0) << "the handler ran inside the engine's event";
  // The handler runs during this wait, on this same thread, because the wait dispatches messages.
  // Without it the queued call would stay where it is.
  const std::optional<std::string> reply = engine.waitForReply(call);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, "{\"ok\":true,\"path\":\"E:\\\\SOUNDS\\\\ru\\\\a.wav\"}");
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.arguments, arguments);
  // The handler needs no locking against the window's thread, because it is that thread which runs
  // it.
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
  // The three calls are queued before any is handled, and the names alternate, so handling them
  // grouped by name would give a different order from the one expected below.
  const int a = engine.callBinding("second", "[1]");
  const int b = engine.callBinding("first", "[2]");
  const int c = engine.callBinding("second", "[]");
  // Only the last call is waited for. Since calls are handled in order, the replies to a and b
  // must already be there, and reply() just looks them up.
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
  // The wait is expected to run out, so it gets a short limit of 300. No reply comes at all, not
  // even an error, and the page's call stays pending.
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
  // The second bind reports its failure through the returned Result and does not throw, so a
  // caller that ignores the Result would not notice that its handler was dropped.
  const webview::Result<void> again =
      window.bind("lumWinGetDrives", [](const std::string&) { return std::string("1"); });
  EXPECT_FALSE(again.ok());
  EXPECT_FALSE(again.error().message.empty());
  // The first binding stays in force.
  EXPECT_EQ(engine.waitForReply(engine.callBinding("lumWinGetDrives", "[]")), "[]");
  // The two handlers return different texts, "[]" and "1", so the reply shows which one ran, and
  // the count shows that it ran once.
  EXPECT_EQ(firstCalls, 1);
}

TEST(WindowOnFakeEngine, FiftyMegabyteArgumentArrivesWhole) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  std::size_t received = 0;
  bool intact = false;
  std::string arguments = "[\"";
  // 50u << 20 is 52,428,800 characters. With the bracket and quote at each end the argument is
  // 52,428,804 bytes long.
  arguments.append(50u << 20, 'Q');
  arguments += "\"]";
  ASSERT_TRUE(window
                  .bind("big",
                        [&](const std::string& text) {
                          // The comparison is made inside the handler and only a size and a flag
                          // are kept. This avoids another copy of the text, and a failed check
                          // prints a number instead of fifty megabytes.
                          received = text.size();
                          intact = text == arguments;
                          return std::string("{\"ok\":true}");
                        })
                  .ok());
  // The limit is raised to 60000, because a text this size takes much longer to carry across than
  // the small arguments of the other tests.
  EXPECT_EQ(engine.waitForReply(engine.callBinding("big", arguments), 60000), "{\"ok\":true}");
  EXPECT_EQ(received, arguments.size());
  EXPECT_TRUE(intact);
}

TEST(WindowOnFakeEngine, ExceptionFromABoundHandlerLeavesRun) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  ASSERT_TRUE(window
                  .bind("fails",
                        [](const std::string&) -> std::string { throw std::runtime_error("handler failed"); })
                  .ok());
  // This only queues the call. The handler throws when run() dispatches it, not here.
  const int call = engine.callBinding("fails", "[]");
  // The exception passes through the message loop to the caller of run() with its type kept.
  // Running out of memory is treated differently: there the call is rejected and the loop goes on.
  EXPECT_THROW(window.run(), std::runtime_error);
  // The page is not told of the failure: the call has no reply after run() has thrown.
  EXPECT_EQ(engine.reply(call), std::nullopt);
}

TEST(WindowOnFakeEngine, ResultTextReachesThePageAsUtf16EvenWhenEmptyOrMalformed) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  // Each case pairs what the handler returns with the UTF-8 form of what the page must get. In the
  // last one the byte FF, which UTF-8 never uses, becomes EF BF BD. The literals are split after
  // the escape because a hexadecimal escape would take in the following b as another digit.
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
    // The index of the case makes the name unique: result_0, result_1, result_2. Reusing one name
    // would fail, since a second binding of it is an error.
    const std::string name = std::string("result_") + std::to_string(&c - cases);
    // The handler holds a reference to the array element, not a copy. It is called only within its
    // own pass of the loop, while the array still exists.
    ASSERT_TRUE(window.bind(name, [&](const std::string&) { return c.result; }).ok());
    // For the empty case the reply must be an empty string, which differs from nullopt: the page
    // does get an answer.
    EXPECT_EQ(engine.waitForReply(engine.callBinding(name, "[]")), c.delivered) << c.name;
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
                          // The two entries written by this handler bracket the nested loops. A
                          // "quick" entry between them would mean that a second call had started
                          // before this one ended.
                          order.push_back("dialog opened");
                          // The page calls twice more while the dialog is open; the dialog's loop dispatches
                          // them.
                          later.push_back(engine.callBinding("quick", "[1]"));
                          later.push_back(engine.callBinding("quick", "[2]"));
                          // Two passes are made because work posted during the first lands behind
                          // its marker. The second pass gives such work its chance to run, were it
                          // not held back.
                          runModalLoopOnce();
                          runModalLoopOnce();
                          // The replies are looked up before the handler returns, so the flag
                          // records whether either call was answered while the dialog was still
                          // open.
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
  // The held calls must not disturb the running one: the dialog's own result still goes to the
  // dialog's call.
  EXPECT_EQ(engine.waitForReply(engine.callBinding("dialog", "[]")), "\"saved\"");
  ASSERT_EQ(later.size(), 2u);
  // Waiting for the later of the two held calls is enough, because the earlier one must have been
  // answered before it.
  EXPECT_EQ(engine.waitForReply(later[1]), "\"quick\"");
  EXPECT_EQ(engine.reply(later[0]), "\"quick\"");
  EXPECT_FALSE(answeredInsideTheDialog);
  EXPECT_EQ(order, (std::vector<std::string>{"dialog opened", "dialog closed", "quick[1]", "quick[2]"}));
}

TEST(WindowOnFakeEngine, OutOfMemoryInACallRejectsThatCallAndKeepsTheWindow) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  // The handle is taken before anything fails, so the test can ask at the end whether this very
  // window is still there.
  const HWND hwnd = windowOf(window);
  ASSERT_TRUE(window
                  .bind("huge",
                        [](const std::string& arguments) {
                          // Far more than any process can have: the allocation itself fails.
                          std::string copy(std::size_t{1} << 50, 'x');
                          return copy + arguments;
                        })
                  .ok());
  ASSERT_TRUE(window.bind("fine", [](const std::string&) { return std::string("1"); }).ok());
  // Both calls are queued before either runs, so the answer to "fine" shows that the failure of
  // the first did not lose the calls behind it.
  const int huge = engine.callBinding("huge", "[]");
  const int fine = engine.callBinding("fine", "[]");
  EXPECT_EQ(engine.waitForReply(huge), std::nullopt);
  // The page receives a rejection naming the binding. It is kept apart from the replies, which is
  // why the wait above yields nullopt.
  EXPECT_EQ(engine.rejection(huge), "Not enough memory for huge");
  EXPECT_EQ(engine.waitForReply(fine), "1");
  EXPECT_TRUE(IsWindow(hwnd));
  // Nothing waits to leave the message loop: it runs on until the window closes.
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  // A normal return of 0 shows that the memory failure was not kept to be thrown from run(),
  // unlike the exception in the earlier test.
  EXPECT_EQ(window.run(), 0);
}

TEST(WindowOnFakeEngine, DispatchedTasksRunFromTheMessageLoopInOrder) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  std::vector<int> ran;
  window.dispatch([&] { ran.push_back(1); });
  window.dispatch([&] { ran.push_back(2); });
  // dispatch() only queues, even when called on the window's own thread, so neither task has run
  // yet.
  EXPECT_TRUE(ran.empty());
  // waitFor keeps the message loop going until the condition holds. The tasks run inside it.
  ASSERT_TRUE(engine.waitFor([&] { return ran.size() == 2; }));
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

// Another thread's tasks (a download's progress, say) run on the window's thread, in the order that
// thread gave them, between the window's own.
TEST(WindowOnFakeEngine, TasksDispatchedFromAnotherThreadRunOnTheWindowsThreadInOrder) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  const DWORD windowThread = GetCurrentThreadId();
  constexpr int kTasks = 500;
  std::vector<int> ran;
  std::vector<DWORD> threads;
  std::thread worker([&] {
    for (int i = 0; i < kTasks; ++i)
      window.dispatch([&, i] {
        // i is captured by value because the worker's loop moves on before the task runs. The
        // vectors need no lock: the worker only hands tasks over, and the window's thread does the
        // pushing.
        ran.push_back(i);
        threads.push_back(GetCurrentThreadId());
      });
  });
  // The window's thread keeps deferring work of its own meanwhile.
  int own = 0;
  for (int i = 0; i < 50; ++i) window.dispatch([&] { ++own; });
  // The window's thread dispatches nothing while it waits here, so dispatch() must not wait for
  // its task to run. If it did, the worker and this thread would block each other.
  worker.join();
  // Both counts are awaited, since the order between the worker's tasks and the window's own is
  // not fixed. Only the order within the worker's tasks is checked.
  ASSERT_TRUE(engine.waitFor([&] { return ran.size() == kTasks && own == 50; }, 10000));
  for (int i = 0; i < kTasks; ++i) ASSERT_EQ(ran[i], i);
  EXPECT_EQ(std::count(threads.begin(), threads.end(), windowThread), kTasks);
}

}  // namespace
