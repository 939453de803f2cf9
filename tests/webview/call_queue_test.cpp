// The call queue without a window: the host's hooks are recorded, and the test runs the deferred
// work itself whenever its message is posted, as the message loop would.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "webview/call_queue.h"
#include "webview/deferred_work.h"

namespace {

using webview::CallQueue;

constexpr char kOurs[] = "http://127.0.0.1:8080/";
constexpr char kStranger[] = "https://stranger.example/";

// A queue whose hooks trust kOurs only and record what the host would do; its calls are deferred
// as the window defers them.
struct Recorder {
  int posts = 0;
  bool postWorks = true;
  bool posted = false;  // a message waits in the (simulated) message queue
  std::vector<std::wstring> sent;
  std::string shown = kOurs;
  std::vector<std::string> ran;  // "name arguments sender", in order
  webview::DeferredWork work{[this] {
    ++posts;
    posted = postWorks;
    return postWorks;
  }};
  CallQueue queue{{[this](std::function<void()> task) {
                     work.defer(work.engineGeneration(), std::move(task), webview::Nesting::OneAtATime);
                   },
                   [this](const std::wstring& message) { sent.push_back(message); },
                   [](const std::string& address) { return address == kOurs; }, [this] { return shown; }}};

  void bind(const std::string& name, std::function<std::string(const std::string&)> result) {
    queue.add(name, [this, name, result](const std::string& arguments, const std::string& sender) {
      ran.push_back(name + " " + arguments + " " + sender);
      return result(arguments);
    });
  }
  // Delivers the posted message until none is left, as the message loop would.
  void drain() {
    for (int i = 0; i < 100 && posted; ++i) {
      posted = false;
      work.runNext();
    }
  }
};

TEST(CallQueue, EachCallEndsInItsDefinedPlace) {
  struct Case {
    const char* name;
    std::wstring message;
    std::wstring sender;
    std::string shownWhenAnswered;
    std::vector<std::wstring> sent;
    std::vector<std::string> ran;
  };
  const std::wstring ours = L"http://127.0.0.1:8080/";
  const Case cases[] = {
      {"trusted call answered", L"7 4 echo[1]", ours, kOurs, {L"7 [1]"}, {"echo [1] http://127.0.0.1:8080/"}},
      {"stranger refused, handler never runs",
       L"8 4 echo[1]",
       L"https://stranger.example/",
       kOurs,
       {L"!8 echo is not available to this document"},
       {}},
      {"unknown sender refused",
       L"9 4 echo[]",
       L"",
       kOurs,
       {L"!9 echo is not available to this document"},
       {}},
      {"unbound name stays pending", L"10 4 nope[]", ours, kOurs, {}, {}},
      {"answer withheld from a stranger shown meanwhile",
       L"11 4 echo[2]",
       ours,
       kStranger,
       {},
       {"echo [2] http://127.0.0.1:8080/"}},
      {"malformed message ignored", L"{\"id\":1}", ours, kOurs, {}, {}},
      {"handler out of memory refused",
       L"12 4 oom![3]",
       ours,
       kOurs,
       {L"!12 Not enough memory for oom!"},
       {"oom! [3] http://127.0.0.1:8080/"}},
  };
  for (const Case& c : cases) {
    Recorder recorder;
    recorder.bind("echo", [](const std::string& arguments) { return arguments; });
    recorder.bind("oom!", [](const std::string&) -> std::string { throw std::bad_alloc(); });
    recorder.shown = c.shownWhenAnswered;
    recorder.queue.receive(c.message, c.sender);
    EXPECT_TRUE(recorder.sent.empty()) << c.name << ": nothing is answered inside the engine's event";
    EXPECT_TRUE(recorder.ran.empty()) << c.name;
    recorder.drain();
    EXPECT_EQ(recorder.sent, c.sent) << c.name;
    EXPECT_EQ(recorder.ran, c.ran) << c.name;
  }
}

TEST(CallQueue, CallsRunOneAtATimeInArrivalOrderWithOnePostOutstanding) {
  Recorder recorder;
  int depth = 0;
  int deepest = 0;
  recorder.queue.add("work", [&](const std::string& arguments, const std::string&) {
    ++depth;
    deepest = std::max(deepest, depth);
    // A modal loop inside the handler dispatches the posted work too: it must not start the
    // next call.
    recorder.work.runNext();
    recorder.ran.push_back(arguments);
    --depth;
    return arguments;
  });
  const std::wstring sender = L"http://127.0.0.1:8080/";
  recorder.queue.receive(L"1 4 work[\"a\"]", sender);
  recorder.queue.receive(L"2 4 work[\"b\"]", sender);
  recorder.queue.receive(L"3 4 work[\"c\"]", sender);
  EXPECT_EQ(recorder.posts, 1) << "one posted message stands for every waiting call";
  recorder.drain();
  EXPECT_EQ(deepest, 1);
  EXPECT_EQ(recorder.ran, (std::vector<std::string>{"[\"a\"]", "[\"b\"]", "[\"c\"]"}));
  EXPECT_EQ(recorder.sent, (std::vector<std::wstring>{L"1 [\"a\"]", L"2 [\"b\"]", L"3 [\"c\"]"}));
}

TEST(CallQueue, AFailedPostIsTriedAgainByTheNextCallAndTheCallsOfAGoneEngineNeverRun) {
  Recorder recorder;
  recorder.bind("echo", [](const std::string& arguments) { return arguments; });
  const std::wstring sender = L"http://127.0.0.1:8080/";
  recorder.postWorks = false;
  recorder.queue.receive(L"1 4 echo[1]", sender);
  recorder.postWorks = true;
  recorder.queue.receive(L"2 4 echo[2]", sender);
  EXPECT_EQ(recorder.posts, 2);
  recorder.work.engineGone();
  recorder.drain();
  EXPECT_TRUE(recorder.sent.empty());
  EXPECT_TRUE(recorder.ran.empty());
}

}  // namespace
