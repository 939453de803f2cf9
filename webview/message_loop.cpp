/*
 * Runs the calling thread's window messages until a condition holds, a time limit passes or
 * WM_QUIT arrives. Both loops dispatch through one helper, which raises what keepForMessageLoop
 * stored while a message was handled. The store is per thread, so an exception has to be kept on
 * the thread that pumps.
 */
#include "webview/message_loop.h"

#include <windows.h>

#include <utility>

namespace webview {

namespace {

thread_local std::exception_ptr pendingException;

void rethrowPendingException() {
  // The slot is emptied before the throw; otherwise the next dispatch would raise the same
  // exception again and no later one could be kept.
  if (pendingException) std::rethrow_exception(std::exchange(pendingException, nullptr));
}

void dispatch(MSG& message) {
  TranslateMessage(&message);
  DispatchMessageW(&message);
  rethrowPendingException();
}

}  // namespace

void keepForMessageLoop(std::exception_ptr error) {
  if (!pendingException) pendingException = std::move(error);
}

bool pumpUntil(const std::function<bool()>& done) {
  MSG message;
  while (!done()) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return false;
    }
    if (got == -1) return false;
    dispatch(message);
  }
  return true;
}

bool pumpUntil(const std::function<bool()>& done, unsigned timeoutMilliseconds) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMilliseconds;
  // A thread timer wakes GetMessageW while nothing else arrives.
  const UINT_PTR ticker = SetTimer(nullptr, 0, 50, nullptr);
  bool timedOut = false;
  const bool pumped = pumpUntil([&] {
    if (done()) return true;
    // done() is asked before the clock, so a condition that holds at the deadline still counts as
    // met.
    timedOut = GetTickCount64() >= deadline;
    return timedOut;
  });
  if (ticker) KillTimer(nullptr, ticker);
  return pumped && !timedOut;
}

int runMessageLoop() {
  MSG message;
  BOOL got;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) dispatch(message);
  return got == 0 ? static_cast<int>(message.wParam) : -1;
}

}  // namespace webview
