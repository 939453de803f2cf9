#include "webview/page_background.h"

namespace webview {

std::optional<COLORREF> PageBackground::engineCreated() {
  shown_.reset();
  textComing_ = false;
  if (!windowColour_) return std::nullopt;
  return show(*windowColour_);
}

std::optional<COLORREF> PageBackground::textDocumentComing() {
  if (!windowColour_) return std::nullopt;
  textComing_ = true;
  return show(*windowColour_);
}

// Switched as the document arrives, not when it has loaded: from its first paint it shows as a
// browser would show it, however long its images take.
std::optional<COLORREF> PageBackground::documentArrived() {
  if (!windowColour_) return std::nullopt;
  if (textComing_) {
    textComing_ = false;
    return std::nullopt;
  }
  return show(kBrowserBackground);
}

std::optional<COLORREF> PageBackground::show(COLORREF colour) {
  if (shown_ == colour) return std::nullopt;
  shown_ = colour;
  return colour;
}

}  // namespace webview
