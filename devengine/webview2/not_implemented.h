/*
 * Gives the view's COM classes ready bodies for interface methods they have not taken over. Macros
 * write these bodies, so the name that reaches the log is built from the same tokens as the method
 * itself. A call goes straight into notImplemented and its result goes back to the caller; no
 * state is kept and no argument is looked at. A derived class replaces a body simply by overriding
 * it.
 */
#pragma once
// The methods of the controller and the core webview that the engine does not implement, in one
// place: each answers E_NOTIMPL and writes "not implemented: <interface>::<method>" to the
// engine's log. The view's classes derive from these bases and override what they implement.
#include <windows.h>

#include "devengine/protocol/engine_log.h"
#include "devengine/webview2/core_slots.h"
#include "webview/com_object.h"
#include "webview/webview2.h"

namespace devengine {

// The # operator makes strings of both tokens and the compiler joins the literals: (ICoreWebView2,
// CapturePreview) becomes return notImplemented("ICoreWebView2::CapturePreview"). The return is
// part of the macro, so it has to be the last statement of a method returning HRESULT.
#define DEVENGINE_NOT_IMPLEMENTED(Interface, name) return notImplemented(#Interface "::" #name)
// Writes both halves of an event: NavigationStarting gives add_NavigationStarting and
// remove_NavigationStarting. The add half neither keeps the handler nor writes the token, so a
// caller must check the result before using the token.
#define DEVENGINE_EVENT_NOT_IMPLEMENTED(Interface, Event, Handler)                    \
  HRESULT STDMETHODCALLTYPE add_##Event(Handler*, EventRegistrationToken*) override { \
    DEVENGINE_NOT_IMPLEMENTED(Interface, add_##Event);                                \
  }                                                                                   \
  HRESULT STDMETHODCALLTYPE remove_##Event(EventRegistrationToken) override {         \
    DEVENGINE_NOT_IMPLEMENTED(Interface, remove_##Event);                             \
  }

// Each body is marked override, so a name or signature that CoreWebView2AllSlots does not declare
// fails to compile instead of adding a stray method.
class CoreWebViewNotImplemented : public webview::ComObject<CoreWebView2AllSlots> {
 public:
  DEVENGINE_EVENT_NOT_IMPLEMENTED(ICoreWebView2, NavigationStarting,
                                  ICoreWebView2NavigationStartingEventHandler)
  DEVENGINE_EVENT_NOT_IMPLEMENTED(ICoreWebView2, SourceChanged, ICoreWebView2SourceChangedEventHandler)
  DEVENGINE_EVENT_NOT_IMPLEMENTED(ICoreWebView2, HistoryChanged, ICoreWebView2HistoryChangedEventHandler)
  DEVENGINE_EVENT_NOT_IMPLEMENTED(ICoreWebView2, NavigationCompleted,
                                  ICoreWebView2NavigationCompletedEventHandler)
  DEVENGINE_EVENT_NOT_IMPLEMENTED(ICoreWebView2, FrameNavigationStarting,
                                  ICoreWebView2NavigationStartingEventHandler)
  DEVENGINE_EVENT_NOT_IMPLEMENTED(ICoreWebView2, FrameNavigationCompleted,
                                  ICoreWebView2NavigationCompletedEventHandler)
  DEVENGINE_EVENT_NOT_IMPLEMENTED(ICoreWebView2, ScriptDialogOpening,
                                  ICoreWebView2ScriptDialogOpeningEventHandler)
  HRESULT STDMETHODCALLTYPE CapturePreview(INT32, IStream*, IUnknown*) override {
    // The stream stays unwritten and the completion handler is not called; the return value is all
    // the caller gets.
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2, CapturePreview);
  }
// Handed to the slot lists as their macro argument, to be applied to each name; it fits only slots
// declared without parameters.
#define DEVENGINE_LATER_SLOT(name)                  \
  HRESULT STDMETHODCALLTYPE name() override {       \
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2, name); \
  }
  // The order of these lists does not matter to the vtable: an override takes the place its base
  // declared.
  DEVENGINE_CORE_SLOTS_BEFORE_EVENT_RECEIVER(DEVENGINE_LATER_SLOT)
  DEVENGINE_CORE_SLOTS_BEFORE_NEW_WINDOW(DEVENGINE_LATER_SLOT)
  DEVENGINE_CORE_SLOTS_AFTER_NEW_WINDOW(DEVENGINE_LATER_SLOT)
#undef DEVENGINE_LATER_SLOT
};

class ControllerNotImplemented : public webview::ComObject<ICoreWebView2Controller2> {
 public:
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override {
    // The factor is dropped, not stored for later.
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2Controller, put_ZoomFactor);
  }
  DEVENGINE_EVENT_NOT_IMPLEMENTED(ICoreWebView2Controller, ZoomFactorChanged,
                                  ICoreWebView2ZoomFactorChangedEventHandler)
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override {
    // Refused as a whole: the bounds are not applied either.
    DEVENGINE_NOT_IMPLEMENTED(ICoreWebView2Controller, SetBoundsAndZoomFactor);
  }
  DEVENGINE_EVENT_NOT_IMPLEMENTED(ICoreWebView2Controller, MoveFocusRequested,
                                  ICoreWebView2MoveFocusRequestedEventHandler)
  DEVENGINE_EVENT_NOT_IMPLEMENTED(ICoreWebView2Controller, GotFocus, ICoreWebView2FocusChangedEventHandler)
  DEVENGINE_EVENT_NOT_IMPLEMENTED(ICoreWebView2Controller, LostFocus, ICoreWebView2FocusChangedEventHandler)
  DEVENGINE_EVENT_NOT_IMPLEMENTED(ICoreWebView2Controller, AcceleratorKeyPressed,
                                  ICoreWebView2AcceleratorKeyPressedEventHandler)
};

#undef DEVENGINE_EVENT_NOT_IMPLEMENTED

}  // namespace devengine
