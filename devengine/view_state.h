#pragma once
// What the controller, the core webview and the settings of one browser window share: the page
// target and its session, the window's placement, the documents' contexts, the host's handlers
// and settings, and the browser's events for the page.
#include <windows.h>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "devengine/browser.h"
#include "devengine/event_args.h"
#include "devengine/execution_contexts.h"
#include "devengine/json.h"
#include "devengine/page_message.h"

namespace devengine {

// The browser's announcement of a new window, in the session of the frame that asked; the new
// page target follows it, naming that frame as its opener.
struct WindowOpen {
  std::string url;
  std::string windowName;
  bool userGesture = false;
  ULONGLONG at = 0;  // when it arrived
};

// A script the host added for every new document: the identifier the host was given, the
// browser's current one, and the script. A view that takes a new page adds them to it again.
struct DocumentScript {
  std::wstring hostId;
  std::string browserId;
  std::wstring source;
};

// A name no page can guess, for the engine's own globals in the page.
std::string randomName(const char* prefix);

// The parameters of Target.setAutoAttach by which a page's or a frame's session reports the
// cross-site frames inside it, each in a session of its own.
Json crossSiteFrameReports();

// From now on every new page of the browser waits at its start until a view that decides on
// it, or the engine, lets it run (new_window.cpp).
void holdNewPages(const std::shared_ptr<Browser>& browser);

struct ViewState : std::enable_shared_from_this<ViewState> {
  std::shared_ptr<Browser> browser;
  Protocol& protocol() { return *browser->protocol; }
  HWND parent = nullptr;
  std::string targetId;
  std::string sessionId;
  long long windowId = 0;
  std::string bindingName = randomName("__engineBinding_");
  std::string deliverName = randomName("__engineDeliver_");
  // The page script's way to ask for the window's close in place of the browser's window.close().
  std::string closeBindingName = randomName("__engineClose_");
  bool closed = false;
  bool visible = true;
  RECT bounds{};
  bool minimized = false;
  Json lastBounds;
  ICoreWebView2* core = nullptr;  // not owned; cleared by the core when it goes
  std::string mainFrameId;
  std::string mainFrameUrl = "about:blank";
  std::string permissionsAskedFor;     // the origin whose permissions the handlers last decided
  unsigned long long navigations = 0;  // navigations asked for by the host; the latest wins
  // The host's latest text document and its navigation, which a reload shows again.
  std::wstring shownText;
  unsigned long long textNavigation = 0;
  ExecutionContexts contexts;
  // The main document's message to the host that is still arriving in pieces.
  PageMessageAssembly pageMessages;
  int listener = 0;
  Handlers<ICoreWebView2WebMessageReceivedEventHandler> messageHandlers;
  Handlers<ICoreWebView2PermissionRequestedEventHandler> permissionHandlers;
  Handlers<ICoreWebView2ProcessFailedEventHandler> failureHandlers;
  Handlers<ICoreWebView2NewWindowRequestedEventHandler> newWindowHandlers;
  // The page's frames: the session that reports each (the page's own, or that of a cross-site
  // frame's target), their addresses, and the announcements of new windows not yet paired with
  // a new page, by session.
  std::map<std::string, std::string> frameSessions;
  std::set<std::string> frameTargetSessions;
  std::map<std::string, std::string> frameUrls;
  std::map<std::string, std::deque<WindowOpen>> windowOpens;
  std::vector<DocumentScript> documentScripts;
  Handlers<ICoreWebView2WindowCloseRequestedEventHandler> closeRequestHandlers;
  Handlers<ICoreWebView2ContentLoadingEventHandler> contentLoadingHandlers;
  Handlers<ICoreWebView2AcceleratorKeyPressedEventHandler> acceleratorKeyHandlers;
  ICoreWebView2Controller* controller = nullptr;  // not owned; cleared by the controller when it goes
  unsigned long long documentsShown = 0;          // the navigation id of ContentLoading
  // The host's handlers of the page session's DevTools events, by event name.
  std::map<std::string, Handlers<ICoreWebView2DevToolsProtocolEventReceivedEventHandler>>
      devToolsEventHandlers;
  // The host closed the page itself (Page.close): the end of its target is the page letting go,
  // which WebView2 reports as WindowCloseRequested.
  bool hostClosingPage = false;
  // The responsiveness probe: the latest probe, whether it was answered, the reports since.
  unsigned long long probeGeneration = 0;
  bool probeAnswered = true;
  bool rendererGone = false;
  unsigned long long unresponsiveReports = 0;
  std::optional<COREWEBVIEW2_COLOR> defaultBackground;
  // Settings.
  BOOL scriptEnabled = TRUE, webMessageEnabled = TRUE, scriptDialogsEnabled = TRUE, statusBarEnabled = TRUE,
       devToolsEnabled = TRUE, contextMenusEnabled = TRUE, hostObjectsAllowed = TRUE,
       zoomControlEnabled = TRUE, errorPageEnabled = TRUE;

  // A command to the page's session, or to the browser.
  void command(const std::string& method, Json params, Protocol::Reply reply = nullptr);
  void browserCommand(const std::string& method, Json params, Protocol::Reply reply = nullptr);

  // Places the browser window over the parent's client area, in screen coordinates (placement.cpp).
  void applyPlacement();
  // The handlers decide the permissions of the shown document's origin (permissions.cpp).
  void askPermissionHandlers();

  void applyDefaultBackground();
  void applyScriptEnabled();
  void onEvent(const std::string& method, const Json& params, const std::string& session);
  // The connection ended without the host asking: the browser process is gone.
  void browserEnded();
  // Starts asking the page whether it answers (responsiveness.cpp).
  void probe();
  // What every page of a view is readied with in its session, in order: events, the engine's
  // page script and binding, the reports of cross-site frames.
  std::vector<std::pair<std::string, Json>> pageSteps() const;
  // Takes the new page of a request for a new window, waiting in its session, in place of the
  // view's own empty page, which closes (new_window.cpp).
  void takePage(const std::string& newTargetId, const std::string& newSessionId);
  // The frames of a document as the session that reports them found them.
  void recordFrameTree(const Json& frameTree, const std::string& session);

 private:
  void closeDevToolsIfBarred(const Json& targetInfo);
  void receiveBindingCall(const Json& params);
  void raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind, COREWEBVIEW2_PROCESS_FAILED_REASON reason,
                          int exitCode);
  void rendererEnded(const std::string& status, int exitCode);
  void awaitBrowserStatus(int checksLeft);
  void lost(const std::string& why);
  void probeReturned(unsigned long long generation);
  void checkProbe(unsigned long long generation);
  void restartProbe();
  // The page's window.close() (window_close.cpp).
  void pageAsksToClose();
  void decideCloseByHistory();
  void raiseWindowCloseRequested();
  void raiseDevToolsEvent(const std::string& method, const Json& params);
  // A key the watcher took before the page saw it (accelerator_keys.cpp).
  void acceleratorKey(const Json& params);
  // A new top-level document arrived (content_loading.cpp).
  void raiseContentLoading(const Json& frame);
  // New windows (new_window.cpp).
  void windowOpening(const Json& params, const std::string& session);
  void newPageAttached(const Json& params);
  std::optional<WindowOpen> takeWindowOpen(const std::string& frameId, const std::string& pageUrl);
  // Events of the page's frames, from the page's session or from a cross-site frame's.
  void onFrameEvent(const std::string& method, const Json& params, const std::string& session);
};

}  // namespace devengine
