#include "app/window_phase.h"

#include <memory>

#include "app/addresses.h"
#include "app/auto_allow_mic_handler.h"
#include "app/cloud_mirrors.h"
#include "app/drive_notifications.h"
#include "app/new_window_policy.h"
#include "app/offline_page.h"
#include "app/popup_windows.h"
#include "app/process_failure_page.h"
#include "app/process_failure_policy.h"
#include "app/remembered_server.h"
#include "app/trusted_documents.h"
#include "app/unresponsive_page_question.h"
#include "app/voice_pack_functions.h"
#include "app/window_dressing.h"
#include "bridge/drives.h"
#include "bridge/save_dialog.h"
#include "bridge/shell_actions.h"
#include "bridge/sound_writer.h"
#include "common/text.h"
#include "webview/com_ptr.h"
#include "webview/webview.h"

namespace {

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
                         [&](webview::Window& starting) { native = dressWindow(starting, instance, icons); });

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
  // The Save dialog is modal to the window whose page asked: the main window or a popup of it.
  (void)window.bind("lumWinSaveFile",
                    [](const std::string& arguments, const std::string& sender, webview::Window& caller) {
                      const webview::Result<HWND> owner = caller.nativeWindow();
                      return lumWinSaveFile(owner.ok() ? owner.value() : nullptr, arguments, sender);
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
  // No window opens that the engine keeps: it would have none of the window's rules. Our own
  // popups are windows of the program's, made with the main window's rules; the popups' own
  // requests are judged here too.
  PopupWindows popups(window);
  window.onNewWindowRequested(
      [&window, trusted](const webview::NewWindowRequest& request) {
        switch (newWindowAction(*trusted, request.uri, request.requester, request.userInitiated)) {
          case NewWindowAction::OurOwnPopup:
            return webview::NewWindowChoice::OwnWindow;
          case NewWindowAction::OpenInBrowser:
            // The shell may take its time; the engine's event returns first.
            window.dispatch([address = utf8ToWide(request.uri)] { openInDefaultBrowser(address); });
            break;
          case NewWindowAction::Ignore:
            break;
        }
        return webview::NewWindowChoice::Handled;
      },
      [&popups](webview::Window& opener, const webview::NewWindowRequest& request) {
        return popups.open(opener, request);
      });
  // A card plugged in or pulled out: the page lists the drives again when it is told. The
  // broadcast is a message sent from another process, inside which COM may make no outgoing
  // call, so the event is raised from the message loop.
  const DriveNotifications drives(
      [&window] { window.dispatch([&window] { (void)window.raisePageEvent("lumwindriveschange"); }); });
  loadApplication(window, application);
  window.run();
}
