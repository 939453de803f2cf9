// Stands in for the browser and for Explorer in the shell tests: registered as the handler of
// web addresses and folders, it appends its arguments as one UTF-8 line to the file named by
// LUM_SHELL_LOG, so a test sees exactly what reached the shell.
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <string>

#include "common/text.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t logPath[MAX_PATH] = {};
  if (!GetEnvironmentVariableW(L"LUM_SHELL_LOG", logPath, MAX_PATH)) return 1;
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  std::wstring line = L"run";
  for (int i = 1; i < count; ++i) line += L" | " + std::wstring(args[i]);
  LocalFree(args);
  const std::string text = wideToUtf8(line) + "\n";
  // Appending writes are atomic per call, so lines of handlers that run at once do not mix.
  HANDLE log = CreateFileW(logPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(log, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(log);
  return 0;
}
