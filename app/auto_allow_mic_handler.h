#pragma once
// Grants the page the microphone, clipboard reading and repeated downloads without a prompt;
// every other permission request is left to the engine.
#include "webview/webview2.h"

class AutoAllowMicHandler final : public ICoreWebView2PermissionRequestedEventHandler {
 public:
  // The count starts at 1: the creator owns the first reference.
  AutoAllowMicHandler() = default;
  AutoAllowMicHandler(const AutoAllowMicHandler&) = delete;
  AutoAllowMicHandler& operator=(const AutoAllowMicHandler&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                   ICoreWebView2PermissionRequestedEventArgs* args) override;

 private:
  // Deleted only through Release.
  ~AutoAllowMicHandler() = default;

  // The engine calls on the user-interface thread only, so a plain count suffices.
  ULONG references_ = 1;
};
