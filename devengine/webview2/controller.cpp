/*
 * Turns the host's controller calls into changes of one ViewState, which the CoreWebView made in
 * the constructor shares. Setters store the new value in the state and then have the state apply
 * it to the window or the page; getters answer from memory without asking the browser. Close ends
 * the view, and the destructor runs it as well, so a host that merely drops its last reference
 * ends the view too.
 */
#include "devengine/webview2/controller.h"

namespace devengine {

Controller::Controller(std::shared_ptr<ViewState> state) : state_(std::move(state)) {
  core_.attach(new CoreWebView(state_));
  state_->controller = this;
}

Controller::~Controller() {
  // Close goes first, while the state still points back to this object; the pointer is reset only
  // after it.
  Close();
  state_->controller = nullptr;
}

// The first version of the interface is the base of the second: both are this object.
HRESULT STDMETHODCALLTYPE Controller::QueryInterface(REFIID riid, void** object) {
  if (object && IsEqualIID(riid, IID_ICoreWebView2Controller)) {
    *object = static_cast<ICoreWebView2Controller*>(this);
    AddRef();
    return S_OK;
  }
  return ComObject::QueryInterface(riid, object);
}

// The colour the page shows where it paints nothing of its own; white until the host sets one.
HRESULT STDMETHODCALLTYPE Controller::get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) {
  return copyValueOut(state_->defaultBackground.value_or(COREWEBVIEW2_COLOR{255, 255, 255, 255}), color);
}

HRESULT STDMETHODCALLTYPE Controller::put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) {
  // Only a fully transparent or a fully opaque colour passes: alpha 128 gives E_INVALIDARG, even
  // on a closed view, and leaves the stored colour as it was.
  if (color.A != 0 && color.A != 255) return E_INVALIDARG;
  if (state_->closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  state_->defaultBackground = color;
  state_->applyDefaultBackground();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Controller::get_IsVisible(BOOL* visible) {
  return copyValueOut(state_->placement.visible(), visible);
}

HRESULT STDMETHODCALLTYPE Controller::put_IsVisible(BOOL visible) {
  state_->placement.setVisible(visible != FALSE);
  state_->applyPlacement();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Controller::get_Bounds(RECT* bounds) {
  return copyValueOut(state_->placement.bounds(), bounds);
}

HRESULT STDMETHODCALLTYPE Controller::put_Bounds(RECT bounds) {
  state_->placement.setBounds(bounds);
  state_->applyPlacement();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Controller::get_ZoomFactor(double* zoom) {
  return copyValueOut(1.0, zoom);
}

// Focus inside the page follows the browser window's activation.
HRESULT STDMETHODCALLTYPE Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) {
  if (state_->closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  state_->applyPlacement();
  state_->command("Page.bringToFront", Json::object());
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Controller::add_AcceleratorKeyPressed(
    ICoreWebView2AcceleratorKeyPressedEventHandler* handler, EventRegistrationToken* token) {
  return state_->acceleratorKeyHandlers.add(handler, token);
}

HRESULT STDMETHODCALLTYPE Controller::remove_AcceleratorKeyPressed(EventRegistrationToken token) {
  state_->acceleratorKeyHandlers.remove(token);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Controller::get_ParentWindow(HWND* parent) {
  return copyValueOut(state_->parent, parent);
}

HRESULT STDMETHODCALLTYPE Controller::put_ParentWindow(HWND parent) {
  // Checked before anything is stored, so a handle that names no window leaves the present parent
  // in place.
  if (!IsWindow(parent)) return E_INVALIDARG;
  state_->parent = parent;
  state_->applyPlacement();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Controller::NotifyParentWindowPositionChanged() {
  // The stored bounds do not change when the parent moves, but the view is a window placed over
  // it, so the same placement has to be applied again.
  state_->applyPlacement();
  return S_OK;
}

// The view's window and its handlers end here and now; with the browser's last view, the
// browser ends as well.
HRESULT STDMETHODCALLTYPE Controller::Close() {
  // The closed flag alone does not end the call: while the state holds a browser the steps below
  // still run, also when the destructor follows the host's own Close.
  if (state_->closed && !state_->browser) return S_OK;
  bool othersOpen = false;
  // With two views open, closing one finds the other, so only this view's target is closed.
  // Closing the last finds none, and the browser is ended below instead.
  if (state_->browser)
    for (const auto& view : state_->browser->openViews()) othersOpen = othersOpen || view != state_;
  if (othersOpen)
    state_->browserCommand("Target.closeTarget",
                           Json::object().set("targetId", Json(std::string_view(state_->targetId))));
  // From here on the methods that check the flag, such as MoveFocus, answer ERROR_INVALID_STATE.
  state_->closed = true;
  state_->messageHandlers.clear();
  state_->permissions.clearHandlers();
  state_->failureHandlers.clear();
  state_->newWindows->clearHandlers();
  state_->closeRequestHandlers.clear();
  state_->acceleratorKeyHandlers.clear();
  if (state_->browser) {
    if (state_->listener) state_->browser->protocol->unlisten(state_->listener);
    if (!othersOpen) state_->browser->end();
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Controller::get_CoreWebView2(ICoreWebView2** core) {
  if (!core) return E_POINTER;
  *core = core_.get();
  // The added reference belongs to the caller, who has to release it.
  core_->AddRef();
  return S_OK;
}

}  // namespace devengine
