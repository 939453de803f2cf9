#include "devengine/view.h"

#include <objbase.h>

#include <cstring>
#include <functional>

#include "devengine/chromium_launch.h"
#include "devengine/engine_log.h"
#include "devengine/event_args.h"
#include "devengine/failure_reason.h"
#include "devengine/page_script.h"

// The slots of ICoreWebView2 after add_WebMessageReceived. The host never calls them through
// this declaration; each reports an unexpected call. Their parameters are left out: on x64 the
// caller owns the arguments, so a method that ignores them may declare none.
// clang-format off
#define DEVENGINE_LATER_CORE_SLOTS(X) \
  X(remove_WebMessageReceived) \
  X(CallDevToolsProtocolMethod) \
  X(get_BrowserProcessId) \
  X(get_CanGoBack) \
  X(get_CanGoForward) \
  X(GoBack) \
  X(GoForward) \
  X(GetDevToolsProtocolEventReceiver) \
  X(Stop) \
  X(add_NewWindowRequested) \
  X(remove_NewWindowRequested) \
  X(add_DocumentTitleChanged) \
  X(remove_DocumentTitleChanged) \
  X(get_DocumentTitle) \
  X(AddHostObjectToScript) \
  X(RemoveHostObjectFromScript) \
  X(OpenDevToolsWindow) \
  X(add_ContainsFullScreenElementChanged) \
  X(remove_ContainsFullScreenElementChanged) \
  X(get_ContainsFullScreenElement) \
  X(add_WebResourceRequested) \
  X(remove_WebResourceRequested) \
  X(AddWebResourceRequestedFilter) \
  X(RemoveWebResourceRequestedFilter) \
  X(add_WindowCloseRequested) \
  X(remove_WindowCloseRequested)
// clang-format on

struct CoreWebView2AllSlots : ICoreWebView2 {
#define DEVENGINE_DECLARE_SLOT(name) virtual HRESULT STDMETHODCALLTYPE name() = 0;
  DEVENGINE_LATER_CORE_SLOTS(DEVENGINE_DECLARE_SLOT)
#undef DEVENGINE_DECLARE_SLOT
};

template <>
inline constexpr const IID* kInterfaceId<CoreWebView2AllSlots> = &IID_ICoreWebView2;

