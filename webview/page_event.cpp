/*
 * Builds the one-line text that carries a host event to the page, refusing unfit names.
 */
#include "webview/page_event.h"

#include "common/text.h"

namespace webview {

namespace {

bool isEventName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  // No space is allowed, so the first one ends the name: saved with {"id":7} gives @saved
  // {"id":7}.
  for (const char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace

std::optional<std::wstring> pageEventMessage(std::string_view name, std::string_view detailJson) {
  if (!isEventName(name)) return std::nullopt;
  std::wstring message = L"@";
  message += utf8ToWide(name);
  message += L' ';
  message += utf8ToWide(detailJson);
  return message;
}

}  // namespace webview
