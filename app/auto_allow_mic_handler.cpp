#include "app/auto_allow_mic_handler.h"

HRESULT STDMETHODCALLTYPE AutoAllowMicHandler::Invoke(ICoreWebView2*,
                                                      ICoreWebView2PermissionRequestedEventArgs* args) {
  if (!args) return S_OK;
  // A failed read leaves the kind unknown, and unknown kinds are not granted.
  COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  args->get_PermissionKind(&kind);
  switch (kind) {
    case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE:
    case COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ:
    case COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS:
      // A stranger's request keeps its default state, so the engine asks the user.
      if (webview::permissionRequesterTrusted(args, trusted_))
        args->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW);
      break;
    default:
      break;
  }
  return S_OK;
}
