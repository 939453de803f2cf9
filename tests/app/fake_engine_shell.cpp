// The whole program, entry to shutdown, on the in-process fake engine: what Lumirek.exe does on
// a Windows machine with WebView2, for tests that drive the program from outside.
#include <windows.h>

#include "app/lifecycle.h"
#include "webview/fake_engine.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  fake::Engine engine;
  return runApplication(instance, engine.factory());
}
