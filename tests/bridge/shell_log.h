#pragma once
// What reached the shell in the shell tests: the lines that shell_recorder.exe (beside the test
// program, registered as a handler) appends to its log, read once no recorder can add one.
#include <windows.h>
// after windows.h
#include <tlhelp32.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/file_fixture.h"
#include "common/unique_handle.h"

namespace shell_log {

constexpr const wchar_t* kRecorderName = L"shell_recorder.exe";

inline std::wstring besideThisProgram(const std::wstring& name) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  const std::wstring program = path;
  return program.substr(0, program.find_last_of(L'\\') + 1) + name;
}

// Waits until every recorder that runs has ended; false when one still runs after the time.
// ShellExecuteW has created a handler's process by the time it returns, and a recorder writes its
// line before it ends: after this, a line that has not come can no longer come.
inline bool recordersEnded(DWORD timeoutMilliseconds = 20000) {
  std::vector<UniqueHandle> running;
  const UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    if (_wcsicmp(entry.szExeFile, kRecorderName) != 0) continue;
    UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID));
    if (process.valid()) running.push_back(std::move(process));  // else it has just ended
  }
  for (const UniqueHandle& process : running) {
    if (WaitForSingleObject(process.get(), timeoutMilliseconds) != WAIT_OBJECT_0) return false;
  }
  return true;
}

// The log's lines in sorted order (recorders that run at once may append in any order), once
// every recorder has ended.
inline std::vector<std::string> recordedLines(const std::wstring& log) {
  const bool ended = recordersEnded();
  std::istringstream in(fixture::readFile(log));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (!ended) lines.push_back("(a recorder still runs after 20 s)");
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace shell_log
