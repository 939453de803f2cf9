#include "devengine/webview2/core_webview.h"

#include <atomic>

#include "devengine/protocol/engine_log.h"
#include "devengine/webview2/devtools_receiver.h"
#include "devengine/webview2/settings.h"

namespace devengine {

using webview::ComPtr;

namespace {

// The host's first navigation in this process ends its start: the log shows how long the host
// took from the ready view to it.
void logFirstNavigation() {
  static std::atomic<bool> navigated{false};
  if (!navigated.exchange(true)) log("start: the host navigates");
}

}  // namespace

CoreWebView::CoreWebView(std::shared_ptr<ViewState> state) : state_(std::move(state)) {
  state_->core = this;
}

CoreWebView::~CoreWebView() {
  if (state_->core == this) state_->core = nullptr;
}

HRESULT STDMETHODCALLTYPE CoreWebView::get_Settings(ICoreWebView2Settings** settings) {
  if (!settings) return E_POINTER;
  if (!settings_) settings_.attach(new Settings(state_));
  *settings = settings_.get();
  settings_->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CoreWebView::get_Source(LPWSTR* uri) {
  return copyOut(utf8ToUtf16(state_->mainFrameUrl), uri);
}

HRESULT STDMETHODCALLTYPE CoreWebView::Navigate(LPCWSTR uri) {
  if (!uri || !*uri) return E_INVALIDARG;
  if (state_->closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  ++state_->navigations;
  logFirstNavigation();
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
HRESULT STDMETHODCALLTYPE CoreWebView::NavigateToString(LPCWSTR html) {
  if (!html) return E_INVALIDARG;
  if (state_->closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  std::weak_ptr<ViewState> weak = state_;
  const unsigned long long navigation = ++state_->navigations;
  logFirstNavigation();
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

HRESULT STDMETHODCALLTYPE CoreWebView::add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                                          EventRegistrationToken* token) {
  return state_->contentLoadingHandlers.add(handler, token);
}

HRESULT STDMETHODCALLTYPE CoreWebView::remove_ContentLoading(EventRegistrationToken token) {
  state_->contentLoadingHandlers.remove(token);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CoreWebView::add_PermissionRequested(
    ICoreWebView2PermissionRequestedEventHandler* handler, EventRegistrationToken* token) {
  if (!handler || !token) return E_POINTER;
  *token = state_->permissions.addHandler(handler);
  state_->askPermissionHandlers();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CoreWebView::remove_PermissionRequested(EventRegistrationToken token) {
  state_->permissions.removeHandler(token);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CoreWebView::add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                         EventRegistrationToken* token) {
  return state_->failureHandlers.add(handler, token);
}

HRESULT STDMETHODCALLTYPE CoreWebView::remove_ProcessFailed(EventRegistrationToken token) {
  state_->failureHandlers.remove(token);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CoreWebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR javaScript, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  if (!javaScript) return E_INVALIDARG;
  if (state_->closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  auto completed = ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(handler);
  std::weak_ptr<ViewState> weak = state_;
  state_->command(
      "Page.addScriptToEvaluateOnNewDocument", Json::object().set("source", Json(javaScript)),
      [completed, weak, source = std::wstring(javaScript)](const Json& result, const std::string& error) {
        if (!error.empty()) log("Page.addScriptToEvaluateOnNewDocument failed: " + error);
        // Kept for a new window's page that the view may take later.
        if (const auto state = weak.lock(); state && error.empty())
          state->documentScripts.push_back(
              {result["identifier"].asString(), result["identifier"].asUtf8(), source});
        if (!completed) return;
        if (!error.empty())
          completed->Invoke(E_FAIL, nullptr);
        else
          completed->Invoke(S_OK, result["identifier"].asString().c_str());
      });
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CoreWebView::RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) {
  if (!id) return E_INVALIDARG;
  std::vector<DocumentScript>& scripts = state_->documentScripts;
  for (auto script = scripts.begin(); script != scripts.end(); ++script) {
    if (script->hostId != id) continue;
    state_->command("Page.removeScriptToEvaluateOnNewDocument",
                    Json::object().set("identifier", Json(std::string_view(script->browserId))));
    scripts.erase(script);
    return S_OK;
  }
  state_->command("Page.removeScriptToEvaluateOnNewDocument", Json::object().set("identifier", Json(id)));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CoreWebView::ExecuteScript(LPCWSTR javaScript,
                                                     ICoreWebView2ExecuteScriptCompletedHandler* handler) {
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

// The host's text document, still shown, comes back as it was; the browser alone would
// reload an empty about:blank.
HRESULT STDMETHODCALLTYPE CoreWebView::Reload() {
  if (state_->closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  if (state_->textNavigation != 0 && state_->textNavigation == state_->navigations &&
      state_->mainFrameUrl == "about:blank") {
    const std::wstring text = state_->shownText;
    return NavigateToString(text.c_str());
  }
  state_->command("Page.reload", Json::object());
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CoreWebView::PostWebMessageAsJson(LPCWSTR json) {
  if (!json) return E_INVALIDARG;
  std::optional<Json> message = parseJson(utf16ToUtf8(json));
  if (!message) return E_INVALIDARG;
  return deliver(std::move(*message));
}

HRESULT STDMETHODCALLTYPE CoreWebView::PostWebMessageAsString(LPCWSTR text) {
  if (!text) return E_INVALIDARG;
  // Written as its JSON literal at once: the text is not held a second time as a value.
  return deliver(Json::raw(jsonStringLiteral(text)));
}

HRESULT STDMETHODCALLTYPE CoreWebView::add_WebMessageReceived(
    ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) {
  return state_->messageHandlers.add(handler, token);
}

HRESULT STDMETHODCALLTYPE CoreWebView::remove_WebMessageReceived(EventRegistrationToken token) {
  state_->messageHandlers.remove(token);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CoreWebView::add_NewWindowRequested(
    ICoreWebView2NewWindowRequestedEventHandler* handler, EventRegistrationToken* token) {
  if (!handler || !token) return E_POINTER;
  *token = state_->newWindows->addHandler(handler);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CoreWebView::remove_NewWindowRequested(EventRegistrationToken token) {
  state_->newWindows->removeHandler(token);
  return S_OK;
}

// On the page's own session, as WebView2 runs them. Page.close runs the page's beforeunload and,
// once the page lets go, ends in WindowCloseRequested as the page's own close would.
HRESULT STDMETHODCALLTYPE CoreWebView::CallDevToolsProtocolMethod(LPCWSTR methodName,
                                                                  LPCWSTR parametersAsJson,
                                                                  IUnknown* handler) {
  if (!methodName || !parametersAsJson) return E_INVALIDARG;
  if (state_->closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  const std::optional<Json> params = parseJson(utf16ToUtf8(parametersAsJson));
  if (!params || !params->isObject()) return E_INVALIDARG;
  const std::string method = utf16ToUtf8(methodName);
  if (method == "Page.close") state_->hostClosingPage = true;
  ComPtr<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler> completed;
  if (handler)
    handler->QueryInterface(IID_ICoreWebView2CallDevToolsProtocolMethodCompletedHandler,
                            reinterpret_cast<void**>(completed.put()));
  state_->command(method, *params, [completed](const Json& result, const std::string& error) {
    if (!error.empty()) log("a DevTools call of the host's failed: " + error);
    if (!completed) return;
    if (!error.empty())
      completed->Invoke(E_FAIL, nullptr);
    else
      completed->Invoke(S_OK, utf8ToUtf16(result.dump()).c_str());
  });
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CoreWebView::GetDevToolsProtocolEventReceiver(LPCWSTR eventName,
                                                                        IUnknown** receiver) {
  if (!eventName || !receiver) return E_POINTER;
  *receiver = new DevToolsEventReceiver(state_, utf16ToUtf8(eventName));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CoreWebView::add_WindowCloseRequested(
    ICoreWebView2WindowCloseRequestedEventHandler* handler, EventRegistrationToken* token) {
  return state_->closeRequestHandlers.add(handler, token);
}

HRESULT STDMETHODCALLTYPE CoreWebView::remove_WindowCloseRequested(EventRegistrationToken token) {
  state_->closeRequestHandlers.remove(token);
  return S_OK;
}

// The value goes to the current document's listeners, as the argument of one function that
// is the same text for every message: the browser compiles it once, and a message of many
// megabytes is read as a protocol value, never as script.
// A message goes to the document shown when it is posted, as with WebView2: should that
// document be gone by the time the browser runs the delivery, the message goes with it
// instead of reaching the next document. With no document known (during a navigation, after
// the renderer ended) it reaches none: run without a context, it would run in whatever document
// the browser shows by then, a stranger's included.
HRESULT CoreWebView::deliver(Json value) {
  if (state_->closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  if (!state_->webMessageEnabled) return S_OK;
  const std::optional<long long> context = mainWorldContext(state_->contexts, state_->mainFrameId);
  if (!context) {
    log("a message to the page was dropped: no document is shown");
    return S_OK;
  }
  const std::string receiver = "function (data) { const deliver = window['" + state_->deliverName +
                               "']; if (typeof deliver === 'function') deliver(data); }";
  state_->command("Runtime.callFunctionOn",
                  Json::object()
                      .set("functionDeclaration", Json(std::string_view(receiver)))
                      .set("executionContextId", Json(*context))
                      .set("arguments", Json::array().push(Json::object().set("value", std::move(value)))),
                  [](const Json&, const std::string& error) {
                    if (!error.empty()) log("delivering a message to the page failed: " + error);
                  });
  return S_OK;
}

}  // namespace devengine
