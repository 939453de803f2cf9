#pragma once
// Where a view's browser window stands. Chromium's window is a top-level window of its own: it is
// laid over the parent's client area, and minimised while the view is hidden.
#include <windows.h>

#include "devengine/protocol/json.h"
#include "devengine/protocol/protocol.h"

namespace devengine {

class Placement {
 public:
  bool visible() const { return visible_; }
  void setVisible(bool visible) { visible_ = visible; }
  // The view's bounds in the parent's client coordinates.
  const RECT& bounds() const { return bounds_; }
  void setBounds(const RECT& bounds) { bounds_ = bounds; }
  // The browser's window that shows the view's page; a new page comes in a window of its own,
  // whose placement starts over.
  void setWindow(long long windowId) { windowId_ = windowId; }
  void forgetWindow();
  // Whether the browser window was last placed with its top left corner there (browser units).
  bool placedAt(long long left, long long top) const;

  // Places the browser window over the parent's client area, in screen coordinates, through
  // browserCommand; a placement that did not change is not sent again.
  void apply(HWND parent, const ViewCommand& browserCommand);

 private:
  long long windowId_ = 0;
  bool visible_ = true;
  RECT bounds_{};
  bool minimized_ = false;
  Json lastBounds_;  // what the browser window was last placed at; null while minimised
};

}  // namespace devengine
