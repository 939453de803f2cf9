/*
 * Prepares an engine for showing documents in three separate steps. The settings and the
 * background are written to the engine at once, while the clipboard grant is a handler that acts
 * later, at each permission request it is registered for.
 */
#include "webview/engine_settings.h"

#include "webview/com_object.h"
#include "webview/creation_errors.h"
#include "webview/result.h"

namespace webview {

void applySettings(ICoreWebView2* core, DevTools devTools) {
  ComPtr<ICoreWebView2Settings> settings;
  const HRESULT result = core->get_Settings(settings.put());
  // A success code that comes without an object is turned into E_POINTER, so the exception never
  // carries a code that means success.
  if (FAILED(result) || !settings) throw creationFailure(FAILED(result) ? result : E_POINTER);
  settings->put_IsScriptEnabled(TRUE);
  settings->put_IsWebMessageEnabled(TRUE);
  settings->put_AreDefaultScriptDialogsEnabled(TRUE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_AreDevToolsEnabled(devTools == DevTools::On ? TRUE : FALSE);
  settings->put_AreDefaultContextMenusEnabled(TRUE);
}

void applyBackground(ICoreWebView2Controller* controller, COLORREF colour) {
  if (const ComPtr<ICoreWebView2Controller2> controller2 = query<ICoreWebView2Controller2>(controller)) {
    // The engine's colour puts alpha first, and 255 is opaque: RGB(32, 64, 96) becomes {255, 32,
    // 64, 96}.
    controller2->put_DefaultBackgroundColor({255, GetRValue(colour), GetGValue(colour), GetBValue(colour)});
  }
}

ComPtr<ICoreWebView2PermissionRequestedEventHandler> clipboardGrant(const DocumentFilter& trusted) {
  return PermissionHandler::make([&trusted](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
    COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
    if (args && SUCCEEDED(args->get_PermissionKind(&kind)) &&
        kind == COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ && permissionRequesterTrusted(args, trusted))
      args->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW);
    return S_OK;
  });
}

}  // namespace webview
