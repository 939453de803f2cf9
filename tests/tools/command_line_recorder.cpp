// Stands in for a browser or a handler in tests: appends its own command line, as UTF-8, to a
// file named after itself with ".log" added, and exits.
#include <windows.h>

#include <string>

#include "common/text.h"
#include "tools/append_line.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t path[4096] = {};
  GetModuleFileNameW(nullptr, path, 4096);
  return appendLine(std::wstring(path) + L".log", wideToUtf8(GetCommandLineW())) ? 0 : 1;
}
