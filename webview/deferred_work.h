#pragma once
// The window's one way to run work later: from its message loop, once the engine's event or the
// caller's own code has returned. One posted message stands for every waiting task; each time it
// arrives it runs the next one. A task of an engine is dropped unrun once that engine is gone.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace webview {

// Counts the engines of one window: each new engine has a later generation than the one it follows.
using EngineGeneration = std::uint64_t;

// Whether a task may start inside the modal loop of another task (a dialog that a task opens
// dispatches the window's messages too).
enum class Nesting {
  Allowed,
  // Starts only once the one-at-a-time task before it has returned; every other task runs meanwhile.
  OneAtATime,
};

class DeferredWork {
 public:
  // post arranges for runNext() to be called once from the window's message loop; false when it
  // cannot (the window is gone, its message queue is full).
  explicit DeferredWork(std::function<bool()> post) : post_(std::move(post)) {}
  DeferredWork(const DeferredWork&) = delete;
  DeferredWork& operator=(const DeferredWork&) = delete;

  // A task of the window's own: it runs whichever engine the window has by then. Any thread may
  // defer one.
  void defer(std::function<void()> task);
  // A task of the engine of that generation: dropped unrun once that engine is gone.
  void defer(EngineGeneration engine, std::function<void()> task, Nesting nesting = Nesting::Allowed);
  EngineGeneration engineGeneration() const;
  // The current engine is gone: its waiting tasks are dropped now, and those deferred for it
  // later are dropped as they come.
  void engineGone();

  // From the message loop: runs the oldest task that may start now.
  void runNext();
  // Forgets every waiting task: the window is going.
  void clear();

 private:
  struct Task {
    std::function<void()> run;
    std::optional<EngineGeneration> engine;  // none: the window's own
    Nesting nesting = Nesting::Allowed;
  };

  void push(Task task);
  // Posts the message unless one is under way already or nothing waits. Called with the lock held.
  void scheduleLocked();
  bool mayStart(const Task& task) const;
  void oneAtATimeReturned();

  std::function<bool()> post_;
  mutable std::mutex lock_;
  std::deque<Task> waiting_;
  EngineGeneration generation_ = 0;
  bool scheduled_ = false;
  bool oneAtATimeRunning_ = false;
};

}  // namespace webview
