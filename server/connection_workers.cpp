#include "server/connection_workers.h"

#include <utility>

#include "server/connection_limits.h"
#include "server/connection_socket.h"
#include "server/detached_thread.h"

#include "common/unique_handle.h"

ConnectionWorkers::ConnectionWorkers(std::shared_ptr<const ServerSite> site, std::size_t most,
                                     std::size_t kept)
    : site_(std::move(site)), most_(most), kept_(kept) {}

bool ConnectionWorkers::startWorker(ExclusiveSlimLock& lock) {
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
  ExclusiveSlimLock lock(lock_);
  while (workers_ < kept_ && startWorker(lock)) {
  }
}

void ConnectionWorkers::hand(ConnectionJob job) {
  ExclusiveSlimLock lock(lock_);
  jobs_.push_back(std::move(job));
  // A worker that waits takes it; else one more is started, up to the most. Beyond that the job
  // waits for the next worker that is done (the connection slots keep their count within it).
  if (waiting_ >= jobs_.size()) {
    lock.unlock();
    WakeConditionVariable(&handed_);
    return;
  }
  if (workers_ < most_ && startWorker(lock)) return;
  if (workers_ == 0) {
    for (ConnectionJob& unserved : jobs_) closeWithReset(unserved.client);
    jobs_.clear();
  }
}

bool ConnectionWorkers::waitForJob(ExclusiveSlimLock& lock) {
  const ULONGLONG giveUp = GetTickCount64() + kIdleWorkerKeptMs;
  while (jobs_.empty() && !finishing_) {
    const ULONGLONG now = GetTickCount64();
    if (now >= giveUp) return false;
    SleepConditionVariableSRW(&handed_, &lock.native(), static_cast<DWORD>(giveUp - now), 0);
  }
  return true;
}

void ConnectionWorkers::finish() {
  {
    const ExclusiveSlimLock lock(lock_);
    finishing_ = true;
  }
  WakeAllConditionVariable(&handed_);
}

std::size_t ConnectionWorkers::workers() const {
  const SharedSlimLock lock(lock_);
  return workers_;
}

void ConnectionWorkers::work(WorkerState& state) {
  ConnectionWorkers& self = *state.workers;
  // The worker's one event for waiting on its connections' sockets, made once for all of them.
  const UniqueHandle socketEvent(WSACreateEvent());
  ExclusiveSlimLock lock(self.lock_);
  for (;;) {
    if (self.jobs_.empty()) {
      if (self.finishing_) break;
      ++self.waiting_;
      const bool handed = self.waitForJob(lock);
      --self.waiting_;
      // Workers beyond those kept end once nothing has come for them for a while.
      if (!handed && self.workers_ > self.kept_) break;
      continue;
    }
    {
      ConnectionJob job = std::move(self.jobs_.front());
      self.jobs_.pop_front();
      lock.unlock();
      if (!socketEvent.valid()) {
        closeWithReset(job.client);
      } else if (job.answer) {
        finishAnsweredConnection(std::move(job.client), std::string_view(*job.answer).substr(job.answerSent),
                                 job.lease->ticket(), socketEvent.get());
      } else {
        serveConnection(std::move(job.client), std::move(job.received), *self.site_, job.lease->ticket(),
                        socketEvent.get());
      }
    }
    lock.lock();
  }
  --self.workers_;
}
