#pragma once
// What the controller, the core webview and the settings of one browser window share: the page
// target and its session, the documents' contexts, the host's handlers and settings, and the
// browser's events for the page. The view's features are objects of their own that keep their
// state: the placement, the permission decisions, the responsiveness probe and the new windows.
#include <windows.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "devengine/browser/browser.h"
#include "devengine/protocol/execution_contexts.h"
#include "devengine/protocol/json.h"
#include "devengine/protocol/page_message.h"
#include "devengine/webview2/event_args.h"
#include "devengine/webview2/new_window.h"
#include "devengine/webview2/permissions.h"
#include "devengine/webview2/placement.h"
#include "devengine/webview2/responsiveness.h"

namespace devengine {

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

struct ViewState : std::enable_shared_from_this<ViewState> {
  // A view of the browser over parent, with its parts, which hold it weakly.
  static std::shared_ptr<ViewState> make(std::shared_ptr<Browser> browser, HWND parent);

  std::shared_ptr<Browser> browser;
  Protocol& protocol() { return *browser->protocol; }
  HWND parent = nullptr;
  std::string targetId;
  std::string sessionId;
  std::string bindingName = randomName("__engineBinding_");
  std::string deliverName = randomName("__engineDeliver_");
  // The page script's way to ask for the window's close in place of the browser's window.close().
  std::string closeBindingName = randomName("__engineClose_");
  bool closed = false;
  Placement placement;
  ICoreWebView2* core = nullptr;  // not owned; cleared by the core when it goes
  std::string mainFrameId;
  std::string mainFrameUrl = "about:blank";
  unsigned long long navigations = 0;  // navigations asked for by the host; the latest wins
  // The host's latest text document and its navigation, which a reload shows again.
  std::wstring shownText;
  unsigned long long textNavigation = 0;
  ExecutionContexts contexts;
  // The main document's message to the host that is still arriving in pieces.
  PageMessageAssembly pageMessages;
  int listener = 0;
  Handlers<ICoreWebView2WebMessageReceivedEventHandler> messageHandlers;
  Permissions permissions;
  Handlers<ICoreWebView2ProcessFailedEventHandler> failureHandlers;
  // The page's requests for new windows, and the frames of the page that may ask.
  std::shared_ptr<NewWindows> newWindows;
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
  // Asks the page whether it answers, from the view's start on.
  std::shared_ptr<ResponsivenessProbe> responsiveness;
  std::optional<COREWEBVIEW2_COLOR> defaultBackground;
  // Settings.
  BOOL scriptEnabled = TRUE, webMessageEnabled = TRUE, scriptDialogsEnabled = TRUE, statusBarEnabled = TRUE,
       devToolsEnabled = TRUE, contextMenusEnabled = TRUE, hostObjectsAllowed = TRUE,
       zoomControlEnabled = TRUE, errorPageEnabled = TRUE;

  // A command to the page's session, or to the browser.
  void command(const std::string& method, Json params, Protocol::Reply reply = nullptr);
  void browserCommand(const std::string& method, Json params, Protocol::Reply reply = nullptr);

  // The same, for one of the view's parts to send while the view is open.
  ViewCommand browserCommands();

  // Places the browser window over the parent's client area while the view is open.
  void applyPlacement();
  // The handlers decide the permissions of the shown document's origin.
  void askPermissionHandlers();

  void applyDefaultBackground();
  void applyScriptEnabled();
  void onEvent(const std::string& method, const Json& params, const std::string& session);
  // The connection ended without the host asking: the browser process is gone.
  void browserEnded();
  // What every page of a view is readied with in its session, in order: events, the engine's
  // page script and binding, the reports of cross-site frames.
  std::vector<std::pair<std::string, Json>> pageSteps() const;
  // Whether the host's handlers decide on the new pages that the page openerId asks for.
  bool decidesNewWindowsOf(const std::string& openerId) const;
  // Takes the new page of a request for a new window, waiting in its session, in place of the
  // view's own empty page, which closes.
  void takePage(const std::string& newTargetId, const std::string& newSessionId);

 private:
  void closeDevToolsIfBarred(const Json& targetInfo);
  void receiveBindingCall(const Json& params);
  void raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind, COREWEBVIEW2_PROCESS_FAILED_REASON reason,
                          int exitCode);
  void rendererEnded(const std::string& status, int exitCode);
  void awaitBrowserStatus(int checksLeft);
  void lost(const std::string& why);
  // The page's window.close() (window_close.cpp).
  void pageAsksToClose();
  void decideCloseByHistory();
  void raiseWindowCloseRequested();
  void raiseDevToolsEvent(const std::string& method, const Json& params);
  // A key the watcher took before the page saw it (accelerator_keys.cpp).
  void acceleratorKey(const Json& params);
  // A new top-level document arrived (content_loading.cpp).
  void raiseContentLoading(const Json& frame);
  // A new page the browser attached: a new window, if this view's page asked for it.
  void newPageAttached(const Json& params);
};

}  // namespace devengine
