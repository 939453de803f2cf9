#include "app/lifecycle.h"

#include <winsock2.h>
#include <objbase.h>
#include <shobjidl.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "app/browser_fallback.h"
#include "app/module_folder.h"
#include "app/single_instance.h"
#include "app/window_phase.h"
#include "server/local_server.h"

namespace {

// The server's detached threads keep a reference to it for the life of the process.
std::atomic<bool> serverRunning{false};

class MutexHandle {
 public:
  explicit MutexHandle(HANDLE handle) : handle_(handle) {}
  ~MutexHandle() { close(); }
  MutexHandle(const MutexHandle&) = delete;
  MutexHandle& operator=(const MutexHandle&) = delete;
  // Closing the handle, not ReleaseMutex, frees the name for the next start.
  void close() {
    if (handle_) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_;
};

bool isFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A server that cannot even start its thread means no server, not the end of the program.
std::uint16_t startServerOrNone(const std::wstring& wwwDir) {
  try {
    return startLocalStaticServer(wwwDir, serverRunning);
  } catch (...) {
    return 0;
  }
}

}  // namespace

int runApplication(HINSTANCE instance, webview::EnvironmentFactory engine) {
  const HANDLE mutexHandle = CreateMutexW(nullptr, TRUE, kSingleInstanceMutexName);
  const bool anotherInstanceRuns = GetLastError() == ERROR_ALREADY_EXISTS;
  MutexHandle mutex(mutexHandle);
  if (anotherInstanceRuns) {
    raiseFirstInstanceWindow();
    return 0;
  }

  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  SetCurrentProcessExplicitAppUserModelID(L"ru.lumirek.desktop");

  const std::wstring exeDir = parentFolder(executablePath());
  const std::wstring wwwDir = exeDir + L"\\www";
  const bool localApplicationPresent = isFile(wwwDir + L"\\index.html");

  serverRunning = true;
  const std::uint16_t serverPort = localApplicationPresent ? startServerOrNone(wwwDir) : 0;

  try {
    runWindowPhase(instance, serverPort, std::move(engine));
  } catch (...) {
    runBrowserFallback(serverPort);
  }

  serverRunning.store(false);
  WSACleanup();
  CoUninitialize();
  mutex.close();
  return 0;
}