namespace devengine {

namespace {

using webview::ComObject;
using webview::ComPtr;

std::string randomName(const char* prefix) {
  GUID guid{};
  CoCreateGuid(&guid);
  char text[64];
  std::snprintf(text, sizeof text, "%s%08lx%04x%04x%02x%02x%02x%02x%02x%02x%02x%02x", prefix,
                static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

// scheme://host[:port] of an http(s) address; empty for anything else.
std::string originOf(const std::string& url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return "";
  const std::string name = url.substr(0, scheme);
  if (name != "http" && name != "https") return "";
  const std::size_t end = url.find_first_of("/?#", scheme + 3);
  return url.substr(0, end);
}

// The permissions that a page asks for through the browser's own prompt, by the names the
// protocol grants them under.
struct PermissionName {
  COREWEBVIEW2_PERMISSION_KIND kind;
  const char* name;
};
constexpr PermissionName kAskedPermissions[] = {
    {COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, "microphone"},
    {COREWEBVIEW2_PERMISSION_KIND_CAMERA, "camera"},
    {COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, "geolocation"},
    {COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, "notifications"},
    {COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, "clipboard-read"},
};

struct ExecutionContext {
  std::string frameId;
  bool isDefault = false;
};

}  // namespace

// What the controller, the core webview and the settings share.
struct ViewState : std::enable_shared_from_this<ViewState> {
  std::shared_ptr<Browser> browser;
  Protocol& protocol() { return *browser->protocol; }
  HWND parent = nullptr;
  std::string targetId;
  std::string sessionId;
  long long windowId = 0;
  std::string bindingName = randomName("__engineBinding_");
  std::string deliverName = randomName("__engineDeliver_");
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
  std::map<long long, ExecutionContext> contexts;
  int listener = 0;
  Handlers<ICoreWebView2WebMessageReceivedEventHandler> messageHandlers;
  Handlers<ICoreWebView2PermissionRequestedEventHandler> permissionHandlers;
  Handlers<ICoreWebView2ProcessFailedEventHandler> failureHandlers;
  std::optional<COREWEBVIEW2_COLOR> defaultBackground;
  // Settings.
  BOOL scriptEnabled = TRUE, webMessageEnabled = TRUE, scriptDialogsEnabled = TRUE, statusBarEnabled = TRUE,
       devToolsEnabled = TRUE, contextMenusEnabled = TRUE, hostObjectsAllowed = TRUE,
       zoomControlEnabled = TRUE, errorPageEnabled = TRUE;

  void command(const std::string& method, Json params, Protocol::Reply reply = nullptr) {
    if (closed) {
      if (reply) reply(Json(), "the view is closed");
      return;
    }
    protocol().send(method, std::move(params), sessionId, std::move(reply));
  }

  void browserCommand(const std::string& method, Json params, Protocol::Reply reply = nullptr) {
    if (closed) return;
    protocol().send(method, std::move(params), "", std::move(reply));
  }

  // Places the browser window over the parent's client area, in screen coordinates.
  void applyPlacement() {
    if (closed || windowId == 0 || !parent) return;
    const bool hide = !visible || IsIconic(GetAncestor(parent, GA_ROOT));
    if (hide) {
      if (minimized) return;
      minimized = true;
      lastBounds = Json();
      browserCommand("Browser.setWindowBounds",
                     Json::object()
                         .set("windowId", Json(windowId))
                         .set("bounds", Json::object().set("windowState", "minimized")));
      return;
    }
    if (minimized) {
      minimized = false;
      browserCommand("Browser.setWindowBounds",
                     Json::object()
                         .set("windowId", Json(windowId))
                         .set("bounds", Json::object().set("windowState", "normal")));
    }
    POINT origin{bounds.left, bounds.top};
    ClientToScreen(parent, &origin);
    const UINT dpi = GetDpiForWindow(parent);
    const double scale = dpi ? dpi / 96.0 : 1.0;
    const auto dip = [scale](long pixels) { return static_cast<long long>(pixels / scale); };
    Json placement = Json::object()
                         .set("left", Json(dip(origin.x)))
                         .set("top", Json(dip(origin.y)))
                         .set("width", Json(dip(std::max<long>(bounds.right - bounds.left, 1))))
                         .set("height", Json(dip(std::max<long>(bounds.bottom - bounds.top, 1))));
    if (placement.dump() == lastBounds.dump()) return;
    lastBounds = placement;
    browserCommand("Browser.setWindowBounds",
                   Json::object().set("windowId", Json(windowId)).set("bounds", std::move(placement)),
                   [](const Json&, const std::string& error) {
                     if (!error.empty()) log("placing the browser window failed: " + error);
                   });
  }

  // The colour is the page's, not this connection's: any other DevTools client that leaves the
  // page clears it. Every new document of the page gets it again as it arrives.
  void applyDefaultBackground() {
    if (!defaultBackground) return;
    const COREWEBVIEW2_COLOR color = *defaultBackground;
    command("Emulation.setDefaultBackgroundColorOverride",
            Json::object().set("color", Json::object()
                                            .set("r", Json(static_cast<int>(color.R)))
                                            .set("g", Json(static_cast<int>(color.G)))
                                            .set("b", Json(static_cast<int>(color.B)))
                                            .set("a", Json(color.A / 255.0))),
            [](const Json&, const std::string& error) {
              if (!error.empty()) log("setting the default background failed: " + error);
            });
  }

  void applyScriptEnabled() {
    command("Emulation.setScriptExecutionDisabled",
            Json::object().set("value", Json(scriptEnabled == FALSE)));
  }

  void closeDevToolsIfBarred(const Json& targetInfo) {
    if (devToolsEnabled) return;
    if (targetInfo["url"].asUtf8().rfind("devtools://", 0) != 0) return;
    browserCommand("Target.closeTarget", Json::object().set("targetId", targetInfo["targetId"]));
  }

  // The protocol tells nothing of a page's permission requests, so the handlers decide for an
  // origin when a document of it arrives, and the browser keeps the decision for that origin.
  void askPermissionHandlers() {
    const std::string origin = originOf(mainFrameUrl);
    if (origin.empty() || origin == permissionsAskedFor || permissionHandlers.empty()) return;
    permissionsAskedFor = origin;
    for (const PermissionName& permission : kAskedPermissions) {
      ComPtr<PermissionArgs> args;
      args.attach(new PermissionArgs(utf8ToUtf16(mainFrameUrl), permission.kind));
      for (const auto& handler : permissionHandlers.snapshot()) handler->Invoke(core, args.get());
      const COREWEBVIEW2_PERMISSION_STATE state = args->state();
      if (state == COREWEBVIEW2_PERMISSION_STATE_DEFAULT) continue;
      browserCommand("Browser.setPermission",
                     Json::object()
                         .set("permission", Json::object().set("name", permission.name))
                         .set("setting", state == COREWEBVIEW2_PERMISSION_STATE_ALLOW ? "granted" : "denied")
                         .set("origin", Json(std::string_view(origin))),
                     [name = std::string(permission.name)](const Json&, const std::string& error) {
                       if (!error.empty()) log("setting the permission " + name + " failed: " + error);
                     });
    }
  }

  void receiveBindingCall(const Json& params) {
    if (params["name"].asUtf8() != bindingName) return;
    const auto context = contexts.find(static_cast<long long>(params["executionContextId"].asNumber()));
    // Messages of frames inside the page and of other worlds do not reach the host here.
    if (context == contexts.end() || !context->second.isDefault || context->second.frameId != mainFrameId)
      return;
    if (!webMessageEnabled || !core) return;
    ComPtr<MessageArgs> args;
    args.attach(new MessageArgs(utf8ToUtf16(mainFrameUrl), params["payload"].asString()));
    ComPtr<ICoreWebView2> sender = ComPtr<ICoreWebView2>::share(core);
    for (const auto& handler : messageHandlers.snapshot()) handler->Invoke(sender.get(), args.get());
  }

  void raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind, COREWEBVIEW2_PROCESS_FAILED_REASON reason,
                          int exitCode) {
    ComPtr<ProcessFailedArgs> args;
    args.attach(new ProcessFailedArgs(kind, reason, exitCode));
    ComPtr<ICoreWebView2> sender = ComPtr<ICoreWebView2>::share(core);
    for (const auto& handler : failureHandlers.snapshot()) handler->Invoke(sender.get(), args.get());
  }

  // The page's renderer ended; the page stays, and a reload or navigation starts a new renderer.
  void rendererEnded(const std::string& status, int exitCode) {
    if (closed) return;
    contexts.clear();
    log("the page's renderer ended: " + (status.empty() ? std::string("unknown status") : status) +
        ", code " + std::to_string(exitCode));
    raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, rendererFailureReason(status),
                       exitCode);
  }

