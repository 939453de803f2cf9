// Stands in for a browser: appends its command line (UTF-8) to "command_lines.log" beside itself.
#include <windows.h>

#include <string>

#include "common/text.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring log = self;
  // The +1 keeps the backslash; with none in the path, npos + 1 wraps to 0 and the log name stands
  // alone.
  log = log.substr(0, log.find_last_of(L'\\') + 1) + L"command_lines.log";
  const std::string line = wideToUtf8(GetCommandLineW()) + "\n";
  // Append access puts each write at the end, OPEN_ALWAYS creates the log on first use.
  HANDLE file = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
  return 0;
}
