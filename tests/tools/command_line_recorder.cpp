// Stands in for a browser or a handler in tests: appends its own command line, as UTF-8, to a
// file named after itself with ".log" added, and exits.
#include <windows.h>

#include <string>

#include "common/text.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t path[4096] = {};
  GetModuleFileNameW(nullptr, path, 4096);
  const std::wstring logPath = std::wstring(path) + L".log";
  const std::string line = wideToUtf8(GetCommandLineW()) + "\n";
  const HANDLE log = CreateFileW(logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(log);
  return 0;
}
