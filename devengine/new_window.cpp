// A page's requests for new windows. The browser announces the request in the page's session
// (Page.windowOpen: the address, whether a user's gesture started it) and then creates the new
// page target with the page as its opener; the host decides once the target exists.
#include "devengine/engine_log.h"
#include "devengine/view_state.h"

namespace devengine {

using webview::ComPtr;

void ViewState::windowOpening(const Json& params) {
  windowOpen = WindowOpen{params["url"].asUtf8(), params["userGesture"].asBool()};
}

// A request the browser refused (a popup without a user's gesture) creates no target: only the
// latest announcement belongs to a new target.
void ViewState::newPageTarget(const Json& targetInfo) {
  if (targetInfo["type"].asUtf8() != "page" || targetInfo["openerId"].asUtf8() != targetId) return;
  const WindowOpen request = windowOpen.value_or(WindowOpen{targetInfo["url"].asUtf8(), false});
  windowOpen.reset();
  if (newWindowHandlers.empty() || !core) return;
  ComPtr<NewWindowArgs> args;
  args.attach(new NewWindowArgs(utf8ToUtf16(request.url), request.userGesture));
  ComPtr<ICoreWebView2> sender = ComPtr<ICoreWebView2>::share(core);
  for (const auto& handler : newWindowHandlers.snapshot()) handler->Invoke(sender.get(), args.get());
  if (!args->handled()) {
    log("a new window for " + request.url + " is left to the browser");
    return;
  }
  log("a new window for " + request.url + " was handled by the host: closed");
  browserCommand("Target.closeTarget", Json::object().set("targetId", targetInfo["targetId"]),
                 [](const Json&, const std::string& error) {
                   if (!error.empty()) log("closing a new window failed: " + error);
                 });
}

}  // namespace devengine
