#include "app/auto_allow_mic_handler.h"

#include <new>

#include "common/text.h"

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
      if (requesterTrusted(args)) args->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW);
      break;
    default:
      break;
  }
  return S_OK;
}

bool AutoAllowMicHandler::requesterTrusted(ICoreWebView2PermissionRequestedEventArgs* args) const {
  if (!trusted_) return true;
  webview::CoTaskString address;
  if (FAILED(args->get_Uri(address.put())) || !address.get()) return false;
  try {
    return trusted_(wideToUtf8(address.get()));
  } catch (const std::bad_alloc&) {
    return false;  // inside the engine's event: nothing may leave it
  }
}
