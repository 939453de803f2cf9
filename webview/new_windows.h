#pragma once
// The page's requests for a new window (window.open, a link with target=_blank), put to the
// window's owner, who decides where each one ends.
#include <functional>
#include <string>

#include "webview/com_ptr.h"
#include "webview/webview2.h"

namespace webview {

struct NewWindowRequest {
  std::string uri;  // UTF-8, as the engine reports it
  // The address of the frame that asked (the page or a frame inside it), as the engine reports
  // it; "" when the engine cannot say, and then nobody may be assumed to have asked.
  std::string requester;
  bool userInitiated = false;  // a user's click or key started it
};

enum class NewWindowChoice {
  EngineDefault,  // the engine opens its own popup window
  Handled,        // no window opens; the owner did what it wanted with the address
};

// Runs inside the engine's event: it decides and returns, and leaves slow work (opening the
// browser) to the message loop.
using NewWindowHandler = std::function<NewWindowChoice(const NewWindowRequest&)>;

// The engine's event handler that puts each request to handler. Without a handler every request
// keeps the engine's default; with one, a request whose address cannot be read is handled, so
// that no window opens that nobody judged. handler is read at each request, so it must outlive
// the engine.
ComPtr<ICoreWebView2NewWindowRequestedEventHandler> newWindowListener(const NewWindowHandler& handler);

}  // namespace webview
