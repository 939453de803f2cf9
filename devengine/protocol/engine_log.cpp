#include "devengine/protocol/engine_log.h"

#include <windows.h>

#include <mutex>

#include "common/unique_handle.h"

namespace devengine {

namespace {

std::mutex logLock;
std::wstring logPath;

// Milliseconds since this process began, so that the log shows where a start spends its time.
unsigned long long millisecondsSinceStart() {
  FILETIME created{}, exited{}, kernel{}, user{}, now{};
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  GetSystemTimeAsFileTime(&now);
  const auto ticks = [](const FILETIME& time) {
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  return ticks(now) > ticks(created) ? (ticks(now) - ticks(created)) / 10000 : 0;
}

}  // namespace

void setLogFolder(const std::wstring& folder) {
  const std::lock_guard<std::mutex> lock(logLock);
  logPath = folder + L"\\engine.log";
}

void log(const std::string& line) {
  const std::lock_guard<std::mutex> lock(logLock);
  OutputDebugStringA((line + "\n").c_str());
  if (logPath.empty()) return;
  const UniqueFileHandle file(CreateFileW(logPath.c_str(), FILE_APPEND_DATA,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return;
  const std::string text = "+" + std::to_string(millisecondsSinceStart()) + " ms " + line + "\n";
  DWORD written = 0;
  WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

long notImplemented(const char* what) {
  log(std::string("not implemented: ") + what);
  return E_NOTIMPL;
}

}  // namespace devengine
