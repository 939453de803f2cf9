#pragma once
// Grants the page the microphone, clipboard reading and repeated downloads without a prompt;
// every other permission request, and every request of a document that is not trusted, is left
// to the engine (which asks the user).
#include <utility>

#include "webview/com_object.h"
#include "webview/document_filter.h"
#include "webview/webview2.h"

class AutoAllowMicHandler final : public webview::ComObject<ICoreWebView2PermissionRequestedEventHandler> {
 public:
  // The count starts at 1: the creator owns the first reference. Without a filter every
  // document is trusted.
  AutoAllowMicHandler() = default;
  explicit AutoAllowMicHandler(webview::DocumentFilter trusted) : trusted_(std::move(trusted)) {}

  HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                   ICoreWebView2PermissionRequestedEventArgs* args) override;

 private:
  // Deleted only through Release.
  ~AutoAllowMicHandler() override = default;

  webview::DocumentFilter trusted_;
};
