#pragma once
// The page's requests for a new window (window.open, a link with target=_blank), put to the
// window's owner, who decides where each one ends.
#include <functional>
#include <memory>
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
  OwnWindow,      // the page goes into a window that the owner makes, under the owner's rules
};

// Runs inside the engine's event: it decides and returns, and leaves slow work (opening the
// browser, making a window) to the message loop.
using NewWindowHandler = std::function<NewWindowChoice(const NewWindowRequest&)>;

// A request that the engine holds open (under its deferral) until a view of the host's takes the
// new page. Whatever happens to it, the engine hears an answer once: the view, or, when none took
// the page (the holder went away first), handled with no window.
class PendingNewWindow {
 public:
  PendingNewWindow(ComPtr<ICoreWebView2NewWindowRequestedEventArgs> args,
                   ComPtr<ICoreWebView2Deferral> deferral, NewWindowRequest request);
  ~PendingNewWindow();
  PendingNewWindow(const PendingNewWindow&) = delete;
  PendingNewWindow& operator=(const PendingNewWindow&) = delete;

  const NewWindowRequest& request() const { return request_; }
  // The new page goes into view, which must not have shown any document yet. The request is
  // answered either way; on failure nothing opens.
  HRESULT handTo(ICoreWebView2* view);

 private:
  void answer();

  ComPtr<ICoreWebView2NewWindowRequestedEventArgs> args_;
  ComPtr<ICoreWebView2Deferral> deferral_;
  NewWindowRequest request_;
  bool answered_ = false;
};

// Takes a request that the owner keeps for a window of its own, inside the engine's event; the
// window is made later, from the message loop.
using PendingNewWindowKeeper = std::function<void(std::shared_ptr<PendingNewWindow>)>;

// The engine's event handler that puts each request to handler. Without a handler every request
// keeps the engine's default; with one, a request whose address cannot be read is handled, so
// that no window opens that nobody judged. A request kept for a window of the owner's goes to
// keep; without a keeper, or when the engine cannot hold the request, nothing opens. handler and
// keep are read at each request, so they must outlive the engine.
ComPtr<ICoreWebView2NewWindowRequestedEventHandler> newWindowListener(const NewWindowHandler& handler,
                                                                      const PendingNewWindowKeeper& keep);

}  // namespace webview
