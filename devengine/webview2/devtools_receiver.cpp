/*
 * Files the host's handlers in the view under their event name and calls those of a name when an
 * event arrives for it.
 */
#include "devengine/webview2/devtools_receiver.h"

namespace devengine {

using webview::ComPtr;

HRESULT STDMETHODCALLTYPE DevToolsEventReceiver::add_DevToolsProtocolEventReceived(
    ICoreWebView2DevToolsProtocolEventReceivedEventHandler* handler, EventRegistrationToken* token) {
  return state_->devToolsEventHandlers[eventName_].add(handler, token);
}

HRESULT STDMETHODCALLTYPE
DevToolsEventReceiver::remove_DevToolsProtocolEventReceived(EventRegistrationToken token) {
  // Unlike operator[], find leaves no empty list behind for a name without handlers.
  const auto handlers = state_->devToolsEventHandlers.find(eventName_);
  if (handlers != state_->devToolsEventHandlers.end()) handlers->second.remove(token);
  return S_OK;
}

void ViewState::raiseDevToolsEvent(const std::string& method, const Json& params) {
  const auto handlers = devToolsEventHandlers.find(method);
  // An emptied list stays in the map, hence the check; without a core there is no sender to pass.
  if (handlers == devToolsEventHandlers.end() || handlers->second.empty() || !core) return;
  ComPtr<DevToolsEventArgs> args;
  args.attach(new DevToolsEventArgs(utf8ToUtf16(params.dump())));
  handlers->second.raise(core, args.get());
}

}  // namespace devengine
