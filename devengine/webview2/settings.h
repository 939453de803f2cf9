#pragma once
// The view's settings, kept in the shared view state. Scripts on/off, web messages on/off and
// the developer tools flag take effect; the others are stored only.
#include <memory>

#include "devengine/webview2/view_state.h"
#include "webview/com_object.h"

namespace devengine {

class Settings final : public webview::ComObject<ICoreWebView2Settings> {
 public:
  explicit Settings(std::shared_ptr<ViewState> state) : state_(std::move(state)) {}

#define DEVENGINE_SETTING(Name, field, onChange)                       \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override {         \
    if (!value) return E_POINTER;                                      \
    *value = state_->field;                                            \
    return S_OK;                                                       \
  }                                                                    \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {          \
    const bool changed = (state_->field != FALSE) != (value != FALSE); \
    state_->field = value ? TRUE : FALSE;                              \
    if (changed) onChange;                                             \
    return S_OK;                                                       \
  }
  DEVENGINE_SETTING(IsScriptEnabled, scriptEnabled, state_->applyScriptEnabled())
  DEVENGINE_SETTING(IsWebMessageEnabled, webMessageEnabled, (void)0)
  DEVENGINE_SETTING(AreDefaultScriptDialogsEnabled, scriptDialogsEnabled, (void)0)
  DEVENGINE_SETTING(IsStatusBarEnabled, statusBarEnabled, (void)0)
  DEVENGINE_SETTING(AreDevToolsEnabled, devToolsEnabled, (void)0)
  DEVENGINE_SETTING(AreDefaultContextMenusEnabled, contextMenusEnabled, (void)0)
  DEVENGINE_SETTING(AreHostObjectsAllowed, hostObjectsAllowed, (void)0)
  DEVENGINE_SETTING(IsZoomControlEnabled, zoomControlEnabled, (void)0)
  DEVENGINE_SETTING(IsBuiltInErrorPageEnabled, errorPageEnabled, (void)0)
#undef DEVENGINE_SETTING

 private:
  std::shared_ptr<ViewState> state_;
};

}  // namespace devengine