  // The connection ended without the host asking: the browser process is gone. Its watcher
  // records its exit status a moment later; the report waits for it, up to two seconds.
  void browserEnded() {
    if (closed) return;
    closed = true;
    log("the browser process ended");
    awaitBrowserStatus(20);
  }

  void awaitBrowserStatus(int checksLeft) {
    const std::optional<int> status = browserExitStatus(browser->profileFolder);
    if (!status && checksLeft > 0) {
      std::weak_ptr<ViewState> weak = weak_from_this();
      protocol().after(100, [weak, checksLeft] {
        if (const auto state = weak.lock()) state->awaitBrowserStatus(checksLeft - 1);
      });
      return;
    }
    log("the browser's exit status: " + (status ? std::to_string(*status) : std::string("unknown")));
    if (failureHandlers.empty()) return;
    raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, browserFailureReason(status),
                       status.value_or(-1));
  }

  // The browser window went away without the host asking: the host's window closes with it,
  // as one window would.
  void lost(const std::string& why) {
    if (closed) return;
    log("the browser window is gone: " + why);
    closed = true;
    if (parent && IsWindow(parent)) PostMessageW(GetAncestor(parent, GA_ROOT), WM_CLOSE, 0, 0);
  }

  void onEvent(const std::string& method, const Json& params, const std::string& session) {
    if (session.empty()) {
      if (method == "Target.targetCreated")
        closeDevToolsIfBarred(params["targetInfo"]);
      else if (method == "Target.targetDestroyed" && params["targetId"].asUtf8() == targetId)
        lost("target destroyed");
      else if (method == "Target.detachedFromTarget" && params["sessionId"].asUtf8() == sessionId)
        lost("detached");
      else if (method == "Target.targetCrashed" && params["targetId"].asUtf8() == targetId)
        rendererEnded(params["status"].asUtf8(), static_cast<int>(params["errorCode"].asNumber()));
      return;
    }
    if (session != sessionId) return;
    if (method == "Runtime.bindingCalled") {
      receiveBindingCall(params);
    } else if (method == "Runtime.executionContextCreated") {
      const Json& context = params["context"];
      contexts[static_cast<long long>(context["id"].asNumber())] =
          ExecutionContext{context["auxData"]["frameId"].asUtf8(), context["auxData"]["isDefault"].asBool()};
    } else if (method == "Runtime.executionContextDestroyed") {
      contexts.erase(static_cast<long long>(params["executionContextId"].asNumber()));
    } else if (method == "Runtime.executionContextsCleared") {
      contexts.clear();
    } else if (method == "Page.frameNavigated") {
      const Json& frame = params["frame"];
      if (!frame["parentId"].isNull()) return;
      mainFrameId = frame["id"].asUtf8();
      mainFrameUrl = frame["url"].asUtf8() + frame["urlFragment"].asUtf8();
      applyDefaultBackground();
      askPermissionHandlers();
    } else if (method == "Page.navigatedWithinDocument") {
      if (params["frameId"].asUtf8() == mainFrameId) mainFrameUrl = params["url"].asUtf8();
    }
  }
};

