// Keys the host hears of before the page: WebView2 raises AcceleratorKeyPressed in its browser
// process, so a page that never returns (an endless loop) cannot keep a key such as Alt+F4 from
// the host. The browser's watcher takes these keys from the X server on the browser's windows
// (launch_browser.py); a key the host leaves unhandled goes on to the host's window as the
// key message it stands for, as WebView2 hands it to its parent.
#include "devengine/protocol/key_report.h"
#include "devengine/webview2/view_state.h"

namespace devengine {

namespace {

// The view laid over the window that had the key: the one placed where that window is, else
// the latest view (the one the user is most likely looking at).
bool isKeyTarget(const ViewState& view, const Browser& browser, long long windowLeft, long long windowTop) {
  const std::vector<std::shared_ptr<ViewState>> open = browser.openViews();
  for (const auto& candidate : open)
    if (candidate->placement.placedAt(windowLeft, windowTop)) return candidate.get() == &view;
  return !open.empty() && open.back().get() == &view;
}

}  // namespace

void ViewState::acceleratorKey(const Json& params) {
  if (closed || !browser) return;
  const KeyReport report{params["pressed"].asBool(), params["key"].asUtf8(),
                         static_cast<long long>(params["windowLeft"].asNumber()),
                         static_cast<long long>(params["windowTop"].asNumber())};
  if (!isKeyTarget(*this, *browser, report.windowLeft, report.windowTop)) return;
  const std::optional<KeyMessage> key = keyMessage(report);
  if (!key) return;
  webview::ComPtr<AcceleratorKeyArgs> args;
  args.attach(new AcceleratorKeyArgs(key->kind, key->virtualKey, key->lParam, key->status));
  const auto keepAlive = shared_from_this();
  for (const auto& handler : acceleratorKeyHandlers.snapshot()) {
    if (closed || !controller) return;
    handler->Invoke(controller, args.get());
  }
  if (args->handled() || !parent || !IsWindow(parent)) return;
  PostMessageW(GetAncestor(parent, GA_ROOT), key->message, key->virtualKey, key->lParam);
}

}  // namespace devengine
