#pragma once
// What the failures of starting an engine mean for the host.
#include <windows.h>

#include <string>

#include "webview/result.h"

namespace webview {

// The runtime is missing, incomplete or was uninstalled: no retry can help.
bool meansNoRuntime(HRESULT result);

// True for a failure that a second attempt, with a fresh environment, may get past. Not for a
// missing runtime, a thread in the wrong apartment, a runtime that says its state forbids the
// call (another instance with other options on the same profile), or a parent window that was
// destroyed during creation.
bool mayPassOnRetry(HRESULT result);

// "0x8007139F".
std::string hresultText(HRESULT result);

// What creation throws: "WebView2 is unavailable" for a missing runtime, else the failure.
Exception creationFailure(HRESULT result);

// A failed engine method, as the host reports it.
ErrorInfo engineError(const char* operation, HRESULT result);

}  // namespace webview
