#pragma once
// Threads that nobody waits for, started straight from the system: the server starts one per
// connection, many at once, and needs nothing of a joinable thread object.
#include <windows.h>

#include <cstddef>
#include <memory>

// Runs run(*context) on a new thread that owns the context and frees it when done; the thread's
// stack reserves stackBytes of address space. Returns false, and frees the context here, when the
// system cannot start a thread.
template <class Context, void (*run)(Context&)>
bool startDetachedThread(std::unique_ptr<Context> context, std::size_t stackBytes) {
  const auto routine = [](void* parameter) -> DWORD {
    const std::unique_ptr<Context> owned(static_cast<Context*>(parameter));
    run(*owned);
    return 0;
  };
  const HANDLE thread =
      CreateThread(nullptr, stackBytes, routine, context.get(), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) return false;
  context.release();  // the thread's now
  CloseHandle(thread);
  return true;
}
