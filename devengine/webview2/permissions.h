#pragma once
// Permission requests: the protocol tells nothing of a page's requests, so the host's handlers
// decide for an origin when a document of it arrives, and the browser keeps the decision for that
// origin.
#include <string>

#include "devengine/protocol/protocol.h"
#include "devengine/webview2/event_args.h"

namespace devengine {

class Permissions {
 public:
  // A handler added after a document arrived decides for its origin as well.
  EventRegistrationToken addHandler(ICoreWebView2PermissionRequestedEventHandler* handler);
  void removeHandler(EventRegistrationToken token) { handlers_.remove(token); }
  void clearHandlers() { handlers_.clear(); }
  // The handlers decide for the origin of the document shown, unless they did last time; the
  // decisions go to the browser through browserCommand.
  void askHandlers(const std::string& documentUrl, ICoreWebView2* sender, const ViewCommand& browserCommand);
  // The view shows a new page: its first document's origin is asked about again.
  void forgetDecisions() { askedFor_.clear(); }

 private:
  Handlers<ICoreWebView2PermissionRequestedEventHandler> handlers_;
  std::string askedFor_;  // the origin whose permissions the handlers last decided
};

}  // namespace devengine
