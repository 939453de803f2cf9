#pragma once
// The files of an install written ahead of the install's own thread: worker threads write each
// file to a temporary name beside it, complete and flushed, a few at once, while the install puts
// the earlier ones in place in their order. Most of a small file's time goes to waiting on the
// medium (the flush, the file system's own work on a create or a move): with several files in
// flight those waits overlap instead of adding up, and the install keeps its one place where the
// card changes, in order, so that it can still undo exactly what it did.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/file_write.h"

class WriteAhead {
 public:
  // Writes file `index` to a new temporary file and names it in temporaryPath (as
  // writeTemporaryBeside does); runs on a worker thread, several at once for different files.
  using Write = std::function<WriteOutcome(std::size_t index, std::wstring& temporaryPath)>;

  struct Written {
    WriteOutcome outcome = WriteOutcome::WriteFailed;
    std::wstring temporaryPath;  // only when Written
    bool outOfMemory = false;    // the write could not get the memory it needed: nothing written
  };

  // Starts `threads` workers (at least one) over files 0..count-1, in order, never more than
  // `ahead` files past the last one taken.
  WriteAhead(std::size_t count, Write write, std::size_t threads, std::size_t ahead);
  // Stops as stop() does.
  ~WriteAhead();
  WriteAhead(const WriteAhead&) = delete;
  WriteAhead& operator=(const WriteAhead&) = delete;

  // Waits for the next file in order (0, 1, 2, ...) and hands it over: its temporary file is the
  // caller's from then on.
  Written take();
  // Lets every worker finish the file in its hands and end, then deletes the temporary files
  // that were never taken: afterwards nothing of the writer's is left on the medium.
  void stop();

 private:
  void work();

  const std::size_t count_;
  const std::size_t ahead_;
  Write write_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Written> written_;
  std::vector<bool> ready_;
  std::size_t next_ = 0;   // the next file a worker starts
  std::size_t taken_ = 0;  // files handed over so far
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};