namespace {

class Settings final : public ComObject<ICoreWebView2Settings> {
 public:
  explicit Settings(std::shared_ptr<ViewState> state) : state_(std::move(state)) {}

#define DEVENGINE_SETTING(Name, field, onChange)                       \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override {         \
    if (!value) return E_POINTER;                                      \
    *value = state_->field;                                            \
    return S_OK;                                                       \
  }                                                                    \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {          \
    const bool changed = (state_->field != FALSE) != (value != FALSE); \
    state_->field = value ? TRUE : FALSE;                              \
    if (changed) onChange;                                             \
    return S_OK;                                                       \
  }
  DEVENGINE_SETTING(IsScriptEnabled, scriptEnabled, state_->applyScriptEnabled())
  DEVENGINE_SETTING(IsWebMessageEnabled, webMessageEnabled, (void)0)
  DEVENGINE_SETTING(AreDefaultScriptDialogsEnabled, scriptDialogsEnabled, (void)0)
  DEVENGINE_SETTING(IsStatusBarEnabled, statusBarEnabled, (void)0)
  DEVENGINE_SETTING(AreDevToolsEnabled, devToolsEnabled, (void)0)
  DEVENGINE_SETTING(AreDefaultContextMenusEnabled, contextMenusEnabled, (void)0)
  DEVENGINE_SETTING(AreHostObjectsAllowed, hostObjectsAllowed, (void)0)
  DEVENGINE_SETTING(IsZoomControlEnabled, zoomControlEnabled, (void)0)
  DEVENGINE_SETTING(IsBuiltInErrorPageEnabled, errorPageEnabled, (void)0)
#undef DEVENGINE_SETTING

 private:
  std::shared_ptr<ViewState> state_;
};

#define DEVENGINE_NOT_IMPLEMENTED(Interface, name) return notImplemented(#Interface "::" #name)

