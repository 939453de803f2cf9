#include "app/lifecycle.h"

#include <winsock2.h>  // before any header that brings in windows.h

#include <objbase.h>
#include <shobjidl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "app/browser_fallback.h"
#include "app/cloud_mirrors.h"
#include "app/module_folder.h"
#include "app/offline_page.h"
#include "app/pack_channel.h"
#include "app/program_port.h"
#include "app/single_instance.h"
#include "app/window_phase.h"
#include "common/file_attributes.h"
#include "common/module_path.h"
#include "common/unique_handle.h"
#include "product_identity.h"
#include "server/local_server.h"
#include "server/winsock_session.h"

namespace {

// The server's detached threads keep a reference to it for the life of the process.
std::atomic<bool> serverRunning{false};

// A server that cannot even start its thread means no server, not the end of the program. An
// unreadable SID still gets fixed ports, shared with every other user whose SID is unreadable.
std::uint16_t startServerOrNone(const WinsockSession& winsock, ServedContent content,
                                bool previousCopyEnding) {
  if (!winsock.started()) return 0;
  try {
    return startLocalServer(std::move(content), serverRunning,
                            PreferredPorts{programPortsForUser(currentUserSid()), previousCopyEnding});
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

  const bool previousCopyEnding = markRunningCopy();

  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  SetCurrentProcessExplicitAppUserModelID(L"" LUMIREK_APPLICATION_ID_UTF8);

  const std::wstring exeDir = parentFolder(executablePath());
  const std::wstring wwwDir = exeDir + L"\\www";
  const bool localApplicationPresent = isExistingFile(wwwDir + L"\\index.html");

  serverRunning = true;
  // Without the application the same server, on the same port, serves the start page alone: a
  // document with an origin of the program's own, trusted as such, with storage of its own, and
  // allowed by the engine to reach servers on this computer and its network.
  std::shared_ptr<OfflineStartPage> startPage;
  ServedContent content{wwwDir, {}, nullptr};
  std::shared_ptr<PackChannel> packChannel;
  if (localApplicationPresent) {
    packChannel = std::make_shared<PackChannel>();
    content.upload = PackChannel::route(packChannel);
  } else {
    startPage = std::make_shared<OfflineStartPage>(kCloudMirrorOrigins);
    content = ServedContent{{}, [startPage] { return startPage->html(); }, nullptr};
  }
  // Cleaned up when this function returns, after the server has been told to stop; the server's
  // threads still running then end with the process.
  const WinsockSession winsock;
  const std::uint16_t serverPort = startServerOrNone(winsock, std::move(content), previousCopyEnding);
  if (packChannel) packChannel->setServerPort(serverPort);

  try {
    runWindowPhase(instance, LocalServer{serverPort, startPage, serverPort != 0 ? packChannel : nullptr},
                   std::move(engine));
  } catch (...) {
    // The browser opens a cloud mirror when the server holds no application.
    runBrowserFallback(localApplicationPresent ? serverPort : 0);
  }

  serverRunning.store(false);
  CoUninitialize();
  return 0;
}
