/*
 * Declares the object through which a host places, shows and closes one view. Its methods work on
 * a ViewState that is shared with the CoreWebView it owns, so what one changes the other sees. The
 * state has to be attached and prepared before the constructor runs, since nothing here does that.
 */
#pragma once
// The controller of one browser window: its placement over the parent, visibility, focus, the
// default background and the end of the browser. What it does not implement comes from its base
// (not_implemented.h).
#include <memory>

#include "devengine/webview2/core_webview.h"
#include "devengine/webview2/not_implemented.h"
#include "devengine/webview2/view_state.h"

namespace devengine {

class Controller final : public ControllerNotImplemented {
 public:
  explicit Controller(std::shared_ptr<ViewState> state);
  ~Controller() override;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) override;
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override;
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override;
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override;
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override;
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) override;
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                                      EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override;
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override;
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
  // May be called again once the view has ended; it returns S_OK each time.
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** core) override;

 private:
  // Declared before core_, so it is destroyed after it: the page object is released while this
  // reference to the state still stands.
  std::shared_ptr<ViewState> state_;
  // One reference of the controller's own; a host that asked for the page object holds another.
  webview::ComPtr<CoreWebView> core_;
};

}  // namespace devengine
