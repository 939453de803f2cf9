#pragma once
// Grants the page the microphone, clipboard reading and repeated downloads without a prompt;
// every other permission request is left to the engine.
#include "webview/com_object.h"
#include "webview/webview2.h"

class AutoAllowMicHandler final : public webview::ComObject<ICoreWebView2PermissionRequestedEventHandler> {
 public:
  // The count starts at 1: the creator owns the first reference.
  AutoAllowMicHandler() = default;

  HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                   ICoreWebView2PermissionRequestedEventArgs* args) override;

 private:
  // Deleted only through Release.
  ~AutoAllowMicHandler() override = default;
};
