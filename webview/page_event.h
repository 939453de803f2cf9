#pragma once
// Events that the host raises in the page: an at sign, the event's name, a space and the event's
// detail as JSON text (empty for none). The bridge script dispatches them on window.
#include <optional>
#include <string>
#include <string_view>

namespace webview {

// Nothing for a name the page could not take as an event type of ours: one to 64 characters of
// a-z, 0-9, "-" and "_".
std::optional<std::wstring> pageEventMessage(std::string_view name, std::string_view detailJson);

}  // namespace webview
