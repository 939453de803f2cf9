/*
 * Runs a write function over numbered files on worker threads and hands the results back in order.
 * Workers claim next_ and fill written_ and ready_, take() empties the slots by taken_, and both
 * sides sleep on changed_ until the other moves. lock_ guards these, but is released while a file
 * is being written.
 */
#include "bridge/write_ahead.h"

#include <windows.h>

#include <new>
#include <utility>

WriteAhead::WriteAhead(std::size_t count, Write write, std::size_t threads, std::size_t ahead)
    : count_(count), ahead_(ahead < 1 ? 1 : ahead), write_(std::move(write)), written_(count), ready_(count) {
  for (std::size_t n = 0; n < (threads < 1 ? 1 : threads) && n < count; ++n)
    workers_.emplace_back([this] { work(); });
}

WriteAhead::~WriteAhead() {
  stop();
}

void WriteAhead::work() {
  for (;;) {
    std::size_t index = 0;
    {
      std::unique_lock<std::mutex> guard(lock_);
      // With ahead_ 3 and 2 files taken, indices up to 4 may start; index 5 waits for the next
      // take().
      changed_.wait(guard, [this] { return stopping_ || next_ >= count_ || next_ < taken_ + ahead_; });
      if (stopping_ || next_ >= count_) return;
      index = next_++;
    }
    Written written;
    try {
      written.outcome = write_(index, written.temporaryPath);
    } catch (const std::bad_alloc&) {
      written.outcome = WriteOutcome::WriteFailed;
      written.outOfMemory = true;
    }
    if (written.outcome != WriteOutcome::Written) written.temporaryPath.clear();
    {
      const std::lock_guard<std::mutex> guard(lock_);
      written_[index] = std::move(written);
      ready_[index] = true;
    }
    changed_.notify_all();
  }
}

WriteAhead::Written WriteAhead::take() {
  std::unique_lock<std::mutex> guard(lock_);
  if (stopping_ || taken_ >= count_) return {};
  const std::size_t index = taken_;
  changed_.wait(guard, [this, index] { return ready_[index]; });
  Written written = std::move(written_[index]);
  written_[index] = {};
  ++taken_;
  guard.unlock();
  changed_.notify_all();
  return written;
}

void WriteAhead::stop() {
  {
    const std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  workers_.clear();
  // The workers have ended, so the slots can be read without the lock. Those below taken_ belong
  // to the caller and are left alone.
  for (std::size_t index = taken_; index < count_; ++index) {
    if (ready_[index] && !written_[index].temporaryPath.empty())
      DeleteFileW(written_[index].temporaryPath.c_str());
    written_[index] = {};
  }
}
