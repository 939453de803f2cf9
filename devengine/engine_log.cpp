#include "devengine/engine_log.h"

#include <windows.h>

#include <mutex>

#include "common/unique_handle.h"

namespace devengine {

namespace {

std::mutex logLock;
std::wstring logPath;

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
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

long notImplemented(const char* what) {
  log(std::string("not implemented: ") + what);
  return E_NOTIMPL;
}

}  // namespace devengine
