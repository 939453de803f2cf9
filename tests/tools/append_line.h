#pragma once
// For recorder programs that stand in for browsers and handlers in tests.
#include <windows.h>

#include <string>

// Appends one line to a log file shared with other recorders. An appending write is atomic per
// call, so the lines of recorders that run at once do not mix.
inline bool appendLine(const std::wstring& logPath, const std::string& utf8Line) {
  const HANDLE log = CreateFileW(logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return false;
  const std::string line = utf8Line + "\n";
  DWORD written = 0;
  const bool complete = WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
                        written == line.size();
  CloseHandle(log);
  return complete;
}
