#pragma once
// Threads that nobody waits for, started straight from the system: the server starts one per
// connection, many at once, and needs nothing of a joinable thread object.
#include <windows.h>

#include <memory>

// Runs run(*context) on a new thread that owns the context and frees it when done. Returns false,
// and frees the context here, when the system cannot start a thread.
template <class Context, void (*run)(Context&)>
bool startDetachedThread(std::unique_ptr<Context> context) {
  const auto routine = [](void* parameter) -> DWORD {
    const std::unique_ptr<Context> owned(static_cast<Context*>(parameter));
    run(*owned);
    return 0;
  };
  const HANDLE thread = CreateThread(nullptr, 0, routine, context.get(), 0, nullptr);
  if (!thread) return false;
  context.release();  // the thread's now
  CloseHandle(thread);
  return true;
}