class CoreWebView final : public ComObject<CoreWebView2AllSlots> {
 public:
  explicit CoreWebView(std::shared_ptr<ViewState> state) : state_(std::move(state)) { state_->core = this; }
  ~CoreWebView() override {
    if (state_->core == this) state_->core = nullptr;
  }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    if (!settings) return E_POINTER;
    if (!settings_) settings_.attach(new Settings(state_));
    *settings = settings_.get();
    settings_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    return copyOut(utf8ToUtf16(state_->mainFrameUrl), uri);
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (!uri || !*uri) return E_INVALIDARG;
    if (state_->closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    ++state_->navigations;
    state_->command("Page.navigate", Json::object().set("url", Json(uri)),
                    [](const Json& result, const std::string& error) {
                      if (!error.empty())
                        log("Page.navigate failed: " + error);
                      else if (!result["errorText"].isNull())
                        log("navigation failed: " + result["errorText"].asUtf8());
                    });
    return S_OK;
  }
  // An empty document with no origin of its own, as about:blank opened by the browser has; the
  // text becomes its content. Scripts added for new documents run in it before the text's own.
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    if (!html) return E_INVALIDARG;
    if (state_->closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    std::weak_ptr<ViewState> weak = state_;
    const unsigned long long navigation = ++state_->navigations;
    state_->shownText = html;
    state_->textNavigation = navigation;
    state_->command(
        "Page.navigate", Json::object().set("url", "about:blank"),
        [weak, navigation, content = std::wstring(html)](const Json& result, const std::string& error) {
          const auto state = weak.lock();
          // A later navigation of the host's replaces this one.
          if (!state || state->navigations != navigation) return;
          if (!error.empty()) {
            log("Page.navigate to about:blank failed: " + error);
            return;
          }
          state->command("Page.setDocumentContent",
                         Json::object().set("frameId", result["frameId"]).set("html", Json(content)),
                         [](const Json&, const std::string& failure) {
                           if (!failure.empty()) log("Page.setDocumentContent failed: " + failure);
                         });
        });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler*,
                                                   EventRegistrationToken*) override {
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2, add_NavigationStarting);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken) override {
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2, remove_NavigationStarting);
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler*,
                                               EventRegistrationToken*) override {
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2, add_ContentLoading);
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken) override {
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2, remove_ContentLoading);
  }
  HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler*,
                                              EventRegistrationToken*) override {
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2, add_SourceChanged);
  }
  HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken) override {
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2, remove_SourceChanged);
  }
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler*,
                                               EventRegistrationToken*) override {
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2, add_HistoryChanged);
  }
  HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) override {
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2, remove_HistoryChanged);
  }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler*,
                                                    EventRegistrationToken*) override {
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2, add_NavigationCompleted);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken) override {
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2, remove_NavigationCompleted);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler*,
                                                        EventRegistrationToken*) override {
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2, add_FrameNavigationStarting);
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken) override {
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2, remove_FrameNavigationStarting);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler*,
                                                         EventRegistrationToken*) override {
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2, add_FrameNavigationCompleted);
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) override {
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2, remove_FrameNavigationCompleted);
  }
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler*,
                                                    EventRegistrationToken*) override {
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2, add_ScriptDialogOpening);
  }
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken) override {
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2, remove_ScriptDialogOpening);
  }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                                                    EventRegistrationToken* token) override {
    if (!handler || !token) return E_POINTER;
    *token = state_->permissionHandlers.add(handler);
    // Handlers added after a document arrived decide for its origin as well.
    state_->permissionsAskedFor.clear();
    state_->askPermissionHandlers();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) override {
    state_->permissionHandlers.remove(token);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override {
    if (!handler || !token) return E_POINTER;
    *token = state_->failureHandlers.add(handler);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override {
    state_->failureHandlers.remove(token);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR javaScript,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    if (!javaScript) return E_INVALIDARG;
    if (state_->closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    auto completed = ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(handler);
    state_->command("Page.addScriptToEvaluateOnNewDocument", Json::object().set("source", Json(javaScript)),
                    [completed](const Json& result, const std::string& error) {
                      if (!error.empty()) log("Page.addScriptToEvaluateOnNewDocument failed: " + error);
                      if (!completed) return;
                      if (!error.empty())
                        completed->Invoke(E_FAIL, nullptr);
                      else
                        completed->Invoke(S_OK, result["identifier"].asString().c_str());
                    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
    if (!id) return E_INVALIDARG;
    state_->command("Page.removeScriptToEvaluateOnNewDocument", Json::object().set("identifier", Json(id)));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR javaScript,
                                          ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    if (!javaScript) return E_INVALIDARG;
    if (state_->closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    auto completed = ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>::share(handler);
    state_->command("Runtime.evaluate",
                    Json::object().set("expression", Json(javaScript)).set("returnByValue", Json(true)),
                    [completed](const Json& result, const std::string& error) {
                      if (!error.empty()) log("Runtime.evaluate failed: " + error);
                      if (!completed) return;
                      if (!error.empty()) {
                        completed->Invoke(E_FAIL, nullptr);
                        return;
                      }
                      // A script that throws or gives undefined or a value without JSON gives null.
                      const std::string json =
                          result["exceptionDetails"].isNull() ? result["result"]["value"].dump() : "null";
                      completed->Invoke(S_OK, utf8ToUtf16(json).c_str());
                    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CapturePreview(INT32, IStream*, IUnknown*) override {
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2, CapturePreview);
  }
  // The host's text document, still shown, comes back as it was; the browser alone would
  // reload an empty about:blank.
  HRESULT STDMETHODCALLTYPE Reload() override {
    if (state_->closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (state_->textNavigation != 0 && state_->textNavigation == state_->navigations &&
        state_->mainFrameUrl == "about:blank") {
      const std::wstring text = state_->shownText;
      return NavigateToString(text.c_str());
    }
    state_->command("Page.reload", Json::object());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    if (!json) return E_INVALIDARG;
    const std::optional<Json> message = parseJson(utf16ToUtf8(json));
    if (!message) return E_INVALIDARG;
    return deliver(message->dump());
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    if (!text) return E_INVALIDARG;
    return deliver(jsonStringLiteral(text));
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    if (!handler || !token) return E_POINTER;
    *token = state_->messageHandlers.add(handler);
    return S_OK;
  }

#define DEVENGINE_LATER_SLOT(name)                  \
  HRESULT STDMETHODCALLTYPE name() override {       \
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2, name); \
  }
  DEVENGINE_LATER_CORE_SLOTS(DEVENGINE_LATER_SLOT)
#undef DEVENGINE_LATER_SLOT

 private:
  // The value goes to the current document's listeners, as a JavaScript expression.
  // A message goes to the document shown when it is posted, as with WebView2: should that
  // document be gone by the time the browser runs the delivery, the message goes with it
  // instead of reaching the next document.
  HRESULT deliver(const std::string& valueExpression) {
    if (state_->closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (!state_->webMessageEnabled) return S_OK;
    const std::string expression =
        "(function (deliver, data) { if (typeof deliver === 'function') deliver(data); })(window['" +
        state_->deliverName + "'], " + valueExpression + ")";
    Json params = Json::object().set("expression", Json(std::string_view(expression)));
    for (const auto& [id, context] : state_->contexts)
      if (context.isDefault && context.frameId == state_->mainFrameId) params.set("contextId", Json(id));
    state_->command("Runtime.evaluate", std::move(params), [](const Json&, const std::string& error) {
      if (!error.empty()) log("delivering a message to the page failed: " + error);
    });
    return S_OK;
  }

  std::shared_ptr<ViewState> state_;
  ComPtr<ICoreWebView2Settings> settings_;
};

class Controller final : public ComObject<ICoreWebView2Controller2> {
 public:
  explicit Controller(std::shared_ptr<ViewState> state) : state_(std::move(state)) {
    core_.attach(new CoreWebView(state_));
  }
  ~Controller() override { Close(); }

  // The first version of the interface is the base of the second: both are this object.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object && IsEqualIID(riid, IID_ICoreWebView2Controller)) {
      *object = static_cast<ICoreWebView2Controller*>(this);
      AddRef();
      return S_OK;
    }
    return ComObject::QueryInterface(riid, object);
  }

  // The colour the page shows where it paints nothing of its own; white until the host sets one.
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) override {
    if (!color) return E_POINTER;
    *color = state_->defaultBackground.value_or(COREWEBVIEW2_COLOR{255, 255, 255, 255});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override {
    if (color.A != 0 && color.A != 255) return E_INVALIDARG;
    if (state_->closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    state_->defaultBackground = color;
    state_->applyDefaultBackground();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
    if (!visible) return E_POINTER;
    *visible = state_->visible ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    state_->visible = visible != FALSE;
    state_->applyPlacement();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    if (!bounds) return E_POINTER;
    *bounds = state_->bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    state_->bounds = bounds;
    state_->applyPlacement();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) override {
    if (!zoom) return E_POINTER;
    *zoom = 1.0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override {
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2Controller, put_ZoomFactor);
  }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*,
                                                  EventRegistrationToken*) override {
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2Controller, add_ZoomFactorChanged);
  }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override {
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2Controller, remove_ZoomFactorChanged);
  }
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override {
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2Controller, SetBoundsAndZoomFactor);
  }
  // Focus inside the page follows the browser window's activation.
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
    if (state_->closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    state_->applyPlacement();
    state_->command("Page.bringToFront", Json::object());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler*,
                                                   EventRegistrationToken*) override {
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2Controller, add_MoveFocusRequested);
  }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override {
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2Controller, remove_MoveFocusRequested);
  }
  HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler*,
                                         EventRegistrationToken*) override {
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2Controller, add_GotFocus);
  }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override {
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2Controller, remove_GotFocus);
  }
  HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler*,
                                          EventRegistrationToken*) override {
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2Controller, add_LostFocus);
  }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override {
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2Controller, remove_LostFocus);
  }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler*,
                                                      EventRegistrationToken*) override {
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2Controller, add_AcceleratorKeyPressed);
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) override {
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2Controller, remove_AcceleratorKeyPressed);
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
    if (!parent) return E_POINTER;
    *parent = state_->parent;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override {
    if (!IsWindow(parent)) return E_INVALIDARG;
    state_->parent = parent;
    state_->applyPlacement();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    state_->applyPlacement();
    return S_OK;
  }
  // The browser, its window and its handlers end here and now.
  HRESULT STDMETHODCALLTYPE Close() override {
    if (state_->closed && !state_->browser) return S_OK;
    state_->closed = true;
    state_->messageHandlers.clear();
    state_->permissionHandlers.clear();
    state_->failureHandlers.clear();
    if (state_->browser) {
      if (state_->listener) state_->browser->protocol->unlisten(state_->listener);
      state_->browser->end();
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** core) override {
    if (!core) return E_POINTER;
    *core = core_.get();
    core_->AddRef();
    return S_OK;
  }

 private:
  std::shared_ptr<ViewState> state_;
  ComPtr<CoreWebView> core_;
};

