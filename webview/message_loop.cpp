#include "webview/message_loop.h"

#include <windows.h>

#include <utility>

namespace webview {

namespace {

thread_local std::exception_ptr pendingException;

void rethrowPendingException() {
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

int runMessageLoop() {
  MSG message;
  BOOL got;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) dispatch(message);
  return got == 0 ? static_cast<int>(message.wParam) : -1;
}

}  // namespace webview
