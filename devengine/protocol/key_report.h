#pragma once
// The keys that the browser's watcher takes from the X server before the page can see them, as
// it reports them ("press alt+F4 <window left> <window top>"), and the Windows key message each
// one stands for.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "webview/webview2.h"

namespace devengine {

struct KeyReport {
  bool pressed = false;
  std::string key;  // e.g. "alt+F4"
  long long windowLeft = 0, windowTop = 0;
};

// Nothing for a line that is not a report.
std::optional<KeyReport> parseKeyReport(std::string_view line);

// A key message as a window would have received it.
struct KeyMessage {
  UINT message = 0;  // WM_KEYDOWN, WM_SYSKEYDOWN, ...
  COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
  UINT virtualKey = 0;
  INT lParam = 0;
  COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
};

// Nothing for a key the engine does not know.
std::optional<KeyMessage> keyMessage(const KeyReport& report);

}  // namespace devengine
