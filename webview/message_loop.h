#pragma once
// The thread's message loop, as the window and the engine host pump it while they wait.
#include <exception>
#include <functional>

namespace webview {

// Keeps an exception from code that the window procedure ran; it is rethrown once
// DispatchMessageW has returned, so that it leaves the message loop without crossing the
// system's frames. The first one kept wins.
void keepForMessageLoop(std::exception_ptr error);

// Pumps messages until done() holds. False when WM_QUIT came first (it is posted again for the
// outer loop) or the queue failed.
bool pumpUntil(const std::function<bool()>& done);

// The same, giving up after timeoutMilliseconds: true when done() held in time, false when
// the time ran out, WM_QUIT came or the queue failed.
bool pumpUntil(const std::function<bool()>& done, unsigned timeoutMilliseconds);

// Pumps messages until WM_QUIT (its exit code) or a failure of the queue (-1).
int runMessageLoop();

}  // namespace webview
