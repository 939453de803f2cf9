#include "app/window_phase.h"

#include <dwmapi.h>

#include <memory>

#include "app/addresses.h"
#include "app/auto_allow_mic_handler.h"
#include "app/cloud_mirrors.h"
#include "app/drive_notifications.h"
#include "app/new_window_policy.h"
#include "app/offline_page.h"
#include "app/process_failure_page.h"
#include "app/process_failure_policy.h"
#include "app/remembered_server.h"
#include "app/trusted_documents.h"
#include "app/unresponsive_page_question.h"
#include "app/voice_pack_functions.h"
#include "app/window_placement.h"
#include "app/window_size.h"
#include "app/window_title.h"
#include "bridge/drives.h"
#include "bridge/save_dialog.h"
#include "bridge/shell_actions.h"
#include "bridge/sound_writer.h"
#include "common/text.h"
#include "common/unique_handle.h"
#include "resources/resource_ids.h"
#include "webview/com_ptr.h"
#include "webview/webview.h"

namespace {

constexpr DWORD kImmersiveDarkMode = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE
constexpr DWORD kCaptionColour = 35;      // DWMWA_CAPTION_COLOR
// #090D16, the start page's background: the caption, and the window and engine before a page paints.
constexpr COLORREF kStartPageBackground = RGB(0x09, 0x0D, 0x16);

// Icons from LoadImageW, destroyed after the window that shows them.
struct WindowIcons {
  LoadedIcon big;
  LoadedIcon small;
};

// LoadImageW for the exact size; LoadIconW's shared icon at the system's size when that fails.
HICON loadIcon(HINSTANCE instance, int size, LoadedIcon& owned) {
  owned.reset(static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(IDI_LUMIREK), IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
  return owned.get() ? owned.get() : LoadIconW(instance, MAKEINTRESOURCEW(IDI_LUMIREK));
}

void setIcons(HWND window, HINSTANCE instance, WindowIcons& icons) {
  const HICON big = loadIcon(instance, 256, icons.big);
  const HICON small = loadIcon(instance, 32, icons.small);
  if (big) SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  if (small) SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

// A system that does not know an attribute keeps its default caption.
void setDarkCaption(HWND window) {
  const BOOL dark = TRUE;
  DwmSetWindowAttribute(window, kImmersiveDarkMode, &dark, sizeof dark);
  const COLORREF colour = kStartPageBackground;
  DwmSetWindowAttribute(window, kCaptionColour, &colour, sizeof colour);
}

// The process is per-monitor DPI aware by now, so these are physical pixels; this outer size
// replaces the DPI-scaled one.
void centreOnPrimaryScreen(HWND window) {
  const WindowRect rect = centredWindowRect(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  SetWindowPos(window, nullptr, rect.x, rect.y, rect.width, rect.height, SWP_NOZORDER);
}

// The engine and the window keep references of their own; ours goes at the end of the scope.
void installMicrophoneHandler(webview::Window& window, webview::DocumentFilter trusted) {
  webview::ComPtr<AutoAllowMicHandler> handler;
  handler.attach(new AutoAllowMicHandler(std::move(trusted)));
  // Without an engine no handler is installed, and requests keep the engine's own handling.
  (void)window.addPermissionHandler(handler.get());
}

void loadApplication(webview::Window& window, const ApplicationDocument& application) {
  // A failed load is not reported: the engine shows what it shows for an unreachable address.
  if (!application.address.empty()) {
    (void)window.navigate(application.address);
  } else {
    (void)window.setHtml(application.html);
  }
}

// Runs from the message loop, never inside the engine's event.
void respondToProcessFailure(webview::Window& window, ProcessFailurePolicy& policy,
                             UnresponsivePageQuestion& question, const webview::ProcessFailure& failure,
                             const ApplicationDocument& application) {
  const FailureResponse response = policy.respond(failure.kind, GetTickCount64());
  if (response != FailureResponse::None && response != FailureResponse::AskUser) question.withdraw();
  switch (response) {
    case FailureResponse::None:
      return;
    case FailureResponse::AskUser:
      question.ask(window, policy);
      return;
    case FailureResponse::Reload:
      // A reload the engine refuses leaves its own error page, from which the user goes on.
      (void)window.reload();
      return;
    case FailureResponse::ShowFailurePage:
      (void)window.setHtml(processFailurePage(failure.kind, failure.reason, application));
      return;
    case FailureResponse::RestartEngine:
      if (window.restartEngine().ok()) {
        loadApplication(window, application);
        return;
      }
      // The user closed the window meanwhile: the loop ends by itself. Otherwise the engine
      // cannot come back, and the browser takes over as when it cannot start at all.
      if (window.nativeWindow().ok()) throw webview::Exception("WebView2 could not be started again");
      return;
  }
}

}  // namespace

void runWindowPhase(HINSTANCE instance, const LocalServer& server, webview::EnvironmentFactory engine) {
  WindowIcons icons;  // declared first, so they outlive the window
  HWND native = nullptr;
  // The window is dressed while its engine starts.
  webview::Window window(webview::DevTools::Off, nullptr, std::move(engine), kStartPageBackground,
                         [&](webview::Window& starting) {
                           // A caption or size that the system refuses leaves the window as the
                           // library made it; it works all the same, so these results are not
                           // looked at.
                           (void)starting.setTitle(wideToUtf8(kWindowTitle));
                           (void)starting.setSize(kWindowWidth, kWindowHeight);
                           (void)starting.setMinSize(kMinimumWindowWidth, kMinimumWindowHeight);
                           if (const auto handle = starting.nativeWindow(); handle.ok()) {
                             native = handle.value();
                             setIcons(native, instance, icons);
                             setDarkCaption(native);
                             centreOnPrimaryScreen(native);
                           }
                         });

  // Only our own documents get the native functions and the granted permissions; a page that a
  // link or a redirect brought into the window does not.
  const std::shared_ptr<OfflineStartPage> servedStartPage = server.port != 0 ? server.startPage : nullptr;
  const bool startPageShown = server.port == 0 || servedStartPage;
  const auto trusted =
      std::make_shared<TrustedDocuments>(server.port, kCloudMirrorOrigins, servedStartPage != nullptr);
  const std::wstring profileFolder = window.userDataFolder();
  const std::string rememberedServer = startPageShown ? readRememberedServer(profileFolder) : std::string();
  trusted->setChosenServer(rememberedServer);
  if (servedStartPage) servedStartPage->setRememberedServer(rememberedServer);
  const auto isTrusted = [trusted](const std::string& address) { return trusted->trusts(address); };
  window.setTrustedDocuments(isTrusted);

  installMicrophoneHandler(window, isTrusted);
  // Without the marker or a function the page runs as it would in a browser tab, which it
  // copes with; a binding fails only for a name bound twice, which these are not.
  (void)window.addInitScript(std::string(kInitScript));
  (void)window.bind("lumWinGetDrives", lumWinGetDrives);
  // The calling document's address goes with what it writes, as the mark of the web's referrer.
  (void)window.bind("lumWinWriteSound", [](const std::string& arguments, const std::string& sender) {
    return lumWinWriteSound(arguments, sender);
  });
  // The voice pack's functions, answered when the install is over.
  const VoicePackFunctions voicePacks(window, native, server.packChannel, server.port);
  (void)window.bind("lumWinSaveFile", [native](const std::string& arguments, const std::string& sender) {
    return lumWinSaveFile(native, arguments, sender);
  });
  (void)window.bind("lumWinOpenExternal", lumWinOpenExternal);
  (void)window.bind("lumWinOpenSoundsFolder", lumWinOpenSoundsFolder);
  if (servedStartPage) {
    (void)window.bind("lumWinRememberServer", [profileFolder, trusted, servedStartPage](
                                                  const std::string& arguments, const std::string& sender) {
      return lumWinRememberServer(profileFolder, *trusted, *servedStartPage, arguments, sender);
    });
  }

  const ApplicationDocument application =
      servedStartPage    ? ApplicationDocument{startPageAddress(server.port), {}}
      : server.port != 0 ? ApplicationDocument{localApplicationAddress(server.port), {}}
                         : ApplicationDocument{{}, offlineStartPage(kCloudMirrorOrigins, rememberedServer)};
  ProcessFailurePolicy policy;
  UnresponsivePageQuestion question;
  window.onProcessFailed([&](const webview::ProcessFailure& failure) {
    respondToProcessFailure(window, policy, question, failure, application);
  });
  // No window opens in the engine: it would have none of the window's rules.
  window.onNewWindowRequested([&window, trusted](const webview::NewWindowRequest& request) {
    switch (newWindowAction(*trusted, request.uri, request.requester, request.userInitiated)) {
      case NewWindowAction::OurOwnPopup:
      case NewWindowAction::OpenInBrowser:
        // The shell may take its time; the engine's event returns first.
        window.dispatch([address = utf8ToWide(request.uri)] { openInDefaultBrowser(address); });
        break;
      case NewWindowAction::Ignore:
        break;
    }
    return webview::NewWindowChoice::Handled;
  });
  // A card plugged in or pulled out: the page lists the drives again when it is told. The
  // broadcast is a message sent from another process, inside which COM may make no outgoing
  // call, so the event is raised from the message loop.
  const DriveNotifications drives(
      [&window] { window.dispatch([&window] { (void)window.raisePageEvent("lumwindriveschange"); }); });
  loadApplication(window, application);
  window.run();
}
