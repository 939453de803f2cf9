// Process entry of Lumirek.exe.
#include <windows.h>

#include "app/lifecycle.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  return runApplication(instance, webview::installedRuntime());
}
