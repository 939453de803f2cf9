#include "app/popup_placement.h"

#include <algorithm>

WindowRect popupWindowRect(const WindowRect& opener, const WindowRect& workArea, int width, int height) {
  width = std::clamp(width, 1, std::max(workArea.width, 1));
  height = std::clamp(height, 1, std::max(workArea.height, 1));
  const int x = opener.x + (opener.width - width) / 2;
  const int y = opener.y + (opener.height - height) / 2;
  return {std::clamp(x, workArea.x, workArea.x + workArea.width - width),
          std::clamp(y, workArea.y, workArea.y + workArea.height - height), width, height};
}
