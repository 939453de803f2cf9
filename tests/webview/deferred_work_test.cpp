// The window's deferred work without a window: the test delivers the posted message itself, as
// the message loop would.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "webview/deferred_work.h"

namespace {

using webview::DeferredWork;
using webview::Nesting;

struct Loop {
  int posts = 0;
  bool posted = false;
  DeferredWork work{[this] {
    ++posts;
    posted = true;
    return true;
  }};
  std::vector<std::string> ran;

  std::function<void()> record(const std::string& name) {
    return [this, name] { ran.push_back(name); };
  }
  // Delivers the posted message until none is left.
  void drain() {
    for (int i = 0; i < 100 && posted; ++i) {
      posted = false;
      work.runNext();
    }
  }
};

TEST(DeferredWork, TasksOfAGoneEngineAreDroppedAndTheRestRunInOrder) {
  Loop loop;
  const webview::EngineGeneration first = loop.work.engineGeneration();
  loop.work.defer(loop.record("window 1"));
  loop.work.defer(first, loop.record("first engine's call"), Nesting::OneAtATime);
  loop.work.defer(loop.record("window 2"));
  loop.work.defer(first, loop.record("first engine's failure"));
  EXPECT_TRUE(loop.ran.empty()) << "nothing runs before the message loop gets to it";

  loop.work.engineGone();
  const webview::EngineGeneration second = loop.work.engineGeneration();
  EXPECT_NE(second, first);
  // A task that an event of the old engine defers late, after the new one has started.
  loop.work.defer(first, loop.record("first engine's late event"));
  loop.work.defer(second, loop.record("second engine's call"), Nesting::OneAtATime);
  loop.work.defer(loop.record("window 3"));
  loop.drain();
  EXPECT_EQ(loop.ran, (std::vector<std::string>{"window 1", "window 2", "second engine's call", "window 3"}));
  EXPECT_EQ(loop.posts, 4) << "one posted message at a time, each running one task";
}

TEST(DeferredWork, DroppedTasksLetGoOfWhatTheyHold) {
  Loop loop;
  auto held = std::make_shared<int>(0);
  loop.work.defer(loop.work.engineGeneration(), [held] {});
  EXPECT_EQ(held.use_count(), 2);
  loop.work.engineGone();
  EXPECT_EQ(held.use_count(), 1) << "the old engine's task is gone at once, not when its message comes";
  loop.work.defer([held] {});
  loop.work.clear();
  EXPECT_EQ(held.use_count(), 1);
}

// A dialog inside a task dispatches the posted message: the other tasks run inside it, the next
// one-at-a-time task only once the running one has returned.
TEST(DeferredWork, OneAtATimeTasksWaitForTheRunningOneWhileOthersRunInsideItsModalLoop) {
  Loop loop;
  const webview::EngineGeneration engine = loop.work.engineGeneration();
  loop.work.defer(
      engine,
      [&] {
        loop.ran.push_back("dialog opened");
        loop.work.defer(engine, loop.record("next call"), Nesting::OneAtATime);
        loop.work.defer(loop.record("window task"));
        loop.work.defer(engine, loop.record("failure"));
        loop.drain();  // the dialog's own loop
        loop.ran.push_back("dialog closed");
      },
      Nesting::OneAtATime);
  loop.drain();
  EXPECT_EQ(loop.ran, (std::vector<std::string>{"dialog opened", "window task", "failure", "dialog closed",
                                                "next call"}));
}

TEST(DeferredWork, AFailedPostIsTriedAgainByTheNextTask) {
  int posts = 0;
  bool postWorks = false;
  DeferredWork work([&] {
    ++posts;
    return postWorks;
  });
  std::vector<int> ran;
  work.defer([&] { ran.push_back(1); });
  EXPECT_EQ(posts, 1);
  postWorks = true;
  work.defer([&] { ran.push_back(2); });
  work.defer([&] { ran.push_back(3); });
  EXPECT_EQ(posts, 2) << "once a message is on its way, no other is posted";
  for (int i = 0; i < 3; ++i) work.runNext();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

}  // namespace