using ControllerHandler = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>;

// The steps of making a view, one protocol answer after the other.
class ControllerCreation : public std::enable_shared_from_this<ControllerCreation> {
 public:
  ControllerCreation(std::shared_ptr<ViewState> state, ControllerHandler handler)
      : state_(std::move(state)), handler_(std::move(handler)) {}

  void start() { findPage(); }

 private:
  static constexpr int kPageLookups = 100;  // ten seconds

  void fail(const std::string& step, const std::string& error) {
    log("making the view failed at " + step + ": " + error);
    state_->closed = true;
    if (state_->listener) state_->protocol().unlisten(state_->listener);
    handler_->Invoke(E_FAIL, nullptr);
  }

  // The app window that the browser opened at its start.
  void findPage() {
    auto self = shared_from_this();
    state_->protocol().send("Target.getTargets", Json::object(), "",
                            [self](const Json& result, const std::string& error) {
                              if (!error.empty()) return self->fail("Target.getTargets", error);
                              const Json& targets = result["targetInfos"];
                              for (std::size_t i = 0; i < targets.size(); ++i) {
                                const Json& target = targets.at(i);
                                if (target["type"].asUtf8() == "page" && !target["attached"].asBool()) {
                                  self->state_->targetId = target["targetId"].asUtf8();
                                  return self->attach();
                                }
                              }
                              if (++self->lookups_ >= kPageLookups)
                                return self->fail("Target.getTargets", "the browser shows no page");
                              self->state_->protocol().after(100, [self] { self->findPage(); });
                            });
  }

