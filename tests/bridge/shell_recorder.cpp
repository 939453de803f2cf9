// Stands in for the browser and for Explorer in the shell tests: registered as the handler of
// web addresses and folders, it appends its arguments as one UTF-8 line to the file named by
// LUM_SHELL_LOG, so a test sees exactly what reached the shell.
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <string>

#include "common/text.h"
#include "tools/append_line.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t logPath[MAX_PATH] = {};
  if (!GetEnvironmentVariableW(L"LUM_SHELL_LOG", logPath, MAX_PATH)) return 1;
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  std::wstring line = L"run";
  for (int i = 1; i < count; ++i) line += L" | " + std::wstring(args[i]);
  LocalFree(args);
  return appendLine(logPath, wideToUtf8(line)) ? 0 : 1;
}
