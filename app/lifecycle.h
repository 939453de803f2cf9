#pragma once
// The whole life of the process: single instance, local server, window or browser fallback,
// shutdown. Returns the exit code, which is 0 on every path.
#include <windows.h>

#include "webview/engine.h"

int runApplication(HINSTANCE instance, webview::EnvironmentFactory engine);
