#pragma once
// What every engine of the window is set to before it shows a document: its settings, the
// background it paints until a document does, and this layer's own permission grant.
#include <windows.h>

#include <optional>

#include "webview/com_ptr.h"
#include "webview/document_filter.h"
#include "webview/webview2.h"

namespace webview {

// Whether the page may open the engine's developer tools.
enum class DevTools { Off, On };

// Throws Exception when the engine gives no settings.
void applySettings(ICoreWebView2* core, DevTools devTools);

// The engine paints this colour until a document paints; an engine too old to know it keeps
// its white.
void applyBackground(ICoreWebView2Controller* controller, COLORREF colour);

// Grants reading the clipboard to the documents that trusted trusts; every other request keeps
// the engine's own handling. trusted is read at each request, so it must outlive the engine.
ComPtr<ICoreWebView2PermissionRequestedEventHandler> clipboardGrant(const DocumentFilter& trusted);

}  // namespace webview
