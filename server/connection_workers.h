#pragma once
// The threads that serve a server's connections. They are started as connections need them, at
// most one per place among the connections served, and after each connection they wait for the
// next one: a connection costs no thread start, which under Wine takes several milliseconds, more
// than a whole small answer.
#include <windows.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <string>

#include "common/unique_socket.h"
#include "server/connection.h"
#include "server/connection_slots.h"
#include "server/slim_lock.h"

// A connection handed to the workers: its place among those served (given back only after the
// socket has been closed), its socket and what the listener already read of its request; or,
// when the listener has answered it already, the answer and how much of it went out.
struct ConnectionJob {
  std::unique_ptr<ConnectionLease> lease;
  UniqueSocket client;
  std::string received;
  std::shared_ptr<const std::string> answer;
  std::size_t answerSent = 0;
};

class ConnectionWorkers : public std::enable_shared_from_this<ConnectionWorkers> {
 public:
  // most: the workers there may be at once; kept: how many stay when there is nothing to do.
  ConnectionWorkers(std::shared_ptr<const ServerSite> site, std::size_t most, std::size_t kept);

  // Starts the workers that are kept, so that the first connections find them waiting.
  void startKeptWorkers();
  // Queues the connection for the next free worker, starting one when none is free and fewer
  // than most run. The connection is closed only when no worker runs and none can be started.
  void hand(ConnectionJob job);
  // No more connections come: the workers serve those handed to them, then end.
  void finish();

  std::size_t workers() const;

 private:
  struct WorkerState {
    std::shared_ptr<ConnectionWorkers> workers;
  };
  static void work(WorkerState& state);
  // With the lock held; false when the system would not start a thread.
  bool startWorker(ExclusiveSlimLock& lock);
  // With the lock held: waits until a job is queued or the workers finish (true), or until
  // kIdleWorkerKeptMs have passed without either (false).
  bool waitForJob(ExclusiveSlimLock& lock);

  const std::shared_ptr<const ServerSite> site_;
  const std::size_t most_;
  const std::size_t kept_;
  mutable SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE handed_ = CONDITION_VARIABLE_INIT;
  std::deque<ConnectionJob> jobs_;
  std::size_t workers_ = 0;
  std::size_t waiting_ = 0;  // workers waiting for a job
  bool finishing_ = false;
};
