/*
 * Keeps a top-level browser window lined up with a rectangle of the host's window. The setters
 * only store values; apply turns them into Browser.setWindowBounds commands, so it has to be
 * called after a change. minimized_ and lastBounds_ record what was sent, not what the browser
 * confirmed.
 */
#include "devengine/webview2/placement.h"

#include <algorithm>
#include <utility>

#include "devengine/protocol/engine_log.h"

namespace devengine {

// Visibility and bounds stay, since they belong to the view and hold for its next window.
void Placement::forgetWindow() {
  windowId_ = 0;
  lastBounds_ = Json();
  minimized_ = false;
}

bool Placement::placedAt(long long left, long long top) const {
  return lastBounds_.isObject() && static_cast<long long>(lastBounds_["left"].asNumber()) == left &&
         static_cast<long long>(lastBounds_["top"].asNumber()) == top;
}

// Hidden or with its parent minimised, the browser window is minimised; shown, it takes the
// parent's client area in the browser's units (device-independent pixels).
void Placement::apply(HWND parent, const ViewCommand& browserCommand) {
  if (windowId_ == 0 || !parent) return;
  // The root is tested because the parent may be a child window, which is not iconic itself when
  // its top-level window is minimised.
  const bool hide = !visible_ || IsIconic(GetAncestor(parent, GA_ROOT));
  if (hide) {
    if (minimized_) return;
    minimized_ = true;
    // Null differs from any placement, so the bounds are sent again when the window is next shown.
    lastBounds_ = Json();
    browserCommand("Browser.setWindowBounds",
                   Json::object()
                       .set("windowId", Json(windowId_))
                       .set("bounds", Json::object().set("windowState", "minimized")),
                   nullptr);
    return;
  }
  if (minimized_) {
    minimized_ = false;
    browserCommand("Browser.setWindowBounds",
                   Json::object()
                       .set("windowId", Json(windowId_))
                       .set("bounds", Json::object().set("windowState", "normal")),
                   nullptr);
  }
  POINT origin{bounds_.left, bounds_.top};
  ClientToScreen(parent, &origin);
  const UINT dpi = GetDpiForWindow(parent);
  // 96 dpi is scale 1: at 144 dpi the scale is 1.5 and 300 pixels become 200 units. A dpi of 0,
  // GetDpiForWindow's answer to an invalid window, counts as scale 1.
  const double scale = dpi ? dpi / 96.0 : 1.0;
  const auto dip = [scale](long pixels) { return static_cast<long long>(pixels / scale); };
  Json placement = Json::object()
                       .set("left", Json(dip(origin.x)))
                       .set("top", Json(dip(origin.y)))
                       .set("width", Json(dip(std::max<long>(bounds_.right - bounds_.left, 1))))
                       .set("height", Json(dip(std::max<long>(bounds_.bottom - bounds_.top, 1))));
  if (placement.dump() == lastBounds_.dump()) return;
  lastBounds_ = placement;
  browserCommand("Browser.setWindowBounds",
                 Json::object().set("windowId", Json(windowId_)).set("bounds", std::move(placement)),
                 [](const Json&, const std::string& error) {
                   if (!error.empty()) log("placing the browser window failed: " + error);
                 });
}

}  // namespace devengine
