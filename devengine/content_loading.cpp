// ContentLoading: a new top-level document replaced the old one. The browser reports it as the
// main frame's navigation (its commit); navigations within a document report nothing here.
#include "devengine/view_state.h"

namespace devengine {

namespace {

class ContentLoadingArgs final : public webview::ComObject<ICoreWebView2ContentLoadingEventArgs> {
 public:
  ContentLoadingArgs(bool errorPage, UINT64 navigationId)
      : errorPage_(errorPage), navigationId_(navigationId) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* isErrorPage) override {
    if (!isErrorPage) return E_POINTER;
    *isErrorPage = errorPage_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) override {
    if (!navigationId) return E_POINTER;
    *navigationId = navigationId_;
    return S_OK;
  }

 private:
  bool errorPage_;
  UINT64 navigationId_;
};

}  // namespace

// The browser's own error page for an address it could not load names that address as the
// frame's unreachable one.
void ViewState::raiseContentLoading(const Json& frame) {
  if (contentLoadingHandlers.empty() || !core) return;
  webview::ComPtr<ContentLoadingArgs> args;
  args.attach(new ContentLoadingArgs(!frame["unreachableUrl"].isNull(), ++documentsShown));
  webview::ComPtr<ICoreWebView2> sender = webview::ComPtr<ICoreWebView2>::share(core);
  for (const auto& handler : contentLoadingHandlers.snapshot()) handler->Invoke(sender.get(), args.get());
}

}  // namespace devengine
