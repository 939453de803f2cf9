/*
 * Declares the object through which a host drives one page, as overrides over a ViewState that it
 * holds by shared_ptr. That state can outlive this object, since each DevToolsEventReceiver shares
 * it as well and files its handlers there. In the other direction the state has a plain pointer,
 * core, which raiseDevToolsEvent passes to handlers as the sender and the new-window lookup
 * compares with the pointer the host hands over, so a view is recognised by its core's address.
 */
#pragma once
// The core webview of one browser window: navigation, scripts, web messages and the host's
// handlers. What it does not implement comes from its base (not_implemented.h).
#include <memory>
#include <string>

#include "devengine/webview2/not_implemented.h"
#include "devengine/webview2/view_state.h"

namespace devengine {

class CoreWebView final : public CoreWebViewNotImplemented {
 public:
  explicit CoreWebView(std::shared_ptr<ViewState> state);
  ~CoreWebView() override;

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override;
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                               EventRegistrationToken* token) override;
  // A token means something only within its own list: each Handlers counts from 1, so the same
  // number can name another handler in another event's list.
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                                                    EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR javaScript, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override;
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR javaScript,
                                          ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE Reload() override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override;
  // The arguments carry the decision: an open view set with put_NewWindow wins over
  // put_Handled(TRUE), and with neither the page is left to the browser.
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override;
  // IUnknown has no Invoke, so the handler must be turned into its typed interface before a result
  // can reach it.
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR methodName, LPCWSTR parametersAsJson,
                                                       IUnknown* handler) override;
  // Handlers are filed by event name, so two receivers of one name share a list and its tokens.
  HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR eventName, IUnknown** receiver) override;
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) override;

 private:
  HRESULT deliver(Json value);

  std::shared_ptr<ViewState> state_;
  webview::ComPtr<ICoreWebView2Settings> settings_;
};

}  // namespace devengine
