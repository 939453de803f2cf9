#pragma once
// Where the engine comes from: the installed Evergreen WebView2 runtime, or a test's own.
#include <functional>
#include <string>

#include "webview/webview2.h"

namespace webview {

// Starts creating an engine environment whose profile lives in userDataFolder; the handler is
// invoked (possibly later, from the message loop) with the environment or a failure.
using EnvironmentFactory =
    std::function<HRESULT(const std::wstring& userDataFolder,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed)>;

// Our own loader of the installed Evergreen runtime. Fails with
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when no usable runtime is installed.
EnvironmentFactory installedRuntime();

}  // namespace webview
