#include "app/lifecycle.h"

#include <winsock2.h>  // before any header that brings in windows.h

#include <objbase.h>
#include <shobjidl.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "app/browser_fallback.h"
#include "app/module_folder.h"
#include "app/program_port.h"
#include "app/single_instance.h"
#include "app/window_phase.h"
#include "common/file_attributes.h"
#include "common/module_path.h"
#include "common/unique_handle.h"
#include "product_identity.h"
#include "server/local_server.h"

namespace {

// The server's detached threads keep a reference to it for the life of the process.
std::atomic<bool> serverRunning{false};

// A server that cannot even start its thread means no server, not the end of the program. An
// unreadable SID still gets a fixed port, shared with every other user whose SID is unreadable.
std::uint16_t startServerOrNone(const std::wstring& wwwDir) {
  try {
    return startLocalStaticServer(wwwDir, serverRunning, programPortForUser(currentUserSid()));
  } catch (...) {
    return 0;
  }
}

}  // namespace

int runApplication(HINSTANCE instance, webview::EnvironmentFactory engine) {
  // Closing the handle, never ReleaseMutex, frees the name for the next start: it happens when
  // this function returns, after the rest of the shutdown.
  const UniqueHandle mutex(CreateMutexW(nullptr, TRUE, kSingleInstanceMutexName));
  const bool anotherInstanceRuns = GetLastError() == ERROR_ALREADY_EXISTS;
  if (anotherInstanceRuns) {
    raiseFirstInstanceWindow();
    return 0;
  }

  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  SetCurrentProcessExplicitAppUserModelID(L"" LUMIREK_APPLICATION_ID_UTF8);

  const std::wstring exeDir = parentFolder(executablePath());
  const std::wstring wwwDir = exeDir + L"\\www";
  const bool localApplicationPresent = isExistingFile(wwwDir + L"\\index.html");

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
  return 0;
}
