#include "devengine/browser/browser.h"

#include "devengine/webview2/view_state.h"

namespace devengine {

std::vector<std::shared_ptr<ViewState>> Browser::openViews() const {
  std::vector<std::shared_ptr<ViewState>> open;
  for (const auto& weak : views)
    if (const auto view = weak.lock(); view && !view->closed) open.push_back(view);
  return open;
}

Browser::~Browser() {
  end();
}

void Browser::end() {
  if (!protocol || ended) return;
  ended = true;
  if (protocol->open()) protocol->send("Browser.close", Json::object(), "", nullptr);
  // Its watcher ends the browser as well, should it not close by itself.
  lease = UniqueFileHandle();
  keys.reset();
  protocol->close();
}

}  // namespace devengine
