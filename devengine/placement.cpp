// Chromium's window is a top-level window of its own: it is laid over the parent's client area.
#include <algorithm>

#include "devengine/engine_log.h"
#include "devengine/view_state.h"

namespace devengine {

// Hidden or with its parent minimised, the browser window is minimised; shown, it takes the
// parent's client area in the browser's units (device-independent pixels).
void ViewState::applyPlacement() {
  if (closed || windowId == 0 || !parent) return;
  const bool hide = !visible || IsIconic(GetAncestor(parent, GA_ROOT));
  if (hide) {
    if (minimized) return;
    minimized = true;
    lastBounds = Json();
    browserCommand("Browser.setWindowBounds",
                   Json::object()
                       .set("windowId", Json(windowId))
                       .set("bounds", Json::object().set("windowState", "minimized")));
    return;
  }
  if (minimized) {
    minimized = false;
    browserCommand("Browser.setWindowBounds",
                   Json::object()
                       .set("windowId", Json(windowId))
                       .set("bounds", Json::object().set("windowState", "normal")));
  }
  POINT origin{bounds.left, bounds.top};
  ClientToScreen(parent, &origin);
  const UINT dpi = GetDpiForWindow(parent);
  const double scale = dpi ? dpi / 96.0 : 1.0;
  const auto dip = [scale](long pixels) { return static_cast<long long>(pixels / scale); };
  Json placement = Json::object()
                       .set("left", Json(dip(origin.x)))
                       .set("top", Json(dip(origin.y)))
                       .set("width", Json(dip(std::max<long>(bounds.right - bounds.left, 1))))
                       .set("height", Json(dip(std::max<long>(bounds.bottom - bounds.top, 1))));
  if (placement.dump() == lastBounds.dump()) return;
  lastBounds = placement;
  browserCommand("Browser.setWindowBounds",
                 Json::object().set("windowId", Json(windowId)).set("bounds", std::move(placement)),
                 [](const Json&, const std::string& error) {
                   if (!error.empty()) log("placing the browser window failed: " + error);
                 });
}

}  // namespace devengine
