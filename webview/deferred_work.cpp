#include "webview/deferred_work.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace webview {

void DeferredWork::defer(std::function<void()> task) {
  if (task) push(Task{std::move(task), std::nullopt, Nesting::Allowed});
}

void DeferredWork::defer(EngineGeneration engine, std::function<void()> task, Nesting nesting) {
  if (task) push(Task{std::move(task), engine, nesting});
}

EngineGeneration DeferredWork::engineGeneration() const {
  const std::lock_guard<std::mutex> guard(lock_);
  return generation_;
}

void DeferredWork::engineGone() {
  std::deque<Task> dropped;
  {
    const std::lock_guard<std::mutex> guard(lock_);
    ++generation_;
    const auto engineTasks = std::stable_partition(waiting_.begin(), waiting_.end(),
                                                   [](const Task& task) { return !task.engine; });
    std::move(engineTasks, waiting_.end(), std::back_inserter(dropped));
    waiting_.erase(engineTasks, waiting_.end());
  }
  // Destroyed outside the lock: what a task holds may defer more as it goes.
}

void DeferredWork::runNext() {
  Task next;
  {
    const std::lock_guard<std::mutex> guard(lock_);
    scheduled_ = false;
    const auto found =
        std::find_if(waiting_.begin(), waiting_.end(), [this](const Task& task) { return mayStart(task); });
    // Only one-at-a-time tasks wait behind a running one: it schedules them when it returns.
    if (found == waiting_.end()) return;
    next = std::move(*found);
    waiting_.erase(found);
    if (next.nesting == Nesting::OneAtATime) oneAtATimeRunning_ = true;
    // The others may run inside a modal loop of this one.
    scheduleLocked();
  }
  if (next.nesting == Nesting::Allowed) return next.run();
  const struct Returned {
    DeferredWork& work;
    ~Returned() { work.oneAtATimeReturned(); }
  } returned{*this};
  next.run();
}

void DeferredWork::clear() {
  std::deque<Task> dropped;
  const std::lock_guard<std::mutex> guard(lock_);
  waiting_.swap(dropped);
}

void DeferredWork::push(Task task) {
  const std::lock_guard<std::mutex> guard(lock_);
  if (task.engine && *task.engine != generation_) return;  // its engine is gone
  waiting_.push_back(std::move(task));
  scheduleLocked();
}

void DeferredWork::scheduleLocked() {
  if (scheduled_) return;
  // A failed post is tried again by the next task deferred.
  if (std::any_of(waiting_.begin(), waiting_.end(), [this](const Task& task) { return mayStart(task); }))
    scheduled_ = post_();
}

bool DeferredWork::mayStart(const Task& task) const {
  return task.nesting == Nesting::Allowed || !oneAtATimeRunning_;
}

void DeferredWork::oneAtATimeReturned() {
  const std::lock_guard<std::mutex> guard(lock_);
  oneAtATimeRunning_ = false;
  scheduleLocked();
}

}  // namespace webview
