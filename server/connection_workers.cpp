#include "server/connection_workers.h"

#include <chrono>
#include <utility>

#include "server/connection_limits.h"
#include "server/connection_socket.h"
#include "server/detached_thread.h"

#include "common/unique_handle.h"

ConnectionWorkers::ConnectionWorkers(std::shared_ptr<const ServerSite> site, std::size_t most,
                                     std::size_t kept)
    : site_(std::move(site)), most_(most), kept_(kept) {}

bool ConnectionWorkers::startWorker(std::unique_lock<std::mutex>& lock) {
  ++workers_;
  lock.unlock();
  // A thread start refused by the system is not the server's end: the workers that run serve on.
  bool started = false;
  try {
    started = startDetachedThread<WorkerState, work>(
        std::make_unique<WorkerState>(WorkerState{shared_from_this()}), kServerThreadStackBytes);
  } catch (...) {
  }
  lock.lock();
  if (!started) --workers_;
  return started;
}

void ConnectionWorkers::startKeptWorkers() {
  std::unique_lock lock(mutex_);
  while (workers_ < kept_ && startWorker(lock)) {
  }
}

void ConnectionWorkers::hand(ConnectionJob job) {
  std::unique_lock lock(mutex_);
  jobs_.push_back(std::move(job));
  // A worker that waits takes it; else one more is started, up to the most. Beyond that the job
  // waits for the next worker that is done (the connection slots keep their count within it).
  if (waiting_ >= jobs_.size()) {
    lock.unlock();
    handed_.notify_one();
    return;
  }
  if (workers_ < most_ && startWorker(lock)) return;
  if (workers_ == 0) {
    for (ConnectionJob& unserved : jobs_) closeWithReset(unserved.client);
    jobs_.clear();
  }
}

void ConnectionWorkers::finish() {
  {
    const std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  handed_.notify_all();
}

std::size_t ConnectionWorkers::workers() const {
  const std::lock_guard lock(mutex_);
  return workers_;
}

void ConnectionWorkers::work(WorkerState& state) {
  ConnectionWorkers& self = *state.workers;
  // The worker's one event for waiting on its connections' sockets, made once for all of them.
  const UniqueHandle socketEvent(WSACreateEvent());
  std::unique_lock lock(self.mutex_);
  for (;;) {
    if (self.jobs_.empty()) {
      if (self.finishing_) break;
      ++self.waiting_;
      const bool handed = self.handed_.wait_for(lock, std::chrono::milliseconds(kIdleWorkerKeptMs),
                                                [&self] { return !self.jobs_.empty() || self.finishing_; });
      --self.waiting_;
      // Workers beyond those kept end once nothing has come for them for a while.
      if (!handed && self.workers_ > self.kept_) break;
      continue;
    }
    {
      ConnectionJob job = std::move(self.jobs_.front());
      self.jobs_.pop_front();
      lock.unlock();
      if (socketEvent.valid()) {
        serveConnection(std::move(job.client), std::move(job.received), *self.site_, job.lease->ticket(),
                        socketEvent.get());
      } else {
        closeWithReset(job.client);
      }
    }
    lock.lock();
  }
  --self.workers_;
}
