#pragma once
// Grants the page the microphone, clipboard reading and repeated downloads without a prompt;
// every other permission request, and every request of a document that is not trusted, is left
// to the engine (which asks the user).
#include <functional>
#include <string>

#include "webview/com_object.h"
#include "webview/webview2.h"

class AutoAllowMicHandler final : public webview::ComObject<ICoreWebView2PermissionRequestedEventHandler> {
 public:
  // Decides from the requesting document's address, as the engine reports it.
  using DocumentFilter = std::function<bool(const std::string& documentAddress)>;

  // The count starts at 1: the creator owns the first reference. Without a filter every
  // document is trusted.
  AutoAllowMicHandler() = default;
  explicit AutoAllowMicHandler(DocumentFilter trusted) : trusted_(std::move(trusted)) {}

  HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                   ICoreWebView2PermissionRequestedEventArgs* args) override;

 private:
  // Deleted only through Release.
  ~AutoAllowMicHandler() override = default;

  bool requesterTrusted(ICoreWebView2PermissionRequestedEventArgs* args) const;

  DocumentFilter trusted_;
};
