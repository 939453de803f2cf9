#pragma once
// Holding a slim reader/writer lock for a scope. The server's threads share their state under
// these rather than std::mutex and std::condition_variable, which MinGW's threads library builds
// on kernel objects: under Wine every wait and wake on those is a round trip to its server, and a
// hand-off from one thread to another through them measured more than twice as slow as through a
// slim lock and condition variable, which wait in the process itself.
#include <windows.h>

class ExclusiveSlimLock {
 public:
  explicit ExclusiveSlimLock(SRWLOCK& lock) : lock_(&lock) { AcquireSRWLockExclusive(lock_); }
  ExclusiveSlimLock(const ExclusiveSlimLock&) = delete;
  ExclusiveSlimLock& operator=(const ExclusiveSlimLock&) = delete;
  ~ExclusiveSlimLock() {
    if (held_) ReleaseSRWLockExclusive(lock_);
  }
  void unlock() {
    ReleaseSRWLockExclusive(lock_);
    held_ = false;
  }
  void lock() {
    AcquireSRWLockExclusive(lock_);
    held_ = true;
  }
  SRWLOCK& native() { return *lock_; }

 private:
  SRWLOCK* lock_;
  bool held_ = true;
};

class SharedSlimLock {
 public:
  explicit SharedSlimLock(SRWLOCK& lock) : lock_(&lock) { AcquireSRWLockShared(lock_); }
  SharedSlimLock(const SharedSlimLock&) = delete;
  SharedSlimLock& operator=(const SharedSlimLock&) = delete;
  ~SharedSlimLock() { ReleaseSRWLockShared(lock_); }

 private:
  SRWLOCK* lock_;
};
