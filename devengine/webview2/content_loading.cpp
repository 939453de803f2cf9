// ContentLoading: a new top-level document replaced the old one. The browser reports it as the
// main frame's navigation (its commit); navigations within a document report nothing here.
#include "devengine/webview2/view_state.h"

namespace devengine {

namespace {

class ContentLoadingArgs final : public webview::ComObject<ICoreWebView2ContentLoadingEventArgs> {
 public:
  ContentLoadingArgs(bool errorPage, UINT64 navigationId)
      : errorPage_(errorPage), navigationId_(navigationId) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* isErrorPage) override {
    return copyValueOut(errorPage_, isErrorPage);
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) override {
    return copyValueOut(navigationId_, navigationId);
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
  contentLoadingHandlers.raise(core, args.get());
}

}  // namespace devengine
