#pragma once
// The host's own DevTools protocol calls and events on the page's session
// (CallDevToolsProtocolMethod, GetDevToolsProtocolEventReceiver).
#include <memory>
#include <string>

#include "devengine/webview2/view_state.h"
#include "webview/com_object.h"

namespace devengine {

// The receiver of one event name: the host's handlers live in the view, by that name.
class DevToolsEventReceiver final : public webview::ComObject<ICoreWebView2DevToolsProtocolEventReceiver> {
 public:
  DevToolsEventReceiver(std::shared_ptr<ViewState> state, std::string eventName)
      : state_(std::move(state)), eventName_(std::move(eventName)) {}
  HRESULT STDMETHODCALLTYPE
  add_DevToolsProtocolEventReceived(ICoreWebView2DevToolsProtocolEventReceivedEventHandler* handler,
                                    EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_DevToolsProtocolEventReceived(EventRegistrationToken token) override;

 private:
  std::shared_ptr<ViewState> state_;
  std::string eventName_;
};

class DevToolsEventArgs final
    : public webview::ComObject<ICoreWebView2DevToolsProtocolEventReceivedEventArgs> {
 public:
  explicit DevToolsEventArgs(std::wstring json) : json_(std::move(json)) {}
  HRESULT STDMETHODCALLTYPE get_ParameterObjectAsJson(LPWSTR* json) override { return copyOut(json_, json); }

 private:
  std::wstring json_;
};

}  // namespace devengine
