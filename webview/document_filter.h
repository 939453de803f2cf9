#pragma once
// Which documents a host trusts, decided by their addresses as the engine reports them.
#include <functional>
#include <string>

#include "webview/webview2.h"

namespace webview {

// Decides from a document's address, as the engine reports it, whether the document is trusted.
using DocumentFilter = std::function<bool(const std::string& documentAddress)>;

// Whether the filter trusts the document that asks for a permission, by the address the engine
// gives for the request; false when the engine cannot tell it or the address has no web origin.
// Without a filter every document is trusted. Runs inside the engine's event, so nothing leaves it.
bool permissionRequesterTrusted(ICoreWebView2PermissionRequestedEventArgs* args,
                                const DocumentFilter& filter);

}  // namespace webview