  void attach() {
    auto self = shared_from_this();
    std::weak_ptr<ViewState> weak = state_;
    state_->listener = state_->protocol().listen(
        [weak](const std::string& method, const Json& params, const std::string& session) {
          if (const auto state = weak.lock()) state->onEvent(method, params, session);
        });
    state_->protocol().send("Target.setDiscoverTargets", Json::object().set("discover", Json(true)), "",
                            nullptr);
    state_->protocol().send(
        "Target.attachToTarget",
        Json::object().set("targetId", Json(std::string_view(state_->targetId))).set("flatten", Json(true)),
        "", [self](const Json& result, const std::string& error) {
          if (!error.empty()) return self->fail("Target.attachToTarget", error);
          self->state_->sessionId = result["sessionId"].asUtf8();
          self->findWindow();
        });
  }

  void findWindow() {
    auto self = shared_from_this();
    state_->protocol().send("Browser.getWindowForTarget",
                            Json::object().set("targetId", Json(std::string_view(state_->targetId))), "",
                            [self](const Json& result, const std::string& error) {
                              if (!error.empty()) return self->fail("Browser.getWindowForTarget", error);
                              self->state_->windowId = static_cast<long long>(result["windowId"].asNumber());
                              self->preparePage();
                            });
  }

  // The page script goes first, so that it stands before every script the host adds.
  void preparePage() {
    auto self = shared_from_this();
    const std::string script = pageScript(state_->bindingName, state_->deliverName);
    const std::vector<std::pair<std::string, Json>> steps = {
        {"Page.enable", Json::object()},
        {"Runtime.enable", Json::object()},
        {"Runtime.addBinding", Json::object().set("name", Json(std::string_view(state_->bindingName)))},
        {"Page.addScriptToEvaluateOnNewDocument",
         Json::object().set("source", Json(std::string_view(script)))},
        {"Runtime.evaluate", Json::object().set("expression", Json(std::string_view(script)))},
        {"Page.getFrameTree", Json::object()},
    };
    auto remaining = std::make_shared<std::size_t>(steps.size());
    auto failed = std::make_shared<bool>(false);
    for (const auto& [method, params] : steps) {
      state_->command(
          method, params,
          [self, method = method, remaining, failed](const Json& result, const std::string& error) {
            if (*failed) return;
            if (!error.empty()) {
              *failed = true;
              return self->fail(method, error);
            }
            if (method == "Page.getFrameTree") {
              const Json& frame = result["frameTree"]["frame"];
              self->state_->mainFrameId = frame["id"].asUtf8();
              self->state_->mainFrameUrl = frame["url"].asUtf8();
            }
            if (--*remaining == 0) self->finish();
          });
    }
  }

  void finish() {
    if (state_->parent) GetClientRect(state_->parent, &state_->bounds);
    state_->applyPlacement();
    std::weak_ptr<ViewState> weak = state_;
    state_->protocol().onClosed([weak] {
      if (const auto state = weak.lock()) state->browserEnded();
    });
    ComPtr<Controller> controller;
    controller.attach(new Controller(state_));
    handler_->Invoke(S_OK, controller.get());
  }

  std::shared_ptr<ViewState> state_;
  ControllerHandler handler_;
  int lookups_ = 0;
};

}  // namespace

HRESULT createController(const std::shared_ptr<Browser>& browser, HWND parent,
                         ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  if (!handler) return E_POINTER;
  if (!IsWindow(parent)) return E_INVALIDARG;
  if (!browser->protocol || !browser->protocol->open()) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  auto state = std::make_shared<ViewState>();
  state->browser = browser;
  state->parent = parent;
  auto creation = std::make_shared<ControllerCreation>(state, ControllerHandler::share(handler));
  creation->start();
  return S_OK;
}

}  // namespace devengine
