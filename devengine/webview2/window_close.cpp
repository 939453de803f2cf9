// A page's window.close(). The page script hands it to the engine instead of the browser, which
// would close its own window and, with it, the host's. WebView2 raises WindowCloseRequested for
// the host to decide, where the browser's rule lets a script close its window: a window that a
// script opened, or one whose history holds only the document shown (WebView2 counts from the
// host's first navigation). Elsewhere it refuses, as a browser tab does, with the browser's
// warning on the page's console, and raises nothing.
#include "devengine/protocol/engine_log.h"
#include "devengine/webview2/view_state.h"

namespace devengine {

void ViewState::pageAsksToClose() {
  if (closed) return;
  std::weak_ptr<ViewState> weak = weak_from_this();
  browserCommand("Target.getTargetInfo", Json::object().set("targetId", Json(std::string_view(targetId))),
                 [weak](const Json& result, const std::string& error) {
                   const auto state = weak.lock();
                   if (!state || state->closed) return;
                   if (!error.empty()) log("Target.getTargetInfo failed: " + error);
                   if (!result["targetInfo"]["openerId"].asUtf8().empty())
                     return state->raiseWindowCloseRequested();
                   state->decideCloseByHistory();
                 });
}

void ViewState::decideCloseByHistory() {
  std::weak_ptr<ViewState> weak = weak_from_this();
  command("Page.getNavigationHistory", Json::object(), [weak](const Json& result, const std::string& error) {
    const auto state = weak.lock();
    if (!state || state->closed) return;
    if (!error.empty()) {
      log("Page.getNavigationHistory failed: " + error);
      return;
    }
    // The browser's own start page (its --app address) stands first and is none of the host's.
    const Json& entries = result["entries"];
    std::size_t documents = entries.size();
    if (documents > 0 && entries.at(0)["url"].asUtf8() == "data:text/html,") --documents;
    if (documents <= 1) return state->raiseWindowCloseRequested();
    log("window.close() refused: the window's history holds " + std::to_string(documents) + " documents");
    state->command(
        "Runtime.evaluate",
        Json::object().set("expression",
                           "console.warn('Scripts may close only the windows that were opened by them.')"));
  });
}

void ViewState::raiseWindowCloseRequested() {
  log("the page asked to close its window");
  if (!core) return;
  closeRequestHandlers.raise(core);
}

}  // namespace devengine
